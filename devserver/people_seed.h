// The demo account's other people and the history of its activity log.
#pragma once

#include <string>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver {

// Adds people who never sign in (one of them suspended) to `account`, after those it has,
// and a history of events by `owner` and `other` over the weeks before now.
Status SeedDemoPeople(Store& store, const std::string& account, const std::string& owner,
                      const std::string& other);

}  // namespace lmr::devserver
