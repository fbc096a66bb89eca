#include "command/signedin.h"
#include "command/table.h"
#include "server/action/account.h"
#include "server/action/client.h"
#include "server/model/account.h"
#include "server/session/session.h"

namespace lmr::command {

namespace {

Status GetAccount(Context& ctx) {
  action::Client& client = *ctx.Client;
  auto info = action::GetAccountInfo(client, {});
  if (!info) return Fail(info.error());
  ctx.Out << info->String() << "\n";
  return {};
}

}  // namespace

const CommandRow kGetAccount = {
    .Name = "get account",
    .Synopsis = "Get details about your account.",
    .Help = R"(usage: lmr get account

Returns details about your account.)",
    .Needs = Need::kSession,
    .Run = GetAccount,
};

}  // namespace lmr::command
