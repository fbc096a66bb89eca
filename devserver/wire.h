// Records the service reads and writes on the wire, each described once for the JSON layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "crypto/userauth.h"
#include "json/json.h"

namespace lmr::devserver {

using json::Field;
using json::kOmitEmpty;

struct ErrorRecord {
  std::int64_t errorCode = 0;
  std::string errorMessage;
  // Pairs each wire key with the member that holds it. The string is the wire format: renaming a
  // member changes nothing for clients, changing the string does, and a member left out of the
  // tuple is not described to the JSON layer.
  static constexpr auto JsonFields() {
    return std::make_tuple(Field("errorCode", &ErrorRecord::errorCode),
                           Field("errorMessage", &ErrorRecord::errorMessage));
  }
};

// Only status lacks kOmitEmpty; the other fields depend on the outcome of the lookup.
struct LookupAnswer {
  std::string status, sessionID, accountKeyFormat, accountKeyUuid;
  // Optional, so that having no parameters differs from having default ones.
  std::optional<crypto::UserAuth> userAuth;
  std::string newEmail, newDomain, newHost;
  static constexpr auto JsonFields() {
    return std::make_tuple(Field("status", &LookupAnswer::status),
                           Field("sessionID", &LookupAnswer::sessionID, kOmitEmpty),
                           Field("accountKeyFormat", &LookupAnswer::accountKeyFormat, kOmitEmpty),
                           Field("accountKeyUuid", &LookupAnswer::accountKeyUuid, kOmitEmpty),
                           Field("userAuth", &LookupAnswer::userAuth, kOmitEmpty),
                           Field("newEmail", &LookupAnswer::newEmail, kOmitEmpty),
                           Field("newDomain", &LookupAnswer::newDomain, kOmitEmpty),
                           Field("newHost", &LookupAnswer::newHost, kOmitEmpty));
  }
};

// In SRP the client sends its public value A and the server replies with B. Both are plain strings
// here, so decoding and range checks belong to the code that uses them.
struct SRPInput {
  std::string sessionID, userA;
  static constexpr auto JsonFields() {
    return std::make_tuple(Field("sessionID", &SRPInput::sessionID),
                           Field("userA", &SRPInput::userA));
  }
};

// Repeats the sessionID beside B, under the same key as in SRPInput.
struct SRPAnswer {
  std::string sessionID, userB;
  static constexpr auto JsonFields() {
    return std::make_tuple(Field("sessionID", &SRPAnswer::sessionID),
                           Field("userB", &SRPAnswer::userB));
  }
};

// Carries the client's proof; VerifyAnswer returns the server's, so each side can check the other.
struct VerifyInput {
  std::string sessionID, clientVerifyHash, client;
  // Kept as free JSON, so a client may add device members without a change to this struct.
  json::Value device;
  static constexpr auto JsonFields() {
    return std::make_tuple(Field("sessionID", &VerifyInput::sessionID),
                           Field("clientVerifyHash", &VerifyInput::clientVerifyHash),
                           Field("client", &VerifyInput::client),
                           Field("device", &VerifyInput::device));
  }
};

struct VerifyAnswer {
  std::string notifier, accountUuid, userUuid;
  // The one field here marked kOmitEmpty; the others carry no such mark, even when they are empty
  // strings.
  json::Value mfa;
  std::string serverVerifyHash;
  static constexpr auto JsonFields() {
    return std::make_tuple(Field("notifier", &VerifyAnswer::notifier),
                           Field("accountUuid", &VerifyAnswer::accountUuid),
                           Field("userUuid", &VerifyAnswer::userUuid),
                           Field("mfa", &VerifyAnswer::mfa, kOmitEmpty),
                           Field("serverVerifyHash", &VerifyAnswer::serverVerifyHash));
  }
};

// A record of its own so that the code is nested on the wire, as in {"totp":{"code":"123456"}}.
struct TOTPInput {
  std::string code;
  static constexpr auto JsonFields() { return std::make_tuple(Field("code", &TOTPInput::code)); }
};

struct MFAInput {
  // Test for a value before reading the code: an absent totp is different from one with an empty
  // code.
  std::optional<TOTPInput> totp;
  std::string sessionID, client;
  json::Value device;
  static constexpr auto JsonFields() {
    return std::make_tuple(Field("totp", &MFAInput::totp, kOmitEmpty),
                           Field("sessionID", &MFAInput::sessionID),
                           Field("client", &MFAInput::client), Field("device", &MFAInput::device));
  }
};

struct MFAAnswer {
  std::string dsecret;
  static constexpr auto JsonFields() {
    return std::make_tuple(Field("dsecret", &MFAAnswer::dsecret));
  }
};

struct DuoInput {
  std::string deviceID, method;
  static constexpr auto JsonFields() {
    return std::make_tuple(Field("deviceID", &DuoInput::deviceID),
                           Field("method", &DuoInput::method));
  }
};

// The same txid key returns in DuoCheckInput, which ties a later check to this answer.
struct DuoAnswer {
  std::string txid;
  static constexpr auto JsonFields() { return std::make_tuple(Field("txid", &DuoAnswer::txid)); }
};

// Brings the sessionID, client and device again, the same three that MFAInput has, with txid in
// place of a code.
struct DuoCheckInput {
  std::string sessionID, txid, client;
  json::Value device;
  static constexpr auto JsonFields() {
    return std::make_tuple(
        Field("sessionID", &DuoCheckInput::sessionID), Field("txid", &DuoCheckInput::txid),
        Field("client", &DuoCheckInput::client), Field("device", &DuoCheckInput::device));
  }
};

struct DuoCheckAnswer {
  std::string result, status, message;
  static constexpr auto JsonFields() {
    return std::make_tuple(Field("result", &DuoCheckAnswer::result),
                           Field("status", &DuoCheckAnswer::status),
                           Field("message", &DuoCheckAnswer::message));
  }
};

// How a simulated Duo approval goes: `waits` "waiting" answers, then the final verdict.
struct DuoScript {
  // With waits 2 and final "deny", two checks answer "waiting" and the third denies. The default 0
  // gives the verdict at the first check.
  std::int64_t waits = 0;
  std::string final = "allow";   // "allow" or "deny"
  // This and final are plain strings, so parsing alone does not hold them to the listed values.
  std::string preauth = "auth";  // "auth", "enroll" or "deny"
  static constexpr auto JsonFields() {
    return std::make_tuple(Field("waits", &DuoScript::waits), Field("final", &DuoScript::final),
                           Field("preauth", &DuoScript::preauth));
  }
};

}  // namespace lmr::devserver
