// Sign-in: the lookup, device registration and reauthorisation, the SRP exchange, the
// verification, the second factor and the key sets, ending in a new session. And sign-out.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"
#include "server/device/device.h"
#include "server/mfa.h"
#include "server/model/fwd.h"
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
    return json::Fields(json::Field("sessionID", &Input::SessionID),
                        json::Field("userA", &Input::UserA));
  }
};

struct SRPResponse {
  std::string SessionID;
  std::string UserB;  // B in hexadecimal
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("sessionID", &SRPResponse::SessionID),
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

class Client;

// GET of the lookup, plain, with an empty session id; the user UUID ends the path when known.
Result<model::GetAuthResponse> LookupAuth(Client& client, std::string_view address,
                                          std::string_view email,
                                          const crypto::SecretKey& secret_key,
                                          std::string_view user_uuid, const device::Device& device);
// POST of the device record under the lookup session id; the answer body is ignored.
Status RegisterDevice(Client& client, std::string_view address, const device::Device& device,
                      std::string_view session_id);
// PUT of the device's reauthorisation, no body, under the lookup session id.
Status ReauthorizeDevice(Client& client, std::string_view address, const device::Device& device,
                         std::string_view session_id);
// POST of A; answers the server's B.
Result<SRPResponse> PerformSRPExchange(Client& client, std::string_view address,
                                       std::string_view hex_a, std::string_view session_id);
// The whole sign-in. Either callback may be empty; a second factor that needs a missing one
// fails with its message. The session it ends in is not taken up by the client.
Result<SigninSuccess> SigninWithCredentials(Client& client,
                                            const session::SigninCredentials& credentials,
                                            const device::Device& device,
                                            const SigninMFATOTPFunc& totp,
                                            const SigninMFADuoFunc& duo);

// Ends the session on the server: PUT through the encrypted channel, no body.
Status Signout(Client& client);

}  // namespace lmr::action

LMR_JSON_CODEC(lmr::action::Input);
LMR_JSON_CODEC(lmr::action::SRPResponse);
