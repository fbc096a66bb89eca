// The groups of the demo account, made as a client makes them.
#pragma once

#include <string>

#include "content.h"
#include "store.h"
#include "util/error.h"

namespace lmr::devserver {

// Adds the recovery, owners, managers ("M"), provision-manager and a user-created group
// ("Developers"). Each group key set is sealed to its member's public key and to the recovery
// group's public key (the recovery group's to its own). `owner` is the one member of each.
Status SeedDemoGroups(Store& store, const std::string& account_uuid, const Accessor& owner);

}  // namespace lmr::devserver
