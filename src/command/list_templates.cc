#include "command/list_templates.h"

#include "command/signedin.h"
#include "json/json.h"
#include "server/action/client.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

struct TemplateOutput {
  std::string UUID;
  std::string Name;

  static constexpr auto JsonFields() {
    return std::make_tuple(json::Field("uuid", &TemplateOutput::UUID),
                           json::Field("name", &TemplateOutput::Name));
  }
};

}  // namespace

}  // namespace lmr::command

namespace lmr::command {

std::string ListTemplatesCommand::Synopsis() const { return "Get the list of templates."; }

std::string ListTemplatesCommand::Help() const {
  return TrimHelp(R"(usage: lmr list templates

Returns the list of templates.)");
}

int ListTemplatesCommand::Run(const std::vector<std::string>& args) {
  (void)args;
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  auto templates = client.GetTemplates();
  if (!templates) return ReturnError(templates.error());
  // A service list without templates prints as null, as the service sent it.
  if (templates->List.empty()) {
    Out() << "null\n";
  } else {
    std::vector<TemplateOutput> out;
    for (const auto& t : templates->List) out.push_back({t.UUID, t.Name()});
    Out() << json::Marshal(out) << "\n";
  }
  Out().flush();
  return 0;
}

}  // namespace lmr::command
