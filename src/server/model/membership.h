// A person's membership of a group: the group key set sealed to the member's public key.
#pragma once

#include <cstdint>
#include <string>

#include "json/json.h"
#include "server/model/keyset.h"
#include "util/time.h"

namespace lmr::model {

struct GroupMembership {
  std::string GroupUUID;
  std::string MemberUUID;  // the user's UUID
  lmr::Time CreatedAt;
  lmr::Time UpdatedAt;
  std::uint32_t Version = 0;
  std::string State;
  std::string Role;
  EncryptedKeySet Keyset;  // the group key set sealed to the member

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("groupUuid", &GroupMembership::GroupUUID),
                        json::Field("memberUuid", &GroupMembership::MemberUUID),
                        json::Field("createdAt", &GroupMembership::CreatedAt),
                        json::Field("updatedAt", &GroupMembership::UpdatedAt),
                        json::Field("version", &GroupMembership::Version),
                        json::Field("state", &GroupMembership::State),
                        json::Field("role", &GroupMembership::Role),
                        json::Field("keyset", &GroupMembership::Keyset));
  }
};

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::GroupMembership);
