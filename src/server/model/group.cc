#include "server/model/group.h"

#include <array>
#include <utility>

#include "json/codec.h"
#include "uuid/uuid.h"

namespace lmr::model {

std::string_view GroupAttrName(GroupAttr attr) {
  switch (attr) {
    case GroupAttr::kPubKey:
      return "pubkey";
    case GroupAttr::kMemberships:
      return "memberships";
    case GroupAttr::kVaultAccess:
      return "vault-access";
  }
  // Reached only by a value cast from outside the enum, since each enumerator returns above.
  return "";
}

std::optional<std::uint64_t> GroupPermissionBit(std::string_view name) {
  // The numbers are bit positions, not masks, and have gaps such as 18 and 22. The entry for
  // "ProvisionPeople" must agree with kPermissionProvisionPeople in the header.
  static constexpr std::array<std::pair<std::string_view, int>, 23> kBits = {{
      {"Recover", 8},           {"ViewAdminConsole", 9},    {"ViewActivities", 10},
      {"ViewTemplates", 11},    {"ViewPeople", 12},         {"AddPerson", 13},
      {"ChangePersonName", 14}, {"SuspendPerson", 15},      {"DeletePerson", 16},
      {"ViewVaults", 17},       {"CreateVault", 19},        {"ManageTemplates", 20},
      {"ManageVaults", 21},     {"ManageGroups", 23},       {"ViewTeamSettings", 24},
      {"ChangeTeamSettings", 25}, {"ChangeTeamAttrs", 26},  {"ChangeTeamDomain", 27},
      {"SuspendTeam", 28},      {"DeleteTeam", 29},         {"ViewBilling", 30},
      {"ManageBilling", 31},    {"ProvisionPeople", 40},
  }};
  for (const auto& [n, bit] : kBits) {
    // The one is widened to 64 bits before the shift because position 40 does not fit a 32-bit
    // int. "Recover" gives 1 shifted by 8, which is 256.
    if (n == name) return std::uint64_t{1} << bit;
  }
  return std::nullopt;
}

std::optional<Group> FindGroupByUUID(const std::vector<Group>& groups, std::string_view uuid) {
  // Walking from the back lets the first hit be the last match in the list, so a later duplicate
  // wins.
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    if (it->UUID == uuid) return *it;
  }
  return std::nullopt;
}

std::optional<Group> FindGroupByName(const std::vector<Group>& groups, std::string_view name) {
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    if (it->Name == name) return *it;
  }
  return std::nullopt;
}

bool IsGroupUUID(std::string_view text) { return uuid::IsValidClientUUID(text); }

Result<std::vector<Group>> GroupsFromJson(const std::vector<json::Box>& list) {
  std::vector<Group> out;
  out.reserve(list.size());
  for (const json::Box& v : list) {
    Group g;
    if (Status st = json::Read(*v, g); !st) return Fail(st.error());
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace lmr::model

LMR_JSON_CODEC_DEFINE(lmr::model::Group);
