#include "command/findone.h"
#include "command/item_matches.h"
#include "command/signedin.h"
#include "command/table.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "server/action/keysets.h"
#include "server/action/vaultitems.h"
#include "server/model/item.h"
#include "totp/totp.h"
#include "util/time.h"

namespace lmr::command {

namespace {

Status GetTOTP(Context& ctx) {
  action::Client& client = *ctx.Client;
  const std::string& query = ctx.Positional[0];
  action::SignedIn* signed_in = ctx.SignedIn;
  auto found = action::GetOneMatchingItem(client, query, "", signed_in->Vaults, signed_in->Keys.All,
                                          action::Trash::kIncluded);
  if (!found) return Fail(found.error());
  auto item =
      FindOneItem(client, signed_in->Keys.All, std::move(*found), query, MatchReport::kGetTOTP);
  if (!item) return Fail(item.error());
  auto body = item->ToLmrItem();
  if (!body) return Fail(body.error());
  std::string secret = body->GetTOTP();
  if (secret.empty()) {
    return Fail("Item " + query + " does not contain a one-time password");
  }
  auto generator = totp::NewGenerator(secret);
  if (!generator) return Fail(generator.error());
  auto code = generator->Generate(Time::Now().Unix());
  if (!code) return Fail(code.error());
  ctx.Out << *code << "\n";
  return {};
}

}  // namespace

const CommandRow kGetTOTP = {
    .Name = "get totp",
    .Synopsis = "Get the one-time password for an item.",
    .Help = R"(usage: lmr get totp <item>

Returns the current one-time password for an item using Time-based One-Time
Passwords (TOTP).

Specifiy <item> by UUID, name, or domain.)",
    .Needs = Need::kItemSearch,
    .Arguments = {"<item>"},
    .Run = GetTOTP,
};

}  // namespace lmr::command
