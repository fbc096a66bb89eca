// People: reading the account's users, suspending, reactivating and deleting them, changing a
// person's name and travel mode.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::action {

class Client;

// Nothing when the service does not know the user.
Result<std::optional<model::User>> GetUser(Client& client, std::string_view user_uuid,
                                           const std::vector<model::UserAttr>& attrs);
Result<std::vector<model::PartialUser>> GetUsers(Client& client, std::string_view state,
                                                 std::string_view type, std::string_view email);
Status SuspendUser(Client& client, const model::User& user);
Status ReactivateUser(Client& client, const model::User& user);
Status DeleteUser(Client& client, const model::User& user);
Status ChangePersonName(Client& client, const model::Person& person);
Status ChangePersonTravelMode(Client& client, std::string_view user_uuid, bool enable);

}  // namespace lmr::action
