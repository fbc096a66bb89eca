#include "server/model/user.h"

#include <array>

#include "json/codec.h"
#include "text/unicode.h"

namespace lmr::model {
namespace {

// Indexed by the numeric value of UserAttr, so the order here must follow the enum.
constexpr std::array<std::string_view, 5> kUserAttrNames = {"pubkey", "groups", "vault-access",
                                                            "devices", "activities"};

Result<User> ReadUser(const json::Value& v) {
  User u;
  if (Status st = json::Read(v, u); !st) return Fail(st.error());
  return u;
}

}  // namespace

bool User::Match(std::string_view query) const {
  if (query == UUID || query == Email) return true;
  // For Ann Lee, "ann LEE" matches but "Ann" alone does not.
  return text::EqualFold(query, FirstName + " " + LastName);
}

bool User::BelongsToGroup(std::string_view groupUUID) const {
  for (const GroupMembership& m : Memberships) {
    if (m.GroupUUID == groupUUID) return true;
  }
  return false;
}

bool User::HasAccessToVault(std::string_view vaultUUID) const {
  for (const model::VaultAccess& a : VaultAccess) {
    if (a.VaultUUID == vaultUUID) return true;
  }
  return false;
}

Result<std::optional<User>> FindUser(const AccountInfo& account, std::string_view query) {
  for (const json::Box& v : account.Users) {
    auto u = ReadUser(*v);
    if (!u) return Fail(u.error());
    if (u->Match(query)) return std::optional<User>(std::move(*u));
  }
  return std::optional<User>();
}

Result<std::optional<User>> MeOf(const AccountInfo& account) {
  if (!account.Me) return std::optional<User>();
  auto u = ReadUser(**account.Me);
  if (!u) return Fail(u.error());
  return std::optional<User>(std::move(*u));
}

// Lists that User lacks, such as Keysets and Devices, stay empty and are therefore written as
// null.
Person PersonFromUser(const User& user) {
  Person p;
  p.UUID = user.UUID;
  p.CreatedAt = user.CreatedAt;
  p.UpdatedAt = user.UpdatedAt;
  p.AttrVersion = user.AttrVersion;
  p.KeysetVersion = user.KeysetVersion;
  p.State = user.State;
  p.Type = user.Type;
  p.FirstName = user.FirstName;
  p.LastName = user.LastName;
  p.Email = user.Email;
  p.Avatar = user.Avatar;
  p.Language = user.Language;
  p.PubKey = user.PubKey;
  p.Memberships = user.Memberships;
  p.VaultAccess = user.VaultAccess;
  return p;
}

std::string_view UserAttrName(UserAttr attr) {
  // A negative value becomes a huge unsigned one, so the single upper bound check rejects both
  // sides.
  auto i = static_cast<std::size_t>(attr);
  return i < kUserAttrNames.size() ? kUserAttrNames[i] : std::string_view();
}

std::string UserAttrString(const std::vector<UserAttr>& attrs) {
  std::string out;
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    if (i > 0) out += ',';
    out += UserAttrName(attrs[i]);
  }
  // A value outside the table leaves an empty name, and so a leading separator.
  std::size_t start = out.find_first_not_of(',');
  // With 9 standing for an unknown value, {9, kGroups, kDevices} builds ",groups,devices" and
  // returns "groups,devices". If no value is known, there is nothing but commas or nothing at all,
  // and the result is empty.
  return start == std::string::npos ? std::string() : out.substr(start);
}

}  // namespace lmr::model

LMR_JSON_CODEC_DEFINE(lmr::model::User);
LMR_JSON_CODEC_DEFINE(lmr::model::Person);
LMR_JSON_CODEC_DEFINE(lmr::model::PartialUser);
LMR_JSON_CODEC_DEFINE(lmr::model::UUIDs);
LMR_JSON_CODEC_DEFINE(std::vector<lmr::model::PartialUser>);
