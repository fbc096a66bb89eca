// SRP-6a with SHA-256 over the RFC 5054 groups, for both roles. Several formulas differ from
// RFC 5054 (k, u, K and the proofs hash hexadecimal texts or minimal byte forms); the client and
// the service must use exactly these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "big/big.h"
#include "util/bytes.h"
#include "util/error.h"

namespace lmr::srp {

using ByteView = std::span<const std::uint8_t>;

struct Group {
  big::Int g;
  big::Int n;
  std::string Label;
  // Bytes of a fresh ephemeral secret before the minimum of 32 is applied.
  int ExponentSize = 0;
  // True when n is prime (every known group): gcd(v, n) is then 1 exactly when v mod n != 0.
  bool PrimeModulus = false;

  const big::Int& N() const { return n; }
  const big::Int& Generator() const { return g; }
};

// Group ids: 3 (2048 bits), 4 (3072), 5 (4096), 6 (6144), 7 (8192). Ids 1 (1024) and 2 (1536)
// are numbered but have no group. Gives nullptr for an id without a group. The table is built
// on first use and read-only afterwards.
const Group* KnownGroup(int id);

// Hexadecimal text to a number, exactly as big::BigIntFromString.
big::Int NumberFromString(std::string_view hex);

// One exchange in one role. Numbers are 0 until set.
class SRP {
 public:
  // A client-role exchange for secret x; with no k the default k = H(N || g) is used. Draws the
  // ephemeral secret a and makes A.
  static Result<SRP> NewClient(const Group* group, const big::Int& x,
                               const std::optional<big::Int>& k = std::nullopt);
  // A server-role exchange for verifier v; draws b and makes B.
  static Result<SRP> NewServer(const Group* group, const big::Int& v,
                               const std::optional<big::Int>& k = std::nullopt);

  // The own public value (A for a client, B for a server), made first if still 0.
  Result<big::Int> EphemeralPublic();
  // Accepts the peer's public value after the validity test; a rejected value leaves the
  // exchange in its bad state, where no key can ever be made.
  Status SetOthersPublic(const big::Int& value);
  // K, the 32-byte shared key; computed once and then returned as stored.
  Result<SecretBytes> Key();
  // v = g^x mod N (client role only).
  Result<big::Int> Verifier() const;
  bool IsPublicValid(const big::Int& value) const;

  // The server's proof M; needs K.
  Result<Bytes> M(ByteView salt, std::string_view user_name);
  bool GoodServerProof(ByteView salt, std::string_view user_name, ByteView proof);
  // The client's proof H(A || M || K); a client makes it only after the server was proved.
  Result<Bytes> ClientProof();
  bool GoodClientProof(ByteView proof);

  // For replaying an exchange with a chosen secret.
  void TestOnlyResetKey();
  void TestOnlyResetEphemeralPublic();
  void TestOnlySetEphemeralSecret(const big::Int& secret);

 private:
  SRP() = default;
  Status MakeEphemeralSecret();
  Status MakeA();
  Status MakeB();
  Status CalculateU();

  const Group* group_ = nullptr;
  big::Int ephemeral_private_;
  big::Int ephemeral_public_a_;
  big::Int ephemeral_public_b_;
  big::Int x_;
  big::Int v_;
  big::Int u_;
  big::Int k_;
  big::Int premaster_key_;
  SecretBytes key_;
  bool is_server_ = false;
  bool bad_state_ = false;
  bool is_server_proved_ = false;
  Bytes m_;
  Bytes c_proof_;
};

}  // namespace lmr::srp
