// The service's item categories.
#pragma once

#include "log/log.h"
#include "server/model/template.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {

// The whole template list (version 0: always the latest).
Result<model::Templates> GetTemplates(const log::LMRLogger& logger,
                                      const session::LmrSession& session);

}  // namespace lmr::action
