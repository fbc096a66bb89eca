#include "command/get_totp.h"

#include "command/item_matches.h"
#include "command/signedin.h"
#include "flag/flag.h"
#include "server/action/client.h"
#include "totp/totp.h"
#include "util/time.h"

namespace lmr::command {

std::string GetTOTPCommand::Synopsis() const { return "Get the one-time password for an item."; }

std::string GetTOTPCommand::Help() const {
  return TrimHelp(R"(usage: lmr get totp <item>

Returns the current one-time password for an item using Time-based One-Time
Passwords (TOTP).

Specifiy <item> by UUID, name, or domain.)");
}

int GetTOTPCommand::Run(const std::vector<std::string>& args) {
  auto positional = flag::ArgsNoFlags(args);
  auto resumed = Resume(Log());
  if (!resumed) return ReturnError(resumed.error());
  action::Client client = ClientFor(Log(), resumed->Session);
  if (positional.empty()) return ReturnError(Error("Missing argument: <item>"));
  const std::string& query = positional[0];
  auto signed_in = WithKeySets(client);
  if (!signed_in) return ReturnError(signed_in.error());
  auto items = client.ListMatchingItemsInVault(query, "",
                                                signed_in->Keys.All);
  if (!items) return ReturnError(items.error());
  if (items->size() > 1) {
    auto report = multipleGetTOTPMatchesErrorString(client,
                                                    signed_in->Keys.All, *items, query);
    if (!report) return ReturnError(report.error());
    return ReturnError(Error(*report));
  }
  const auto& found = (*items)[0];
  auto item = client.GetItemDetails(found.VaultUUID, found.UUID,
                                     signed_in->Keys.All);
  if (!item) return ReturnError(item.error());
  auto body = item->ToLmrItem();
  if (!body) return ReturnError(body.error());
  std::string secret = body->GetTOTP();
  if (secret.empty()) {
    return ReturnError(Error("Item " + query + " does not contain a one-time password"));
  }
  auto generator = totp::NewGenerator(secret);
  if (!generator) return ReturnError(generator.error());
  auto code = generator->Generate(Time::Now().Unix());
  if (!code) return ReturnError(code.error());
  Out() << *code << "\n";
  Out().flush();
  return 0;
}

}  // namespace lmr::command
