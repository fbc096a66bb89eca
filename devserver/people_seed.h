// The demo account's other people and the history of its activity log.
#pragma once

#include <string>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver {

// Adds people who never sign in (one of them suspended) to `account` and a history of events
// by `owner` and `other` over the weeks before now, about the account's vaults and people.
Status SeedDemoPeople(Store& store, const std::string& account, const std::string& owner,
                      const std::string& other);

}  // namespace lmr::devserver
