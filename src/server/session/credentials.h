// The credentials the sign-in flow reads: sign-in address, e-mail address, Master Password,
// Secret Key and, on a repeat sign-in, the known user UUID.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/secretkey.h"
#include "crypto/srpx.h"
#include "crypto/userauth.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::session {

// The MUK parameters of the key set encrypted by "mp": its encrypted symmetric key's `alg`,
// `p2s` (salt text) and `p2c` (iteration count).
struct MasterKeySetParams {
  std::string alg;
  std::string p2s;
  std::uint32_t p2c = 0;
};

class SigninCredentials {
 public:
  virtual ~SigninCredentials() = default;
  virtual const std::string& GetURL() const = 0;
  virtual const std::string& GetEmail() const = 0;
  virtual const std::string& GetUserUUID() const = 0;
  virtual const crypto::SecretKey& GetSecretKey() const = 0;
  virtual bool IsCompatibleWithUserAuth(const crypto::UserAuth& auth) const = 0;
  virtual Result<crypto::SRP> CreateSRPClient(const crypto::UserAuth& auth,
                                              std::string_view session_id) const = 0;
  // The MUK from the master key set's parameters; nothing when the account has no master key
  // set.
  virtual Result<SecretBytes> ComputeMasterUnlockKey(
      const std::optional<MasterKeySetParams>& master) const = 0;
  // The same credentials for the e-mail address the service now knows the user by: the SRP
  // secret and the master unlock key are derived from the current address.
  virtual std::unique_ptr<SigninCredentials> WithEmail(std::string email) const = 0;
};

class SigninPasswordCredentials : public SigninCredentials {
 public:
  SigninPasswordCredentials(std::string url, std::string email, std::string_view password,
                            std::string user_uuid, crypto::SecretKey secret_key)
      : url_(std::move(url)),
        email_(std::move(email)),
        password_(password.data(), password.size()),
        user_uuid_(std::move(user_uuid)),
        secret_key_(std::move(secret_key)) {}

  const std::string& GetURL() const override { return url_; }
  const std::string& GetEmail() const override { return email_; }
  const std::string& GetUserUUID() const override { return user_uuid_; }
  const crypto::SecretKey& GetSecretKey() const override { return secret_key_; }
  // Every UserAuth is accepted.
  bool IsCompatibleWithUserAuth(const crypto::UserAuth&) const override { return true; }
  Result<crypto::SRP> CreateSRPClient(const crypto::UserAuth& auth,
                                      std::string_view session_id) const override;
  Result<SecretBytes> ComputeMasterUnlockKey(
      const std::optional<MasterKeySetParams>& master) const override;
  std::unique_ptr<SigninCredentials> WithEmail(std::string email) const override;

 private:
  std::string url_;
  std::string email_;
  SecretString password_;
  std::string user_uuid_;
  crypto::SecretKey secret_key_;
};

}  // namespace lmr::session
