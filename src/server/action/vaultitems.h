// Items: the overview listings of vaults, an item in full, the searches that pick items by a
// query, and the templates items are made from.
#pragma once

#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::action {

class Client;

Result<model::Templates> GetTemplates(Client& client);

}  // namespace lmr::action
