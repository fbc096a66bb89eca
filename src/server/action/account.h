// The account record: its attributes, its users and groups, and the overview of its vaults.
#pragma once

#include <vector>

#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::action {

class Client;

Result<model::AccountInfo> GetAccountInfo(Client& client,
                                          const std::vector<model::AccountAttr>& attrs);
Result<model::AccountOverview> GetAccountOverview(Client& client);

}  // namespace lmr::action
