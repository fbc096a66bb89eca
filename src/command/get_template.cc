#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/vaultitems.h"
#include "server/model/item.h"
#include "server/model/template.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

Status GetTemplate(Context& ctx) {
  action::Client& client = *ctx.Client;
  auto templates = action::GetTemplates(client);
  if (!templates) return Fail(templates.error());
  auto body = templates->LmrItemFromTemplateName(ctx.Positional[0]);
  if (!body) return Fail("Item type \"" + ctx.Positional[0] + "\" not found.");
  ctx.Out << model::Marshal(*body) << "\n";
  return {};
}

}  // namespace

const CommandRow kGetTemplate = {
    .Name = "get template",
    .Synopsis = "Get an item template.",
    .Help = R"(usage: lmr get template <category>

Returns the template for an item category.

Categories are:

   Login          Bank Account      Membership         Server
   Secure Note    Database          Outdoor License    Social Security Number
   Credit Card    Driver License    Passport           Software License
   Identity       Email Account     Reward Program     Wireless Router

See also:

   lmr encode
   lmr create item)",
    .Needs = Need::kSession,
    .Arguments = {"<category>"},
    .Run = GetTemplate,
};

}  // namespace lmr::command
