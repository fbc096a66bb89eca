// The second factor of sign-in: a one-time password sealed by hand with the new session key,
// or a Duo approval polled through the session's encrypted channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/symmetrickey.h"
#include "json/json.h"
#include "log/log.h"
#include "server/device/device.h"
#include "server/model/auth.h"
#include "server/session/session.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::action {
class Client;
}  // namespace lmr::action

namespace lmr::server {

struct DSecretResponse {
  bool Enabled = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("enabled", &DSecretResponse::Enabled));
  }
};

struct TOTPResponse {
  bool Enabled = false;
  std::uint8_t Digits = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("enabled", &TOTPResponse::Enabled),
                        json::Field("digits", &TOTPResponse::Digits));
  }
};

struct DuoDevice {
  std::string Device;  // the Duo device id
  std::string Type;
  std::string Name;
  std::string Number;
  std::vector<std::string> Capabilities;  // "push", "phone", "sms", ...
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("device", &DuoDevice::Device), json::Field("type", &DuoDevice::Type),
        json::Field("name", &DuoDevice::Name), json::Field("number", &DuoDevice::Number),
        json::Field("capabilities", &DuoDevice::Capabilities));
  }
};

struct DuoPreauthResponse {
  std::string Result;
  std::string StatusMessage;
  std::string EnrollPortalURL;
  std::vector<DuoDevice> Devices;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("result", &DuoPreauthResponse::Result),
                        json::Field("statusMessage", &DuoPreauthResponse::StatusMessage),
                        json::Field("enrollPortalURL", &DuoPreauthResponse::EnrollPortalURL),
                        json::Field("devices", &DuoPreauthResponse::Devices));
  }
};

struct DuoPreauth {
  std::string Stat;
  std::int32_t Code = 0;
  std::string Message;
  std::string MessageDetail;
  DuoPreauthResponse Response;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("stat", &DuoPreauth::Stat),
                        json::Field("code", &DuoPreauth::Code, json::kOmitEmpty),
                        json::Field("message", &DuoPreauth::Message, json::kOmitEmpty),
                        json::Field("messageDetail", &DuoPreauth::MessageDetail, json::kOmitEmpty),
                        json::Field("response", &DuoPreauth::Response));
  }
};

struct DuoResponse {
  bool Enabled = false;
  std::string Host;
  std::string SigRequest;
  std::optional<DuoPreauth> Preauth;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("enabled", &DuoResponse::Enabled),
                        json::Field("host", &DuoResponse::Host),
                        json::Field("sigRequest", &DuoResponse::SigRequest),
                        json::Field("preauth", &DuoResponse::Preauth, json::kOmitEmpty));
  }
};

// The "mfa" object of the verification answer. The presence of a member decides, not its
// "enabled" value.
struct MFAResponse {
  std::optional<DSecretResponse> DSecret;
  std::optional<TOTPResponse> TOTP;
  std::optional<DuoResponse> Duo;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("dsecret", &MFAResponse::DSecret, json::kOmitEmpty),
                        json::Field("totp", &MFAResponse::TOTP, json::kOmitEmpty),
                        json::Field("duo", &MFAResponse::Duo, json::kOmitEmpty));
  }
};

// The chosen Duo device and capability.
struct DuoDeviceMethod {
  std::string DeviceID;
  std::string Method;
};

// Asks for a one-time password of the given number of digits.
using SigninMFATOTPFunc = std::function<Result<SecretBytes>(std::uint8_t digits)>;
// Asks which Duo device and capability should approve the sign-in.
using SigninMFADuoFunc = std::function<Result<DuoDeviceMethod>(const std::vector<DuoDevice>&)>;

struct TOTPCode {
  std::string Code;
  static constexpr auto JsonFields() { return json::Fields(json::Field("code", &TOTPCode::Code)); }
};

struct VerifyMFARequest {
  std::optional<TOTPCode> TOTP;
  std::string SessionID;
  std::string Client;
  device::Device Device;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("totp", &VerifyMFARequest::TOTP, json::kOmitEmpty),
                        json::Field("sessionID", &VerifyMFARequest::SessionID),
                        json::Field("client", &VerifyMFARequest::Client),
                        json::Field("device", &VerifyMFARequest::Device));
  }
};

struct MFAVerifyResponse {
  std::string DSecret;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("dsecret", &MFAVerifyResponse::DSecret));
  }
};

struct DuoNativeRequest {
  std::string DeviceID;
  std::string Method;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("deviceID", &DuoNativeRequest::DeviceID),
                        json::Field("method", &DuoNativeRequest::Method));
  }
};

struct DuoNativeResponse {
  std::string TxID;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("txid", &DuoNativeResponse::TxID));
  }
};

struct VerifyDuoNativeRequest {
  std::string SessionID;
  std::string TxID;
  std::string Client;
  device::Device Device;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("sessionID", &VerifyDuoNativeRequest::SessionID),
                        json::Field("txid", &VerifyDuoNativeRequest::TxID),
                        json::Field("client", &VerifyDuoNativeRequest::Client),
                        json::Field("device", &VerifyDuoNativeRequest::Device));
  }
};

struct CheckDuoNativeResponse {
  std::string Result;
  std::string Status;
  std::string Message;
  static constexpr auto JsonFields() {
    return json::Fields(json::Field("result", &CheckDuoNativeResponse::Result),
                        json::Field("status", &CheckDuoNativeResponse::Status),
                        json::Field("message", &CheckDuoNativeResponse::Message));
  }
};

// How often and how fast the Duo check is polled: 30 attempts a second apart. The environment
// variable LMR_DUO_POLL_ATTEMPTS may lower the count (1 to 30), so that tests of the timeout
// need not wait half a minute.
struct DuoPoll {
  int Attempts = 30;
  std::chrono::milliseconds Pause{1000};
};
DuoPoll DuoPollFromEnvironment();

// Keeps only the ASCII digits of a typed code.
std::string DigitsOnly(crypto::ByteView typed);

// Posts the one-time password sealed with the new session key (key id: the lookup session id),
// without MAC, and opens the sealed answer.
Result<MFAVerifyResponse> MFAWithTOTP(action::Client& client, std::string_view address,
                                      const model::GetAuthResponse& lookup,
                                      crypto::ByteView session_key, const device::Device& device,
                                      std::string_view code);

// The one-time-password step: asks for the code, checks its length and sends it. A refusal
// (401 or 403) reads "Incorrect authentication code".
Status performMFA(action::Client& client, const SigninMFATOTPFunc& totp,
                  std::string_view address, const model::GetAuthResponse& lookup,
                  const MFAResponse& mfa, crypto::ByteView session_key,
                  const device::Device& device);

// The Duo requests go inside the client's session.
Result<DuoNativeResponse> duoAuth(action::Client& client, const DuoDeviceMethod& method);
Result<CheckDuoNativeResponse> checkDuoAuth(action::Client& client,
                                            const device::Device& device, std::string_view txid);
// Polls until the check answers "allow"; answers its message, or "Duo request timed out".
Result<std::string> checkDuoTxStatus(action::Client& client, const device::Device& device,
                                     std::string_view txid,
                                     const DuoPoll& poll);

// The Duo step: preauthentication result, the user's choice, the push or call, and the poll.
// A refused check (401 or 403) reads "Login request denied".
Status performDuo(action::Client& client, const SigninMFADuoFunc& choose,
                  const DuoResponse& duo, const device::Device& device, const DuoPoll& poll);

}  // namespace lmr::server

LMR_JSON_CODEC(lmr::server::DSecretResponse);
LMR_JSON_CODEC(lmr::server::TOTPResponse);
LMR_JSON_CODEC(lmr::server::DuoDevice);
LMR_JSON_CODEC(lmr::server::DuoPreauthResponse);
LMR_JSON_CODEC(lmr::server::DuoPreauth);
LMR_JSON_CODEC(lmr::server::DuoResponse);
LMR_JSON_CODEC(lmr::server::MFAResponse);
LMR_JSON_CODEC(lmr::server::TOTPCode);
LMR_JSON_CODEC(lmr::server::VerifyMFARequest);
LMR_JSON_CODEC(lmr::server::MFAVerifyResponse);
LMR_JSON_CODEC(lmr::server::DuoNativeRequest);
LMR_JSON_CODEC(lmr::server::DuoNativeResponse);
LMR_JSON_CODEC(lmr::server::VerifyDuoNativeRequest);
LMR_JSON_CODEC(lmr::server::CheckDuoNativeResponse);
