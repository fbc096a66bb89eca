// Fetching the account record and the account overview over the encrypted channel.
#pragma once

#include <vector>

#include "log/log.h"
#include "server/model/account.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {

// The account record with the requested attributes; no attributes requests "/api/v1/account"
// without a query.
Result<model::AccountInfo> GetAccountInfo(const log::LMRLogger& logger,
                                          const session::LmrSession& session,
                                          const std::vector<model::AccountAttr>& attrs);

Result<model::AccountOverview> GetAccountOverview(const log::LMRLogger& logger,
                                                  const session::LmrSession& session);

}  // namespace lmr::action
