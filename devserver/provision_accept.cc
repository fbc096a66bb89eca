// Provisioning, second stage: the invited person accepts with a key set, a Secret Key and an SRP
// registration of their own, without a session.
#include "db/devices.h"
#include "db/keysets.h"
#include "db/users.h"
#include "events.h"
#include "json/codec.h"
#include "json/json.h"
#include "provisioning.h"
#include "uuid/uuid.h"
#include "vaultstore.h"

namespace lmr::devserver {

Answer AcceptTransfer(Call& c) {
  auto in = ReadBody<model::TransferRequest>(c);
  if (!in) return BadRequest("the body must be an acceptance");
  auto p = db::FindProvision(c.store, in->UUID);
  if (!p) return Internal(p.error());
  // One answer for an unknown person, a wrong token and a used one: an invitation either
  // works or it does not.
  if (!*p || (*p)->state != "started" || (*p)->token.empty() || !SameText((*p)->token, in->Token)) {
    return Forbidden("The invitation is not valid.");
  }
  const model::EncryptedKeySet& keyset = in->Keyset;
  if (!IsKeySet(keyset) || keyset.EncryptedBy != model::kEncryptedByMP) {
    return BadRequest("the key set must be sealed with the master unlock key");
  }
  if (keyset.EncSymKey.Alg.empty() || keyset.EncSymKey.P2S.empty() || keyset.EncSymKey.P2C == 0) {
    return BadRequest("the key set needs its key derivation parameters");
  }
  if (!IsAuthRegistration(in->UserAuth)) return BadRequest("an SRP registration is needed");
  if (in->AccountKeyFormat.empty() || in->AccountKeyUUID.empty()) {
    return BadRequest("the public parts of the Secret Key are needed");
  }
  const std::string user_uuid = (*p)->user_uuid;
  return InTransaction(c.store, [&]() -> Answer {
    db::UserRow accepted{.state = kUserAccepted,
                         .language = in->Language.empty() ? "en" : in->Language};
    SetSignIn(accepted, in->AccountKeyFormat, in->AccountKeyUUID, in->UserAuth, keyset);
    if (Status st = db::SetAcceptedCredentials(c.store, user_uuid, accepted); !st) {
      return Internal(st.error());
    }
    if (Status st =
            db::PutPrimaryKeySet(c.store, user_uuid, keyset.UUID, json::Marshal(keyset), true);
        !st) {
      return Internal(st.error());
    }
    if (uuid::IsValidClientUUID(in->Device.UUID)) {
      if (Status st =
              db::SaveDevice(c.store, user_uuid, in->Device.UUID, json::Marshal(in->Device));
          !st) {
        return Internal(st.error());
      }
    }
    if (Status st = db::AcceptProvision(c.store, user_uuid); !st) return Internal(st.error());
    return Answer{200, "{}"};
  });
}

}  // namespace lmr::devserver
