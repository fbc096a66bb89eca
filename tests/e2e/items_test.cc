// Vaults, items, templates, documents and one-time passwords, run as a user runs them: the real
// lmr binary against a freshly started lmr-devserver holding the demo household.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "harness.h"
#include "service.h"
#include "suite.h"

namespace lmr::e2e {
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The service is seeded for this address and the admin vault query filters by it, so both uses
// must share this one string or the query would ask about a different user than the one signed in.
constexpr const char* kWendy = "wendy.appleseed@lumora.test";

// The sealed parts are known from the demo; the service holds them sealed, so they are written
// out here as the client prints them (generic objects with their keys in byte order).
constexpr const char* kGitHubOverview =
    R"({"URLs":[{"l":"website","u":"https://github.com"}],"ainfo":"wendy.appleseed",)"
    R"("tags":["work","dev"],"title":"GitHub","url":"https://github.com"})";
constexpr const char* kGitHubDetails =
    R"({"fields":[{"designation":"username","name":"username","type":"T",)"
    R"("value":"wendy.appleseed"},{"designation":"password","name":"password","type":"P",)"
    R"("value":"n8#Kq2!vLr7pX"}],"notesPlain":"","passwordHistory":[],)"
    R"("sections":[{"fields":[{"k":"concealed","n":"TOTP_login","t":"one-time password",)"
    R"("v":"otpauth://totp/GitHub:wendy.appleseed?secret=JBSWY3DPEHPK3PXP\u0026issuer=GitHub"}],)"
    R"("name":"otp","title":"One-Time Password"}]})";
// This item has neither URL nor tags, and the client leaves those keys out instead of printing
// them empty. The text is compared byte for byte, so an added empty list would fail the test.
constexpr const char* kWiFiOverview = R"({"ainfo":"appleseed-home","title":"Home Wi-Fi"})";
// Together with kWiFiOverview this is the full expected listing of the Household vault, so adding,
// removing or reordering an item there breaks the comparison.
constexpr const char* kEnergyOverview =
    R"({"URLs":[{"l":"website","u":"https://my.brightenergy.co.uk"}],)"
    R"("ainfo":"appleseed.household","tags":["bills"],"title":"Energy supplier",)"
    R"("url":"https://my.brightenergy.co.uk"})";

// The one error line of a failed command.
std::string Quoted(const std::string& s) { return Json(s).dump(); }

// The item header as the client prints it, from the record the service holds, up to and
// including the vault UUID.
std::string Header(const Json& item, const std::string& vault) {
  // The text is built by hand because the client prints these fields in a fixed order that is not
  // alphabetical. The result has no closing brace: callers append the overview or the details and
  // close the object themselves.
  std::string out = "{\"uuid\":" + Quoted(item.value("uuid", ""));
  if (!item.value("templateUuid", "").empty())
    out += ",\"templateUuid\":" + Quoted(item["templateUuid"]);
  // A zero number is left out just as an empty string is. A record with faveIndex 0 and
  // itemVersion 2 therefore shows only the version.
  if (item.value("faveIndex", 0) != 0) out += ",\"faveIndex\":" + item["faveIndex"].dump();
  if (!item.value("scope", "").empty()) out += ",\"scope\":" + Quoted(item["scope"]);
  if (!item.value("trashed", "").empty()) out += ",\"trashed\":" + Quoted(item["trashed"]);
  // Both times are printed whatever they hold, unlike the optional fields around them. The output
  // of a create command relies on the same rule and shows them with a zero date.
  out += ",\"createdAt\":" + Quoted(item.value("createdAt", ""));
  out += ",\"updatedAt\":" + Quoted(item.value("updatedAt", ""));
  if (!item.value("changerUuid", "").empty())
    out += ",\"changerUuid\":" + Quoted(item["changerUuid"]);
  if (item.value("itemVersion", 0) != 0) out += ",\"itemVersion\":" + item["itemVersion"].dump();
  return out + ",\"vaultUuid\":" + Quoted(vault);
}

// The code RFC 6238 gives for a SHA-1 secret, 6 digits and 30-second steps at `when`.
std::string TOTPAt(const std::string& secret, std::time_t when) {
  // Integer division makes the code constant within a step: second 59 gives counter 1 and second
  // 60 gives counter 2.
  std::uint64_t counter = static_cast<std::uint64_t>(when) / 30;
  unsigned char msg[8];
  // The counter is hashed as eight bytes with the most significant first, so the loop fills the
  // array from its end while shifting the counter down. Counter 1 becomes seven zero bytes
  // followed by 1. The loop uses the counter up, so it cannot be read afterwards.
  for (int i = 7; i >= 0; --i, counter >>= 8) msg[i] = static_cast<unsigned char>(counter);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The key is the secret's decoded bytes, not the base32 text that stands in the otpauth URL.
  // Callers must decode it first.
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), msg, sizeof msg, mac, &len);
  // The low four bits of the last byte pick where the code is read. SHA-1 gives 20 bytes and the
  // offset is at most 15, so the last byte read, at offset + 3, is at most index 18.
  const unsigned o = mac[len - 1] & 0x0f;
  // Masking the top bit keeps the value within 31 bits, as the standard asks, so signed and
  // unsigned implementations agree on the remainder.
  const std::uint32_t v = (static_cast<std::uint32_t>(mac[o] & 0x7f) << 24) |
                          (static_cast<std::uint32_t>(mac[o + 1]) << 16) |
                          (static_cast<std::uint32_t>(mac[o + 2]) << 8) | mac[o + 3];
  // The remainder has one to six digits, so the padding count below cannot go negative. A
  // remainder of 4217 is printed as 004217.
  std::string code = std::to_string(v % 1000000);
  return std::string(6 - code.size(), '0') + code;
}

// One demo household, signed in as Wendy. Read-only groups share one per suite; groups that
// change things get a fresh one per test.
class Household {
 public:
  // A constructor cannot use the fatal assertions of GoogleTest, so a failure is kept as state: if
  // the service does not start, the sign-in is skipped and the token stays empty. Fixtures must
  // check ok() in SetUp before running commands.
  Household() {
    Service::Options o;
    o.email = kWendy;
    o.demo = true;
    service_.emplace(sandbox_, o);
    if (!service_->ok()) return;
    token_ = service_->SignIn();
  }
  // The service can be up while the sign-in failed, which only the empty token shows. Both have to
  // hold before Lmr is of any use.
  bool ok() const { return service_->ok() && !token_.empty(); }
  std::string error() const { return service_->error(); }
  Service& svc() { return *service_; }

  // Every command of these tests goes through here, so that each runs with the session opened in
  // the constructor. Input, when given, becomes the command's standard input.
  RunResult Lmr(std::vector<std::string> args, std::optional<std::string> input = std::nullopt,
                Env extra = {}) {
    // The token is set last and so replaces a value the caller passed under the same name. The map
    // is a by-value parameter, so the caller's own copy does not change.
    extra["LMR_SESSION_dev"] = token_;
    return service_->Lmr(std::move(args), extra, std::move(input));
  }

  // The vaults Wendy reaches as the service holds them, in list order: Private, Family,
  // Household.
  Json Vaults() { return svc().Admin("GET", "vaults?email=" + std::string(kWendy)).Json(); }
  // Each call asks the service again, so a result shows the state at that moment and a test that
  // changes something must fetch anew. The index is not checked: it has to be one that exists in
  // the household.
  std::string VaultUUID(std::size_t index) { return Vaults()[index].value("uuid", ""); }
  // The stored record of the item at `index` of vault `vault`.
  Json Item(std::size_t vault, std::size_t index) { return Vaults()[vault]["items"][index]; }
  // A record without a uuid gives an empty string here instead of an exception, so a wrong record
  // shows up as a failed comparison in the test.
  std::string ItemUUID(std::size_t vault, std::size_t index) {
    return Item(vault, index).value("uuid", "");
  }

  const Sandbox& sandbox() const { return sandbox_; }

 private:
  // The service is built on the sandbox, so the sandbox must stay declared first. Members are
  // destroyed in reverse order, which takes the service down while its sandbox still exists.
  Sandbox sandbox_;
  // Optional because the options have to be filled in the constructor body before the service can
  // be built.
  std::optional<Service> service_;
  std::string token_;
};

// Positions in the demo: vaults, and items within them.
enum : std::size_t { kPrivate = 0, kFamily = 1, kHousehold = 2 };
// These index the Private vault. Its eight items, four in Family and two in Household make up the
// 14 that the listing test counts. One in Private and one in Family lie in the Trash, which leaves
// 12.
enum : std::size_t {
  kGitHub = 0,
  kLumoraBank = 1,
  kVisa = 2,
  kRecoveryCodes = 3,
  kRouterAdmin = 4,
  kIdentity = 5,
  kOldTwitter = 6,
  kPassport = 7
};
// These index the Family vault. The enumerators are plain integers, so pairing one with the wrong
// vault compiles and silently names another item.
enum : std::size_t { kNetflix = 0, kLibrary = 1, kGarage = 2, kInsurance = 3 };

// Starts one household for the whole suite and runs only reading commands against it. A test that
// changes the stored data belongs in ItemsWriteTest, because here the change would leak into
// whichever tests run later.
class ItemsReadTest : public ::testing::Test {
 protected:
  // Nothing is asserted here. A household that failed to start is reported by SetUp, once for each
  // test, with the service's own error text.
  static void SetUpTestSuite() { household_ = new Household(); }
  static void TearDownTestSuite() {
    // Clearing the pointer after the delete leaves no dangling address if the suite is set up
    // again in the same process, as a repeated run does.
    delete household_;
    household_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(household_->ok()) << household_->error(); }
  Household& h() { return *household_; }

  static Household* household_;
};
// Only a pointer is static, so the service starts when the suite begins and not during static
// initialisation, before the test framework is running.
Household* ItemsReadTest::household_ = nullptr;

// Checks whole output lines rather than fragments, so the order of the vaults, the order of the
// keys and the absence of type and description in the list form are all fixed by this test.
TEST_F(ItemsReadTest, VaultsAreListedAndFoundByNameOrUUID) {
  const std::string p = h().VaultUUID(kPrivate), f = h().VaultUUID(kFamily),
                    hh = h().VaultUUID(kHousehold);
  RunResult list = h().Lmr({"list", "vaults"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "[{\"uuid\":" + Quoted(p) + ",\"name\":\"Private\"},{\"uuid\":" +
                          Quoted(f) + ",\"name\":\"Family\"},{\"uuid\":" + Quoted(hh) +
                          ",\"name\":\"Household\"}]\n");

  const std::string family = "{\"uuid\":" + Quoted(f) +
                             ",\"name\":\"Family\",\"type\":\"U\",\"desc\":\"Shared by Wendy and "
                             "Tom\"}\n";
  // The exact name, the name in other letter case and the UUID must lead to the same bytes, which
  // shows that names are folded when compared.
  for (const std::string& query : {std::string("Family"), std::string("fAMILY"), f}) {
    RunResult got = h().Lmr({"get", "vault", query});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, family) << query;
  }
  // A vault reached only through a group opens with the group's key.
  RunResult group = h().Lmr({"get", "vault", "household"});
  EXPECT_EQ(group.out, "{\"uuid\":" + Quoted(hh) +
                           ",\"name\":\"Household\",\"type\":\"U\",\"desc\":\"Bills and devices at "
                           "home\"}\n");

  ExpectError(h().Lmr({"get", "vault", "Nope"}), 1, "vault Nope not found");
  // A UUID compares exactly.
  std::string upper = f;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ExpectError(h().Lmr({"get", "vault", upper}), 1, "vault " + upper + " not found");
  ExpectError(h().Lmr({"get", "vault"}), 1, "Missing argument: <vault>");
}

TEST_F(ItemsReadTest, ListItemsPrintsOverviewsAndLeavesOutTheTrash) {
  const std::string hh = h().VaultUUID(kHousehold);
  RunResult household = h().Lmr({"list", "items", "--vault=Household"});
  ASSERT_EQ(household.status, 0) << household.err;
  // Header stops before the closing brace, so each item is finished with its overview and no
  // details.
  EXPECT_EQ(household.out, "[" + Header(h().Item(kHousehold, 0), hh) +
                               ",\"overview\":" + kWiFiOverview + "}," +
                               Header(h().Item(kHousehold, 1), hh) +
                               ",\"overview\":" + kEnergyOverview + "}]\n");

  // Across all vaults: every stored item in vault order, without those in the Trash unless
  // asked for (with any value after the flag).
  auto uuids = [](const std::string& out) {
    // Output that is not an array leaves this list empty, and the comparison with the expected ids
    // then fails. The check for details inside the loop holds for each item, since a listing must
    // not print the secret part.
    std::vector<std::string> got;
    auto list = Json::parse(out);
    if (list.is_array())
      for (const auto& i : list) {
        got.push_back(i.value("uuid", ""));
        EXPECT_FALSE(i.contains("details"));
      }
    return got;
  };
  // The expected ids come from the service's own records, walked vault by vault and item by item.
  // This ties the client's order to the stored order without writing ids into the test.
  std::vector<std::string> all, untrashed;
  for (const auto& v : h().Vaults())
    for (const auto& i : v["items"]) {
      all.push_back(i["uuid"]);
      if (i["trashed"] != "Y") untrashed.push_back(i["uuid"]);
    }
  // These counts guard the comparisons below: with an empty household, two empty lists would be
  // equal and the test would pass without having shown anything.
  ASSERT_EQ(all.size(), 14u);
  ASSERT_EQ(untrashed.size(), 12u);
  RunResult plain = h().Lmr({"list", "items"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(uuids(plain.out), untrashed);
  // The flag counts by being present, so even the value no includes the Trash. The last form shows
  // that a single dash and capital letters are accepted as well.
  for (const char* flag : {"--include-trash", "--include-trash=no", "-INCLUDE-TRASH"}) {
    RunResult with = h().Lmr({"list", "items", flag});
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(uuids(with.out), all) << flag;
  }
}

TEST_F(ItemsReadTest, GetItemFindsOneItemByUUIDTitleSecondaryTextOrDomain) {
  const std::string p = h().VaultUUID(kPrivate);
  const std::string github = h().ItemUUID(kPrivate, kGitHub);
  // A single item prints its details before its overview, followed by one line break. Every query
  // form in the table must give exactly this text.
  const std::string expected =
      Header(h().Item(kPrivate, kGitHub), p) + ",\"details\":" + kGitHubDetails +
      ",\"overview\":" + kGitHubOverview + "}\n";
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{github}},
      {{github, "--vault=" + p}},  // both UUIDs: fetched directly
      {{"GitHub"}},
      {{"gItHuB", "--vault=private"}},
      {{"wendy.appleseed@GITHUB"}},     // secondary text and title, folded
      {{"github.com"}},                 // the registrable domain of a stored URL
      {{"wendy.appleseed@github.com"}}  // secondary text and domain
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"get", "item"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult got = h().Lmr(args);
    EXPECT_EQ(got.status, 0) << c.args[0] << ": " << got.err;
    EXPECT_EQ(got.out, expected) << c.args[0];
  }

  // Domains compare exactly, and a domain with a host in front of it is found by its
  // registrable part (a two-label public suffix here).
  RunResult energy = h().Lmr({"get", "item", "brightenergy.co.uk"});
  EXPECT_EQ(energy.status, 0) << energy.err;
  EXPECT_THAT(energy.out, HasSubstr("\"title\":\"Energy supplier\""));
  // Letter case is ignored for titles and secondary text but not for domains. The lower-case forms
  // of these two queries succeed in the table above, so case alone makes them fail here.
  ExpectError(h().Lmr({"get", "item", "GitHub.com"}), 1, "item GitHub.com not found");
  ExpectError(h().Lmr({"get", "item", "WENDY.APPLESEED@github.com"}), 1,
              "item WENDY.APPLESEED@github.com not found");
  // The wording depends on how the search failed. A search kept to one vault, or one whose match
  // lies in the Trash, reports an item with a query. A name that matches nothing anywhere is
  // reported without those words, as for Nothing in the tests below.
  ExpectError(h().Lmr({"get", "item", "Netflix", "--vault=Private"}), 1,
              "item with query \"Netflix\" not found");
  ExpectError(h().Lmr({"get", "item", "GitHub", "--vault=Nope"}), 1, "vault Nope not found");
  ExpectError(h().Lmr({"get", "item"}), 1, "Missing argument: <item>");
}

TEST_F(ItemsReadTest, TrashedItemsAreFoundOnlyWhenAskedForOrNamedByBothUUIDs) {
  const std::string p = h().VaultUUID(kPrivate);
  const std::string twitter = h().ItemUUID(kPrivate, kOldTwitter);
  ExpectError(h().Lmr({"get", "item", "Old Twitter"}), 1,
              "item with query \"Old Twitter\" not found");
  // The item UUID alone still searches, and the search leaves the Trash out.
  ExpectError(h().Lmr({"get", "item", twitter}), 1, "item with query \"" + twitter + "\" not found");
  // The first two rows search with the Trash included. The third has no such flag but names both
  // item and vault by UUID, which fetches the item directly and so does not pass the search that
  // leaves the Trash out.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"get", "item", "Old Twitter", "--include-trash"},
        std::vector<std::string>{"get", "item", "old twitter", "--include-trash=no"},
        std::vector<std::string>{"get", "item", twitter, "--vault=" + p}}) {
    RunResult got = h().Lmr(args);
    EXPECT_EQ(got.status, 0) << args[2] << ": " << got.err;
    // Only the start is compared, since the contents of the details are not the subject here. The
    // open brace shows that details are present as an object.
    EXPECT_THAT(got.out, ::testing::StartsWith(Header(h().Item(kPrivate, kOldTwitter), p) +
                                            ",\"details\":{"));
    // Header copies whatever state the service holds, so the trashed mark is also checked against
    // a literal.
    EXPECT_THAT(got.out, HasSubstr("\"trashed\":\"Y\""));
  }
}

TEST_F(ItemsReadTest, TemplatesGiveEmptyBodiesOfTheirShape) {
  RunResult list = h().Lmr({"list", "templates"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_THAT(list.out, ::testing::StartsWith(R"([{"uuid":"001","name":"Login"},)"));
  EXPECT_THAT(list.out, HasSubstr(R"({"uuid":"006","name":"Document"})"));

  struct Case {
    const char* category;
    const char* body;
  };
  // Bodies are compared as text, with the keys in the order of the template itself: title comes
  // before name here, while the details of a stored item are printed with sorted keys. The
  // categories are spelled in varying letter case to show that case does not matter.
  const Case cases[] = {
      {"LOGIN",
       R"({"notesPlain":"","sections":[{"title":"One-Time Password","name":"otp","fields":[)"
       R"({"k":"concealed","n":"TOTP_login","v":"","t":"one-time password"}]}],)"
       R"("passwordHistory":[],"fields":[{"value":"","name":"username","type":"T",)"
       R"("designation":"username"},{"value":"","name":"password","type":"P",)"
       R"("designation":"password"}]})"},
      {"password", R"({"notesPlain":"","sections":[],"passwordHistory":[],"password":""})"},
      {"secure note", R"({"notesPlain":"","sections":[]})"},
      {"Wireless Router",
       R"({"notesPlain":"","sections":[{"title":"","name":"main","fields":[)"
       R"({"k":"string","n":"name","v":"","t":"base station name"},)"
       R"({"k":"concealed","n":"password","v":"","t":"base station password"},)"
       R"({"k":"string","n":"server","v":"","t":"server / IP address"},)"
       R"({"k":"string","n":"airport_id","v":"","t":"AirPort ID"},)"
       R"({"k":"string","n":"network_name","v":"","t":"network name"},)"
       R"({"k":"menu","n":"wireless_security","v":"","t":"wireless security"},)"
       R"({"k":"concealed","n":"wireless_password","v":"","t":"wireless network password"},)"
       R"({"k":"concealed","n":"disk_password","v":"","t":"attached storage password"}]}]})"},
  };
  for (const Case& c : cases) {
    RunResult got = h().Lmr({"get", "template", c.category});
    EXPECT_EQ(got.status, 0) << c.category << ": " << got.err;
    EXPECT_EQ(got.out, std::string(c.body) + "\n") << c.category;
  }
  ExpectError(h().Lmr({"get", "template", "Spaceship"}), 1, "Item type \"Spaceship\" not found.");
}

TEST_F(ItemsReadTest, GetTotpPrintsTheCodeOfThisMoment) {
  // The demo's GitHub secret JBSWY3DPEHPK3PXP, decoded.
  const std::string secret = "Hello!\xde\xad\xbe\xef";
  // Stays false while each attempt so far has crossed into a new 30-second step, and lets the loop
  // stop after the first attempt that could be compared.
  bool matched = false;
  // A run that straddles a 30-second boundary is tried once more.
  for (int attempt = 0; attempt < 2 && !matched; ++attempt) {
    // The command reads the clock somewhere between these two readings, so the code is predictable
    // only if both fall in the same step.
    std::time_t before = std::time(nullptr);
    RunResult got = h().Lmr({"get", "totp", "GitHub"});
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(got.status, 0) << got.err;
    // With readings at seconds 29 and 31 the steps are 0 and 1, and either code could be right, so
    // the output is not compared.
    if (before / 30 != after / 30) continue;
    EXPECT_EQ(got.out, TOTPAt(secret, before) + "\n");
    matched = true;
  }
  // Fails when neither attempt stayed within one step, so that a run in which no code was compared
  // does not count as a pass.
  EXPECT_TRUE(matched);
  ExpectError(h().Lmr({"get", "totp", "Netflix"}), 1,
              "Item Netflix does not contain a one-time password");
  ExpectError(h().Lmr({"get", "totp", "Nothing"}), 1, "item Nothing not found");
}

TEST_F(ItemsReadTest, SeededDocumentsAreListedAndDownloaded) {
  RunResult list = h().Lmr({"list", "documents"});
  ASSERT_EQ(list.status, 0) << list.err;
  auto docs = Json::parse(list.out);
  ASSERT_TRUE(docs.is_array()) << list.out;
  ASSERT_EQ(docs.size(), 2u);
  // The documents follow vault order, Private before Family, as items do in a listing.
  EXPECT_EQ(docs[0]["uuid"], h().ItemUUID(kPrivate, kPassport));
  EXPECT_EQ(docs[1]["uuid"], h().ItemUUID(kFamily, kInsurance));

  RunResult passport = h().Lmr({"get", "document", "Passport scan"});
  ASSERT_EQ(passport.status, 0) << passport.err;
  // The bytes are printed as stored. The final line break belongs to the document and is not added
  // by the client.
  EXPECT_EQ(passport.out, "%PDF-1.4\n% Passport of Wendy Appleseed, page 1\n%%EOF\n");
  // The message names the item by its UUID although the query was a title, so the search has
  // already succeeded when the kind of item is checked.
  ExpectError(h().Lmr({"get", "document", "Netflix"}), 1,
              h().ItemUUID(kFamily, kNetflix) + " is not a document");
}

TEST_F(ItemsReadTest, GetItemFieldsPrintsOneFieldRawOrSeveralAsOneObject) {
  // The stored value with its plain ampersand, as a single field is printed. The row that asks for
  // several fields spells the escaped form out separately.
  const std::string totp =
      "otpauth://totp/GitHub:wendy.appleseed?secret=JBFHX9CSUMMI2IFV&issuer=GitHub";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // One field is printed as its bare value and a line break, so an empty value gives a lone line
  // break. Several fields give an object whose keys keep the spelling and the order of the
  // request: asking for Password yields the key Password, though the stored name is in lower case.
  const Case cases[] = {
      {{"GitHub", "--fields=password"}, "n8#Kq2!vLr7pX\n"},
      {{"github", "--FIELDS=UserName"}, "wendy.appleseed\n"},
      {{"GitHub", "--fields=One-Time Password"}, totp + "\n"},  // a section field by title
      {{"GitHub", "--fields=totp_login"}, totp + "\n"},         // and by name
      {{"GitHub", "--fields=notesPlain"}, "\n"},
      {{"Router admin", "--fields=password"}, "correct-router-7731\n"},  // a password item's
      {{"Visa Platinum", "--fields=PIN"}, "4921\n"},
      {{"City Library", "--vault=Family", "--fields=password"}, "5512\n"},
      {{h().ItemUUID(kPrivate, kGitHub), "--vault=" + h().VaultUUID(kPrivate), "--fields=username"},
       "wendy.appleseed\n"},
      {{"GitHub", "--fields=username,Password,one-time password"},
       R"({"username":"wendy.appleseed","Password":"n8#Kq2!vLr7pX",)"
       R"("one-time password":")" +
           std::string("otpauth://totp/GitHub:wendy.appleseed?secret=JBFHX9CSUMMI2IFV") +
           R"(\u0026issuer=GitHub"})" + "\n"},
      {{"Visa Platinum", "--fields=number,expiry date"},
       R"({"number":"4111111111111111","expiry date":"202811"})"
       "\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"get", "item"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult got = h().Lmr(args);
    EXPECT_EQ(got.status, 0) << c.args.back() << ": " << got.err;
    EXPECT_EQ(got.out, c.out) << c.args.back();
  }

  // One missing field fails the whole request, even beside one that exists. In the last row both
  // nope and the empty name after the comma are missing, and the first of them is the one
  // reported.
  for (const char* fields : {"--fields=nope", "--fields=username,nope", "--fields=nope,"}) {
    ExpectError(h().Lmr({"get", "item", "GitHub", fields}), 1,
                "Item GitHub does not contain the field \"nope\"");
  }
  // An empty value counts as a request for one field with an empty name, not as if the flag had
  // been left out.
  ExpectError(h().Lmr({"get", "item", "GitHub", "--fields="}), 1,
              "Item GitHub does not contain the field \"\"");
  ExpectError(h().Lmr({"get", "item", "Nothing", "--fields=password"}), 1,
              "item Nothing not found");
}

// The environment `env` printed, one variable a line.
Env ParseEnv(const std::string& out) {
  Env env;
  std::size_t start = 0;
  // Text after the last line break is ignored, so each variable must end in one. A value that
  // itself contained a line break would be split into two entries, so the test data must not hold
  // any.
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = out.substr(start, end - start);
    // Only the first equals sign separates, so an otpauth URL with more of them in its query stays
    // whole. A line without one becomes a name with an empty value.
    std::size_t eq = line.find('=');
    env[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
  }
  return env;
}

TEST_F(ItemsReadTest, RunStartsTheCommandWithTheItemsFieldsInItsEnvironment) {
  struct Case {
    std::string item;
    Env fields;
  };
  // The variable names show the rule: letters become capitals, and spaces and hyphens become
  // underscores, so the one-time password field arrives as ONE_TIME_PASSWORD. Empty fields are
  // passed too, as variables with an empty value.
  const Case cases[] = {
      {"GitHub",
       {{"USERNAME", "wendy.appleseed"},
        {"PASSWORD", "n8#Kq2!vLr7pX"},
        {"NOTESPLAIN", ""},
        {"ONE_TIME_PASSWORD",
         "otpauth://totp/GitHub:wendy.appleseed?secret=JBFHX9CSUMMI2IFV&issuer=GitHub"}}},
      {"Visa Platinum",
       {{"CARDHOLDER_NAME", "Wendy Appleseed"},
        {"TYPE", "Visa"},
        {"NUMBER", "4111111111111111"},
        {"VERIFICATION_NUMBER", "737"},
        {"EXPIRY_DATE", "202811"},
        {"PIN", "4921"},
        {"NOTESPLAIN", ""}}},
      {"Router admin",
       {{"PASSWORD", "correct-router-7731"}, {"NOTESPLAIN", "Admin page at 192.168.1.1"}}},
  };
  // lmr's own environment, with a variable a field replaces and one it leaves alone.
  const Env own = {{"PASSWORD", "lmr's own"}, {"UNRELATED", "kept as it was"}};
  for (const Case& c : cases) {
    RunResult got = h().Lmr({"run", c.item, "--", "env"}, std::nullopt, own);
    ASSERT_EQ(got.status, 0) << c.item << ": " << got.err;
    EXPECT_EQ(got.err, "");
    // The expected map is built in layers, each overwriting the one before: the sandbox's
    // variables, the session, lmr's own and last the item's fields. GitHub's password therefore
    // replaces PASSWORD, while Visa Platinum has no such field and leaves lmr's own value in
    // place.
    Env want = h().sandbox().BaseEnv();
    // The household keeps its token to itself, so the value is taken from the output. If the
    // variable did not reach the command, this would add an empty entry that the output lacks, and
    // the comparison would still fail.
    want["LMR_SESSION_dev"] = ParseEnv(got.out)["LMR_SESSION_dev"];
    for (const auto& [name, value] : own) want[name] = value;
    for (const auto& [name, value] : c.fields) want[name] = value;
    // Comparing whole maps also catches variables that should not be there, not just missing or
    // wrong ones.
    EXPECT_EQ(ParseEnv(got.out), want) << c.item;
  }
}

TEST_F(ItemsReadTest, RunLeavesWhatFollowsTheDoubleDashToTheCommand) {
  // The command's status is lmr's.
  RunResult status = h().Lmr({"run", "GitHub", "--", "sh", "-c", "exit 7"});
  EXPECT_EQ(status.status, 7) << status.err;
  EXPECT_EQ(status.err, "");

  // lmr's flags before "--" count; after it they are the command's arguments, even those that
  // would name another session, vault, log or help.
  const std::vector<std::string> theirs = {"--session=x", "--vault=Family", "--help",
                                           "--log-level=3", "-account=nope", "--"};
  // The command printf repeats its format for every argument, so each one it receives appears on a
  // line of its own. Only the first double dash is lmr's separator; the one at the end of the list
  // reaches the command as an ordinary argument.
  std::vector<std::string> args = {"run", "GitHub", "--vault=private", "--", "printf", "%s\n"};
  args.insert(args.end(), theirs.begin(), theirs.end());
  RunResult passed = h().Lmr(args);
  EXPECT_EQ(passed.status, 0) << passed.err;
  EXPECT_EQ(passed.out, "--session=x\n--vault=Family\n--help\n--log-level=3\n-account=nope\n--\n");
  EXPECT_EQ(passed.err, "");
  // The item lies in the Private vault, so this failure shows that a vault flag before the double
  // dash takes part in the search.
  ExpectError(h().Lmr({"run", "GitHub", "--vault=Family", "--", "true"}), 1,
              "item with query \"GitHub\" not found");

  // Only the descriptors lmr was given reach the command: not its connections to the service.
  Invocation direct;
  // This is the same listing run without lmr and serves as the baseline. The listing program opens
  // a descriptor of its own to read the directory, and that appears in both outputs, so any
  // difference would come from lmr.
  direct.binary = "/bin/ls";
  direct.args = {"/proc/self/fd"};
  direct.env = h().sandbox().BaseEnv();
  RunResult expected = RunProgram(direct);
  ASSERT_EQ(expected.status, 0) << expected.err;
  RunResult fds = h().Lmr({"run", "GitHub", "--", "/bin/ls", "/proc/self/fd"});
  EXPECT_EQ(fds.status, 0) << fds.err;
  EXPECT_EQ(fds.out, expected.out);

  // Nothing runs without an item before "--" and a command after it, nor for an item not
  // found or a command that cannot be started (127, as shells say, when there is none).
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  // The two start failures differ in status: 127 when no such command is found, but 1 when the
  // file exists and cannot be executed. Arguments are checked before the item is looked up.
  const Case failures[] = {
      {{"run"}, 1, "Missing argument: <item>"},
      {{"run", "--", "env"}, 1, "Missing argument: <item>"},
      {{"run", "GitHub"}, 1, "Missing argument: <command>"},
      {{"run", "GitHub", "--"}, 1, "Missing argument: <command>"},
      {{"run", "GitHub", "env", "--", "env"}, 1, "Unexpected argument before --: \"env\""},
      {{"run", "Nothing", "--", "env"}, 1, "item Nothing not found"},
      {{"run", "GitHub", "--", "no-such-command-anywhere"},
       127,
       "cannot run \"no-such-command-anywhere\": No such file or directory"},
      {{"run", "GitHub", "--", "/etc/passwd"}, 1, "cannot run \"/etc/passwd\": Permission denied"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ExpectError(h().Lmr(c.args), c.status, c.error);
  }
}

// Holds a household of its own as a member. GoogleTest builds a new fixture for every test, so
// each starts from the untouched demo and need not undo its changes, at the cost of starting a
// service every time.
class ItemsWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h_.ok()) << h_.error(); }
  Household& h() { return h_; }

  // The requests the service received since the last call, as "METHOD /path".
  std::vector<std::string> TakeRequests() {
    // The log is read before it is emptied, in that order, or the requests would be lost. Tests
    // call this once just to discard the traffic of their preparation, then again after the
    // command under test.
    auto paths = h_.svc().RequestPaths();
    h_.svc().Admin("DELETE", "log");
    return paths;
  }
  std::string WriteFile(const std::string& name, const std::string& contents) {
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before the path is handed to a command. Binary mode keeps the bytes unchanged.
    std::string path = h_.sandbox().Root() + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  Household h_;
};

// What create item and create document print: the new UUID and the vault, nothing else.
void ExpectCreated(const RunResult& r, const std::string& vault, std::string* uuid) {
  // A failed assertion returns from this helper only. The calling test continues, with its uuid
  // string left as it was.
  ASSERT_EQ(r.status, 0) << r.err;
  // The pattern has to hold before the id is cut out: the opening brace, the key and the quotes
  // take nine characters, so the 26 characters of the id start at index 9.
  ASSERT_THAT(r.out, ::testing::MatchesRegex(R"(\{"uuid":"[a-z0-9]{26}",.*)")) << r.out;
  *uuid = r.out.substr(9, 26);
  // A create command reports zero times and a null overview instead of the stored ones, so tests
  // that need the real values read the record from the service.
  EXPECT_EQ(r.out, "{\"uuid\":\"" + *uuid +
                       "\",\"createdAt\":\"0001-01-01T00:00:00Z\",\"updatedAt\":\"0001-01-01T00:00:00Z\","
                       "\"vaultUuid\":" +
                       Quoted(vault) + ",\"overview\":null}\n");
}

std::string Base64URL(const std::string& in, bool padded) {
  // The encoder writes four characters for each started group of three bytes and then a
  // terminating zero, which is what the extra byte is for. An input of 34 bytes needs 4 * 12 + 1 =
  // 49.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  // The returned length does not count the terminating zero, so this cuts it off.
  out.resize(static_cast<std::size_t>(n));
  // The encoder uses the standard alphabet; the URL form differs from it in just these two
  // characters.
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!padded && !out.empty() && out.back() == '=') out.pop_back();
  return out;
}

TEST_F(ItemsWriteTest, CreateItemFromPlainOrEncodedDetails) {
  const std::string p = h().VaultUUID(kPrivate), f = h().VaultUUID(kFamily);
  // The angle brackets and ampersand test the escaping of the output, and the made-up key with a
  // fractional number shows that fields unknown to the client are carried through unchanged.
  const std::string login =
      R"({"notesPlain":"n <&>","sections":[],"passwordHistory":[],"fields":[{"value":"me",)"
      R"("name":"username","type":"T","designation":"username"}],"zz":1.5})";
  std::string uuid;
  // Plain JSON into the personal vault, with URL, tags and title.
  ExpectCreated(h().Lmr({"create", "item", "login", login, "--url=https://mail.example.com/in",
                         "--tags=a,,b", "--title=Mail"}),
                p, &uuid);
  RunResult got = h().Lmr({"get", "item", uuid, "--vault=" + p});
  ASSERT_EQ(got.status, 0) << got.err;
  // A new item is appended to its vault, so the last record is the one just created. The UUID
  // check below confirms it.
  Json stored = h().Vaults()[kPrivate]["items"].back();
  EXPECT_EQ(stored["uuid"], uuid);
  // The details come back with sorted keys and escaped characters, although they were given in
  // another order and unescaped. The empty piece between the two commas of the tag list is kept as
  // an empty tag.
  EXPECT_EQ(got.out,
            Header(stored, p) +
                R"(,"details":{"fields":[{"designation":"username","name":"username","type":"T",)"
                R"("value":"me"}],"notesPlain":"n \u003c\u0026\u003e","passwordHistory":[],)"
                R"("sections":[],"zz":1.5},"overview":{"URLs":[{"l":"","u":)"
                R"("https://mail.example.com/in"}],"ainfo":"","tags":["a","","b"],)"
                R"("title":"Mail","url":"https://mail.example.com/in"}})"
                "\n");
  // The new item is in use: found by the domain of its URL, and it can be moved to the Trash.
  EXPECT_EQ(h().Lmr({"get", "item", "example.com"}).out, got.out);
  // The query is in lower case while the title starts with a capital, so delete folds titles the
  // way get does.
  EXPECT_EQ(h().Lmr({"delete", "item", "mail"}).status, 0);
  EXPECT_EQ(h().Vaults()[kPrivate]["items"].back()["trashed"], "Y");

  // Encoded details, with and without padding, into a named vault; the title is made up.
  const std::string note = R"({"notesPlain":"hi!","sections":[]})";
  // The note is 34 bytes long, so its padded form has 48 characters with two padding signs at the
  // end and the other form has 46. With a length divisible by three the two would be identical and
  // test the same thing twice.
  for (const std::string& encoded : {Base64URL(note, false), Base64URL(note, true)}) {
    ExpectCreated(h().Lmr({"create", "item", "secure note", encoded, "--vault=family"}), f, &uuid);
    RunResult n = h().Lmr({"get", "item", uuid, "--vault=" + f});
    EXPECT_THAT(n.out, HasSubstr(R"("details":{"notesPlain":"hi!","sections":[]},)"
                                 R"("overview":{"ainfo":"","title":"Untitled Secure Note"}})"))
        << encoded;
  }

  struct Failure {
    std::vector<std::string> args;
    std::string message;
  };
  // Each row is refused with a message of its own. The wording and capitals for an unknown vault
  // differ here from those of get vault, so the expected strings are not interchangeable between
  // commands.
  const Failure failures[] = {
      {{"Secure Note", note, "--url=https://x.example"},
       "Optional flag --url only allowed for Login and Password items"},
      {{"Document", note}, "To create a Document item, use `lmr create document`"},
      {{"login", note, "--vault=Nope"}, "Vault Nope not found"},
      {{"Spaceship", note}, "Item category \"Spaceship\" not found"},
      {{"login"}, "Missing argument: <encodeditem>"},
      {{}, "Missing argument: <category>"},
  };
  for (const Failure& c : failures) {
    std::vector<std::string> args = {"create", "item"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ExpectError(h().Lmr(args), 1, c.message);
  }
  // Details that are neither JSON nor base64url of JSON are refused before anything is sent.
  TakeRequests();
  RunResult bad = h().Lmr({"create", "item", "login", "{not json"});
  EXPECT_NE(bad.status, 0);
  // PATCH is the method that stores an item. Reading requests before the refusal are allowed, so
  // only this method is ruled out.
  for (const std::string& path : TakeRequests()) EXPECT_THAT(path, Not(StartsWith("PATCH")));
}

TEST_F(ItemsWriteTest, DeleteItemMovesToTheTrashOnce) {
  const std::string f = h().VaultUUID(kFamily);
  TakeRequests();
  RunResult first = h().Lmr({"delete", "item", "Netflix"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  // Moving an item to the Trash keeps its place in the vault, so the same index still finds it.
  Json stored = h().Item(kFamily, kNetflix);
  EXPECT_EQ(stored["trashed"], "Y");
  EXPECT_EQ(stored["itemVersion"], 2);
  std::vector<std::string> paths = TakeRequests();
  // Exactly one writing request may have been sent. The version number above confirms the same
  // from the stored side.
  EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                          [](const std::string& p) { return p.starts_with("PATCH"); }),
            1);
  ExpectError(h().Lmr({"get", "item", "Netflix"}), 1, "item with query \"Netflix\" not found");

  // Found again in the Trash, and left as it is.
  RunResult second = h().Lmr({"delete", "item", "netflix", "--vault=Family"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "");
  // The item is already in the Trash, so the command succeeds without storing anything. The
  // unchanged version below shows that no second change took place.
  for (const std::string& path : TakeRequests()) EXPECT_THAT(path, Not(StartsWith("PATCH")));
  EXPECT_EQ(h().Item(kFamily, kNetflix)["itemVersion"], 2);
  ExpectError(h().Lmr({"delete", "item"}), 1, "Missing argument: <item>");
}

// An item far larger than the pieces list items holds its output in, with items after it:
// every item is listed whole.
TEST_F(ItemsWriteTest, ListItemsPrintsAnItemLargerThanItsOutputPieces) {
  const std::string title(100000, 'T');
  std::string big, small;
  ExpectCreated(h().Lmr({"create", "item", "password", R"({"password":"x"})", "--title=" + title}),
                h().VaultUUID(kPrivate), &big);
  // This item comes after the large one in the listing, so it shows that output continues
  // correctly once the large item has been written.
  ExpectCreated(h().Lmr({"create", "item", "password", R"({"password":"y"})", "--title=After"}),
                h().VaultUUID(kPrivate), &small);
  RunResult listed = h().Lmr({"list", "items"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  auto list = Json::parse(listed.out);
  ASSERT_TRUE(list.is_array()) << listed.out.size();
  std::map<std::string, std::string> titles;
  for (const auto& i : list) titles[i.value("uuid", "")] = i["overview"].value("title", "");
  // The 12 demo items outside the Trash and the two new ones make 14. The map is keyed by UUID, so
  // an item printed twice in place of another would lower the count.
  EXPECT_EQ(titles.size(), 14u);
  EXPECT_EQ(titles[big], title);
  EXPECT_EQ(titles[small], "After");
}

TEST_F(ItemsWriteTest, SeveralMatchesAreReportedWithTheWayToEach) {
  const std::string f = h().VaultUUID(kFamily);
  std::string copy;
  // Makes a second item with the same title in another vault, so a query for the title has exactly
  // two matches.
  ExpectCreated(h().Lmr({"create", "item", "password", R"({"password":"x"})", "--title=GitHub",
                         "--vault=Family"}),
                f, &copy);
  const std::string original = h().ItemUUID(kPrivate, kGitHub);
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the command named in each line
  };
  const Case cases[] = {
      {{"get", "item", "github"}, "lmr get item"},
      {{"delete", "item", "github"}, "lmr delete item"},
      {{"get", "totp", "github"}, "lmr get totp"},
  };
  for (const Case& c : cases) {
    // Matches are listed in vault order, Private before Family, each with a command that names the
    // item by UUID. The command repeats the one the user ran, so the suggestion can be used as
    // printed.
    ExpectError(h().Lmr(c.args), 1,
                "multiple items found with query \"github\", please choose one of the following "
                "matches: \n\tfor the item GitHub in vault Private, run `" +
                    c.line + " " + original + "`\n\tfor the item GitHub in vault Family, run `" +
                    c.line + " " + copy + "`\n");
  }
  // Neither match is a document, and yet the double match is what gets reported. Choosing one item
  // comes before checking its kind.
  ExpectError(h().Lmr({"get", "document", "github"}), 1,
              "multiple items found with query \"github\", please choose one of the following "
              "matches: \n\tfor the document GitHub in vault Private, run `lmr get document " +
                  original + "`\n\tfor the document GitHub in vault Family, run `lmr get document " +
                  copy + "`\n");
  // Nothing was moved to the Trash.
  EXPECT_EQ(h().Item(kPrivate, kGitHub)["trashed"], "N");
}

TEST_F(ItemsWriteTest, VaultQueriesMatchingTwoOrWithoutTheReadBitAreRefused) {
  // The name differs from the existing vault only in letter case. The service accepts it, and from
  // here on the folded query matches both vaults.
  RunResult made = h().Lmr({"create", "vault", "FAMILY"});
  ASSERT_EQ(made.status, 0) << made.err;
  // None of these commands may pick one of the two vaults by itself. Their messages differ in
  // wording and quoting from command to command, so every expected string is written out in full.
  ExpectError(h().Lmr({"get", "item", "Netflix", "--vault=family"}), 1,
              "2 vaults found with query \"family\", please reference by UUID");
  ExpectError(h().Lmr({"get", "vault", "family"}), 1,
              "2 vaults found with query \"family\", please reference by UUID");
  ExpectError(h().Lmr({"delete", "trash", "family"}), 1,
              "2 vaults matching query \"family\", please reference by UUID");
  ExpectError(h().Lmr({"create", "document", WriteFile("a.txt", "a"), "--vault=family"}), 1,
              "2 vaults found with query family, specify the vault by UUID");
  ExpectError(h().Lmr({"create", "item", "login", "{}", "--vault=family"}), 1,
              "2 vaults found with query \"family\", please reference with UUID");

  // Without the read bit the vault opens but its items are refused by name and skipped when
  // searching everywhere.
  const std::string f = h().VaultUUID(kFamily);
  // The value is 0x7FFFFFFF with the single bit 0x20 cleared, so every other right stays and a
  // refusal can only come from that bit.
  HttpAnswer set = h().svc().Admin(
      "POST", "acl", {{"vaultUuid", f}, {"accessorUuid", h().svc().UserUUID()}, {"acl", 0x7FFFFFDF}});
  ASSERT_EQ(set.status, 200) << set.body;
  // The vault is named by UUID because its name is ambiguous since the start of this test. The
  // message still shows the name, so the vault's attributes could be opened.
  ExpectError(h().Lmr({"list", "items", "--vault=" + f}), 1,
              "User does not have read access to vault Family");
  // A vault whose items may not be read does not fail a listing across all vaults: it is passed
  // over, and the items of the others still appear.
  RunResult all = h().Lmr({"list", "items"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_THAT(all.out, Not(HasSubstr("Netflix")));
  EXPECT_THAT(all.out, HasSubstr("Energy supplier"));
  ExpectError(h().Lmr({"get", "item", "Netflix"}), 1, "item Netflix not found");
}

TEST_F(ItemsWriteTest, CreatedVaultOpensForItsCreatorAndIsDeletedByName) {
  RunResult made = h().Lmr({"create", "vault", "Projects <2026>"});
  ASSERT_EQ(made.status, 0) << made.err;
  Json vaults = h().Vaults();
  // The three demo vaults and the new one, which is appended last and so stands at index 3.
  ASSERT_EQ(vaults.size(), 4u);
  const std::string v = vaults[3].value("uuid", "");
  EXPECT_EQ(vaults[3]["type"], "U");
  // The angle brackets of the name are escaped in JSON output. Queries use the plain characters,
  // as the lookups below do.
  const std::string attrs = "{\"uuid\":" + Quoted(v) +
                            ",\"name\":\"Projects \\u003c2026\\u003e\",\"type\":\"U\",\"desc\":\"\"}\n";
  EXPECT_EQ(made.out, attrs);
  EXPECT_EQ(h().Lmr({"get", "vault", "projects <2026>"}).out, attrs);
  EXPECT_THAT(h().Lmr({"list", "vaults"}).out,
              EndsWith(",{\"uuid\":" + Quoted(v) + ",\"name\":\"Projects \\u003c2026\\u003e\"}]\n"));
  // An empty vault named by query has nothing to list.
  ExpectError(h().Lmr({"list", "items", "--vault=" + v}), 1, "item with query \"\" not found");
  std::string item;
  ExpectCreated(h().Lmr({"create", "item", "password", R"({"password":"p"})", "--vault=" + v}), v,
                &item);
  RunResult listed = h().Lmr({"list", "items", "--vault=Projects <2026>"});
  EXPECT_THAT(listed.out, HasSubstr("\"title\":\"Untitled Password\""));

  RunResult deleted = h().Lmr({"delete", "vault", "Projects <2026>"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "");
  // The vault still held the item created above, so a vault need not be empty to be deleted.
  EXPECT_EQ(h().Vaults().size(), 3u);
  ExpectError(h().Lmr({"get", "vault", v}), 1, "vault " + v + " not found");
  ExpectError(h().Lmr({"delete", "vault", "Nope"}), 1, "vault Nope not found");
  ExpectError(h().Lmr({"create", "vault"}), 1, "Missing argument: <name>");
}

TEST_F(ItemsWriteTest, DeleteTrashEmptiesOneVaultsTrash) {
  const std::string p = h().VaultUUID(kPrivate);
  // The version has to be read before the command runs, because the delete request carries it in
  // its path and emptying the Trash may change it.
  const auto version = h().Vaults()[kPrivate]["contentVersion"].get<std::int64_t>();
  TakeRequests();
  RunResult emptied = h().Lmr({"delete", "trash", "private"});
  EXPECT_EQ(emptied.status, 0) << emptied.err;
  EXPECT_EQ(emptied.out, "");
  EXPECT_THAT(TakeRequests(), ::testing::Contains("DELETE /api/v1/vault/" + p + "/" +
                                                std::to_string(version) + "/trash"));
  Json vaults = h().Vaults();
  // Private starts with eight items and one of them in the Trash, so seven remain.
  EXPECT_EQ(vaults[kPrivate]["items"].size(), 7u);
  for (const auto& i : vaults[kPrivate]["items"]) EXPECT_EQ(i["trashed"], "N");
  EXPECT_EQ(vaults[kFamily]["items"].size(), 4u) << "the other vaults keep their Trash";
  ExpectError(h().Lmr({"delete", "trash", "Nope"}), 1, "vault Nope not found");
}

TEST_F(ItemsWriteTest, DocumentsRoundTripByteForByteAndDamageIsRefused) {
  const std::string f = h().VaultUUID(kFamily), p = h().VaultUUID(kPrivate);
  std::string big;
  big.reserve(3u << 20);
  std::uint32_t x = 2463534242u;
  // A generator with a fixed start value fills the file, so every run uses the same bytes,
  // covering the full range of values. The start must not be zero, or all output would be zero.
  // The size, 3145735 bytes, is deliberately not a round number, so a last partial piece is tested
  // too.
  for (std::size_t i = 0; i < (3u << 20) + 7; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    big.push_back(static_cast<char>(x));
  }
  struct Case {
    std::string name, contents, title;
  };
  // The empty file is the other extreme: it must be stored and come back as zero bytes.
  const Case cases[] = {{"scan.bin", big, "Big scan"}, {"empty.txt", "", "Nothing"}};
  for (const Case& c : cases) {
    std::string uuid;
    ExpectCreated(h().Lmr({"create", "document", WriteFile(c.name, c.contents),
                           "--title=" + c.title, "--vault=Family", "--tags=x,y"}),
                  f, &uuid);
    RunResult back = h().Lmr({"get", "document", c.title});
    ASSERT_EQ(back.status, 0) << back.err;
    // Compared as a plain truth value so that a failure prints the sizes and not three megabytes
    // of binary data.
    EXPECT_TRUE(back.out == c.contents) << c.name << ": " << back.out.size() << " bytes back";
    RunResult item = h().Lmr({"get", "item", uuid, "--vault=" + f});
    EXPECT_THAT(item.out, HasSubstr("\"fileName\":\"" + c.name + "\""));
    EXPECT_THAT(item.out, HasSubstr("\"unencryptedSize\":" + std::to_string(c.contents.size())));
    // Encryption adds 16 bytes to the contents, so the empty file is recorded with an encrypted
    // size of 16.
    EXPECT_THAT(item.out, HasSubstr("\"encryptedSize\":" + std::to_string(c.contents.size() + 16)));
  }
  // Without --vault a document goes to the personal vault, named after its file.
  std::string mine;
  ExpectCreated(h().Lmr({"create", "document", WriteFile("notes.txt", "mine\n")}), p, &mine);
  EXPECT_EQ(h().Lmr({"get", "document", "notes.txt"}).out, "mine\n");

  // A stored file damaged on the service is refused, and nothing reaches standard output.
  Json stored = h().Vaults()[kFamily]["items"][4];
  // Family starts with four items at indexes 0 to 3, so index 4 is the first document made above,
  // the large one. This check stops the test if the index ever points to something that is not a
  // document.
  ASSERT_EQ(stored["templateUuid"], "006");
  const std::string file = stored["fileReferences"][0].value("fileId", "");
  // Both kinds of damage are applied to the same stored file, one after the other without a repair
  // in between, so the second round reads a file that is altered and shortened.
  for (const char* damage : {"flip", "truncate"}) {
    ASSERT_EQ(h().svc().Admin("POST", "file", {{"fileId", file}, {"damage", damage}}).status, 200);
    ExpectError(h().Lmr({"get", "document", "Big scan"}), 1,
                "File is incomplete or damaged: download canceled");
  }
  ExpectError(h().Lmr({"create", "document", h().sandbox().Root() + "/absent"}), 1,
              "open " + h().sandbox().Root() + "/absent: " + std::strerror(ENOENT));
  ExpectError(h().Lmr({"create", "document"}), 1, "Missing argument: <filename>");
}

}  // namespace
}  // namespace lmr::e2e
