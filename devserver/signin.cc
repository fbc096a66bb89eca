// The service side of sign-in: lookup, device registration, the SRP exchange, verification,
// the second factor and sign-out.
#include "server/action/signin.h"

#include <chrono>

#include "base64/base64.h"
#include "big/big.h"
#include "controls.h"
#include "crypto/sha/sha.h"
#include "crypto/srpx.h"
#include "db/devices.h"
#include "db/lookup_answers.h"
#include "db/sessions.h"
#include "db/settings.h"
#include "db/totp_guard.h"
#include "db/users.h"
#include "fields.h"
#include "handlers.h"
#include "json/codec.h"
#include "json/json.h"
#include "server/device/device.h"
#include "server/mfa.h"
#include "server/model/auth.h"
#include "server/model/user.h"
#include "server/verify.h"
#include "srp/srp.h"
#include "totp.h"
#include "uuid/uuid.h"

namespace lmr::devserver {
namespace {

std::string HashOfHashes(std::string_view a, std::string_view b) {
  auto ha = sha::Sha256(a);
  auto hb = sha::Sha256(b);
  Bytes joined(ha.begin(), ha.end());
  joined.insert(joined.end(), hb.begin(), hb.end());
  return base64::RawURLEncode(sha::Sha256(joined));
}

// Both proofs of the sign-in exchange, from values both sides know.
std::string ClientVerifyHash(std::string_view account_key_uuid, std::string_view session_id) {
  return HashOfHashes(account_key_uuid, session_id);
}
std::string ServerVerifyHash(std::string_view session_id, std::string_view client_verify_hash) {
  return HashOfHashes(session_id, client_verify_hash);
}

// Wrong one-time passwords a sign-in may send before it is ended.
constexpr std::int64_t kTotpAttempts = 5;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// How wrong codes lock a person out: the test control's setting, or five in five minutes for
// five minutes.
TotpLockout LockoutPolicy(Store& store) {
  auto text = db::Setting(store, "totp_lockout");
  if (!text || !*text) return TotpLockout{};
  auto policy = json::Unmarshal<TotpLockout>(**text);
  return policy ? *policy : TotpLockout{};
}

// The answer while a person is locked out: Too Many Requests, and when to come back.
Answer LockedOut(std::int64_t ms_left) {
  Answer a = ErrorAnswer(429, 0, "Too many incorrect authentication codes; try again later");
  a.headers.emplace_back("Retry-After", std::to_string((ms_left + 999) / 1000));
  return a;
}

// The second-factor requirements a verified session must pass, or none.
std::optional<server::MFAResponse> MFARequirements(const db::UserRow& user) {
  server::MFAResponse mfa;
  if (user.totp_secret) {
    mfa.TOTP = server::TOTPResponse{true, static_cast<std::uint8_t>(user.totp_digits)};
    return mfa;
  }
  if (!user.duo_script) return std::nullopt;
  auto script = json::Unmarshal<DuoScript>(*user.duo_script);
  DuoScript s = script ? *script : DuoScript{};
  server::DuoPreauthResponse response;
  if (s.preauth == "enroll") {
    response = {"enroll",
                "Enroll an authentication device to proceed",
                "https://duo.devserver.test/portal",
                {}};
  } else if (s.preauth == "deny") {
    response = {"deny", "Your account is disabled", "", {}};
  } else {
    response = {
        "auth",
        "Account is active",
        "",
        {server::DuoDevice{
            "DPDEVSERVER0PHONE", "phone", "Test phone", "XXX-XXX-0100", {"push", "sms", "phone"}}}};
  }
  mfa.Duo = server::DuoResponse{true, "api-devserver.duo.test", "TX|devserver|APP|devserver",
                                server::DuoPreauth{"OK", 0, "", "", std::move(response)}};
  return mfa;
}

}  // namespace

Answer Lookup(Call& c) {
  const std::string email = c.Param(1);
  const std::string device_uuid = c.Param(4);
  model::GetAuthResponse answer;

  // A test may have set what the next lookups of this address answer.
  auto over = db::TakeLookupAnswer(c.store, email);
  if (!over) return Internal(over.error());
  if (*over) {
    answer.NewEmail = (*over)->new_email;
    answer.NewHost = (*over)->new_host;
    answer.NewDomain = (*over)->new_domain;
  }

  auto user = db::UserByEmail(c.store, email);
  if (!user) return Internal(user.error());
  if (!*user) {
    // An address that moved is answered even though nobody has it any more.
    if (!answer.NewEmail.empty() || !answer.NewHost.empty() || !answer.NewDomain.empty()) {
      answer.StatusString = "ok";
      return Answer{200, json::Marshal(answer)};
    }
    return ErrorAnswer(404, 0, "Not Found");
  }
  const db::UserRow& u = **user;
  if (!uuid::IsValidClientUUID(device_uuid)) return BadRequest("invalid device uuid");

  auto device = db::DeviceState(c.store, u.uuid, device_uuid);
  if (!device) return Internal(device.error());
  if (!*device) {
    answer.StatusString = "device-not-registered";
  } else if (**device == "deleted") {
    answer.StatusString = "device-deleted";
  } else {
    answer.StatusString = "ok";
  }
  if (*over && !(*over)->status.empty()) answer.StatusString = (*over)->status;

  answer.SessionID = NewId();
  db::SessionRow session;
  session.id = answer.SessionID;
  session.user_uuid = u.uuid;
  session.device_uuid = device_uuid;
  session.state = "lookup";
  session.created_at = NowText();
  if (Status st = db::InsertSession(c.store, session); !st) {
    return Internal(st.error());
  }
  answer.AccountKeyFormat = u.account_key_format;
  answer.AccountKeyUUID = u.account_key_uuid;
  answer.UserAuth = crypto::UserAuth{u.srp_method, u.srp_alg,
                                     static_cast<std::uint32_t>(u.srp_iterations), u.srp_salt};
  return Answer{200, json::Marshal(answer)};
}

Answer RegisterDevice(Call& c) {
  auto device = ReadBody<device::Device>(c);
  if (!device) return BadRequest("the body must be a device record");
  if (!uuid::IsValidClientUUID(device->UUID)) return BadRequest("invalid device uuid");
  if (Status st =
          db::SaveDevice(c.store, c.session->user_uuid, device->UUID, json::Marshal(*device));
      !st) {
    return Internal(st.error());
  }
  return Answer{};
}

Answer ReauthorizeDevice(Call& c) {
  const std::string id = c.Param(1);
  if (!uuid::IsValidClientUUID(id)) return BadRequest("invalid device uuid");
  auto changed = db::ReauthorizeDevice(c.store, c.session->user_uuid, id);
  if (!changed) return Internal(changed.error());
  if (*changed == 0) return ErrorAnswer(404, 0, "Not Found");
  return Answer{};
}

Answer SRPExchange(Call& c) {
  const Session& s = *c.session;
  auto in = ReadBody<action::Input>(c);
  if (!in) return BadRequest(in.error().Message());
  if (in->SessionID != s.id) return NotAuthenticated();
  // Only a device the account knows may authenticate.
  auto device = db::DeviceState(c.store, s.user_uuid, s.device_uuid);
  if (!device) return Internal(device.error());
  if (!*device || **device != "active") return NotAuthenticated();

  auto user = db::FindUser(c.store, s.user_uuid);
  if (!user) return Internal(user.error());
  if (!*user) return NotAuthenticated();
  auto group = crypto::SRPGroupForUserAuth((*user)->srp_method);
  if (!group) return Internal(group.error());
  big::Int v = big::BigIntFromString((*user)->srp_verifier);
  // Both sides use the session id as k, which binds the exchange to this session.
  big::Int k = big::BigIntFromBytes(s.id);
  auto server = srp::SRP::NewServer(*group, v, k);
  if (!server) return Internal(server.error());
  if (Status st = server->SetOthersPublic(big::BigIntFromString(in->UserA)); !st) {
    return BadRequest(st.error().Message());
  }
  auto b = server->EphemeralPublic();
  if (!b) return Internal(b.error());
  auto key = server->Key();
  if (!key) return Internal(key.error());
  if (Status st = db::SetSessionKey(c.store, s.id, base64::RawURLEncode(*key)); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(action::SRPResponse{s.id, b->ToHex()})};
}

Answer Verify(Call& c) {
  const Session& s = *c.session;
  auto in = ReadBody<server::Input>(c);
  if (!in) return BadRequest(in.error().Message());
  auto user = db::FindUser(c.store, s.user_uuid);
  if (!user) return Internal(user.error());
  if (!*user) return NotAuthenticated();
  const std::string expected = ClientVerifyHash((*user)->account_key_uuid, s.id);
  // A suspended person does not sign in, and is told no more than a wrong password.
  if (in->SessionID != s.id || !SameText(in->ClientVerifyHash, expected) ||
      (*user)->state == model::kUserSuspended) {
    (void)db::SetSessionState(c.store, s.id, "ended");
    return NotAuthenticated();
  }
  server::VerifyAuthResponse answer;
  answer.AccountUUID = (*user)->account_uuid;
  answer.UserUUID = s.user_uuid;
  answer.MFA = MFARequirements(**user);
  answer.ServerVerifyHash = ServerVerifyHash(s.id, expected);
  const char* state = answer.MFA ? "mfa" : "active";
  if (Status st = db::SetSessionState(c.store, s.id, state); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(answer)};
}

Answer MFA(Call& c) {
  const Session& s = *c.session;
  auto in = ReadBody<server::VerifyMFARequest>(c);
  if (!in) return BadRequest(in.error().Message());
  auto user = db::FindUser(c.store, s.user_uuid);
  if (!user) return Internal(user.error());
  if (!*user || !(*user)->totp_secret || !in->TOTP || in->SessionID != s.id) {
    return NotAuthenticated();
  }
  // Guessing is bounded per person, across sign-ins: a few wrong codes within a window lock
  // every code out for a while (RFC 6238 section 5.2).
  const TotpLockout policy = LockoutPolicy(c.store);
  const std::int64_t now = NowMs();
  auto guard = db::TotpGuardOf(c.store, s.user_uuid);
  if (!guard) return Internal(guard.error());
  if (now < guard->locked_until_ms) return LockedOut(guard->locked_until_ms - now);
  const std::optional<std::int64_t> step = MatchTOTP(
      *(*user)->totp_secret, static_cast<int>((*user)->totp_digits), in->TOTP->Code, now / 1000);
  // A code is good once: the step it was accepted for, or an earlier one, is refused after.
  if (!step || *step <= guard->last_step) {
    if (now - guard->window_start_ms >= policy.window_seconds * 1000) {
      guard->window_start_ms = now;
      guard->failures = 0;
    }
    if (++guard->failures >= policy.failures) {
      guard->locked_until_ms = now + policy.lock_seconds * 1000;
      guard->failures = 0;
    }
    if (Status st = db::SaveTotpGuard(c.store, *guard); !st) return Internal(st.error());
    // And within one sign-in: it ends after a few wrong codes.
    auto failures = db::CountTotpFailure(c.store, s.id);
    if (!failures) return Internal(failures.error());
    if (*failures >= kTotpAttempts) (void)db::SetSessionState(c.store, s.id, "ended");
    return NotAuthenticated();
  }
  guard->last_step = *step;
  guard->failures = 0;
  if (Status st = db::SaveTotpGuard(c.store, *guard); !st) return Internal(st.error());
  if (Status st = db::SetSessionState(c.store, s.id, "active"); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(server::MFAVerifyResponse{})};
}

Answer Duo(Call& c) {
  const Session& s = *c.session;
  auto in = ReadBody<server::DuoNativeRequest>(c);
  if (!in) return BadRequest(in.error().Message());
  auto user = db::FindUser(c.store, s.user_uuid);
  if (!user) return Internal(user.error());
  if (!*user || !(*user)->duo_script) return ErrorAnswer(403, 101, "Duo is not enabled");
  if (in->Method != "push" && in->Method != "phone") return BadRequest("unknown Duo method");
  server::DuoNativeResponse answer{NewId()};
  if (Status st = db::StartDuo(c.store, s.id, answer.TxID); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(answer)};
}

Answer CheckDuo(Call& c) {
  const Session& s = *c.session;
  auto in = ReadBody<server::VerifyDuoNativeRequest>(c);
  if (!in) return BadRequest(in.error().Message());
  auto row = db::FindSession(c.store, s.id);
  if (!row) return Internal(row.error());
  if (!*row || (*row)->duo_txid.empty() || (*row)->duo_txid != in->TxID)
    return ErrorAnswer(403, 101, "Unknown transaction");
  auto user = db::FindUser(c.store, s.user_uuid);
  if (!user) return Internal(user.error());
  DuoScript d;
  if (*user) {
    if (auto script = json::Unmarshal<DuoScript>((*user)->duo_script.value_or(""))) d = *script;
  }
  std::int64_t checks = (*row)->duo_checks + 1;
  if (Status st = db::SetDuoChecks(c.store, s.id, checks); !st) {
    return Internal(st.error());
  }
  if (checks <= d.waits) {
    return Answer{200, json::Marshal(server::CheckDuoNativeResponse{
                           "waiting", "pushed", "Pushed a login request to your device..."})};
  }
  if (d.final != "allow") {
    (void)db::SetSessionState(c.store, s.id, "ended");
    return ErrorAnswer(403, 101, "Login request denied");
  }
  if (Status st = db::SetSessionState(c.store, s.id, "active"); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(server::CheckDuoNativeResponse{"allow", "allow",
                                                                  "Success. Logging you in..."})};
}

Answer Signout(Call& c) {
  if (Status st = db::SetSessionState(c.store, c.session->id, "ended"); !st) {
    return Internal(st.error());
  }
  return Answer{};
}

}  // namespace lmr::devserver
