#include "server/action/users.h"

#include "server/action/client.h"
#include "server/errors/errors.h"
#include "server/model/user.h"

namespace lmr::action {

Result<std::optional<model::User>> GetUser(Client& client, std::string_view user_uuid,
                                           const std::vector<model::UserAttr>& attrs) {
  const std::string attr_text = model::UserAttrString(attrs);
  auto user =
      client.Get<model::User>([&](const url::LmrURL& u) { return u.User(user_uuid, attr_text); });
  if (!user) {
    if (user.error().Is(errors::ErrNotFound())) return std::optional<model::User>();
    return Fail(user.error());
  }
  return std::optional<model::User>(std::move(*user));
}

Result<std::vector<model::PartialUser>> GetUsers(Client& client, std::string_view state,
                                                 std::string_view type, std::string_view email) {
  return client.Get<std::vector<model::PartialUser>>(
      [&](const url::LmrURL& u) { return u.Users(state, type, email); });
}

Status SuspendUser(Client& client, const model::User& user) {
  return client.Send(transport::HttpMethod::kPut,
                     [&](const url::LmrURL& u) { return u.Suspend(user.UUID); });
}

Status ReactivateUser(Client& client, const model::User& user) {
  return client.Send(transport::HttpMethod::kPut,
                     [&](const url::LmrURL& u) { return u.Reactivate(user.UUID); });
}

Status DeleteUser(Client& client, const model::User& user) {
  return client.Send(transport::HttpMethod::kDelete,
                     [&](const url::LmrURL& u) { return u.Person(user.UUID); });
}

Status ChangePersonName(Client& client, const model::Person& person) {
  return client.Send(
      transport::HttpMethod::kPost, [](const url::LmrURL& u) { return u.ChangeName(); }, person);
}

Status ChangePersonTravelMode(Client& client, std::string_view user_uuid, bool enable) {
  model::UUIDs uuids;
  uuids.List.emplace_back(user_uuid);
  return client.Send(
      transport::HttpMethod::kPut,
      [enable](const url::LmrURL& u) {
        return enable ? u.EnableTravelPeople() : u.DisableTravelPeople();
      },
      uuids);
}

}  // namespace lmr::action
