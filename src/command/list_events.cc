#include "command/list_events.h"

namespace lmr::command {

std::string ListEventsCommand::Synopsis() const {
  return "Get a list of events from the Activity Log.";
}

std::string ListEventsCommand::Help() const {
  return TrimHelp(R"(usage: lmr list events <eventID> (older | newer)

Returns 100 events from the Activity Log.

You can choose to get the older or newer events starting from the event ID given. If the event ID is 0, the 100 most recent events are listed.)");
}

int ListEventsCommand::Run(const std::vector<std::string>&) { return NotBuilt("list events"); }

}  // namespace lmr::command
