// Provisioning, second stage: the invited person accepts with a key set, a Secret Key and an SRP
// registration of their own, without a session.
#include "db/devices.h"
#include "db/keysets.h"
#include "db/users.h"
#include "events.h"
#include "provisioning.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {

Answer Service::AcceptTransfer(Call& c) {
  auto in = ParseObject(std::string_view(c.body.data(), c.body.size()));
  if (!in) return BadRequest("the body must be an acceptance");
  auto p = db::FindProvision(store_, Str(*in, "uuid"));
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
    db::UserRow accepted{.state = kUserAccepted,
                         .language = Str(*in, "language").empty() ? "en" : Str(*in, "language")};
    SetSignIn(accepted, Str(*in, "accountKeyFormat"), Str(*in, "accountKeyUuid"), *auth, *keyset);
    if (Status st = db::SetAcceptedCredentials(store_, user_uuid, accepted); !st) {
      return Internal(st.error());
    }
    if (Status st =
            db::PutPrimaryKeySet(store_, user_uuid, Str(*keyset, "uuid"), keyset->dump(), true);
        !st) {
      return Internal(st.error());
    }
    if (device != nullptr && uuid::IsValidClientUUID(Str(*device, "uuid"))) {
      if (Status st = db::SaveDevice(store_, user_uuid, Str(*device, "uuid"), device->dump());
          !st) {
        return Internal(st.error());
      }
    }
    if (Status st = db::AcceptProvision(store_, user_uuid); !st) return Internal(st.error());
    return Answer{200, "{}"};
  });
}

}  // namespace lmr::devserver
