#include "command/table.h"

#include <optional>

#include "command/signedin.h"
#include "flag/flag.h"
#include "local/decryptedvault.h"
#include "platform/platform.h"
#include "server/action/client.h"
#include "server/action/keysets.h"
#include "server/session/session.h"

namespace lmr::command {

std::vector<const CommandRow*> Commands(bool beta) {
  const CommandRow* const all[] = {
      &kAccessAdd,     &kCreate,        &kCreateDocument, &kCreateGroup, &kCreateItem,
      &kCreateVault,   &kDelete,        &kDeleteGroup,    &kDeleteItem,  &kDeleteTrash,
      &kDeleteUser,    &kDeleteVault,   &kEdit,           &kEditGroup,   &kEditUser,
      &kEncode,        &kGet,           &kGetAccount,     &kGetDocument, &kGetGroup,
      &kGetItem,       &kGetTemplate,   &kGetTOTP,        &kGetUser,     &kGetVault,
      &kList,          &kListDocuments, &kListEvents,     &kListGroups,  &kListItems,
      &kListTemplates, &kListUsers,     &kListVaults,     &kReactivate,  &kAccessRemove,
      &kSignin,        &kSignout,       &kSuspend,        &kUpdate,      &kCreateUser,
      &kConfirmUser,   &kAcceptUser,    &kGenerate,       &kRun,
  };
  std::vector<const CommandRow*> rows;
  for (const CommandRow* row : all) {
    if (beta || !row->Beta) rows.push_back(row);
  }
  return rows;
}

namespace {

// The required arguments are checked first, so a row's own Check runs only after that has passed.
Status CheckRowArguments(const Context& ctx) {
  if (Status st = RequireArguments(ctx.Positional, ctx.Row.Arguments); !st) return st;
  if (ctx.Row.Check) return ctx.Row.Check(ctx);
  return {};
}

Result<action::SignedIn> Fetch(Need need, action::Client& client) {
  switch (need) {
    case Need::kKeySets:
      return WithKeySets(client);
    case Need::kVaults:
      return WithVaults(client);
    case Need::kItemSearch:
      return ForItemSearch(client);
    case Need::kNothing:
    case Need::kSession:
      break;
  }
  return action::SignedIn{};
}

// What RunCommand does for a row that needs a session: the session and the client live until
// the handler returns.
Status RunInSession(Context& ctx) {
  auto resumed = Resume(ctx.Log);
  if (!resumed) return Fail(resumed.error());
  action::Client client = ClientFor(ctx.Log, resumed->Session);
  ctx.Session = &*resumed;
  ctx.Client = &client;
  if (ctx.Row.When == CheckArguments::kAfterSession) {
    if (Status st = CheckRowArguments(ctx); !st) return st;
  }
  const Need need = ctx.Row.NeedsFor ? ctx.Row.NeedsFor(ctx) : ctx.Row.Needs;
  std::optional<action::SignedIn> signed_in;
  if (need > Need::kSession) {
    auto fetched = Fetch(need, client);
    if (!fetched) return Fail(fetched.error());
    signed_in = std::move(*fetched);
    ctx.SignedIn = &*signed_in;
  }
  return ctx.Row.Run(ctx);
}

Status RunRow(Context& ctx) {
  // A row that needs nothing never reaches RunInSession, so its arguments are checked here
  // whatever its When says. Other rows are checked once, here or after the session is resumed.
  if (ctx.Row.Needs == Need::kNothing || ctx.Row.When == CheckArguments::kBeforeSession) {
    if (Status st = CheckRowArguments(ctx); !st) return st;
  }
  if (ctx.Row.Needs == Need::kNothing) return ctx.Row.Run(ctx);
  return RunInSession(ctx);
}

// Other users of the machine read the process's arguments: the row's secret ones are taken
// out of its argument memory before anything waits (a prompt, the network). `args` end the
// process's argument list.
void HideSecretArguments(const CommandRow& row, const std::vector<std::string>& args) {
  const std::vector<std::string>& process = flag::ProcessArgs();
  // Without this test the subtraction below would wrap around when the staged process arguments
  // are fewer than `args`.
  if (args.size() > process.size()) return;
  // For the process arguments "lmr signin a b key", `args` has 3 entries and `first` is 2, so the
  // key at i = 2 is process argument 4.
  const std::size_t first = process.size() - args.size();
  std::size_t position = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!args[i].empty() && args[i].front() == '-') continue;  // a flag, as ArgsNoFlags has it
    if (position < row.SecretArguments.size() && row.SecretArguments[position]) {
      platform::HideArgument(first + i, args[i]);
    }
    // Counts only arguments that are not flags, so a flag placed between them does not shift which
    // one is secret.
    ++position;
  }
}

}  // namespace

int RunCommand(CommandMeta& meta, const CommandRow& row, const std::vector<std::string>& args) {
  HideSecretArguments(row, args);
  Context ctx{row, meta.Log, *meta.Out, args, flag::ArgsNoFlags(args)};
  if (Status st = RunRow(ctx); !st) {
    const int status = meta.ReturnError(st.error());
    return ctx.FailureExitStatus != 0 ? ctx.FailureExitStatus : status;
  }
  meta.Out->flush();
  return ctx.QuietExitStatus;
}

}  // namespace lmr::command
