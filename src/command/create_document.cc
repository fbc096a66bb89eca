#include "command/create_document.h"

#include "command/itemoverview.h"
#include "command/signedin.h"
#include "crypto/sha/sha.h"
#include "crypto/symmetrickey.h"
#include "base64/base64.h"
#include "flag/flag.h"
#include "json/json.h"
#include "local/decryptedvault.h"
#include "platform/platform.h"
#include "server/action/documents.h"
#include "server/action/client.h"
#include "server/model/item.h"
#include "util/quote.h"

namespace lmr::command {

namespace {

// The largest file whose stored form (the file and a 16-byte tag) still has a 32-bit size.
constexpr std::size_t kMaxDocumentSize = 0xFFFFFFFFu - 16;

struct DocumentTarget {
  command::SignedIn SignedIn;
  local::DecryptedVault Vault;
};

// The vault a new document goes to: the one --vault names, else the first personal vault.
Result<DocumentTarget> getVaultAndPrivKeys(action::Client& client) {
  auto signed_in = WithKeySets(client);
  if (!signed_in) return std::unexpected(signed_in.error());
  auto vaults = client.GetAllVaults(signed_in->Keys.All);
  if (!vaults) return std::unexpected(vaults.error());
  DocumentTarget out{std::move(*signed_in), {}};
  if (auto query = flag::CheckFlag("vault")) {
    auto matches = local::VaultsMatchingQuery(*vaults, *query);
    if (matches.empty()) return Fail("vault " + Quote(*query) + " not found");
    if (matches.size() > 1) {
      return Fail(std::to_string(matches.size()) + " vaults found with query " + *query +
                  ", specify the vault by UUID");
    }
    out.Vault = std::move(matches[0]);
  } else {
    auto personal = local::VaultsOfType(*vaults, "P");
    if (personal.empty()) return Fail("No Personal vault found");
    out.Vault = std::move(personal[0]);
  }
  return out;
}

}  // namespace

}  // namespace lmr::command

namespace lmr::command {

std::string CreateDocumentCommand::Synopsis() const { return "Create a document."; }

std::string CreateDocumentCommand::Help() const {
  return TrimHelp(R"(usage: lmr create document <filename> [--title=<title>] [--vault=<vault>]
                          [--tags=<tags>]

Creates a document. When you create a document, its UUID is returned.

Specify <vault> by UUID or name.)");
}

int CreateDocumentCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <filename>"));
  const std::string& path = positional[0];
  auto target = getVaultAndPrivKeys(client);
  if (!target) return ReturnError(target.error());

  std::size_t slash = path.find_last_of('/');
  std::string file_name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto contents = platform::ReadFile(path);
  if (!contents) return ReturnError(contents.error());
  // The size fields of a document hold 32 bits and the stored file is 16 bytes longer.
  if (contents->size() > kMaxDocumentSize) {
    return ReturnError(Error("Document " + file_name +
                            " is too large: documents must be smaller than 4 GiB"));
  }

  auto file_key = crypto::NewRandomSymmetricKey();
  if (!file_key) return ReturnError(file_key.error());
  auto sealed = file_key->Encrypt(ToBytes(*contents));
  if (!sealed) return ReturnError(sealed.error());
  auto stored = base64::RawURLDecode(sealed->Data);
  if (!stored) return ReturnError(stored.error());
  std::string stored_text(stored->begin(), stored->end());

  auto upload = client.Upload(stored_text);
  if (!upload) return ReturnError(upload.error());

  model::DocumentItem doc;
  doc.Attributes.DocumentID = upload->FileID;
  doc.Attributes.Nonce = sealed->IV;
  doc.Attributes.IntegrityHash = base64::RawURLEncode(sha::Sha256(*stored));
  doc.Attributes.FileName = file_name;
  doc.Attributes.EncryptedSize = static_cast<std::uint32_t>(stored->size());
  doc.Attributes.UnencryptedSize = static_cast<std::uint32_t>(contents->size());
  doc.Attributes.EncryptionKey = std::move(*file_key);
  doc.Attributes.SigningKey = upload->SigningKey;

  std::string title = flag::GetFlag("title");
  if (title.empty()) title = file_name;
  auto overview = constructItemOverview("document", title, "", flag::GetFlag("tags"));
  if (!overview) return ReturnError(overview.error());
  std::string details = json::Marshal(doc);
  auto created = CreateItem(client, target->Vault, action::kDocumentTemplateUUID,
                            *overview, details);
  OPENSSL_cleanse(details.data(), details.size());
  if (!created) return ReturnError(created.error());
  if (!created->Written) return 1;
  Out() << CreatedItemJSON(created->UUID, target->Vault.UUID) << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
