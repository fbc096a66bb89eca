// OpenSSL's own table of the RFC 5054 groups is the reference; its SRP API is deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "srp/srp.h"

#include <gtest/gtest.h>
#include <openssl/srp.h>

#include "testutil/known_answers.h"

namespace lmr::srp {
namespace {

using lmr::testing::Hex;
using lmr::testing::KnownAnswers;

constexpr int kGroupIds[] = {3, 4, 5, 6, 7};

// Takes its argument by value, so the caller's number keeps its sign.
big::Int Negative(big::Int v) {
  BN_set_negative(v.get(), 1);
  return v;
}

// A plain sum without reduction, which is what lets the tests build N + 1.
big::Int Add(const big::Int& a, const big::Int& b) {
  big::Int out;
  BN_add(out.get(), a.get(), b.get());
  return out;
}

// A client and a server for the same secret x.
struct Pair {
  SRP client;
  SRP server;
};
// The client comes first because the server is given only the verifier v, never x. Both receive
// the same k, since a different one would make their keys differ.
Pair MakePair(const Group* group, const big::Int& x, const std::optional<big::Int>& k) {
  auto client = SRP::NewClient(group, x, k);
  EXPECT_TRUE(client);
  auto server = SRP::NewServer(group, *client->Verifier(), k);
  EXPECT_TRUE(server);
  return {std::move(*client), std::move(*server)};
}

// Compares the prime text, generator, label and exponent size of each group with fixed rows, and
// the primes with OpenSSL's copy, so one mistyped digit in a prime shows up.
TEST(SRPGroup, TableMatchesRFC5054) {
  struct Row {
    int id;
    const char* size;
    unsigned long g;
    const char* label;
    int exponent_size;
  } rows[] = {{3, "2048", 2, "5054A2048", 27},
              {4, "3072", 5, "5054A3072", 32},
              {5, "4096", 5, "5054A4096", 38},
              {6, "6144", 5, "5054A6144", 43},
              {7, "8192", 19, "5054A8192", 48}};
  for (const auto& r : rows) {
    const Group* group = KnownGroup(r.id);
    ASSERT_NE(group, nullptr) << r.id;
    // OpenSSL carries the same RFC 5054 groups for its own SRP support.
    const SRP_gN* reference = SRP_get_default_gN(r.size);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(BN_cmp(group->N().get(), reference->N), 0) << r.size;
    // The size text doubles as the expected bit count, so the top bit of each prime must be set.
    EXPECT_EQ(BN_num_bits(group->N().get()), std::stoi(r.size));
    EXPECT_EQ(group->Generator(), big::Int(r.g));
    EXPECT_EQ(group->Label, r.label);
    EXPECT_EQ(group->ExponentSize, r.exponent_size);
  }
  // Covers the empty slots 0 to 2 and both ends of the range: 8 is one past the last slot and -1
  // lies below the first.
  for (int id : {0, 1, 2, 8, -1}) EXPECT_EQ(KnownGroup(id), nullptr) << id;
}

// Runs every known group twice, with the default k and with a k taken from the bytes of a text,
// and expects equal 32-byte keys on both sides.
TEST(SRP, ClientAndServerAgreeOnTheKey) {
  const big::Int x =
      NumberFromString("a4d8e6ba74f954418f82b4e16ae61f7bd9d89361eb66af8e03b97c462b9f594b");
  for (int id : kGroupIds) {
    for (bool session_k : {false, true}) {
      SCOPED_TRACE(std::to_string(id) + (session_k ? " session k" : " default k"));
      std::optional<big::Int> k;
      if (session_k) k = big::BigIntFromBytes(std::string_view("xsk5mkcgvnh7rgmv5y2bq4d5ue"));
      auto [client, server] = MakePair(KnownGroup(id), x, k);
      // The public values already exist at this point, so each side hands over its stored value
      // and the order of these two calls does not matter.
      ASSERT_TRUE(client.SetOthersPublic(*server.EphemeralPublic()));
      ASSERT_TRUE(server.SetOthersPublic(*client.EphemeralPublic()));
      auto ck = client.Key();
      auto sk = server.Key();
      ASSERT_TRUE(ck) << ck.error().Message();
      ASSERT_TRUE(sk) << sk.error().Message();
      EXPECT_EQ(ck->size(), 32u);
      EXPECT_EQ(*ck, *sk);
    }
  }
}

// Both public values pass the validity test here, so a wrong x or k is not reported as an error.
// It shows only in keys that differ.
TEST(SRP, WrongSecretOrDifferentKGivesDifferentKeys) {
  const Group* group = KnownGroup(3);
  auto [client, server] = MakePair(group, big::Int(12345), std::nullopt);
  // The server holds g^12345 while this client uses 12346, so k * g^x no longer cancels the k * v
  // inside B.
  auto other = SRP::NewClient(group, big::Int(12346));
  ASSERT_TRUE(other->SetOthersPublic(*server.EphemeralPublic()));
  ASSERT_TRUE(server.SetOthersPublic(*other->EphemeralPublic()));
  EXPECT_NE(*other->Key(), *server.Key());

  auto [c2, s2] = MakePair(group, big::Int(12345), big::Int(7));
  // Here x is right but the multipliers differ, so again part of k * v stays in the client's base.
  auto mixed = SRP::NewClient(group, big::Int(12345));  // default k against a server with k = 7
  ASSERT_TRUE(mixed->SetOthersPublic(*s2.EphemeralPublic()));
  ASSERT_TRUE(s2.SetOthersPublic(*mixed->EphemeralPublic()));
  EXPECT_NE(*mixed->Key(), *s2.Key());
}

// Replays a recorded exchange with fixed a and b and compares A, v, B and K with the stored texts.
// This catches a change of formula made on both sides alike, which the agreement test would let
// through.
TEST(SRP, KnownAnswerExchange) {
  const auto& v = KnownAnswers()["srpExchange"];
  const auto& xv = KnownAnswers()["srpX"][1];  // the same credentials, SRPg-4096
  // The two records must name the same method, or x would not belong to this exchange.
  ASSERT_EQ(xv["method"], v["method"]);
  const Group* group = KnownGroup(5);
  const big::Int x = NumberFromString(xv["xHex"].get<std::string>());
  const big::Int k = big::BigIntFromBytes(v["sessionId"].get<std::string>());
  ASSERT_EQ(k.ToHex(), v["kHex"].get<std::string>());

  auto client = SRP::NewClient(group, x, k);
  ASSERT_TRUE(client);
  client->TestOnlySetEphemeralSecret(NumberFromString(v["aHex"].get<std::string>()));
  // NewClient has already made A from a random secret. The reset after setting a forces
  // EphemeralPublic to compute A again from the recorded one.
  client->TestOnlyResetEphemeralPublic();
  EXPECT_EQ(client->EphemeralPublic()->ToHex(), v["AHex"].get<std::string>());
  const big::Int verifier = *client->Verifier();
  EXPECT_EQ(verifier.ToHex(), KnownAnswers()["verifier"]["vHex"].get<std::string>());

  auto server = SRP::NewServer(group, verifier, k);
  ASSERT_TRUE(server);
  server->TestOnlySetEphemeralSecret(NumberFromString(v["bHex"].get<std::string>()));
  server->TestOnlyResetEphemeralPublic();
  EXPECT_EQ(server->EphemeralPublic()->ToHex(), v["BHex"].get<std::string>());

  // Each side gets the recorded value of its peer, so the keys depend on the stored exchange and
  // not on what the other object returned.
  ASSERT_TRUE(client->SetOthersPublic(NumberFromString(v["BHex"].get<std::string>())));
  ASSERT_TRUE(server->SetOthersPublic(NumberFromString(v["AHex"].get<std::string>())));
  EXPECT_EQ(Hex(*client->Key()), v["KHex"].get<std::string>());
  EXPECT_EQ(Hex(*server->Key()), v["KHex"].get<std::string>());
}

// Checks the limits of the validity test through both IsPublicValid and SetOthersPublic. N + 1 is
// accepted because it leaves the remainder 1, while 0, N and 2N leave 0. For -5 the sign decides,
// as its nonnegative remainder N - 5 would pass.
TEST(SRP, PeerPublicValueChecks) {
  const Group* group = KnownGroup(5);
  const big::Int& n = group->N();
  big::Int two_n;
  BN_lshift1(two_n.get(), n.get());
  struct Case {
    const char* name;
    big::Int value;
    bool accepted;
  } cases[] = {
      {"0", big::Int(0), false},
      {"N", n, false},
      {"2N", two_n, false},
      {"-5", Negative(big::Int(5)), false},
      {"N+1", Add(n, big::Int(1)), true},
      {"1", big::Int(1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client for each case, because one rejected value spoils the exchange for good.
    auto client = SRP::NewClient(group, big::Int(99));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->IsPublicValid(c.value), c.accepted);
    auto set = client->SetOthersPublic(c.value);
    EXPECT_EQ(set.has_value(), c.accepted);
    if (c.accepted) continue;
    EXPECT_EQ(set.error().Message(), "invalid public exponent");
    // The exchange stays in its bad state, even after a good value arrives.
    ASSERT_TRUE(client->SetOthersPublic(Add(n, big::Int(1))));
    auto key = client->Key();
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().Message(), "we've got bad data");
  }
  EXPECT_FALSE(SRP::NewClient(group, big::Int(1))->IsPublicValid(big::Int(0)));
}

// The key is made before the bad value arrives, so this shows that the rejection also removes a
// stored key.
TEST(SRP, RejectedBAfterTheKeyEmptiesIt) {
  auto [client, server] = MakePair(KnownGroup(3), big::Int(42), std::nullopt);
  ASSERT_TRUE(client.SetOthersPublic(*server.EphemeralPublic()));
  ASSERT_TRUE(client.Key());
  EXPECT_FALSE(client.SetOthersPublic(big::Int(0)));
  auto key = client.Key();
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().Message(), "we've got bad data");
}

// Each step supplies one more piece, so that Key gets past one check and stops at the next.
TEST(SRP, KeyErrors) {
  const Group* group = KnownGroup(3);
  auto no_group = SRP::NewClient(nullptr, big::Int(1));
  ASSERT_FALSE(no_group);
  EXPECT_EQ(no_group.error().Message(), "group not set");

  // This client has its own A but no B, so the failure comes from CalculateU and carries Key's
  // prefix.
  auto client = SRP::NewClient(group, big::Int(42));
  auto key = client->Key();
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().Message(),
            "failed to calculate u: both A and B must be known to calculate u");

  // The value 7 passes the validity test and lets u be computed, which brings Key as far as the
  // check of the secret.
  ASSERT_TRUE(client->SetOthersPublic(big::Int(7)));
  client->TestOnlySetEphemeralSecret(big::Int(0));
  EXPECT_EQ(client->Key().error().Message(), "cannot make Key with my ephemeral secret");

  // With x = 0 the client can still be created and make A; only Key refuses it.
  auto no_x = SRP::NewClient(group, big::Int(0));
  ASSERT_TRUE(no_x->SetOthersPublic(big::Int(7)));
  EXPECT_EQ(no_x->Key().error().Message(), "not enough is known to create Key");

  auto server = SRP::NewServer(group, big::Int(9));
  EXPECT_EQ(server->Verifier().error().Message(), "server may not produce a verifier");
  auto no_v = SRP::NewServer(group, big::Int(0));
  ASSERT_FALSE(no_v);
  EXPECT_EQ(no_v.error().Message(), "v must be known before B can be calculated");
}

TEST(SRP, KeyIsComputedOnce) {
  auto [client, server] = MakePair(KnownGroup(3), big::Int(42), std::nullopt);
  ASSERT_TRUE(client.SetOthersPublic(*server.EphemeralPublic()));
  auto first = client.Key();
  ASSERT_TRUE(first);
  // With the secret gone a fresh computation would fail; the stored key is returned instead.
  client.TestOnlySetEphemeralSecret(big::Int(0));
  EXPECT_EQ(*client.Key(), *first);
  // With the stored key gone, Key has to compute again and stops at the zero secret, which proves
  // that the earlier call used the stored key.
  client.TestOnlyResetKey();
  EXPECT_EQ(client.Key().error().Message(), "cannot make Key with my ephemeral secret");
}

// Walks through the proofs in protocol order and tries each step too early first: M before the
// key, then the client's proof before the server is proved.
TEST(SRP, Proofs) {
  auto [client, server] = MakePair(KnownGroup(4), big::Int(4242), std::nullopt);
  const Bytes salt = {1, 2, 3};
  EXPECT_EQ(server.M(salt, "wendy").error().Message(),
            "don't try to prove anything before you have the key");
  ASSERT_TRUE(client.SetOthersPublic(*server.EphemeralPublic()));
  ASSERT_TRUE(server.SetOthersPublic(*client.EphemeralPublic()));
  ASSERT_TRUE(client.Key());
  ASSERT_TRUE(server.Key());

  EXPECT_EQ(client.ClientProof().error().Message(),
            "don't construct client proof until server is proved");
  auto m = server.M(salt, "wendy");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 32u);
  Bytes forged = *m;
  // A single flipped bit keeps the length at 32, so the refusal comes from the byte comparison.
  forged[0] ^= 1;
  EXPECT_FALSE(client.GoodServerProof(salt, "wendy", forged));
  EXPECT_FALSE(client.ClientProof());
  // A failed attempt is not final: the right proof sets the flag, and the client's proof becomes
  // available.
  EXPECT_TRUE(client.GoodServerProof(salt, "wendy", *m));
  auto proof = client.ClientProof();
  ASSERT_TRUE(proof);
  // This works because server.M ran above and stored the M that the client's proof covers.
  EXPECT_TRUE(server.GoodClientProof(*proof));
  Bytes bad = *proof;
  // The proof is now 31 bytes with an unchanged beginning, so only the length check can refuse it.
  bad.pop_back();
  EXPECT_FALSE(server.GoodClientProof(bad));
}

}  // namespace
}  // namespace lmr::srp
