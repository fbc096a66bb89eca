#include "server/action/users.h"

#include <functional>

#include "server/action/channel.h"
#include "server/action/request.h"
#include "server/errors/errors.h"
#include "server/url/url.h"

namespace lmr::action {
namespace {

Result<transport::Request> Request(const session::LmrSession& session, transport::HttpMethod method,
                                   const std::function<std::string(const url::LmrURL&)>& build,
                                   std::optional<std::string> body = std::nullopt) {
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  return InitRequest(session, method, build(*base), std::move(body));
}

// A request whose answer carries nothing the caller needs.
Status Send(const log::LMRLogger& logger, const session::LmrSession& session,
            transport::HttpMethod method,
            const std::function<std::string(const url::LmrURL&)>& build,
            std::optional<std::string> body = std::nullopt) {
  auto request = Request(session, method, build, std::move(body));
  if (!request) return std::unexpected(request.error());
  return EncryptedRequest(logger, session, *request);
}

}  // namespace

Result<std::optional<model::User>> GetUser(const log::LMRLogger& logger,
                                           const session::LmrSession& session,
                                           std::string_view userUUID,
                                           const std::vector<model::UserAttr>& attrs) {
  const std::string attrText = model::UserAttrString(attrs);
  auto request = Request(session, transport::HttpMethod::kGet,
                         [&](const url::LmrURL& u) { return u.User(userUUID, attrText); });
  if (!request) return std::unexpected(request.error());
  model::User user;
  if (Status st = EncryptedRequest(logger, session, *request, &user); !st) {
    if (st.error().Is(errors::ErrNotFound())) return std::optional<model::User>();
    return std::unexpected(st.error());
  }
  return std::optional<model::User>(std::move(user));
}

Result<std::vector<model::PartialUser>> GetUsers(const log::LMRLogger& logger,
                                                 const session::LmrSession& session,
                                                 std::string_view state, std::string_view type,
                                                 std::string_view email) {
  auto request = Request(session, transport::HttpMethod::kGet,
                         [&](const url::LmrURL& u) { return u.Users(state, type, email); });
  if (!request) return std::unexpected(request.error());
  std::vector<model::PartialUser> users;
  if (Status st = EncryptedRequest(logger, session, *request, &users); !st) {
    return std::unexpected(st.error());
  }
  return users;
}

Status SuspendUser(const log::LMRLogger& logger, const session::LmrSession& session,
                   const model::User& user) {
  return Send(logger, session, transport::HttpMethod::kPut,
              [&](const url::LmrURL& u) { return u.Suspend(user.UUID); });
}

Status ReactivateUser(const log::LMRLogger& logger, const session::LmrSession& session,
                      const model::User& user) {
  return Send(logger, session, transport::HttpMethod::kPut,
              [&](const url::LmrURL& u) { return u.Reactivate(user.UUID); });
}

Status DeleteUser(const log::LMRLogger& logger, const session::LmrSession& session,
                  const model::User& user) {
  return Send(logger, session, transport::HttpMethod::kDelete,
              [&](const url::LmrURL& u) { return u.Person(user.UUID); });
}

Status ChangePersonName(const log::LMRLogger& logger, const session::LmrSession& session,
                        const model::Person& person) {
  auto body = EncryptRequestBody(session, person);
  if (!body) return std::unexpected(body.error());
  return Send(logger, session, transport::HttpMethod::kPost,
              [](const url::LmrURL& u) { return u.ChangeName(); }, std::move(*body));
}

Status ChangePersonTravelMode(const log::LMRLogger& logger, const session::LmrSession& session,
                              std::string_view userUUID, bool enable) {
  model::UUIDs uuids;
  uuids.List.emplace_back(userUUID);
  auto body = EncryptRequestBody(session, uuids);
  if (!body) return std::unexpected(body.error());
  return Send(
      logger, session, transport::HttpMethod::kPut,
      [enable](const url::LmrURL& u) {
        return enable ? u.EnableTravelPeople() : u.DisableTravelPeople();
      },
      std::move(*body));
}

}  // namespace lmr::action
