// Reading the JSON records that come from the service or from disk. The first byte picks the
// record type, the rest is the JSON text. What reads is written, read again and written again
// to the same text; a generic value writes as JSON that parses.
#include "config/config.h"
#include "crypto/jwk/message.h"
#include "crypto/jwk/rsaoaep.h"
#include "crypto/symmetrickey.h"
#include "crypto/userauth.h"
#include "fuzz_util.h"
#include "json/json.h"
#include "json/value.h"
#include "server/device/device.h"
#include "server/errors/errors.h"
#include "server/model/keyset.h"
#include "server/session/session.h"
#include "server/update/update.h"

namespace {

using namespace lmr;

// Text read straight into the record (the road Unmarshal takes first) gives what the tree
// gives.
template <class T>
void SameAsTree(std::string_view text, const Result<T>& got) {
  T tree{};
  auto parsed = json::Parse(text);
  // A parse error is carried into the same Status as a read error, so text that is not JSON and
  // JSON that does not fit the record go through the same comparison below.
  Status want = parsed ? json::Read(*parsed, tree) : Status(std::unexpected(parsed.error()));
  LMR_FUZZ_CHECK(got.has_value() == want.has_value(), std::string(text));
  if (got) {
    LMR_FUZZ_CHECK(json::Marshal(*got) == json::Marshal(tree), std::string(text));
  } else {
    // Both roads must also refuse with the same message, so a reworded error in only one of them
    // stops the run.
    LMR_FUZZ_CHECK(got.error().Message() == want.error().Message(), std::string(text));
  }
}

// Returns null and leaves `keep` untouched when the text is refused; otherwise fills `keep` and
// returns its address, so callers can use the result as a condition and then work on their own
// variable.
template <class T>
const T* RoundTrip(std::string_view text, T& keep) {
  auto first = json::Unmarshal<T>(text);
  // Runs before the early return so that refusals are compared as well as accepted texts.
  SameAsTree(text, first);
  if (!first) return nullptr;
  std::string once = json::Marshal(*first);
  auto second = json::Unmarshal<T>(once);
  LMR_FUZZ_CHECK(second.has_value(), once);
  std::string twice = json::Marshal(*second);
  // The comparison starts from the first written text, not the input, which may differ in spacing
  // alone and still read to the same record.
  LMR_FUZZ_CHECK(once == twice, once + "\n  " + twice);
  (void)json::MarshalIndent(*first, "  ");
  // The move comes last because the calls above still read `*first`.
  keep = std::move(*first);
  return &keep;
}

void Generic(std::string_view text) {
  auto v = json::Parse(text);
  if (!v) return;
  std::string once = json::Marshal(*v);
  auto again = json::Parse(once);
  LMR_FUZZ_CHECK(again.has_value(), once);
  std::string twice = json::Marshal(*again);
  LMR_FUZZ_CHECK(once == twice, once + "\n  " + twice);
  // Indenting may change only the layout: the indented text, parsed and written compactly, has to
  // equal `once`.
  auto indented = json::Parse(json::MarshalIndent(*v, "\t"));
  LMR_FUZZ_CHECK(indented.has_value() && json::Marshal(*indented) == once, once);
}

// The message's own calls run even when no key can be made from it. Results are dropped, since
// only a crash matters here.
void PubKey(const jwk::PubKeyMsg& m) {
  if (auto key = m.Key()) (void)key->Fingerprint();
  (void)m.Fingerprint();
  (void)m.ToJSON();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view text = fuzz::AsText(data + 1, size - 1);
  // The modulus equals the number of cases: byte 13 picks the last one and byte 14 wraps to case
  // 0. A new case needs a larger modulus, which also changes the record type that many saved
  // inputs select.
  switch (data[0] % 14) {
    case 0:
      Generic(text);
      break;
    case 1: {
      config::Config v;
      RoundTrip(text, v);
      break;
    }
    case 2: {
      device::Device v;
      RoundTrip(text, v);
      break;
    }
    case 3: {
      crypto::UserAuth v;
      RoundTrip(text, v);
      break;
    }
    case 4: {
      update::UpdateResponse v;
      if (RoundTrip(text, v)) (void)update::FormatUpdateResponse(v);
      break;
    }
    case 5: {
      errors::JSON v;
      RoundTrip(text, v);
      break;
    }
    case 6: {
      crypto::SymmetricKey v;
      if (RoundTrip(text, v)) (void)v.RawKey();
      break;
    }
    case 7: {
      jwk::PubKeyMsg v;
      if (RoundTrip(text, v)) PubKey(v);
      break;
    }
    case 8: {
      jwk::RsaOaepMessage v;
      if (RoundTrip(text, v)) {
        PubKey(v);
        (void)v.Key();
      }
      break;
    }
    case 9: {
      model::EncryptedKeySets v;
      if (RoundTrip(text, v)) {
        (void)v.EncryptedByMP();
        for (const auto& set : v.KeySets) {
          (void)set.EncSymKey.Salt();
          PubKey(set.PubKey);
        }
      }
      break;
    }
    case 10: {
      jwk::JwkMessage v;
      if (RoundTrip(text, v)) (void)json::Marshal(v.ToMapStringInterface());
      break;
    }
    case 11: {
      session::SessionFile v;
      if (RoundTrip(text, v)) (void)v.ToOpSession();
      break;
    }
    case 12: {
      session::EncSessionData v;
      RoundTrip(text, v);
      break;
    }
    case 13: {
      model::EncryptedSymmetricKey v;
      RoundTrip(text, v);
      break;
    }
  }
  return 0;
}
