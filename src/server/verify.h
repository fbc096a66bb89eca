// The verification request of sign-in: the client's proof sealed with the new session key,
// answered with the server's proof, the user's UUID and any second-factor requirement.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto/symmetrickey.h"
#include "json/json.h"
#include "log/log.h"
#include "server/device/device.h"
#include "server/mfa.h"
#include "server/model/auth.h"
#include "util/error.h"

namespace lmr::action {
class Client;
}  // namespace lmr::action

namespace lmr::server {

struct Input {
  std::string SessionID;
  std::string ClientVerifyHash;
  std::string Client;  // the device descriptor
  device::Device Device;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("sessionID", &Input::SessionID),
                        json::Field("clientVerifyHash", &Input::ClientVerifyHash),
                        json::Field("client", &Input::Client),
                        json::Field("device", &Input::Device));
  }
};

struct VerifyAuthResponse {
  std::string Notifier;
  std::string AccountUUID;
  std::string UserUUID;
  std::optional<MFAResponse> MFA;
  std::string ServerVerifyHash;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("notifier", &VerifyAuthResponse::Notifier),
                        json::Field("accountUuid", &VerifyAuthResponse::AccountUUID),
                        json::Field("userUuid", &VerifyAuthResponse::UserUUID),
                        json::Field("mfa", &VerifyAuthResponse::MFA, json::kOmitEmpty),
                        json::Field("serverVerifyHash", &VerifyAuthResponse::ServerVerifyHash));
  }
};

// Posts the verification input sealed with the SRP session key under the lookup session id
// (no MAC) and opens the sealed answer with the same key.
Result<VerifyAuthResponse> Verify(action::Client& client, std::string_view address,
                                  const model::GetAuthResponse& lookup,
                                  crypto::ByteView session_key, const device::Device& device);

}  // namespace lmr::server

LMR_JSON_CODEC(lmr::server::Input);
LMR_JSON_CODEC(lmr::server::VerifyAuthResponse);
