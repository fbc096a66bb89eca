// The overview of an item made on this client, and what the item-writing commands do with the
// service's answer.
#pragma once

#include <string>
#include <string_view>

#include "local/fwd.h"
#include "log/log.h"
#include "server/action/client.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::command {

// The compact JSON overview of a new item: the title (by default "Untitled " and the category
// as typed, every word capitalised), an empty secondary text, the URL (Login and Password
// only) and the tags split at every comma.
Result<std::string> constructItemOverview(std::string_view category, std::string_view title,
                                          std::string_view url, std::string_view tags);

// The outcome of writing a new item: its UUID, or nothing written and nothing to say.
struct CreatedItem {
  bool Written = false;  // false: the answer listed no item at all
  std::string UUID;
};
// Writes the new item; a refusal of the item is the error of its failure code.
Result<CreatedItem> CreateItem(action::Client& client,
                               const local::DecryptedVault& vault, std::string_view template_uuid,
                               std::string_view overview, std::string_view details);

// The JSON printed for a new item: only its UUID and its vault's UUID are set.
std::string CreatedItemJSON(const std::string& item_uuid, const std::string& vault_uuid);

}  // namespace lmr::command
