/*
 * Derives the sign-in secrets from the stored e-mail address, password and Secret Key, combined
 * with parameters the caller passes in.
 */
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
  // Without a master key set there is no salt or iteration count to derive from.
  if (!master) return Fail("Cannot find master keyset.");
  return crypto::ComputeMUKForKeySet(master->alg, master->p2s, master->p2c, email_, password_,
                                     secret_key_);
}

// Builds a second object that differs only in its address; this one stays unchanged.
std::unique_ptr<SigninCredentials> SigninPasswordCredentials::WithEmail(std::string email) const {
  return std::make_unique<SigninPasswordCredentials>(
      url_, std::move(email), std::string_view(password_.data(), password_.size()), user_uuid_,
      secret_key_);
}

}  // namespace lmr::session
