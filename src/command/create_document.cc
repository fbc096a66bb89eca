#include "base64/base64.h"
#include "command/findone.h"
#include "command/itemoverview.h"
#include "command/signedin.h"
#include "command/table.h"
#include "crypto/sha/sha.h"
#include "crypto/symmetrickey.h"
#include "flag/flag.h"
#include "json/json.h"
#include "local/decryptedvault.h"
#include "platform/platform.h"
#include "server/action/client.h"
#include "server/action/documents.h"
#include "server/action/keysets.h"
#include "server/model/item.h"
#include "server/model/vaultitemupdate.h"
#include "util/quote.h"

namespace lmr::command {

namespace {

// The flags this command reads.
constexpr flag::Flag kCreateDocumentTitle{"title", "<title>",
                                          "the document's title; without it, the file's name"};
constexpr flag::Flag kCreateDocumentVault{
    "vault", "<vault>",
    "the vault to create the document in, by UUID or name; without it, the first Personal vault"};
constexpr flag::Flag kCreateDocumentTags{"tags", "<tags>",
                                         "tags for the document, separated by commas"};

// The largest file whose stored form (the file and a 16-byte tag) still has a 32-bit size.
constexpr std::size_t kMaxDocumentSize = 0xFFFFFFFFu - 16;

struct DocumentTarget {
  action::SignedIn SignedIn;
  local::DecryptedVault Vault;
};

// The vault a new document goes to: the one --vault names, else the first personal vault.
Result<DocumentTarget> getVaultAndPrivKeys(action::Client& client) {
  auto signed_in = WithVaults(client);
  if (!signed_in) return Fail(signed_in.error());
  DocumentTarget out{std::move(*signed_in), {}};
  const auto& vaults = out.SignedIn.Vaults;
  if (auto query = flag::CheckFlag(kCreateDocumentVault)) {
    auto named = FindOneVault(local::VaultsMatchingQuery(vaults, *query),
                              "found with query " + *query + ", specify the vault by UUID",
                              "vault " + Quote(*query) + " not found");
    if (!named) return Fail(named.error());
    out.Vault = std::move(*named);
  } else {
    auto personal = local::VaultsOfType(vaults, "P");
    if (personal.empty()) return Fail("No Personal vault found");
    out.Vault = std::move(personal[0]);
  }
  return out;
}

Status CreateDocument(Context& ctx) {
  action::Client& client = *ctx.Client;
  const std::string& path = ctx.Positional[0];
  std::size_t slash = path.find_last_of('/');
  std::string file_name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only a regular file, and its size checked before a byte is read or anything is asked of
  // the service: a device never ends, a FIFO may never be written to.
  auto file = platform::RegularFile::Open(path);
  if (!file) return Fail(file.error());
  // The size fields of a document hold 32 bits and the stored file is 16 bytes longer.
  if (file->Size() > kMaxDocumentSize) {
    return Fail("Document " + file_name + " is too large: documents must be smaller than 4 GiB");
  }

  auto target = getVaultAndPrivKeys(client);
  if (!target) return Fail(target.error());
  auto contents = file->ReadAll();
  if (!contents) return Fail(contents.error());

  auto file_key = crypto::NewRandomSymmetricKey();
  if (!file_key) return Fail(file_key.error());
  auto sealed = file_key->Encrypt(ToBytes(*contents));
  if (!sealed) return Fail(sealed.error());
  auto stored = base64::RawURLDecode(sealed->Data);
  if (!stored) return Fail(stored.error());
  std::string stored_text(stored->begin(), stored->end());

  auto upload = action::Upload(client, stored_text);
  if (!upload) return Fail(upload.error());

  model::DocumentItem doc;
  doc.Attributes.DocumentID = upload->FileID;
  doc.Attributes.Nonce = sealed->IV;
  doc.Attributes.IntegrityHash = base64::RawURLEncode(sha::Sha256(*stored));
  doc.Attributes.FileName = file_name;
  doc.Attributes.EncryptedSize = static_cast<std::uint32_t>(stored->size());
  doc.Attributes.UnencryptedSize = static_cast<std::uint32_t>(contents->size());
  doc.Attributes.EncryptionKey = std::move(*file_key);
  doc.Attributes.SigningKey = upload->SigningKey;

  std::string title = flag::GetFlag(kCreateDocumentTitle);
  if (title.empty()) title = file_name;
  auto overview = constructItemOverview("document", title, "", flag::GetFlag(kCreateDocumentTags));
  if (!overview) return Fail(overview.error());
  std::string details = json::Marshal(doc);
  auto created = CreateItem(client, target->Vault, action::kDocumentTemplateUUID,
                            *overview, details);
  OPENSSL_cleanse(details.data(), details.size());
  if (!created) return Fail(created.error());
  if (!created->Written) {
    ctx.QuietExitStatus = 1;
    return {};
  }
  ctx.Out << CreatedItemJSON(created->UUID, target->Vault.Sealed.UUID) << "\n";
  return {};
}

}  // namespace

const CommandRow kCreateDocument = {
    .Name = "create document",
    .Synopsis = "Create a document.",
    .Help = R"(usage: lmr create document <filename> [--title=<title>] [--vault=<vault>]
                          [--tags=<tags>]

Creates a document. When you create a document, its UUID is returned.

Specify <vault> by UUID or name.)",
    .Needs = Need::kSession,
    .Arguments = {"<filename>"},
    .Flags = {&kCreateDocumentTitle, &kCreateDocumentVault, &kCreateDocumentTags},
    .Run = CreateDocument,
};

}  // namespace lmr::command
