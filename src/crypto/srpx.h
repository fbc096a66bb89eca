// The sign-in side of SRP: the secret x from the credentials and the server's UserAuth, the
// group the method names, and the client exchange the sign-in flow drives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "big/big.h"
#include "crypto/secretkey.h"
#include "crypto/userauth.h"
#include "json/json.h"
#include "srp/srp.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::crypto {

// x and the parameters it was made with, handed back with a successful sign-in.
struct SRPComputedX {
  UserAuth userAuth;  // "userAuth"
  std::string hexX;   // "hexX": lower-case hexadecimal, no leading zeros

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("userAuth", &SRPComputedX::userAuth),
                        json::Field("hexX", &SRPComputedX::hexX));
  }
};

// The group a method names ("SRP-3072", "SRPg-4096"; anything unrecognised means 4096 bits).
Result<const srp::Group*> SRPGroupForUserAuth(std::string_view method);

// The SRP secret x. The password is normalised here; the e-mail address is lower-cased but
// not trimmed.
Result<big::Int> ComputeX(std::string_view email, std::string_view password,
                          const SecretKey& secret_key, const UserAuth& auth);

class SRP {
 public:
  // A in hexadecimal, sent as "userA".
  Result<std::string> HexA();
  // Takes the server's "userB" text.
  Status SetB(std::string_view hex);
  // The 32-byte session key.
  Result<SecretBytes> SessionRawKey();
  SRPComputedX ComputedX() const;

  const std::string& Email() const { return email_; }
  const SecretKey& GetSecretKey() const { return secret_key_; }
  const UserAuth& Auth() const { return auth_; }

 private:
  friend Result<SRP> NewSRPWithEmailPasswordAccountKeyUserAuthSessionID(
      std::string_view, std::string_view, const SecretKey&, std::string_view, std::string_view,
      std::uint32_t, std::string_view, std::string_view);
  SRP(std::string email, SecretKey secret_key, UserAuth auth, big::Int x, srp::SRP client)
      : email_(std::move(email)),
        secret_key_(std::move(secret_key)),
        auth_(std::move(auth)),
        x_(std::move(x)),
        srp_client_(std::move(client)) {}

  std::string email_;
  SecretKey secret_key_;
  UserAuth auth_;
  big::Int x_;
  srp::SRP srp_client_;
};

// The client exchange for one sign-in attempt. Its k is the session id's ASCII bytes read as a
// big-endian number, which ties the exchange to the session.
Result<SRP> NewSRPWithEmailPasswordAccountKeyUserAuthSessionID(
    std::string_view email, std::string_view password, const SecretKey& secret_key,
    std::string_view method, std::string_view alg, std::uint32_t iterations, std::string_view salt,
    std::string_view session_id);

// The password verifier v = g^x mod N that a new user's registration carries.
Result<big::Int> VerifierForEmailPasswordAccountKeyUserAuth(
    std::string_view email, std::string_view password, const SecretKey& secret_key,
    std::string_view method, std::string_view alg, std::uint32_t iterations, std::string_view salt);

}  // namespace lmr::crypto

LMR_JSON_CODEC(lmr::crypto::SRPComputedX);
