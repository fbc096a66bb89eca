// Key sets as the service sends them, opened as a chain from the master unlock key. The first
// byte picks how far the target helps: with bit 0 the primary key set's encSymKey data is
// taken as the plaintext of the symmetric key and sealed with the master unlock key; with bit 1
// its encPriKey data is taken as the key pair's JSON and sealed with that symmetric key. So the
// records inside the sealed payloads are read as well, and the chain goes on to the key sets
// sealed to the primary key pair.
#include "crypto/keyset.h"
#include "fuzz_util.h"
#include "local/decryptedkeysets.h"
#include "server/model/keyset.h"

namespace {

using namespace lmr;

const Bytes& Nonce() {
  static const Bytes nonce(12, 3);
  return nonce;
}

crypto::ByteView View(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void Seal(model::EncryptedKeySets& sets, std::uint8_t how, crypto::ByteView muk) {
  for (auto& set : sets.KeySets) {
    if (set.EncryptedBy != model::kEncryptedByMP) continue;
    if (!(how & 1)) return;
    const std::string sym_json = set.EncSymKey.Data;
    auto sealed = crypto::detail::EncryptWithNonce(
        crypto::NewSymmetricKey(crypto::kMasterKeyID, muk), View(sym_json), Nonce());
    LMR_FUZZ_CHECK(sealed.has_value(), sym_json);
    static_cast<jwk::JwkMessage&>(set.EncSymKey) = *sealed;
    if (!(how & 2)) return;
    auto sym = json::Unmarshal<crypto::SymmetricKey>(sym_json);
    if (!sym || sym->RawKey().size() != 32) return;
    auto pri = crypto::detail::EncryptWithNonce(*sym, View(set.EncPriKey.Data), Nonce());
    if (pri) set.EncPriKey = *pri;
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const Bytes muk(32, 0x42);
  auto sets = json::Unmarshal<model::EncryptedKeySets>(fuzz::AsText(data + 1, size - 1));
  if (!sets) return 0;
  Seal(*sets, data[0], muk);
  auto opened = local::DecryptEncryptedKeySets(muk, *sets);
  if (!opened) return 0;
  LMR_FUZZ_CHECK(opened->All.size() <= sets->KeySets.size(), "more key sets than sent");
  LMR_FUZZ_CHECK(opened->Primary.has_value() == !opened->All.empty(), "primary out of step");
  for (const auto& set : opened->All) {
    (void)set.Fingerprint();
    LMR_FUZZ_CHECK(crypto::KeySetWithKID(opened->All, set.KID) != nullptr, set.KID);
  }
  return 0;
}
