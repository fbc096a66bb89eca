#include "command/get_template.h"

#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/model/item.h"
#include "server/session/session.h"

namespace lmr::command {

std::string GetTemplateCommand::Synopsis() const { return "Get an item template."; }

std::string GetTemplateCommand::Help() const {
  return TrimHelp(R"(usage: lmr get template <category>

Returns the template for an item category.

Categories are:

   Login          Bank Account      Membership         Server
   Secure Note    Database          Outdoor License    Social Security Number
   Credit Card    Driver License    Passport           Software License
   Identity       Email Account     Reward Program     Wireless Router

See also:

   lmr encode
   lmr create item)");
}

int GetTemplateCommand::Run(const std::vector<std::string>& args) {
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto positional = flag::ArgsNoFlags(args);
  if (positional.empty()) return ReturnError(Error("Missing argument: <category>"));
  auto templates = client.GetTemplates();
  if (!templates) return ReturnError(templates.error());
  auto body = templates->LmrItemFromTemplateName(positional[0]);
  if (!body) return ReturnError(Error("Item type \"" + positional[0] + "\" not found."));
  Out() << model::Marshal(*body) << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
