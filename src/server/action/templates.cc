/*
 * Fetches the item templates with a MAC-bearing GET whose answer is read through the session's
 * encrypted channel.
 */
#include "server/action/templates.h"

#include "server/action/channel.h"
#include "server/action/request.h"
#include "server/url/url.h"

namespace lmr::action {

Result<model::Templates> GetTemplates(const log::LMRLogger& logger,
                                      const session::LmrSession& session) {
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  auto request = InitRequest(session, transport::HttpMethod::kGet, base->Templates(0));
  if (!request) return std::unexpected(request.error());
  // Filled by EncryptedRequest and returned only on success; an error discards whatever it holds.
  model::Templates out;
  if (Status st = EncryptedRequest(logger, session, *request, &out); !st) {
    return std::unexpected(st.error());
  }
  return out;
}

}  // namespace lmr::action
