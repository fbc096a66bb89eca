// The service side of sign-in: lookup, device registration, the SRP exchange, verification,
// the second factor and sign-out.
#include "server/action/signin.h"

#include <chrono>

#include "base64/base64.h"
#include "big/big.h"
#include "crypto/srpx.h"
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
  auto policy = FirstRecord<TotpLockout>(store, "SELECT value FROM settings WHERE name = ?",
                                         {std::string("totp_lockout")});
  return policy && *policy ? **policy : TotpLockout{};
}

// The answer while a person is locked out: Too Many Requests, and when to come back.
Answer LockedOut(std::int64_t ms_left) {
  Answer a = ErrorAnswer(429, 0, "Too many incorrect authentication codes; try again later");
  a.headers.emplace_back("Retry-After", std::to_string((ms_left + 999) / 1000));
  return a;
}

// The second-factor requirements a verified session must pass, or none.
std::optional<server::MFAResponse> MFARequirements(const Person& p) {
  server::MFAResponse mfa;
  if (p.TOTP) {
    mfa.TOTP = server::TOTPResponse{true, static_cast<std::uint8_t>(p.TOTP->digits)};
    return mfa;
  }
  if (!p.Duo) return std::nullopt;
  const DuoScript& s = *p.Duo;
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

// Puts the session in a new state; a failure to store it is the answer's failure.
Answer Move(Call& c, const char* state, Answer answer) {
  c.session->state = state;
  if (Status st = SaveSession(c.store, *c.session); !st) return Internal(st.error());
  return answer;
}

}  // namespace

Answer Lookup(Call& c) {
  const std::string email = c.Param(1);
  const std::string device_uuid = c.Param(4);
  model::GetAuthResponse answer;

  // A test may have set what the next lookups of this address answer.
  auto over = FirstRecord<LookupAnswer>(
      c.store,
      "SELECT body FROM lookup_answers WHERE email = ? AND json_extract(body, '$.times') > 0",
      {email});
  if (!over) return Internal(over.error());
  if (*over) {
    answer.NewEmail = (*over)->new_email;
    answer.NewHost = (*over)->new_host;
    answer.NewDomain = (*over)->new_domain;
    --(*over)->times;
    if (Status st = c.store.Run("UPDATE lookup_answers SET body = ? WHERE email = ?",
                                {json::Marshal(**over), email});
        !st) {
      return Internal(st.error());
    }
  }

  auto person = PersonByEmail(c.store, email);
  if (!person) return Internal(person.error());
  if (!*person) {
    // An address that moved is answered even though nobody has it any more.
    if (!answer.NewEmail.empty() || !answer.NewHost.empty() || !answer.NewDomain.empty()) {
      answer.StatusString = "ok";
      return Answer{200, json::Marshal(answer)};
    }
    return ErrorAnswer(404, 0, "Not Found");
  }
  const Person& p = **person;
  if (!uuid::IsValidClientUUID(device_uuid)) return BadRequest("invalid device uuid");

  auto device = DeviceState(c.store, p.UUID, device_uuid);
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
  const Session session{.id = answer.SessionID,
                        .user_uuid = p.UUID,
                        .device_uuid = device_uuid,
                        .state = "lookup",
                        .created_at = NowText()};
  if (Status st = SaveSession(c.store, session); !st) return Internal(st.error());
  answer.AccountKeyFormat = p.AccountKeyFormat;
  answer.AccountKeyUUID = p.AccountKeyUUID;
  answer.UserAuth = p.Auth;
  return Answer{200, json::Marshal(answer)};
}

Answer RegisterDevice(Call& c) {
  auto device = ReadBody<device::Device>(c);
  if (!device) return BadRequest("the body must be a device record");
  if (!uuid::IsValidClientUUID(device->UUID)) return BadRequest("invalid device uuid");
  if (Status st = SaveDevice(c.store, c.me.UUID, *device); !st) return Internal(st.error());
  return Answer{};
}

Answer ReauthorizeDevice(Call& c) {
  const std::string id = c.Param(1);
  if (!uuid::IsValidClientUUID(id)) return BadRequest("invalid device uuid");
  auto changed = c.store.Exec(
      "UPDATE devices SET body = json_set(body, '$.state', 'active') WHERE user_uuid = ? AND "
      "uuid = ?",
      {c.me.UUID, id});
  if (!changed) return Internal(changed.error());
  if (*changed == 0) return ErrorAnswer(404, 0, "Not Found");
  return Answer{};
}

Answer SRPExchange(Call& c) {
  Session& s = *c.session;
  auto in = ReadBody<action::Input>(c);
  if (!in) return BadRequest(in.error().Message());
  if (in->SessionID != s.id) return NotAuthenticated();
  // Only a device the account knows may authenticate.
  auto device = DeviceState(c.store, s.user_uuid, s.device_uuid);
  if (!device) return Internal(device.error());
  if (!*device || **device != "active") return NotAuthenticated();

  auto group = crypto::SRPGroupForUserAuth(c.me.Auth.Method);
  if (!group) return Internal(group.error());
  big::Int v = big::BigIntFromString(c.me.Verifier);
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
  s.key = base64::RawURLEncode(*key);
  return Move(c, "srp", Answer{200, json::Marshal(action::SRPResponse{s.id, b->ToHex()})});
}

Answer Verify(Call& c) {
  const Session& s = *c.session;
  auto in = ReadBody<server::Input>(c);
  if (!in) return BadRequest(in.error().Message());
  // Both proofs of the sign-in exchange come from values both sides know.
  model::GetAuthResponse proofs;
  proofs.SessionID = s.id;
  proofs.AccountKeyUUID = c.me.AccountKeyUUID;
  const std::string expected = proofs.ClientVerifyHash();
  // A suspended person does not sign in, and is told no more than a wrong password.
  if (in->SessionID != s.id || !SameText(in->ClientVerifyHash, expected) ||
      c.me.State == model::kUserSuspended) {
    (void)Move(c, "ended", Answer{});
    return NotAuthenticated();
  }
  server::VerifyAuthResponse answer;
  answer.AccountUUID = c.me.AccountUUID;
  answer.UserUUID = s.user_uuid;
  answer.MFA = MFARequirements(c.me);
  answer.ServerVerifyHash = proofs.ServerVerifyHash();
  return Move(c, answer.MFA ? "mfa" : "active", Answer{200, json::Marshal(answer)});
}

Answer MFA(Call& c) {
  Session& s = *c.session;
  auto in = ReadBody<server::VerifyMFARequest>(c);
  if (!in) return BadRequest(in.error().Message());
  if (!c.me.TOTP || !in->TOTP || in->SessionID != s.id) return NotAuthenticated();
  // Guessing is bounded per person, across sign-ins: a few wrong codes within a window lock
  // every code out for a while (RFC 6238 section 5.2).
  const TotpLockout policy = LockoutPolicy(c.store);
  const std::int64_t now = NowMs();
  TotpGuard& guard = c.me.Guard;
  if (now < guard.locked_until_ms) return LockedOut(guard.locked_until_ms - now);
  const std::optional<std::int64_t> step =
      MatchTOTP(c.me.TOTP->secret, static_cast<int>(c.me.TOTP->digits), in->TOTP->Code, now / 1000);
  // A code is good once: the step it was accepted for, or an earlier one, is refused after.
  const bool good = step && *step > guard.last_step;
  if (!good) {
    if (now - guard.window_start_ms >= policy.window_seconds * 1000) {
      guard.window_start_ms = now;
      guard.failures = 0;
    }
    if (++guard.failures >= policy.failures) {
      guard.locked_until_ms = now + policy.lock_seconds * 1000;
      guard.failures = 0;
    }
  } else {
    guard.last_step = *step;
    guard.failures = 0;
  }
  if (Status st = SavePerson(c.store, c.me); !st) return Internal(st.error());
  if (good) return Move(c, "active", Answer{200, json::Marshal(server::MFAVerifyResponse{})});
  // And within one sign-in: it ends after a few wrong codes.
  return Move(c, ++s.totp_failures >= kTotpAttempts ? "ended" : "mfa", NotAuthenticated());
}

Answer Duo(Call& c) {
  auto in = ReadBody<server::DuoNativeRequest>(c);
  if (!in) return BadRequest(in.error().Message());
  if (!c.me.Duo) return ErrorAnswer(403, 101, "Duo is not enabled");
  if (in->Method != "push" && in->Method != "phone") return BadRequest("unknown Duo method");
  server::DuoNativeResponse answer{NewId()};
  c.session->duo_txid = answer.TxID;
  c.session->duo_checks = 0;
  return Move(c, "mfa", Answer{200, json::Marshal(answer)});
}

Answer CheckDuo(Call& c) {
  Session& s = *c.session;
  auto in = ReadBody<server::VerifyDuoNativeRequest>(c);
  if (!in) return BadRequest(in.error().Message());
  if (s.duo_txid.empty() || s.duo_txid != in->TxID) {
    return ErrorAnswer(403, 101, "Unknown transaction");
  }
  const DuoScript d = c.me.Duo.value_or(DuoScript{});
  if (++s.duo_checks <= d.waits) {
    return Move(c, "mfa",
                Answer{200, json::Marshal(server::CheckDuoNativeResponse{
                                "waiting", "pushed", "Pushed a login request to your device..."})});
  }
  if (d.final != "allow") return Move(c, "ended", ErrorAnswer(403, 101, "Login request denied"));
  return Move(c, "active",
              Answer{200, json::Marshal(server::CheckDuoNativeResponse{
                              "allow", "allow", "Success. Logging you in..."})});
}

Answer Signout(Call& c) { return Move(c, "ended", Answer{}); }

}  // namespace lmr::devserver
