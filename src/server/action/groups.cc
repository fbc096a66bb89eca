#include "server/action/groups.h"

#include "server/action/account.h"
#include "server/action/channel.h"
#include "server/action/keysets.h"
#include "server/action/request.h"
#include "server/errors/errors.h"
#include "server/url/url.h"
#include "text/unicode.h"
#include "uuid/uuid.h"

namespace lmr::action {

namespace {

template <class BuildURL>
Result<transport::Request> Request(const session::LmrSession& session, transport::HttpMethod method,
                                   BuildURL build, std::optional<std::string> body = std::nullopt) {
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  return InitRequest(session, method, build(*base), std::move(body));
}

// Sends the record sealed with the session key; the answer is checked, not read.
template <class T, class BuildURL>
Status SendSealed(const log::LMRLogger& logger, const session::LmrSession& session,
                  transport::HttpMethod method, BuildURL build, const T& record) {
  auto body = EncryptRequestBody(session, record);
  if (!body) return std::unexpected(body.error());
  auto request = Request(session, method, build, std::move(*body));
  if (!request) return std::unexpected(request.error());
  return EncryptedRequest(logger, session, *request);
}

std::string TextMember(const std::optional<json::Value>& object, std::string_view key) {
  if (!object) return "";
  const json::Value* v = json::FindKey(*object, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

Result<std::optional<model::Group>> GetGroup(const log::LMRLogger& logger,
                                             const session::LmrSession& session,
                                             std::string_view group_uuid, model::GroupAttr attr) {
  auto request = Request(session, transport::HttpMethod::kGet, [&](const url::LmrURL& u) {
    return u.Group(group_uuid, model::GroupAttrName(attr));
  });
  if (!request) return std::unexpected(request.error());
  model::Group group;
  if (Status st = EncryptedRequest(logger, session, *request, &group); !st) {
    if (st.error().Is(errors::ErrNotFound())) return std::optional<model::Group>();
    return std::unexpected(st.error());
  }
  return std::optional<model::Group>(std::move(group));
}

Result<model::Group> NewGroup(const log::LMRLogger& logger, const session::LmrSession& session,
                              std::string_view name, std::string_view desc) {
  auto keys = GetKeySets(logger, session);
  if (!keys) return std::unexpected(keys.error());
  if (!keys->Primary) return Fail("Unable to find the primary key set");
  auto id = uuid::New();
  if (!id) return std::unexpected(id.error());
  auto set = crypto::NewRandomKeySet();
  if (!set) return std::unexpected(set.error());
  auto creator_copy = crypto::EncryptKeySetWithKeyPair(*set, keys->Primary->KeyPair);
  if (!creator_copy) return std::unexpected(creator_copy.error());

  const Time now = Time::Now();
  model::Group group;
  group.UUID = id->Short();
  group.Name = std::string(name);
  group.Desc = std::string(desc);
  group.Type = std::string(model::kGroupTypeUserCreated);
  group.CreatedAt = now;
  group.UpdatedAt = now;
  group.PubKey = jwk::PubKeyMsgFromPubKey(set->KeyPair);
  group.ActiveKeysetUUID = set->KID;

  auto account = GetAccountInfo(logger, session,
                                {model::AccountAttr::kGroups, model::AccountAttr::kMe});
  if (!account) return std::unexpected(account.error());
  model::GroupMembership creator;
  creator.GroupUUID = group.UUID;
  creator.MemberUUID = TextMember(account->Me, "uuid");
  creator.CreatedAt = now;
  creator.UpdatedAt = now;
  creator.State = std::string(model::kMembershipActive);
  creator.Role = std::string(model::kRoleAdmin);
  creator.Keyset = std::move(*creator_copy);
  group.Memberships.push_back(std::move(creator));

  auto recovery_entry = account->FindGroupByType(model::kGroupTypeRecovery);
  if (!recovery_entry) return Fail("Unable to retreive recovery group public key");
  auto recovery = GetGroup(logger, session, TextMember(recovery_entry, "uuid"),
                           model::GroupAttr::kPubKey);
  if (!recovery) return std::unexpected(recovery.error());
  if (!*recovery || !(*recovery)->PubKey) return Fail("Unable to find Recovery group");
  auto recovery_key = (*recovery)->PubKey->Key();
  if (!recovery_key) return std::unexpected(recovery_key.error());
  auto recoverable = crypto::EncryptKeySetWithPubKey(*set, *recovery_key);
  if (!recoverable) return std::unexpected(recoverable.error());
  group.RecoverableGroupKeyset = std::move(*recoverable);
  return group;
}

Result<model::Group> CreateGroup(const log::LMRLogger& logger, const session::LmrSession& session,
                                 std::string_view name, std::string_view desc) {
  auto group = NewGroup(logger, session, name, desc);
  if (!group) return group;
  if (Status st = SendSealed(logger, session, transport::HttpMethod::kPost,
                             [](const url::LmrURL& u) { return u.CreateGroup(); }, *group);
      !st) {
    return std::unexpected(st.error());
  }
  return group;
}

Status DeleteGroup(const log::LMRLogger& logger, const session::LmrSession& session,
                   const model::Group& group) {
  auto request = Request(session, transport::HttpMethod::kDelete,
                         [&](const url::LmrURL& u) { return u.DeleteGroup(group.UUID); });
  if (!request) return std::unexpected(request.error());
  return EncryptedRequest(logger, session, *request);
}

Status UpdateGroupAttributes(const log::LMRLogger& logger, const session::LmrSession& session,
                             const model::Group& group) {
  return SendSealed(logger, session, transport::HttpMethod::kPut,
                    [&](const url::LmrURL& u) { return u.UpdateGroupAttributes(group.UUID); },
                    group);
}

Status UpdateGroupPermissions(const log::LMRLogger& logger, const session::LmrSession& session,
                              const model::Group& group) {
  return SendSealed(logger, session, transport::HttpMethod::kPut,
                    [&](const url::LmrURL& u) { return u.UpdateGroupPermissions(group.UUID); },
                    group);
}

Result<std::vector<model::Group>> AccountGroups(const model::AccountInfo& account) {
  return model::GroupsFromJson(account.Groups);
}

Result<std::vector<model::Group>> FindGroups(const log::LMRLogger& logger,
                                             const session::LmrSession& session,
                                             std::string_view query) {
  std::vector<model::Group> found;
  if (model::IsGroupUUID(query)) {
    auto group = GetGroup(logger, session, query, model::GroupAttr::kPubKey);
    if (!group) return std::unexpected(group.error());
    if (!*group) return std::unexpected(errors::ErrNotFound());
    found.push_back(std::move(**group));
    return found;
  }
  auto account = GetAccountInfo(logger, session, {model::AccountAttr::kGroups});
  if (!account) return std::unexpected(account.error());
  auto groups = AccountGroups(*account);
  if (!groups) return std::unexpected(groups.error());
  for (const model::Group& g : *groups) {
    if (!text::EqualFold(g.Name, query)) continue;
    auto group = GetGroup(logger, session, g.UUID, model::GroupAttr::kPubKey);
    if (!group) return std::unexpected(group.error());
    // Listed a moment ago but gone now: the lookup cannot be trusted to be complete.
    if (!*group) return std::unexpected(errors::ErrNotFound());
    found.push_back(std::move(**group));
  }
  return found;
}

Status AddGroupPermission(model::Group& group, std::string_view value) {
  if (value.find(',') != std::string_view::npos) {
    return Fail(
        "Adding multiple permissions is not yet supported, please run multiple commands to add "
        "multiple permissions");
  }
  if (value != "ProvisionPeople") {
    return Fail("Adding the " + std::string(value) + " permission is not yet supported");
  }
  group.Permissions |= *model::GroupPermissionBit(value);
  return {};
}

std::optional<crypto::KeySet> LastKeySetWithKID(const crypto::KeySets& sets, std::string_view kid) {
  for (auto it = sets.rbegin(); it != sets.rend(); ++it) {
    if (it->KID == kid) return *it;
  }
  return std::nullopt;
}

}  // namespace lmr::action
