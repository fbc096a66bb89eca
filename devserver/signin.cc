// The service side of sign-in: lookup, device registration, the SRP exchange, verification,
// the second factor and sign-out.
#include <openssl/crypto.h>

#include "base64/base64.h"
#include "big/big.h"
#include "crypto/sha/sha.h"
#include "crypto/srpx.h"
#include "json/json.h"
#include "service.h"
#include "srp/srp.h"
#include "totp.h"
#include "uuid/uuid.h"
#include "wire.h"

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

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The second-factor requirements a verified session must pass, or null when none.
json::Value MFARequirements(const Row& user) {
  // columns: totp_secret, totp_digits, duo_script
  if (!user.IsNull(0)) {
    return json::Value{{"totp", {{"enabled", true}, {"digits", user.Int(1)}}}};
  }
  if (user.IsNull(2)) return nullptr;
  auto script = json::Unmarshal<DuoScript>(user.Text(2));
  DuoScript s = script ? *script : DuoScript{};
  json::Value response;
  if (s.preauth == "enroll") {
    response = {{"result", "enroll"},
                {"statusMessage", "Enroll an authentication device to proceed"},
                {"enrollPortalURL", "https://duo.devserver.test/portal"},
                {"devices", json::Value::array()}};
  } else if (s.preauth == "deny") {
    response = {{"result", "deny"},
                {"statusMessage", "Your account is disabled"},
                {"enrollPortalURL", ""},
                {"devices", json::Value::array()}};
  } else {
    response = {{"result", "auth"},
                {"statusMessage", "Account is active"},
                {"enrollPortalURL", ""},
                {"devices",
                 {{{"device", "DPDEVSERVER0PHONE"},
                   {"type", "phone"},
                   {"name", "Test phone"},
                   {"number", "XXX-XXX-0100"},
                   {"capabilities", {"push", "sms", "phone"}}}}}};
  }
  return json::Value{{"duo",
                      {{"enabled", true},
                       {"host", "api-devserver.duo.test"},
                       {"sigRequest", "TX|devserver|APP|devserver"},
                       {"preauth", {{"stat", "OK"}, {"response", response}}}}}};
}

}  // namespace

Answer Service::Lookup(Call& c) {
  const std::string email = c.Param(1);
  const std::string device_uuid = c.Param(4);
  LookupAnswer answer;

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
    answer.newEmail = (*over)->Text(0);
    answer.newHost = (*over)->Text(1);
    answer.newDomain = (*over)->Text(2);
  }

  auto user = store_.QueryOne(
      "SELECT uuid, account_key_format, account_key_uuid, srp_method, srp_alg, srp_iterations, "
      "srp_salt FROM users WHERE email = ?",
      {email});
  if (!user) return Internal(user.error());
  if (!*user) {
    // An address that moved is answered even though nobody has it any more.
    if (!answer.newEmail.empty() || !answer.newHost.empty() || !answer.newDomain.empty()) {
      answer.status = "ok";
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
    answer.status = "device-not-registered";
  } else if ((*device)->Text(0) == "deleted") {
    answer.status = "device-deleted";
  } else {
    answer.status = "ok";
  }
  if (*over && !(*over)->Text(3).empty()) answer.status = (*over)->Text(3);

  answer.sessionID = NewId();
  if (Status st =
          store_.Exec("INSERT INTO sessions (id, user_uuid, device_uuid, state, created_at) "
                      "VALUES (?, ?, ?, 'lookup', ?)",
                      {answer.sessionID, u.Text(0), device_uuid, NowText()});
      !st) {
    return Internal(st.error());
  }
  answer.accountKeyFormat = u.Text(1);
  answer.accountKeyUuid = u.Text(2);
  answer.userAuth =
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
  auto in = json::Unmarshal<SRPInput>(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest(in.error().Message());
  if (in->sessionID != s.id) return NotAuthenticated();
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
  if (Status st = server->SetOthersPublic(big::BigIntFromString(in->userA)); !st) {
    return BadRequest(st.error().Message());
  }
  auto b = server->EphemeralPublic();
  if (!b) return Internal(b.error());
  auto key = server->Key();
  if (!key) return Internal(key.error());
  if (Status st = store_.Exec("UPDATE sessions SET state = 'srp', session_key = ? WHERE id = ?",
                              {base64::RawURLEncode(*key), s.id});
      !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(SRPAnswer{s.id, b->ToHex()})};
}

Answer Service::Verify(Call& c) {
  const Session& s = *c.session;
  auto in = json::Unmarshal<VerifyInput>(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest(in.error().Message());
  auto user = store_.QueryOne(
      "SELECT totp_secret, totp_digits, duo_script, account_key_uuid, account_uuid FROM users "
      "WHERE uuid = ?",
      {s.user_uuid});
  if (!user) return Internal(user.error());
  if (!*user) return NotAuthenticated();
  const std::string expected = ClientVerifyHash((*user)->Text(3), s.id);
  if (in->sessionID != s.id || !SameText(in->clientVerifyHash, expected)) {
    (void)store_.Exec("UPDATE sessions SET state = 'ended' WHERE id = ?", {s.id});
    return NotAuthenticated();
  }
  VerifyAnswer answer;
  answer.accountUuid = (*user)->Text(4);
  answer.userUuid = s.user_uuid;
  answer.mfa = MFARequirements(**user);
  answer.serverVerifyHash = ServerVerifyHash(s.id, expected);
  const char* state = answer.mfa.is_null() ? "active" : "mfa";
  if (Status st =
          store_.Exec("UPDATE sessions SET state = ? WHERE id = ?", {std::string(state), s.id});
      !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(answer)};
}

Answer Service::MFA(Call& c) {
  const Session& s = *c.session;
  auto in = json::Unmarshal<MFAInput>(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest(in.error().Message());
  auto user =
      store_.QueryOne("SELECT totp_secret, totp_digits FROM users WHERE uuid = ?", {s.user_uuid});
  if (!user) return Internal(user.error());
  if (!*user || (*user)->IsNull(0) || !in->totp || in->sessionID != s.id) return NotAuthenticated();
  if (!CheckTOTP((*user)->Text(0), static_cast<int>((*user)->Int(1)), in->totp->code)) {
    return NotAuthenticated();
  }
  if (Status st = store_.Exec("UPDATE sessions SET state = 'active' WHERE id = ?", {s.id}); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(MFAAnswer{})};
}

Answer Service::Duo(Call& c) {
  const Session& s = *c.session;
  auto in = json::Unmarshal<DuoInput>(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest(in.error().Message());
  auto user = store_.QueryOne("SELECT duo_script FROM users WHERE uuid = ?", {s.user_uuid});
  if (!user) return Internal(user.error());
  if (!*user || (*user)->IsNull(0)) return ErrorAnswer(403, 101, "Duo is not enabled");
  if (in->method != "push" && in->method != "phone") return BadRequest("unknown Duo method");
  DuoAnswer answer{NewId()};
  if (Status st = store_.Exec("UPDATE sessions SET duo_txid = ?, duo_checks = 0 WHERE id = ?",
                              {answer.txid, s.id});
      !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(answer)};
}

Answer Service::CheckDuo(Call& c) {
  const Session& s = *c.session;
  auto in = json::Unmarshal<DuoCheckInput>(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest(in.error().Message());
  auto row = store_.QueryOne(
      "SELECT u.duo_script, s.duo_txid, s.duo_checks FROM sessions s JOIN users u "
      "ON u.uuid = s.user_uuid WHERE s.id = ?",
      {s.id});
  if (!row) return Internal(row.error());
  if (!*row || (*row)->IsNull(1) || (*row)->Text(1) != in->txid)
    return ErrorAnswer(403, 101, "Unknown transaction");
  auto script = json::Unmarshal<DuoScript>((*row)->Text(0));
  DuoScript d = script ? *script : DuoScript{};
  std::int64_t checks = (*row)->Int(2) + 1;
  if (Status st = store_.Exec("UPDATE sessions SET duo_checks = ? WHERE id = ?", {checks, s.id});
      !st) {
    return Internal(st.error());
  }
  if (checks <= d.waits) {
    return Answer{200, json::Marshal(DuoCheckAnswer{"waiting", "pushed",
                                                    "Pushed a login request to your device..."})};
  }
  if (d.final != "allow") {
    (void)store_.Exec("UPDATE sessions SET state = 'ended' WHERE id = ?", {s.id});
    return ErrorAnswer(403, 101, "Login request denied");
  }
  if (Status st = store_.Exec("UPDATE sessions SET state = 'active' WHERE id = ?", {s.id}); !st) {
    return Internal(st.error());
  }
  return Answer{200, json::Marshal(DuoCheckAnswer{"allow", "allow", "Success. Logging you in..."})};
}

Answer Service::Signout(Call& c) {
  if (Status st = store_.Exec("UPDATE sessions SET state = 'ended' WHERE id = ?", {c.session->id});
      !st) {
    return Internal(st.error());
  }
  return Answer{};
}

}  // namespace lmr::devserver
