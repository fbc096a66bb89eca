#include "command/list_events.h"

#include <charconv>

#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/events.h"
#include "server/model/vaultaccess.h"
#include "server/session/session.h"

namespace lmr::command {

std::int64_t ParseEventID(std::string_view text) {
  // from_chars takes a "-" but not a "+".
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // With the plus removed, from_chars would read "+-3" as -3, so this pair is turned away first.
    if (!text.empty() && text[0] == '-') return {};
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: "12abc" stops at the "a" and gives 0, and a number beyond
  // 64 bits sets ec.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

namespace {

Status ListEvents(Context& ctx) {
  action::Client& client = *ctx.Client;
  // The ID sent is the low 32 bits of the number typed; text that is no number is 0.
  const auto id = static_cast<std::uint32_t>(ParseEventID(ctx.Positional[0]));
  auto events = action::GetEvents(client, id, action::InitDirection(ctx.Positional[1]));
  if (!events) return Fail(events.error());
  ctx.Out << json::Marshal(*events);
  return {};
}

}  // namespace

const CommandRow kListEvents = {
    .Name = "list events",
    .Synopsis = "Get a list of events from the Activity Log.",
    .Help = R"(usage: lmr list events <eventID> (older | newer)

Returns 100 events from the Activity Log.

You can choose to get the older or newer events starting from the event ID given. If the event ID is 0, the 100 most recent events are listed.)",
    .Needs = Need::kSession,
    .Arguments = {"<eventID>", "older or newer"},
    .Run = ListEvents,
};

}  // namespace lmr::command
