// Sign-in: the lookup, device registration and reauthorisation, the SRP exchange, the
// verification, the second factor and the key sets, ending in a new session. And sign-out.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "json/json.h"
#include "log/log.h"
#include "server/device/device.h"
#include "server/mfa.h"
#include "server/model/auth.h"
#include "server/session/credentials.h"
#include "server/session/session.h"
#include "util/error.h"

namespace lmr::action {

using server::SigninMFADuoFunc;
using server::SigninMFATOTPFunc;

// The body of the SRP exchange.
struct Input {
  std::string SessionID;
  std::string UserA;  // A in hexadecimal
  static constexpr auto JsonFields() {
    return std::make_tuple(json::Field("sessionID", &Input::SessionID),
                           json::Field("userA", &Input::UserA));
  }
};

struct SRPResponse {
  std::string SessionID;
  std::string UserB;  // B in hexadecimal
  static constexpr auto JsonFields() {
    return std::make_tuple(json::Field("sessionID", &SRPResponse::SessionID),
                           json::Field("userB", &SRPResponse::UserB));
  }
};

// The values a sign-in ended with: the address and e-mail address may have changed on the way.
struct SigninOutputCredentials {
  std::string UserUUID;
  std::string URL;
  std::string Email;
  crypto::SecretKey SecretKey;
};

struct SigninSuccess {
  SigninOutputCredentials Credentials;
  session::LmrSession Session;
};

// GET of the lookup, plain, with an empty session id; the user UUID ends the path when known.
Result<model::GetAuthResponse> LookupAuth(const log::LMRLogger& logger, std::string_view address,
                                          std::string_view email,
                                          const crypto::SecretKey& secret_key,
                                          std::string_view user_uuid, const device::Device& device);
// POST of the device record under the lookup session id; the answer body is ignored.
Status RegisterDevice(const log::LMRLogger& logger, std::string_view address,
                      const device::Device& device, std::string_view session_id);
// PUT of the device's reauthorisation, no body, under the lookup session id.
Status ReauthorizeDevice(const log::LMRLogger& logger, std::string_view address,
                         const device::Device& device, std::string_view session_id);
// POST of A; answers the server's B.
Result<SRPResponse> PerformSRPExchange(const log::LMRLogger& logger, std::string_view address,
                                       std::string_view hex_a, std::string_view session_id);

// The whole sign-in. Either callback may be empty; a second factor that needs a missing one
// fails with its message.
Result<SigninSuccess> SigninWithCredentials(const log::LMRLogger& logger,
                                            const session::SigninCredentials& credentials,
                                            const device::Device& device,
                                            const SigninMFATOTPFunc& totp,
                                            const SigninMFADuoFunc& duo);

// Ends the session on the server: PUT through the encrypted channel, no body.
Status Signout(const log::LMRLogger& logger, const session::LmrSession& session);

}  // namespace lmr::action
