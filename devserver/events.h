// The account's activity log. Handlers call LogEvent (or RecordEvent) for each action they
// perform on behalf of a person; the log is read page by page, older or newer than a given
// event id.
#pragma once

#include <cstdint>
#include <string>

#include "store.h"
#include "util/error.h"
#include "util/time.h"

namespace lmr::devserver {

struct Call;

// The actions the log names, and the kinds of object they act on.
namespace events {
inline constexpr const char* kSuspend = "suspend";
inline constexpr const char* kReactivate = "reactivate";
inline constexpr const char* kDelete = "delete";
inline constexpr const char* kRename = "rename";
inline constexpr const char* kTravelOn = "travelon";
inline constexpr const char* kTravelOff = "traveloff";
inline constexpr const char* kCreate = "create";
inline constexpr const char* kUpdate = "update";
inline constexpr const char* kTrash = "trash";
inline constexpr const char* kEmptyTrash = "emptytrash";
inline constexpr const char* kGrant = "grant";
inline constexpr const char* kRevoke = "revoke";
inline constexpr const char* kJoin = "join";
inline constexpr const char* kLeave = "leave";

inline constexpr const char* kUser = "user";
inline constexpr const char* kVault = "vault";
inline constexpr const char* kItem = "item";
inline constexpr const char* kGroup = "group";
}  // namespace events

// One entry of the log. The account is the actor's.
struct Event {
  std::string actor = {};  // the person who acted
  const char* action = "";
  const char* object_type = "";
  std::string object_uuid = {};
  std::string aux_info = {};
  std::string aux_uuid = {};  // a second object, such as the vault of an item
  Time time = {};             // the zero time: now
};

// Appends the event to the actor's account log and returns its id. Fails when the actor is
// not a person of any account.
Result<std::int64_t> RecordEvent(Store& store, const Event& event);

// Records that the person behind the call did `action` to an object (and, for an item, the
// vault in `aux_uuid`), now. The handlers' one way in.
Status LogEvent(const Call& call, const char* action, const char* object_type,
                std::string object_uuid, std::string aux_uuid = "");

// Events per page of the log.
inline constexpr std::int64_t kEventPage = 100;

// One page of `account`'s log as a JSON list of event records. Id 0 gives the most recent
// events, newest first, in either direction. Otherwise "older" gives the events before `id`,
// newest first, and "newer" those after it, oldest first: each page runs in its direction of
// travel, so its last event's id asks for the next page.
Result<std::string> EventPage(Store& store, const std::string& account, std::int64_t id,
                              bool newer);

}  // namespace lmr::devserver
