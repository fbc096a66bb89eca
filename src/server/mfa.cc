#include "server/mfa.h"

#include <thread>

#include "json/codec.h"
#include "platform/envlimit.h"
#include "platform/platform.h"
#include "server/action/client.h"
#include "server/url/url.h"

namespace lmr::server {
namespace {

// HasCode comes first, so an error that carries no code is never taken for a refusal and reaches
// the caller with its own text.
bool IsRefusal(const Error& err) {
  return err.HasCode() && (err.Code() == 401 || err.Code() == 403);
}

}  // namespace

DuoPoll DuoPollFromEnvironment() {
  DuoPoll poll;
  poll.Attempts = platform::LowerLimitFromEnv("LMR_DUO_POLL_ATTEMPTS", poll.Attempts);
  return poll;
}

// Lets a code be typed with separators: "123 456" becomes "123456". Input without digits gives an
// empty string, which performMFA then rejects by length.
std::string DigitsOnly(crypto::ByteView typed) {
  std::string out;
  for (std::uint8_t c : typed) {
    if (c >= '0' && c <= '9') out.push_back(static_cast<char>(c));
  }
  return out;
}

Result<MFAVerifyResponse> MFAWithTOTP(action::Client& client, std::string_view address,
                                      const model::GetAuthResponse& lookup,
                                      crypto::ByteView session_key, const device::Device& device,
                                      std::string_view code) {
  auto base = url::LmrURL::Parse(address);
  if (!base) return Fail(base.error());
  VerifyMFARequest in{TOTPCode{std::string(code)}, lookup.SessionID, device.Descriptor(), device};
  crypto::SymmetricKey key = crypto::NewSessionSymmetricKey(lookup.SessionID, session_key);
  auto body = action::Client::SealWith(key, in);
  if (!body) return Fail(body.error());
  auto request = client.NewRequestWithoutMAC(transport::HttpMethod::kPost, base->MFA(),
                                             lookup.SessionID, std::move(*body));
  if (!request) return Fail(request.error());
  return client.ReadSealed<MFAVerifyResponse>(key, *request);
}

Status performMFA(action::Client& client, const SigninMFATOTPFunc& totp,
                  std::string_view address, const model::GetAuthResponse& lookup,
                  const MFAResponse& mfa, crypto::ByteView session_key,
                  const device::Device& device) {
  std::uint8_t digits = mfa.TOTP ? mfa.TOTP->Digits : 0;
  if (digits == 0) digits = 6;
  auto typed = totp(digits);
  if (!typed) return Fail(typed.error());
  std::string code = DigitsOnly(*typed);
  if (code.size() != digits) {
    return Fail("Incorrect One-Time Password length. Expected " + std::to_string(digits) + ".");
  }
  auto answer = MFAWithTOTP(client, address, lookup, session_key, device, code);
  if (!answer) {
    if (IsRefusal(answer.error())) return Fail("Incorrect authentication code");
    return Fail(answer.error());
  }
  return {};
}

Result<DuoNativeResponse> duoAuth(action::Client& client, const DuoDeviceMethod& method) {
  return client.Exchange<DuoNativeResponse>(transport::HttpMethod::kPost,
                                            [](const url::LmrURL& u) { return u.Duo(); },
                                            DuoNativeRequest{method.DeviceID, method.Method});
}

Result<CheckDuoNativeResponse> checkDuoAuth(action::Client& client,
                                            const device::Device& device, std::string_view txid) {
  // The session id is read from the client, so the check has to run on the same client session
  // that started the approval.
  VerifyDuoNativeRequest in{client.Session().UUID, std::string(txid), device.Descriptor(),
                            device};
  return client.Exchange<CheckDuoNativeResponse>(
      transport::HttpMethod::kPost, [](const url::LmrURL& u) { return u.CheckDuo(); }, in);
}

Result<std::string> checkDuoTxStatus(action::Client& client, const device::Device& device,
                                     std::string_view txid,
                                     const DuoPoll& poll) {
  for (int attempt = 1; attempt <= poll.Attempts; ++attempt) {
    auto check = checkDuoAuth(client, device, txid);
    if (!check) return Fail(check.error());
    if (check->Result == "allow") return check->Message;
    if (attempt < poll.Attempts) std::this_thread::sleep_for(poll.Pause);
  }
  return Fail("Duo request timed out");
}

Status performDuo(action::Client& client, const SigninMFADuoFunc& choose,
                  const DuoResponse& duo, const device::Device& device, const DuoPoll& poll) {
  // Without the preauthentication there is no device to approve the sign-in on.
  if (!duo.Preauth)
    return Fail("Login failed. Duo did not offer any device to approve the sign-in");
  const DuoPreauthResponse& pre = duo.Preauth->Response;
  if (pre.Result == "enroll") return Fail(pre.StatusMessage + ": " + pre.EnrollPortalURL);
  if (pre.Result == "deny") return Fail(pre.StatusMessage);
  auto method = choose(pre.Devices);
  if (!method) return Fail(method.error());
  auto tx = duoAuth(client, *method);
  if (!tx) return Fail(tx.error());
  auto message = checkDuoTxStatus(client, device, tx->TxID, poll);
  if (!message) {
    if (IsRefusal(message.error())) return Fail("Login request denied");
    return Fail(message.error());
  }
  client.Log().LogInfo(*message);
  return {};
}

}  // namespace lmr::server

// These lines match the LMR_JSON_CODEC lines of the header type for type, so a type added to one
// list goes in the other.
LMR_JSON_CODEC_DEFINE(lmr::server::DSecretResponse);
LMR_JSON_CODEC_DEFINE(lmr::server::TOTPResponse);
LMR_JSON_CODEC_DEFINE(lmr::server::DuoDevice);
LMR_JSON_CODEC_DEFINE(lmr::server::DuoPreauthResponse);
LMR_JSON_CODEC_DEFINE(lmr::server::DuoPreauth);
LMR_JSON_CODEC_DEFINE(lmr::server::DuoResponse);
LMR_JSON_CODEC_DEFINE(lmr::server::MFAResponse);
LMR_JSON_CODEC_DEFINE(lmr::server::TOTPCode);
LMR_JSON_CODEC_DEFINE(lmr::server::VerifyMFARequest);
LMR_JSON_CODEC_DEFINE(lmr::server::MFAVerifyResponse);
LMR_JSON_CODEC_DEFINE(lmr::server::DuoNativeRequest);
LMR_JSON_CODEC_DEFINE(lmr::server::DuoNativeResponse);
LMR_JSON_CODEC_DEFINE(lmr::server::VerifyDuoNativeRequest);
LMR_JSON_CODEC_DEFINE(lmr::server::CheckDuoNativeResponse);
