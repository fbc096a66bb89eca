// The groups_ table (each group's record as the client reads it) and group_members (who
// belongs to a group, with the group's key set sealed to them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/model/group.h"
#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct GroupRow {
  std::string uuid = {};
  std::string account_uuid = {};
  std::string body = {};  // the group record's JSON, without memberships and access

  static constexpr const char* kTable = "groups_";
  static constexpr auto Columns() {
    return Fields(Col("uuid", &GroupRow::uuid), Col("account_uuid", &GroupRow::account_uuid),
                  Col("body", &GroupRow::body));
  }
};

struct MemberRow {
  std::string group_uuid = {};
  std::string user_uuid = {};
  std::string state = "A";
  std::string role = "R";
  std::string keyset = {};  // the group's key set sealed to the member, as JSON
  std::string created_at = {};

  static constexpr const char* kTable = "group_members";
  static constexpr auto Columns() {
    return Fields(Col("group_uuid", &MemberRow::group_uuid),
                  Col("user_uuid", &MemberRow::user_uuid), Col("state", &MemberRow::state),
                  Col("role", &MemberRow::role), Col("keyset", &MemberRow::keyset),
                  Col("created_at", &MemberRow::created_at));
  }
};

// The membership record the client reads.
model::GroupMembership MembershipRecord(const MemberRow& row);

// The groups that the person is an active member of, in the order they were made. A stored
// record that no longer reads as a group is skipped.
Result<std::vector<model::Group>> GroupsOfMember(Store& store, const std::string& user_uuid);

// The group if it belongs to the account.
Result<std::optional<GroupRow>> GroupOfAccount(Store& store, const std::string& uuid,
                                               const std::string& account_uuid);
Result<bool> GroupExists(Store& store, const std::string& uuid);
// The groups of the account, in the order they were made.
Result<std::vector<GroupRow>> GroupsOfAccount(Store& store, const std::string& account_uuid);
// The account's first group of the type ("R": recovery, "M", "A", "O", "U").
Result<std::optional<GroupRow>> GroupOfType(Store& store, const std::string& account_uuid,
                                            const std::string& type);
Status InsertGroup(Store& store, const GroupRow& row);
Status SetGroupBody(Store& store, const std::string& uuid, const std::string& body);
// Replaces the exponent and modulus of the group's public key (base64url; an empty one stays
// as it is); answers whether there was such a group with a public key.
Result<bool> SetGroupPubKeyNumbers(Store& store, const std::string& uuid, const std::string& e,
                                   const std::string& n);
// Removes the group with its memberships and its access records.
Status DeleteGroup(Store& store, const std::string& uuid);

// The members of the group, or the memberships of the person, in the order they were made.
Result<std::vector<MemberRow>> MembersOfGroup(Store& store, const std::string& group_uuid);
Result<std::vector<MemberRow>> MembershipsOf(Store& store, const std::string& user_uuid);
Result<bool> IsMember(Store& store, const std::string& group_uuid, const std::string& user_uuid);
// The role of the person's active membership of the group ("A" for one of its managers, "R"),
// or none.
Result<std::optional<std::string>> ActiveRole(Store& store, const std::string& group_uuid,
                                              const std::string& user_uuid);
Status InsertMember(Store& store, const MemberRow& row);
// Answers whether there was such a membership.
Result<bool> RemoveMember(Store& store, const std::string& group_uuid,
                          const std::string& user_uuid);
// The member's copy of the group's key set; answers whether there was such a membership.
Result<bool> SetMemberKeySet(Store& store, const std::string& group_uuid,
                             const std::string& user_uuid, const std::string& keyset);

}  // namespace lmr::devserver::db
