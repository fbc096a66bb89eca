/*
 * Turns sealed item records into DecryptedVaultItem and back. Opening decrypts details and
 * overview with the vault key, accepts only JSON objects and copies the plain fields across;
 * Encrypt does the reverse and works out the file references anew. In between, the setters replace
 * one of the two objects, and the typed readings and Match parse them on demand, so there is no
 * cached copy to keep in step. Details may be absent after opening, but Encrypt needs them.
 */
#include "local/decryptedvaultitem.h"

#include "json/value.h"

#include "base64/base64.h"
#include "local/decryptedvault.h"
#include "local/filereferences.h"
#include "local/registrabledomain.h"
#include "server/model/item.h"
#include "text/unicode.h"

namespace lmr::local {

namespace {

// Valid JSON of another kind, such as a list or null, is refused here, so callers can rely on
// getting an object.
Result<json::Value> ParseObject(std::string_view text) {
  auto parsed = json::Parse(text);
  if (!parsed) return Fail(parsed.error());
  if (!parsed->is_object()) return Fail(json::TypeError(*parsed, "object"));
  return std::move(*parsed);
}

// Opens a sealed JSON object with the vault key.
Result<json::Value> OpenObject(crypto::Opener& opener, const jwk::JwkMessage& sealed) {
  auto plaintext = opener.Open(sealed);
  if (!plaintext) return Fail(plaintext.error());
  // AsText gives the parser the plaintext held in this function, which stays alive until parsing
  // is done.
  return ParseObject(AsText(*plaintext));
}

}  // namespace

Status DecryptedVaultItem::SetOverviewData(std::string_view json_text) {
  auto overview = ParseObject(json_text);
  if (!overview) return Fail(overview.error());
  // Assigned only after parsing succeeded, so a bad text leaves the old overview in place.
  Overview = std::move(*overview);
  return {};
}

// JSON is tried first and base64url only when that fails. "e30" is not JSON, decodes to "{}" and
// is accepted; "1234" is already a JSON number, so it is refused as a non-object and never
// decoded.
Status DecryptedVaultItem::SetDetailsData(std::string_view data) {
  auto parsed = json::Parse(data);
  if (!parsed) {
    // Not JSON: the base64url text that `encode` prints.
    auto decoded = base64::RawURLDecode(data);
    if (!decoded) return Fail(decoded.error());
    parsed = json::Parse(ToString(*decoded));
    if (!parsed) return Fail(parsed.error());
  }
  // Covers both routes, so a list or string hidden behind base64url is refused as well.
  if (!parsed->is_object()) return Fail(json::TypeError(*parsed, "object"));
  Details = std::move(*parsed);
  return {};
}

Result<DecryptedVaultItemOverview> DecryptedVaultItem::StrongOverview() const {
  DecryptedVaultItemOverview out;
  if (Status st = json::Read(*Overview, out); !st) return Fail(st.error());
  return out;
}

Result<model::CustomItem> DecryptedVaultItem::ToLmrItem() const {
  model::CustomItem out;
  if (Status st = json::Read(*Details, out); !st) return Fail(st.error());
  return out;
}

// An overview that cannot be read in typed form counts as no match, not as an error.
bool DecryptedVaultItem::Match(std::string_view query) const {
  auto overview = StrongOverview();
  if (!overview) return false;
  const std::string& title = overview->Title;
  const std::string& ainfo = overview->Ainfo;
  if (text::EqualFold(title, query)) return true;
  // With an empty secondary text this compares against "@" followed by the title.
  if (text::EqualFold(ainfo + "@" + title, query)) return true;
  for (const auto& url : overview->URLs) {
    if (url.U.empty()) continue;
    auto domain = RegistrableDomainOfURL(url.U);
    // A URL without a registrable domain, such as a bare public suffix, is passed over so that
    // later URLs still get their turn.
    if (!domain) continue;
    // Domains compare exactly: a host name is not folded the way a title is.
    if (*domain == query || ainfo + "@" + *domain == query) return true;
  }
  return false;
}

Result<model::VaultItem> DecryptedVaultItem::Encrypt(const crypto::SymmetricKey& vault_key) const {
  // Items opened from a record without details stop here; sealing them would write a record that
  // has lost its details.
  if (Details->is_null()) return Fail("failed to encryptedOverviewAndDetails, item.Details is nil");
  std::string details_text = json::Marshal(Details);
  auto details = vault_key.Encrypt(ToBytes(details_text));
  // Wipes the serialised secrets before the result is checked, so the error path leaves them wiped
  // too.
  OPENSSL_cleanse(details_text.data(), details_text.size());
  if (!details) return Fail(details.error());
  std::string overview_text = json::Marshal(Overview);
  auto overview = vault_key.Encrypt(ToBytes(overview_text));
  if (!overview) return Fail(overview.error());
  // The references are signed over the item's UUID and version, so both must have their final
  // values before Encrypt is called.
  auto refs = FileReferencesForItem(*this);
  if (!refs) return Fail(refs.error());

  model::VaultItem out;
  out.UUID = UUID;
  out.TemplateUuid = TemplateUUID;
  out.FaveIndex = FaveIndex;
  out.Scope = Scope;
  out.Trashed = Trashed;
  out.CreatedAt = CreatedAt;
  out.UpdatedAt = UpdatedAt;
  out.ChangerUuid = ChangerUUID;
  out.ItemVersion = ItemVersion;
  // Records which key sealed the item. VaultUUID is not written; opening takes it from the vault
  // again.
  out.EncryptedBy = vault_key.KID;
  out.FileReferences = std::move(*refs);
  out.EncOverview = std::move(*overview);
  out.EncDetails = std::move(*details);
  return out;
}

DecryptedVaultItem NewDecryptedVaultItem(std::string uuid, std::string vault_uuid,
                                         std::string template_uuid) {
  DecryptedVaultItem item;
  item.UUID = std::move(uuid);
  item.VaultUUID = std::move(vault_uuid);
  item.TemplateUUID = std::move(template_uuid);
  item.CreatedAt = Time::Now();
  // Copied, not read from the clock a second time, so the two times are equal.
  item.UpdatedAt = item.CreatedAt;
  return item;
}

Result<DecryptedVaultItem> DecryptVaultItem(const model::VaultItem& item,
                                            const DecryptedVault& vault) {
  crypto::Opener opener(vault.Key);
  return DecryptVaultItem(item, vault, opener);
}

// The opener must be for the key of `vault`, which is used here only for its UUID.
Result<DecryptedVaultItem> DecryptVaultItem(const model::VaultItem& item,
                                            const DecryptedVault& vault, crypto::Opener& opener) {
  DecryptedVaultItem out;
  if (item.EncDetails) {
    auto details = OpenObject(opener, *item.EncDetails);
    if (!details) return Fail(details.error());
    out.Details = std::move(*details);
  }
  // Missing details are accepted, a missing overview is not.
  if (!item.EncOverview) return Fail("item " + item.UUID + " has no overview");
  auto overview = OpenObject(opener, *item.EncOverview);
  if (!overview) return Fail(overview.error());
  out.Overview = std::move(*overview);

  out.UUID = item.UUID;
  out.TemplateUUID = item.TemplateUuid;
  out.FaveIndex = item.FaveIndex;
  out.Scope = item.Scope;
  out.Trashed = item.Trashed;
  out.CreatedAt = item.CreatedAt;
  out.UpdatedAt = item.UpdatedAt;
  out.ChangerUUID = item.ChangerUuid;
  out.ItemVersion = item.ItemVersion;
  out.VaultUUID = vault.Sealed.UUID;
  return out;
}

// Stricter than HiddenOutsideTrash: an empty or unknown state is dropped here but stays in a
// listing.
std::vector<DecryptedVaultItem> ItemsInUse(std::vector<DecryptedVaultItem> items) {
  std::erase_if(items, [](const auto& i) { return i.Trashed != model::kTrashedNo; });
  return items;
}

bool HiddenOutsideTrash(const DecryptedVaultItem& item) {
  return item.Trashed == model::kTrashedYes;
}

}  // namespace lmr::local

LMR_JSON_CODEC_DEFINE(lmr::local::DecryptedItemURL);
LMR_JSON_CODEC_DEFINE(lmr::local::DecryptedVaultItemIconsDetails);
LMR_JSON_CODEC_DEFINE(lmr::local::DecryptedVaultItemIcons);
LMR_JSON_CODEC_DEFINE(lmr::local::DecryptedVaultItemOverview);
LMR_JSON_CODEC_DEFINE(lmr::local::DecryptedVaultItem);
