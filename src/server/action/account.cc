#include "server/action/account.h"

#include "server/action/channel.h"
#include "server/action/request.h"
#include "server/url/url.h"

namespace lmr::action {
namespace {

template <class T>
Result<T> GetSealed(const log::LMRLogger& logger, const session::LmrSession& session,
                    std::string url) {
  auto request = InitRequest(session, transport::HttpMethod::kGet, std::move(url));
  if (!request) return std::unexpected(request.error());
  T out;
  if (Status st = EncryptedRequest(logger, session, *request, &out); !st) {
    return std::unexpected(st.error());
  }
  return out;
}

}  // namespace

Result<model::AccountInfo> GetAccountInfo(const log::LMRLogger& logger,
                                          const session::LmrSession& session,
                                          const std::vector<model::AccountAttr>& attrs) {
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  return GetSealed<model::AccountInfo>(logger, session,
                                       base->AccountInfo(model::AccountAttrString(attrs)));
}

Result<model::AccountOverview> GetAccountOverview(const log::LMRLogger& logger,
                                                  const session::LmrSession& session) {
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  return GetSealed<model::AccountOverview>(logger, session, base->AccountOverview());
}

}  // namespace lmr::action
