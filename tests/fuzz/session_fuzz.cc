// The session file: the sealed payload with its last-use time, and the record sealed inside.
// The first byte picks what the rest is: the file as found on disk (even), or the plaintext
// record (odd), which the target seals with the session-file key so that opening succeeds and
// the record itself is read. The file is also left for the idle sweep to read.
#include <cstdlib>
#include <fstream>

#include "crypto/symmetrickey.h"
#include "fuzz_util.h"
#include "platform/platform.h"
#include "server/session/session.h"

namespace {

using namespace lmr;

const crypto::SymmetricKey& FileKey() {
  static const crypto::SymmetricKey key = [] {
    Bytes raw(32, 0x5a);
    return crypto::NewSymmetricKey(session::EncodedKeyHash(raw), raw);
  }();
  return key;
}

const std::string& SweepDir() {
  static const std::string dir = [] {
    auto d = platform::MakeTempDir("lmr-session-fuzz-");
    if (!d) std::abort();
    return *d;
  }();
  return dir;
}

void Resume(std::string_view content) {
  auto message = jwk::InitJwkMessage(content);
  if (!message) return;
  auto plaintext = FileKey().Decrypt(*message);
  if (!plaintext) return;
  auto file = json::Unmarshal<session::SessionFile>(
      std::string_view(reinterpret_cast<const char*>(plaintext->data()), plaintext->size()));
  if (!file) return;
  auto session = file->ToOpSession();
  if (!session) return;
  // What a resumed session is used for at once: its request key and ids.
  (void)session->EncryptionKey();
  std::string first = session->NextRequestID();
  std::string second = session->NextRequestID();
  LMR_FUZZ_CHECK(!first.empty() && first != second, first);
  (void)json::Marshal(session->ToSessionFile());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view rest = fuzz::AsText(data + 1, size - 1);
  std::string content;
  if (data[0] & 1) {
    static const Bytes kNonce(12, 7);
    auto sealed = crypto::detail::EncryptWithNonce(
        FileKey(), {reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()}, kNonce);
    LMR_FUZZ_CHECK(sealed.has_value(), rest);
    session::EncSessionData file;
    static_cast<jwk::JwkMessage&>(file) = *sealed;
    content = json::Marshal(file);
  } else {
    content = std::string(rest);
  }
  Resume(content);

  if (data[0] & 2) {
    std::string path = SweepDir() + "/.fuzz";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << content;
    }
    session::SweepSessionFiles(SweepDir(), Time::Now());
  }
  return 0;
}
