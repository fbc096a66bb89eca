#include "command/top_level.h"

namespace lmr::command {

int TopLevelCommand::Run(const std::vector<std::string>&) {
  Out() << line_ << '\n';
  Out().flush();
  return 0;
}

CreateCommand::CreateCommand(std::shared_ptr<CommandMeta> meta)
    : TopLevelCommand(std::move(meta), "To create an object, use one of the `create` subcommands.",
                      "Create an object.") {}

DeleteCommand::DeleteCommand(std::shared_ptr<CommandMeta> meta)
    : TopLevelCommand(std::move(meta), "To remove an object, use one of the `delete` subcommands.",
                      "Remove an object.") {}

GetCommand::GetCommand(std::shared_ptr<CommandMeta> meta)
    : TopLevelCommand(std::move(meta),
                      "To get details about an object, use one of the `get` subcommands.",
                      "Get details about an object.") {}

ListCommand::ListCommand(std::shared_ptr<CommandMeta> meta)
    : TopLevelCommand(std::move(meta),
                      "To list objects and events, use one of the `list` subcommands.",
                      "List objects and events.") {}

EditCommand::EditCommand(std::shared_ptr<CommandMeta> meta)
    : TopLevelCommand(std::move(meta), "To edit objects, use one of the `edit` subcommands.",
                      "Edit an object.") {}

}  // namespace lmr::command
