#include "command/signedin.h"
#include "command/table.h"
#include "json/json.h"
#include "server/action/client.h"
#include "server/action/vaultitems.h"
#include "server/model/template.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

struct TemplateOutput {
  std::string UUID;
  std::string Name;

  // The keys are spelled out apart from the members, so renaming a member leaves the output
  // unchanged.
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &TemplateOutput::UUID),
                        json::Field("name", &TemplateOutput::Name));
  }
};

Status ListTemplates(Context& ctx) {
  action::Client& client = *ctx.Client;
  auto templates = action::GetTemplates(client);
  if (!templates) return Fail(templates.error());
  // A service list without templates prints as null, as the service sent it.
  if (templates->List.empty()) {
    ctx.Out << "null\n";
  } else {
    std::vector<TemplateOutput> out;
    for (const auto& t : templates->List) out.push_back({t.UUID, t.Name()});
    ctx.Out << json::Marshal(out) << "\n";
  }
  return {};
}

}  // namespace

const CommandRow kListTemplates = {
    .Name = "list templates",
    .Synopsis = "Get the list of templates.",
    .Help = R"(usage: lmr list templates

Returns the list of templates.)",
    .Needs = Need::kSession,
    .Run = ListTemplates,
};

}  // namespace lmr::command
