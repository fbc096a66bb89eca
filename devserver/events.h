// The account's activity log. Handlers call RecordEvent for each action they perform on behalf
// of a person; the log is read page by page, older or newer than a given event id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver {

struct Call;

// The actions the log names, and the kinds of object they act on.
namespace events {
inline constexpr std::string_view kSuspend = "suspend";
inline constexpr std::string_view kReactivate = "reactivate";
inline constexpr std::string_view kDelete = "delete";
inline constexpr std::string_view kRename = "rename";
inline constexpr std::string_view kTravelOn = "travelon";
inline constexpr std::string_view kTravelOff = "traveloff";
inline constexpr std::string_view kCreate = "create";
inline constexpr std::string_view kUpdate = "update";
inline constexpr std::string_view kTrash = "trash";
inline constexpr std::string_view kEmptyTrash = "emptytrash";
inline constexpr std::string_view kGrant = "grant";
inline constexpr std::string_view kRevoke = "revoke";
inline constexpr std::string_view kJoin = "join";
inline constexpr std::string_view kLeave = "leave";

inline constexpr std::string_view kUser = "user";
inline constexpr std::string_view kVault = "vault";
inline constexpr std::string_view kItem = "item";
inline constexpr std::string_view kGroup = "group";
}  // namespace events

// One entry of the log. The account is the actor's; an empty time means now.
struct Event {
  std::string actor = {};  // the person who acted
  std::string_view action = {};
  std::string_view object_type = {};
  std::string object_uuid = {};
  std::string aux_info = {};
  std::string aux_uuid = {};  // a second object, such as the vault of an item
  std::string time = {};      // RFC 3339; empty: the current time
};

// Appends the event to the actor's account log and returns its id. Fails when the actor is
// not a person of any account.
Result<std::int64_t> RecordEvent(Store& store, const Event& event);

// Records that the person behind the call did `action` to an object (and, for an item, the
// vault in `aux_uuid`), now. The handlers' one way in.
Status LogEvent(Store& store, const Call& call, std::string_view action,
                std::string_view object_type, std::string object_uuid, std::string aux_uuid = "");

// Events per page of the log.
inline constexpr std::int64_t kEventPage = 100;

// One page of `account`'s log as a JSON list of event records. Id 0 gives the most recent
// events, newest first, in either direction. Otherwise "older" gives the events before `id`,
// newest first, and "newer" those after it, oldest first: each page runs in its direction of
// travel, so its last event's id asks for the next page.
Result<std::string> EventPage(Store& store, const std::string& account, std::int64_t id,
                              bool newer);

}  // namespace lmr::devserver
