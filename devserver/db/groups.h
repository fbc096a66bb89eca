// The groups_ and group_members tables, as the records the client reads.
#pragma once

#include <string>
#include <vector>

#include "server/model/group.h"
#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

// The groups that the person is an active member of, in the order they were made. A stored
// record that no longer reads as a group is skipped.
Result<std::vector<model::Group>> GroupsOfMember(Store& store, const std::string& user_uuid);

}  // namespace lmr::devserver::db
