#include "server/mfa.h"

#include <thread>

#include "platform/envlimit.h"
#include "platform/platform.h"
#include "server/action/channel.h"
#include "server/action/request.h"
#include "server/url/url.h"

namespace lmr::server {
namespace {

bool IsRefusal(const Error& err) {
  return err.HasCode() && (err.Code() == 401 || err.Code() == 403);
}

}  // namespace

DuoPoll DuoPollFromEnvironment() {
  DuoPoll poll;
  poll.Attempts = platform::LowerLimitFromEnv("LMR_DUO_POLL_ATTEMPTS", poll.Attempts);
  return poll;
}

std::string DigitsOnly(crypto::ByteView typed) {
  std::string out;
  for (std::uint8_t c : typed) {
    if (c >= '0' && c <= '9') out.push_back(static_cast<char>(c));
  }
  return out;
}

Result<MFAVerifyResponse> MFAWithTOTP(const log::LMRLogger&, std::string_view address,
                                      const model::GetAuthResponse& lookup,
                                      crypto::ByteView session_key, const device::Device& device,
                                      std::string_view code) {
  auto base = url::LmrURL::Parse(address);
  if (!base) return std::unexpected(base.error());
  VerifyMFARequest in{TOTPCode{std::string(code)}, lookup.SessionID, device.Descriptor(), device};
  crypto::SymmetricKey key = crypto::NewSessionSymmetricKey(lookup.SessionID, session_key);
  auto body = action::SealBody(key, json::Marshal(in));
  if (!body) return std::unexpected(body.error());
  auto request = action::InitRequestWithoutMAC(transport::HttpMethod::kPost, base->MFA(),
                                               lookup.SessionID, std::move(*body));
  if (!request) return std::unexpected(request.error());
  MFAVerifyResponse out;
  if (Status st = action::ReadSealedAnswer(key, *request, &out); !st) {
    return std::unexpected(st.error());
  }
  return out;
}

Status performMFA(const log::LMRLogger& logger, const SigninMFATOTPFunc& totp,
                  std::string_view address, const model::GetAuthResponse& lookup,
                  const MFAResponse& mfa, crypto::ByteView session_key,
                  const device::Device& device) {
  std::uint8_t digits = mfa.TOTP ? mfa.TOTP->Digits : 0;
  if (digits == 0) digits = 6;
  auto typed = totp(digits);
  if (!typed) return std::unexpected(typed.error());
  std::string code = DigitsOnly(*typed);
  if (code.size() != digits) {
    return Fail("Incorrect One-Time Password length. Expected " + std::to_string(digits) + ".");
  }
  auto answer = MFAWithTOTP(logger, address, lookup, session_key, device, code);
  if (!answer) {
    if (IsRefusal(answer.error())) return Fail("Incorrect authentication code");
    return std::unexpected(answer.error());
  }
  return {};
}

Result<DuoNativeResponse> duoAuth(const log::LMRLogger& logger, const session::LmrSession& session,
                                  const DuoDeviceMethod& method) {
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  auto body = action::EncryptRequestBody(session, DuoNativeRequest{method.DeviceID, method.Method});
  if (!body) return std::unexpected(body.error());
  auto request =
      action::InitRequest(session, transport::HttpMethod::kPost, base->Duo(), std::move(*body));
  if (!request) return std::unexpected(request.error());
  DuoNativeResponse out;
  if (Status st = action::EncryptedRequest(logger, session, *request, &out); !st) {
    return std::unexpected(st.error());
  }
  return out;
}

Result<CheckDuoNativeResponse> checkDuoAuth(const log::LMRLogger& logger,
                                            const session::LmrSession& session,
                                            const device::Device& device, std::string_view txid) {
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  VerifyDuoNativeRequest in{session.UUID, std::string(txid), device.Descriptor(), device};
  auto body = action::EncryptRequestBody(session, in);
  if (!body) return std::unexpected(body.error());
  auto request = action::InitRequest(session, transport::HttpMethod::kPost, base->CheckDuo(),
                                     std::move(*body));
  if (!request) return std::unexpected(request.error());
  CheckDuoNativeResponse out;
  if (Status st = action::EncryptedRequest(logger, session, *request, &out); !st) {
    return std::unexpected(st.error());
  }
  return out;
}

Result<std::string> checkDuoTxStatus(const log::LMRLogger& logger,
                                     const session::LmrSession& session,
                                     const device::Device& device, std::string_view txid,
                                     const DuoPoll& poll) {
  for (int attempt = 1; attempt <= poll.Attempts; ++attempt) {
    auto check = checkDuoAuth(logger, session, device, txid);
    if (!check) return std::unexpected(check.error());
    if (check->Result == "allow") return check->Message;
    if (attempt < poll.Attempts) std::this_thread::sleep_for(poll.Pause);
  }
  return Fail("Duo request timed out");
}

Status performDuo(const log::LMRLogger& logger, const SigninMFADuoFunc& choose,
                  const session::LmrSession& session, const DuoResponse& duo,
                  const device::Device& device, const DuoPoll& poll) {
  // Without the preauthentication there is no device to approve the sign-in on.
  if (!duo.Preauth)
    return Fail("Login failed. Duo did not offer any device to approve the sign-in");
  const DuoPreauthResponse& pre = duo.Preauth->Response;
  if (pre.Result == "enroll") return Fail(pre.StatusMessage + ": " + pre.EnrollPortalURL);
  if (pre.Result == "deny") return Fail(pre.StatusMessage);
  auto method = choose(pre.Devices);
  if (!method) return std::unexpected(method.error());
  auto tx = duoAuth(logger, session, *method);
  if (!tx) return std::unexpected(tx.error());
  auto message = checkDuoTxStatus(logger, session, device, tx->TxID, poll);
  if (!message) {
    if (IsRefusal(message.error())) return Fail("Login request denied");
    return std::unexpected(message.error());
  }
  logger.LogInfo(*message);
  return {};
}

}  // namespace lmr::server
