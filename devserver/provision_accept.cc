// Provisioning, second stage: the invited person accepts with a key set, a Secret Key and an SRP
// registration of their own, without a session.
#include "events.h"
#include "provisioning.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {

Answer Service::AcceptTransfer(Call& c) {
  auto in = ParseObject(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest("the body must be an acceptance");
  auto p = LoadProvision(store_, Str(*in, "uuid"));
  if (!p) return Internal(p.error());
  // One answer for an unknown person, a wrong token and a used one: an invitation either
  // works or it does not.
  if (!*p || (*p)->state != "started" || (*p)->token.empty() ||
      !SameText((*p)->token, Str(*in, "token"))) {
    return Forbidden("The invitation is not valid.");
  }
  const OJson* keyset = Obj(*in, "keyset");
  const OJson* auth = Obj(*in, "userAuth");
  if (!IsKeySet(keyset) || Str(*keyset, "encryptedBy") != "mp") {
    return BadRequest("the key set must be sealed with the master unlock key");
  }
  const OJson* sym = Obj(*keyset, "encSymKey");
  if (Str(*sym, "alg").empty() || Str(*sym, "p2s").empty() ||
      Unsigned(*sym, "p2c").value_or(0) == 0)
    return BadRequest("the key set needs its key derivation parameters");
  if (!IsAuthRegistration(auth)) return BadRequest("an SRP registration is needed");
  if (Str(*in, "accountKeyFormat").empty() || Str(*in, "accountKeyUuid").empty()) {
    return BadRequest("the public parts of the Secret Key are needed");
  }
  const std::string user_uuid = (*p)->user_uuid;
  const OJson* device = Obj(*in, "device");
  return InTransaction(store_, [&]() -> Answer {
    if (Status st = store_.Exec(
            "UPDATE users SET account_key_format = ?, account_key_uuid = ?, srp_method = ?, "
            "srp_alg = ?, srp_iterations = ?, srp_salt = ?, srp_verifier = ?, pub_key = ?, "
            "language = ?, state = ?, keyset_version = keyset_version + 1 WHERE uuid = ?",
            {Str(*in, "accountKeyFormat"), Str(*in, "accountKeyUuid"), Str(*auth, "method"),
             Str(*auth, "alg"), static_cast<std::int64_t>(*Unsigned(*auth, "iterations")),
             Str(*auth, "salt"), Str(*auth, "v"), (*keyset)["pubKey"].dump(),
             Str(*in, "language").empty() ? "en" : Str(*in, "language"), std::string(kUserAccepted),
             user_uuid});
        !st) {
      return Internal(st.error());
    }
    if (Status st = store_.Exec("DELETE FROM keysets WHERE user_uuid = ?", {user_uuid}); !st) {
      return Internal(st.error());
    }
    if (Status st =
            store_.Exec("INSERT INTO keysets (uuid, user_uuid, seq, body) VALUES (?, ?, 1, ?)",
                        {Str(*keyset, "uuid"), user_uuid, keyset->dump()});
        !st) {
      return Internal(st.error());
    }
    if (device != nullptr && uuid::IsValidClientUUID(Str(*device, "uuid"))) {
      if (Status st = store_.Exec(
              "INSERT INTO devices (user_uuid, uuid, state, body, updated_at) VALUES "
              "(?, ?, 'active', ?, ?) ON CONFLICT (user_uuid, uuid) DO UPDATE SET "
              "state = 'active', body = excluded.body, updated_at = excluded.updated_at",
              {user_uuid, Str(*device, "uuid"), device->dump(), NowText()});
          !st) {
        return Internal(st.error());
      }
    }
    if (Status st = store_.Exec(
            "UPDATE provisions SET state = 'accepted', token = NULL WHERE user_uuid = ?",
            {user_uuid});
        !st) {
      return Internal(st.error());
    }
    return Answer{200, "{}"};
  });
}

}  // namespace lmr::devserver
