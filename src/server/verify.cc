/*
 * Carries out one sealed exchange of sign-in: it builds the input from the lookup answer and the
 * device, seals it, posts it, and opens the reply, passing on the first failure it meets.
 */
#include "server/verify.h"

#include "json/codec.h"
#include "server/action/client.h"
#include "server/url/url.h"

namespace lmr::server {

Result<VerifyAuthResponse> Verify(action::Client& client, std::string_view address,
                                  const model::GetAuthResponse& lookup,
                                  crypto::ByteView session_key, const device::Device& device) {
  auto base = url::LmrURL::Parse(address);
  if (!base) return Fail(base.error());
  Input in{lookup.SessionID, lookup.ClientVerifyHash(), device.Descriptor(), device};
  // The lookup's session id goes into the key and also names the session of the request, so both
  // must come from the same lookup.
  crypto::SymmetricKey key = crypto::NewSessionSymmetricKey(lookup.SessionID, session_key);
  auto body = action::Client::SealWith(key, in);
  if (!body) return Fail(body.error());
  auto request = client.NewRequestWithoutMAC(transport::HttpMethod::kPost, base->Verify(),
                                             lookup.SessionID, std::move(*body));
  if (!request) return Fail(request.error());
  return client.ReadSealed<VerifyAuthResponse>(key, *request);
}

}  // namespace lmr::server

// Placed at global scope with full names, like the matching declarations in the header.
LMR_JSON_CODEC_DEFINE(lmr::server::Input);
LMR_JSON_CODEC_DEFINE(lmr::server::VerifyAuthResponse);
