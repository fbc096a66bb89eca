// The parameters that tell the client how to derive its SRP secret for an account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"

namespace lmr::crypto {

// Sent by the server at sign-in ("userAuth"), and written into a new user's registration.
struct UserAuth {
  std::string Method;            // "method": "SRP-" or "SRPg-" and the group size in bits
  std::string AlgString;         // "alg": "PBES2g-HS256" or "PBES2-HS256"
  std::uint32_t Iterations = 0;  // "iterations": the PBKDF2 iteration count
  std::string Salt;              // "salt": unpadded base64url

  // True exactly when method, algorithm, iteration count and salt text are all equal.
  bool Equal(const UserAuth& other) const {
    return Method == other.Method && AlgString == other.AlgString &&
           Iterations == other.Iterations && Salt == other.Salt;
  }

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("method", &UserAuth::Method), json::Field("alg", &UserAuth::AlgString),
        json::Field("iterations", &UserAuth::Iterations), json::Field("salt", &UserAuth::Salt));
  }
};

// Two absent records are equal; an absent and a present one are not.
inline bool Equal(const std::optional<UserAuth>& a, const std::optional<UserAuth>& b) {
  if (!a || !b) return !a && !b;
  return a->Equal(*b);
}

}  // namespace lmr::crypto

LMR_JSON_CODEC(lmr::crypto::UserAuth);
