// The five group commands: each names a family of two-word commands and only points to them.
#include "command/table.h"

namespace lmr::command {

namespace {

// Prints the row's one fixed line, which is also its help, and succeeds.
Status PrintHelpLine(Context& ctx) {
  ctx.Out << ctx.Row.Help << '\n';
  return {};
}

}  // namespace

const CommandRow kCreate = {
    .Name = "create",
    .Synopsis = "Create an object.",
    .Help = "To create an object, use one of the `create` subcommands.",
    .Run = PrintHelpLine,
};

const CommandRow kDelete = {
    .Name = "delete",
    .Synopsis = "Remove an object.",
    .Help = "To remove an object, use one of the `delete` subcommands.",
    .Run = PrintHelpLine,
};

const CommandRow kGet = {
    .Name = "get",
    .Synopsis = "Get details about an object.",
    .Help = "To get details about an object, use one of the `get` subcommands.",
    .Run = PrintHelpLine,
};

const CommandRow kList = {
    .Name = "list",
    .Synopsis = "List objects and events.",
    .Help = "To list objects and events, use one of the `list` subcommands.",
    .Run = PrintHelpLine,
};

const CommandRow kEdit = {
    .Name = "edit",
    .Synopsis = "Edit an object.",
    .Help = "To edit objects, use one of the `edit` subcommands.",
    .Run = PrintHelpLine,
};

}  // namespace lmr::command
