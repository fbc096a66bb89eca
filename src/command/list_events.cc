#include "command/list_events.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/events.h"
#include "server/session/session.h"

#include <charconv>

namespace lmr::command {

std::int64_t ParseEventID(std::string_view text) {
  // from_chars takes a "-" but not a "+".
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return 0;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

std::string ListEventsCommand::Synopsis() const {
  return "Get a list of events from the Activity Log.";
}

std::string ListEventsCommand::Help() const {
  return TrimHelp(R"(usage: lmr list events <eventID> (older | newer)

Returns 100 events from the Activity Log.

You can choose to get the older or newer events starting from the event ID given. If the event ID is 0, the 100 most recent events are listed.)");
}

int ListEventsCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <eventID>"));
  if (positional.size() < 2) return ReturnError(Error("Missing argument: older or newer"));
  // The ID sent is the low 32 bits of the number typed; text that is no number is 0.
  const auto id = static_cast<std::uint32_t>(ParseEventID(positional[0]));
  auto events =
      client.GetEvents(id, action::InitDirection(positional[1]));
  if (!events) return ReturnError(events.error());
  Out() << json::Marshal(*events);
  Out().flush();
  return 0;
}

}  // namespace lmr::command
