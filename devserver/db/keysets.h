// The keysets table: each person's own key sets, as the client sealed them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

// The key sets the person reads: their own, then the copies of their groups' key sets sealed
// to them.
Result<std::vector<std::string>> KeySetsOf(Store& store, const std::string& user_uuid);
// Whether `kid` is the id of one of the person's own key sets.
Result<bool> HasKeySet(Store& store, const std::string& user_uuid, const std::string& kid);
// Whether the person reads the key set `kid`: one of their own, or the copy of a group's key
// set that an active membership of theirs carries.
Result<bool> HoldsKeySet(Store& store, const std::string& user_uuid, const std::string& kid);
// Stores the person's primary key set; with `replace`, in place of all they had.
Status PutPrimaryKeySet(Store& store, const std::string& user_uuid, const std::string& kid,
                        const std::string& body, bool replace);

}  // namespace lmr::devserver::db
