#include "command/findone.h"
#include "command/item_matches.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "server/action/client.h"
#include "server/action/documents.h"
#include "server/action/keysets.h"
#include "server/action/vaultitems.h"
#include "server/action/vaults.h"

namespace lmr::command {

namespace {

// The flags this command reads.
constexpr flag::Flag kGetDocumentVault{"vault", "<vault>", "the vault to look in, by UUID or name"};

Status GetDocument(Context& ctx) {
  action::Client& client = *ctx.Client;
  const std::string& query = ctx.Positional[0];
  std::string vault_query = flag::GetFlag(kGetDocumentVault);
  action::SignedIn* signed_in = ctx.SignedIn;
  auto found = action::GetOneMatchingItem(client, query, vault_query, signed_in->Vaults,
                                          signed_in->Keys.All, action::Trash::kIncluded);
  if (!found) return Fail(found.error());
  auto item =
      FindOneItem(client, signed_in->Keys.All, std::move(*found), query, MatchReport::kGetDocument);
  if (!item) return Fail(item.error());
  auto vault = action::GetVault(client, signed_in->Keys.All, item->VaultUUID);
  if (!vault) return Fail(vault.error());
  auto contents = action::Download(client, *vault, *item);
  if (!contents) return Fail(contents.error());
  ctx.Out.write(reinterpret_cast<const char*>(contents->data()),
                static_cast<std::streamsize>(contents->size()));
  return {};
}

}  // namespace

const CommandRow kGetDocument = {
    .Name = "get document",
    .Synopsis = "Download a document.",
    .Help = R"(usage: lmr get document <document> [--vault=<vault>] > <filename>

Downloads a document and saves it to a file.

Specify <document> and <vault> by UUID or name.)",
    .Needs = Need::kItemSearch,
    .Arguments = {"<document>"},
    .Flags = {&kGetDocumentVault},
    .Run = GetDocument,
};

}  // namespace lmr::command
