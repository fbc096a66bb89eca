// The answer of the sign-in lookup and the proofs both sides derive from it.
#pragma once

#include <optional>
#include <string>

#include "crypto/userauth.h"
#include "json/json.h"

namespace lmr::model {

enum class LookupStatus : int {
  kUnknown = 0,  // any other text: treated like "ok"
  kOK = 1,
  kDeviceNotRegistered = 2,
  kDeviceDeleted = 3,
};

struct GetAuthResponse {
  std::string StatusString;
  std::string SessionID;
  std::string AccountKeyFormat;
  std::string AccountKeyUUID;
  std::optional<crypto::UserAuth> UserAuth;
  std::string NewEmail;
  std::string NewDomain;
  std::string NewHost;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("status", &GetAuthResponse::StatusString),
        json::Field("sessionID", &GetAuthResponse::SessionID, json::kOmitEmpty),
        json::Field("accountKeyFormat", &GetAuthResponse::AccountKeyFormat, json::kOmitEmpty),
        json::Field("accountKeyUuid", &GetAuthResponse::AccountKeyUUID, json::kOmitEmpty),
        json::Field("userAuth", &GetAuthResponse::UserAuth, json::kOmitEmpty),
        json::Field("newEmail", &GetAuthResponse::NewEmail, json::kOmitEmpty),
        json::Field("newDomain", &GetAuthResponse::NewDomain, json::kOmitEmpty),
        json::Field("newHost", &GetAuthResponse::NewHost, json::kOmitEmpty));
  }

  // The status by exact text: "ok", "device-not-registered", "device-deleted"; else kUnknown.
  LookupStatus Status() const;
  // base64url(SHA-256(SHA-256(AccountKeyUUID) || SHA-256(SessionID))): the client's proof.
  std::string ClientVerifyHash() const;
  // base64url(SHA-256(SHA-256(SessionID) || SHA-256(ClientVerifyHash()))): what the server's
  // proof must equal.
  std::string ServerVerifyHash() const;
};

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::GetAuthResponse);
