// Sign-in: the lookup, device registration and reauthorisation, the SRP exchange, the
// verification, the second factor and the key sets, ending in a new session. And sign-out.
#pragma once

#include <string>
#include <string_view>

#include "json/json.h"
#include "server/device/device.h"
#include "server/mfa.h"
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

// Ends the session on the server: PUT through the encrypted channel, no body.
Status Signout(Client& client);

}  // namespace lmr::action

LMR_JSON_CODEC(lmr::action::Input);
LMR_JSON_CODEC(lmr::action::SRPResponse);
