// Vault and item records from the service, and the JSON sealed inside them. The first byte
// picks the record type, the rest is the JSON text. What reads is written, read again and
// written again to the same text; a listing read an item at a time gives the same items. For a single-item answer the target seals the data of
// encOverview and encDetails with the vault key, so that the item opens and the overview and
// details themselves are read; vault attributes are read as the opened encAttrs would be.
#include "fuzz_util.h"
#include "json/value.h"
#include "local/decryptedvault.h"
#include "local/decryptedvaultitem.h"
#include "server/model/template.h"
#include "server/model/vault.h"
#include "server/model/vaultaccess.h"
#include "server/model/vaultitem.h"

namespace {

using namespace lmr;

template <class T>
const T* RoundTrip(std::string_view text, T& keep) {
  auto first = json::Unmarshal<T>(text);
  if (!first) return nullptr;
  std::string once = json::Marshal(*first);
  auto second = json::Unmarshal<T>(once);
  LMR_FUZZ_CHECK(second.has_value(), once);
  std::string twice = json::Marshal(*second);
  LMR_FUZZ_CHECK(once == twice, once + "\n  " + twice);
  keep = std::move(*first);
  return &keep;
}

const local::DecryptedVault& TheVault() {
  static const local::DecryptedVault vault = [] {
    local::DecryptedVault v;
    v.Sealed.UUID = "vaultuuid";
    v.Key = crypto::NewSymmetricKey("vaultkey", Bytes(32, 9));
    return v;
  }();
  return vault;
}

void SealData(jwk::JwkMessage& message) {
  static const Bytes nonce(12, 5);
  const std::string& plain = message.Data;
  auto sealed = crypto::detail::EncryptWithNonce(
      TheVault().Key, {reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()}, nonce);
  LMR_FUZZ_CHECK(sealed.has_value(), plain);
  message = *sealed;
}

void OpenItem(model::VaultItem item) {
  if (item.EncOverview) SealData(*item.EncOverview);
  if (item.EncDetails) SealData(*item.EncDetails);
  auto opened = local::DecryptVaultItem(item, TheVault());
  if (!opened) return;
  (void)json::Marshal(*opened);
  (void)opened->StrongOverview();
  (void)opened->ToLmrItem();
  (void)opened->Match("bank");
  (void)opened->Match("example.com");
  auto resealed = opened->Encrypt(TheVault().Key);
  // An item without details cannot be sealed again; one with details may still be refused
  // (a document key it names that cannot sign the file references, say).
  if (opened->Details->is_null()) LMR_FUZZ_CHECK(!resealed.has_value(), json::Marshal(*opened));
  if (!resealed) return;
  auto again = local::DecryptVaultItem(*resealed, TheVault());
  LMR_FUZZ_CHECK(again.has_value(), json::Marshal(*opened));
  LMR_FUZZ_CHECK(json::Marshal(again->Overview) == json::Marshal(opened->Overview),
                 json::Marshal(*opened));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view text = fuzz::AsText(data + 1, size - 1);
  switch (data[0] % 8) {
    case 0: {
      model::Vault v;
      RoundTrip(text, v);
      break;
    }
    case 1: {
      model::VaultItemsResponse v;
      const model::VaultItemsResponse* whole = RoundTrip(text, v);
      // Read an item at a time, a listing gives the items of the whole reading, or is refused
      // for giving its items more than once.
      std::vector<std::string> handed;
      Status st = model::ReadListing(text, [&](model::VaultItem& item) {
        handed.push_back(json::Marshal(item));
        return Status{};
      });
      if (!whole) {
        LMR_FUZZ_CHECK(!st, text);
        break;
      }
      if (!st) {
        LMR_FUZZ_CHECK(st.error().Message() == "json: the listing gives its items more than once",
                       st.error().Message());
        break;
      }
      LMR_FUZZ_CHECK(handed.size() == whole->Items.size(), text);
      for (std::size_t i = 0; i < handed.size(); ++i) {
        LMR_FUZZ_CHECK(handed[i] == json::Marshal(whole->Items[i]), text);
      }
      break;
    }
    case 2: {
      model::VaultItemResponse v;
      if (RoundTrip(text, v)) OpenItem(v.Item);
      break;
    }
    case 3: {
      local::DecryptedVault vault = TheVault();
      if (vault.UpdateAttrsData(text)) {
        auto sealed = vault.Encrypt();
        LMR_FUZZ_CHECK(sealed.has_value(), text);
        (void)vault.Attrs.String();
      }
      break;
    }
    case 4: {
      model::Templates v;
      if (RoundTrip(text, v)) {
        (void)v.TemplateWithName("login");
        (void)v.LmrItemFromTemplateName("password");
        (void)v.LmrItemFromTemplateName("server");
      }
      break;
    }
    case 5: {
      model::VaultAccess v;
      RoundTrip(text, v);
      break;
    }
    case 6: {
      model::AuditEvent v;
      RoundTrip(text, v);
      break;
    }
    case 7: {
      local::DecryptedVaultItemOverview v;
      RoundTrip(text, v);
      break;
    }
  }
  return 0;
}
