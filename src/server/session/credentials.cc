#include "server/session/credentials.h"

#include "crypto/muk.h"

namespace lmr::session {

Result<crypto::SRP> SigninPasswordCredentials::CreateSRPClient(const crypto::UserAuth& auth,
                                                               std::string_view session_id) const {
  return crypto::NewSRPWithEmailPasswordAccountKeyUserAuthSessionID(
      email_, password_, secret_key_, auth.Method, auth.AlgString, auth.Iterations, auth.Salt,
      session_id);
}

Result<SecretBytes> SigninPasswordCredentials::ComputeMasterUnlockKey(
    const std::optional<MasterKeySetParams>& master) const {
  if (!master) return Fail("Cannot find master keyset.");
  return crypto::ComputeMUKForKeySet(master->alg, master->p2s, master->p2c, email_, password_,
                                     secret_key_);
}

}  // namespace lmr::session
