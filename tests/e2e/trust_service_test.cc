// What a compromised service could still make lmr do within the design: hand out public keys
// too weak to protect what is sealed to them, or acknowledge a write it never made. lmr talks
// to lmr-devserver, steered through its test controls as a compromised service would answer.
// Each refusal is one error line, nothing on standard output, and no write request sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "base64/base64.h"
#include "harness.h"
#include "service.h"
#include "suite.h"
#include "util/bytes.h"

namespace lmr::e2e {
namespace {

using ::testing::MatchesRegex;

class TrustServiceTest : public SignedInTest {
 protected:
  RunResult Lmr(std::vector<std::string> args) {
    return svc().Lmr(std::move(args), {{"LMR_ENABLE_BETA", "true"}}, token_ + "\n");
  }

  // The requests sent since the last call that could have stored something.
  std::vector<std::string> TakeWrites() {
    std::vector<std::string> writes;
    for (const std::string& p : svc().RequestPaths()) {
      if (!p.starts_with("GET ")) writes.push_back(p);
    }
    svc().Admin("DELETE", "log");
    return writes;
  }

  static void ExpectOneErrorLine(const RunResult& r, const std::string& error) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_THAT(r.err, MatchesRegex(kErrorLine + error + "\n")) << r.err;
  }

  // The uuid of the demo person with that e-mail address.
  std::string PersonUUID(const std::string& email) {
    RunResult r = Lmr({"get", "user", email});
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out).value("uuid", "");
  }
  // The UUID of the vault the owner sees under `name`, or "" when there is none.
  std::string VaultUUID(const std::string& name) {
    RunResult r = Lmr({"list", "vaults"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& v : Json::parse(r.out)) {
      if (v.value("name", "") == name) return v.value("uuid", "");
    }
    return "";
  }
};

std::string Base64URL(const Bytes& b) { return base64::RawURLEncode(b); }

// A modulus of `bytes` bytes, all ones but for the last, which is `last`.
std::string Modulus(std::size_t bytes, std::uint8_t last) {
  Bytes n(bytes, 0xff);
  n.back() = last;
  return Base64URL(n);
}

TEST_F(TrustServiceTest, AWeakPublicKeyIsNeverSealedTo) {
  HttpAnswer groups = svc().Admin("POST", "provisioning", {{"email", svc().Email()}});
  ASSERT_EQ(groups.status, 200) << groups.body;
  // "Household" names a vault and a group: the group is named by its uuid.
  RunResult group = Lmr({"get", "group", "Household"});
  ASSERT_EQ(group.status, 0) << group.err;
  const std::string household = Json::parse(group.out).value("uuid", "");
  Bytes huge_exponent(33, 0);  // 2^256 + 1
  huge_exponent.front() = 1;
  huge_exponent.back() = 1;

  struct Case {
    std::string name;
    std::function<std::string()> owner;  // whose public key the service changes
    std::string e, n;                    // base64url; empty: as it was
    std::vector<std::string> args;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"a vault key to a person whose exponent is 3",
       [&] { return PersonUUID("ann.lee@lumora.test"); }, "Aw", "",
       {"add", "ann.lee@lumora.test", "Family"}, "its exponent is below 65537"},
      {"a group's key set to a new member whose modulus has 1,600 bits",
       [&] { return PersonUUID("mia.chen@lumora.test"); }, "", Modulus(200, 0xff),
       {"add", "mia.chen@lumora.test", household}, "its modulus has 1600 bits, not 2048 to 16384"},
      {"a provisional vault key to provision managers whose exponent is 2^256 + 1",
       [&] { return groups.Json().value("provisioners", ""); }, Base64URL(huge_exponent), "",
       {"create", "user", "new.person@example.com", "New", "Person"},
       "its exponent is 2\\^256 or more"},
      {"a new vault key to the recovery group whose modulus is even",
       [&] { return groups.Json().value("recovery", ""); }, "", Modulus(256, 0xfe),
       {"create", "vault", "Secrets"}, "its modulus is even"},
      {"a new vault key to the recovery group whose exponent is 1",
       [&] { return groups.Json().value("recovery", ""); }, "AQ", Modulus(256, 0xff),
       {"create", "vault", "Secrets"}, "its exponent is below 65537"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string owner = c.owner();
    ASSERT_FALSE(owner.empty());
    HttpAnswer changed = svc().Admin("POST", "pubkey", {{"uuid", owner}, {"e", c.e}, {"n", c.n}});
    ASSERT_EQ(changed.status, 200) << changed.body;
    TakeWrites();

    RunResult r = Lmr(c.args);
    ExpectOneErrorLine(r, R"(refusing to encrypt to RSA public key "[a-z0-9]{26}": )" + c.why);
    const std::vector<std::string> writes = TakeWrites();
    EXPECT_TRUE(writes.empty()) << ::testing::PrintToString(writes);
  }
}

TEST_F(TrustServiceTest, AWriteAcknowledgedByAnyoneButTheServiceFails) {
  const std::string tom = PersonUUID("tom.appleseed@lumora.test");
  const std::string family = VaultUUID("Family");
  ASSERT_FALSE(family.empty());

  struct Write {
    std::string name;
    std::vector<std::string> args;
    std::string method, path;
  };
  const std::vector<Write> writes = {
      {"deleting a vault", {"delete", "vault", family}, "DELETE", "/api/v1/vault/" + family},
      {"suspending a person", {"suspend", tom}, "PUT", "/api/v1/people/suspend/" + tom},
      {"renaming a person", {"edit", "user", tom, "--firstname=Someone"}, "POST",
       "/api/v1/person/name"},
  };
  struct Answer {
    std::string name;
    Json shape;
    std::string error;
  };
  const std::vector<Answer> answers = {
      {"not sealed", {{"body", "{}"}},
       "Attempting to decrypt message with KID  using KID [a-z0-9]{26}\\. Client used wrong Key\\."},
      {"sealed with another key", {{"body", "{}"}, {"seal", "foreign"}},
       "Attempting to decrypt message with KID [a-z0-9]{26} using KID [a-z0-9]{26}\\. Client "
       "used wrong Key\\."},
  };
  for (const Write& w : writes) {
    for (const Answer& a : answers) {
      SCOPED_TRACE(w.name + ", answered " + a.name);
      Json injection = a.shape;
      injection["method"] = w.method;
      injection["path"] = w.path;
      injection["status"] = 200;
      ASSERT_EQ(svc().Admin("POST", "inject", injection).status, 200);
      RunResult r = Lmr(w.args);
      svc().Admin("POST", "inject", {{"times", 0}});
      ExpectOneErrorLine(r, a.error);
    }
  }
  // Nothing was done: the vault is there and Tom is active under his own name.
  RunResult vault = Lmr({"get", "vault", family});
  EXPECT_EQ(vault.status, 0) << vault.err;
  RunResult user = Lmr({"get", "user", tom});
  ASSERT_EQ(user.status, 0) << user.err;
  auto record = Json::parse(user.out);
  EXPECT_EQ(record.value("state", ""), "A");
  EXPECT_EQ(record.value("firstName", ""), "Tom");
}

TEST_F(TrustServiceTest, ASealedAnswerPaddedWithWhatIsNotReadStaysSmall) {
  const std::string vault = VaultUUID("Private");
  ASSERT_FALSE(vault.empty());
  // The same listing as the service answers it is the measure.
  const std::vector<std::string> list = {"list", "items", "--vault=" + vault};
  RunResult plain = Lmr(list);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_NE(plain.out, "[]\n");
  struct Case {
    std::string unit;
    std::int64_t times;
    bool read;  // else refused as holding too many values
  } cases[] = {
      // 24 MiB: eight million empty objects, each of which would be built as a generic object.
      {"{},", std::int64_t{8} << 20, false},
      // 12 MiB: six million numbers, within the bound on values and passed over unbuilt.
      {"0,", std::int64_t{6} << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    Json padding = Json::array({{{"text", "["}, {"times", 1}},
                                {{"text", c.unit}, {"times", c.times}},
                                {{"text", "0]"}, {"times", 1}}});
    ASSERT_EQ(svc().Admin("POST", "inject",
                          {{"method", "GET"},
                           {"path", "/api/v1/vault/" + vault + "/items/overviews"},
                           {"padding", padding}})
                  .status,
              200);
    RunResult r = Lmr(list);
    svc().Admin("POST", "inject", {{"times", 0}});
    if (c.read) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, plain.out);
      EXPECT_EQ(r.err, "");
    } else {
      ExpectOneErrorLine(r, "json: more than 8388608 values");
    }
    // What is passed over costs nothing; what is refused is not built: the run holds the
    // answer's text and little more.
    EXPECT_LT(r.max_rss_kib, plain.max_rss_kib + (280 << 10)) << "peak memory in KiB";
    std::printf("listing padded with %lld times %s: peak memory %ld KiB (unpadded: %ld KiB)\n",
                static_cast<long long>(c.times), c.unit.c_str(), r.max_rss_kib,
                plain.max_rss_kib);
  }
}

}  // namespace
}  // namespace lmr::e2e
