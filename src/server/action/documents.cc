#include "server/action/documents.h"

#include "base64/base64.h"
#include "crypto/sha/sha.h"
#include "json/json.h"
#include "local/decryptedvault.h"
#include "log/progress.h"
#include "server/action/client.h"
#include "server/action/keysets.h"
#include "server/action/vaultitems.h"
#include "server/model/item.h"
#include "server/model/vaultitemupdate.h"

namespace lmr::action {

namespace {
// A document going up or down shows its progress when standard error is a terminal.
void ShowProgress(const log::LMRLogger& logger, transport::Request& request) {
  auto line = log::ProgressLine::ForTerminal(logger);
  if (!line) return;
  request.OnProgress = [line](const transport::Progress& p) {
    if (p.Finished) {
      line->Finish();
    } else {
      line->Update(p.Done, p.Total, p.Elapsed);
    }
  };
}
}  // namespace

std::string NormalizeBase64URL(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '=') continue;
    out.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
  }
  return out;
}

Result<model::PostFileResponse> Upload(Client& client, std::string_view data) {
  auto base = url::LmrURL::Parse(client.Session().RawURL);
  if (!base) return Fail(base.error());
  auto request = client.NewRequest(transport::HttpMethod::kPost, base->Upload(), std::string(data));
  if (!request) return Fail(request.error());
  request->Header.Set("Content-Type", "application/octet-stream");
  request->Header.Set("Content-Length", std::to_string(data.size()));
  ShowProgress(client.Log(), *request);
  return client.Read<model::PostFileResponse>(*request);
}

Result<SecretBytes> Download(Client& client, const local::DecryptedVault& vault,
                             const local::DecryptedVaultItem& item) {
  auto doc = json::Unmarshal<model::DocumentItem>(json::Marshal(item.Details));
  if (!doc) return Fail(doc.error());
  const model::DocumentAttributes& attrs = doc->Attributes;
  if (attrs.DocumentID.empty()) return Fail(item.UUID + " is not a document");

  auto base = url::LmrURL::Parse(client.Session().RawURL);
  if (!base) return Fail(base.error());
  std::string path = attrs.SigningKey
                         ? base->DownloadV2(vault.Sealed.UUID, item.UUID, attrs.DocumentID)
                         : base->DownloadV1(attrs.DocumentID);
  auto request = client.NewRequest(transport::HttpMethod::kGet, std::move(path));
  if (!request) return Fail(request.error());
  request->Header.Set("Accept", "application/octet-stream, application/json");
  // The stored file may be served from elsewhere (a storage host); it is checked against its
  // hash and opened with its own key, so whoever serves it can neither read nor alter it. The
  // session's headers still never leave the service's origin.
  request->Redirects = transport::RedirectScope::kHttpsElsewhereWithoutCredentials;
  // The item's sealed details say how large the stored file is: an answer that announces more
  // is refused on its headers, one that brings more stops there, and no more is ever held.
  request->MaxAnswerBytes = attrs.EncryptedSize;
  ShowProgress(client.Log(), *request);
  auto body = client.Do(*request);
  if (!body) return Fail(body.error());

  if (base64::RawURLEncode(sha::Sha256(*body)) != NormalizeBase64URL(attrs.IntegrityHash)) {
    return Fail("File is incomplete or damaged: download canceled");
  }
  auto nonce = base64::RawURLDecode(NormalizeBase64URL(attrs.Nonce));
  if (!nonce) return Fail(nonce.error());
  return attrs.EncryptionKey.DecryptRaw(ToBytes(*body), *nonce);
}

Result<std::vector<local::DecryptedVaultItem>> GetDocuments(Client& client,
                                                            std::string_view vault_query) {
  auto start = GetKeySetsAndVaults(client, true);
  if (!start) return Fail(start.error());
  auto items = ListMatchingItemsInVault(client, "", vault_query, start->Vaults);
  if (!items) return Fail(items.error());
  std::vector<local::DecryptedVaultItem> out;
  for (auto& item : *items) {
    if (item.TemplateUUID == kDocumentTemplateUUID) out.push_back(std::move(item));
  }
  return out;
}

}  // namespace lmr::action
