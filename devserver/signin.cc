// The service side of sign-in: lookup, device registration, the SRP exchange, verification,
// the second factor and sign-out.
#include <openssl/crypto.h>

#include "base64/base64.h"
#include "big/big.h"
#include "crypto/sha/sha.h"
#include "crypto/srpx.h"
#include "db/sessions.h"
#include "json/json.h"
#include "server/model/user.h"
#include "fields.h"
#include "service.h"
#include "srp/srp.h"
#include "totp.h"
#include "uuid/uuid.h"
#include "duoscript.h"
#include "server/action/signin.h"
#include "server/mfa.h"
#include "server/model/auth.h"
#include "server/verify.h"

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

// The second-factor requirements a verified session must pass, or none.
std::optional<server::MFAResponse> MFARequirements(const Row& user) {
  // columns: totp_secret, totp_digits, duo_script
  server::MFAResponse mfa;
  if (!user.IsNull(0)) {
    mfa.TOTP = server::TOTPResponse{true, static_cast<std::uint8_t>(user.Int(1))};
    return mfa;
  }
  if (user.IsNull(2)) return std::nullopt;
  auto script = json::Unmarshal<DuoScript>(user.Text(2));
  DuoScript s = script ? *script : DuoScript{};
  server::DuoPreauthResponse response;
  if (s.preauth == "enroll") {
    response = {"enroll", "Enroll an authentication device to proceed",
                "https://duo.devserver.test/portal", {}};
  } else if (s.preauth == "deny") {
    response = {"deny", "Your account is disabled", "", {}};
  } else {
    response = {"auth",
                "Account is active",
                "",
                {server::DuoDevice{
                    "DPDEVSERVER0PHONE", "phone", "Test phone", "XXX-XXX-0100",
                    {"push", "sms", "phone"}}}};
  }
  mfa.Duo = server::DuoResponse{true, "api-devserver.duo.test", "TX|devserver|APP|devserver",
                                server::DuoPreauth{"OK", 0, "", "", std::move(response)}};
  return mfa;
}

}  // namespace

Answer Service::Lookup(Call& c) {
  const std::string email = c.Param(1);
  const std::string device_uuid = c.Param(4);
  model::GetAuthResponse answer;

  // A test may have set what the next lookups of this address answer.
  auto over = store_.QueryOne(
      "SELECT new_email, new_host, new_domain, status FROM lookup_answers "
      "WHERE email = ? AND remaining > 0",
      {email});
  if (!over) return Internal(over.error());
  if (*over) {
    if (Status st = store_.Exec(
            "UPDATE lookup_answers SET remaining = remaining - 1 WHERE email = ?", {email});
        !st) {
      return Internal(st.error());
    }
    answer.NewEmail = (*over)->Text(0);
    answer.NewHost = (*over)->Text(1);
    answer.NewDomain = (*over)->Text(2);
  }

  auto user = store_.QueryOne(
      "SELECT uuid, account_key_format, account_key_uuid, srp_method, srp_alg, srp_iterations, "
      "srp_salt FROM users WHERE email = ?",
      {email});
  if (!user) return Internal(user.error());
  if (!*user) {
    // An address that moved is answered even though nobody has it any more.
    if (!answer.NewEmail.empty() || !answer.NewHost.empty() || !answer.NewDomain.empty()) {
      answer.StatusString = "ok";
      return Answer{200, json::Marshal(answer)};
    }
    return ErrorAnswer(404, 0, "Not Found");
  }
  const Row& u = **user;
  if (!uuid::IsValidClientUUID(device_uuid)) return BadRequest("invalid device uuid");

  auto device = store_.QueryOne("SELECT state FROM devices WHERE user_uuid = ? AND uuid = ?",
                                {u.Text(0), device_uuid});
  if (!device) return Internal(device.error());
  if (!*device) {
    answer.StatusString = "device-not-registered";
  } else if ((*device)->Text(0) == "deleted") {
    answer.StatusString = "device-deleted";
  } else {
    answer.StatusString = "ok";
  }
  if (*over && !(*over)->Text(3).empty()) answer.StatusString = (*over)->Text(3);

  answer.SessionID = NewId();
  db::SessionRow session;
  session.id = answer.SessionID;
  session.user_uuid = u.Text(0);
  session.device_uuid = device_uuid;
  session.state = "lookup";
  session.created_at = NowText();
  if (Status st = db::InsertSession(store_, session);
      !st) {
    return Internal(st.error());
  }
  answer.AccountKeyFormat = u.Text(1);
  answer.AccountKeyUUID = u.Text(2);
  answer.UserAuth =
      crypto::UserAuth{u.Text(3), u.Text(4), static_cast<std::uint32_t>(u.Int(5)), u.Text(6)};
  return Answer{200, json::Marshal(answer)};
}

Answer Service::RegisterDevice(Call& c) {
  auto device = json::Parse(std::string_view(c.body.data(), c.body.size()));
  if (!device || !device->is_object()) return BadRequest("the device record is not JSON");
  const json::Value* id = json::FindKey(*device, "uuid");
  if (id == nullptr || !id->is_string() || !uuid::IsValidClientUUID(id->get<std::string>())) {
    return BadRequest("invalid device uuid");
  }
  if (Status st = store_.Exec(
          "INSERT INTO devices (user_uuid, uuid, state, body, updated_at) VALUES (?, ?, 'active', "
          "?, ?) "
          "ON CONFLICT (user_uuid, uuid) DO UPDATE SET state = 'active', body = excluded.body, "
          "updated_at = excluded.updated_at",
          {c.session->user_uuid, id->get<std::string>(), device->dump(), NowText()});
      !st) {
    return Internal(st.error());
  }
  return Answer{};
}

Answer Service::ReauthorizeDevice(Call& c) {
  const std::string id = c.Param(1);
  if (!uuid::IsValidClientUUID(id)) return BadRequest("invalid device uuid");
  if (Status st = store_.Exec(
          "UPDATE devices SET state = 'active', updated_at = ? WHERE user_uuid = ? AND uuid = ?",
          {NowText(), c.session->user_uuid, id});
      !st) {
    return Internal(st.error());
  }
  if (store_.Changes() == 0) return ErrorAnswer(404, 0, "Not Found");
  return Answer{};
}

Answer Service::SRPExchange(Call& c) {
  const Session& s = *c.session;
  auto in = json::Unmarshal<action::Input>(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest(in.error().Message());
  if (in->SessionID != s.id) return NotAuthenticated();
  // Only a device the account knows may authenticate.
  auto device = store_.QueryOne("SELECT state FROM devices WHERE user_uuid = ? AND uuid = ?",
                                {s.user_uuid, s.device_uuid});
  if (!device) return Internal(device.error());
  if (!*device || (*device)->Text(0) != "active") return NotAuthenticated();

  auto user =
      store_.QueryOne("SELECT srp_method, srp_verifier FROM users WHERE uuid = ?", {s.user_uuid});
  if (!user) return Internal(user.error());
  if (!*user) return NotAuthenticated();
  auto group = crypto::SRPGroupForUserAuth((*user)->Text(0));
  if (!group) return Internal(group.error());
  big::Int v = big::BigIntFromString((*user)->Text(1));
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
  if (Status st = db::SetSessionKey(store_, s.id, base64::RawURLEncode(*key)); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(action::SRPResponse{s.id, b->ToHex()})};
}

Answer Service::Verify(Call& c) {
  const Session& s = *c.session;
  auto in = json::Unmarshal<server::Input>(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest(in.error().Message());
  auto user = store_.QueryOne(
      "SELECT totp_secret, totp_digits, duo_script, account_key_uuid, account_uuid, state FROM "
      "users WHERE uuid = ?",
      {s.user_uuid});
  if (!user) return Internal(user.error());
  if (!*user) return NotAuthenticated();
  const std::string expected = ClientVerifyHash((*user)->Text(3), s.id);
  // A suspended person does not sign in, and is told no more than a wrong password.
  if (in->SessionID != s.id || !SameText(in->ClientVerifyHash, expected) ||
      (*user)->Text(5) == model::kUserSuspended) {
    (void)db::SetSessionState(store_, s.id, "ended");
    return NotAuthenticated();
  }
  server::VerifyAuthResponse answer;
  answer.AccountUUID = (*user)->Text(4);
  answer.UserUUID = s.user_uuid;
  answer.MFA = MFARequirements(**user);
  answer.ServerVerifyHash = ServerVerifyHash(s.id, expected);
  const char* state = answer.MFA ? "mfa" : "active";
  if (Status st = db::SetSessionState(store_, s.id, state); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(answer)};
}

Answer Service::MFA(Call& c) {
  const Session& s = *c.session;
  auto in = json::Unmarshal<server::VerifyMFARequest>(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest(in.error().Message());
  auto user =
      store_.QueryOne("SELECT totp_secret, totp_digits FROM users WHERE uuid = ?", {s.user_uuid});
  if (!user) return Internal(user.error());
  if (!*user || (*user)->IsNull(0) || !in->TOTP || in->SessionID != s.id) return NotAuthenticated();
  if (!CheckTOTP((*user)->Text(0), static_cast<int>((*user)->Int(1)), in->TOTP->Code)) {
    // Guessing is bounded: the sign-in ends after a few wrong codes.
    auto failures = db::CountTotpFailure(store_, s.id);
    if (!failures) return Internal(failures.error());
    if (*failures >= kTotpAttempts) (void)db::SetSessionState(store_, s.id, "ended");
    return NotAuthenticated();
  }
  if (Status st = db::SetSessionState(store_, s.id, "active"); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(server::MFAVerifyResponse{})};
}

Answer Service::Duo(Call& c) {
  const Session& s = *c.session;
  auto in = json::Unmarshal<server::DuoNativeRequest>(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest(in.error().Message());
  auto user = store_.QueryOne("SELECT duo_script FROM users WHERE uuid = ?", {s.user_uuid});
  if (!user) return Internal(user.error());
  if (!*user || (*user)->IsNull(0)) return ErrorAnswer(403, 101, "Duo is not enabled");
  if (in->Method != "push" && in->Method != "phone") return BadRequest("unknown Duo method");
  server::DuoNativeResponse answer{NewId()};
  if (Status st = db::StartDuo(store_, s.id, answer.TxID); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(answer)};
}

Answer Service::CheckDuo(Call& c) {
  const Session& s = *c.session;
  auto in = json::Unmarshal<server::VerifyDuoNativeRequest>(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest(in.error().Message());
  auto row = db::FindSession(store_, s.id);
  if (!row) return Internal(row.error());
  if (!*row || (*row)->duo_txid.empty() || (*row)->duo_txid != in->TxID)
    return ErrorAnswer(403, 101, "Unknown transaction");
  auto user = store_.QueryOne("SELECT duo_script FROM users WHERE uuid = ?", {s.user_uuid});
  if (!user) return Internal(user.error());
  DuoScript d;
  if (*user) {
    if (auto script = json::Unmarshal<DuoScript>((*user)->Text(0))) d = *script;
  }
  std::int64_t checks = (*row)->duo_checks + 1;
  if (Status st = db::SetDuoChecks(store_, s.id, checks); !st) {
    return Internal(st.error());
  }
  if (checks <= d.waits) {
    return Answer{200, json::Marshal(server::CheckDuoNativeResponse{"waiting", "pushed",
                                                    "Pushed a login request to your device..."})};
  }
  if (d.final != "allow") {
    (void)db::SetSessionState(store_, s.id, "ended");
    return ErrorAnswer(403, 101, "Login request denied");
  }
  if (Status st = db::SetSessionState(store_, s.id, "active"); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(server::CheckDuoNativeResponse{"allow", "allow", "Success. Logging you in..."})};
}

Answer Service::Signout(Call& c) {
  if (Status st = db::SetSessionState(store_, c.session->id, "ended"); !st) {
    return Internal(st.error());
  }
  return Answer{};
}

}  // namespace lmr::devserver
