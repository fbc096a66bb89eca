#include "server/verify.h"

#include "server/action/channel.h"
#include "server/action/request.h"
#include "server/url/url.h"

namespace lmr::server {

Result<VerifyAuthResponse> Verify(const log::LMRLogger&, std::string_view address,
                                  const model::GetAuthResponse& lookup,
                                  crypto::ByteView session_key, const device::Device& device) {
  auto base = url::LmrURL::Parse(address);
  if (!base) return std::unexpected(base.error());
  Input in{lookup.SessionID, lookup.ClientVerifyHash(), device.Descriptor(), device};
  crypto::SymmetricKey key = crypto::NewSessionSymmetricKey(lookup.SessionID, session_key);
  auto body = action::SealBody(key, json::Marshal(in));
  if (!body) return std::unexpected(body.error());
  auto request = action::InitRequestWithoutMAC(transport::HttpMethod::kPost, base->Verify(),
                                               lookup.SessionID, std::move(*body));
  if (!request) return std::unexpected(request.error());
  VerifyAuthResponse out;
  if (Status st = action::ReadSealedAnswer(key, *request, &out); !st) {
    return std::unexpected(st.error());
  }
  return out;
}

}  // namespace lmr::server
