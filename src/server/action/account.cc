/*
 * Both queries are GETs whose sealed answers Client::Get opens and parses, so the client must
 * already have a session.
 */
#include "server/action/account.h"

#include "server/action/client.h"
#include "server/model/account.h"

namespace lmr::action {

Result<model::AccountInfo> GetAccountInfo(Client& client,
                                          const std::vector<model::AccountAttr>& attrs) {
  // The lambda may hold this by reference because Get builds the URL before it returns.
  const std::string attr_text = model::AccountAttrString(attrs);
  return client.Get<model::AccountInfo>(
      [&](const url::LmrURL& u) { return u.AccountInfo(attr_text); });
}

Result<model::AccountOverview> GetAccountOverview(Client& client) {
  return client.Get<model::AccountOverview>(
      [](const url::LmrURL& u) { return u.AccountOverview(); });
}

}  // namespace lmr::action
