/*
 * Pins down how addresses are read, rewritten and turned into endpoint URLs. Most tests walk a
 * table of inputs and expected texts and add the input to the failure message. The first ones
 * cover New and its refusals, then come the accessors of a parsed URL and the full list of
 * endpoint builders. The rest cover moving an address to another domain or host, and the escaping
 * that keeps a value inside its own segment or parameter.
 */
#include "server/url/url.h"

#include <gtest/gtest.h>

#include "server/url/serverurl.h"

namespace lmr::url {
namespace {

// Taken from the build's own setting, so the expectations hold for whichever default domain is
// compiled in.
const std::string kDomain = LMR_DEFAULT_DOMAIN;

TEST(LmrURL, NewAppliesSchemeAndDefaultDomainRules) {
  // The expected texts are std::string because some are joined with kDomain at run time.
  struct Case {
    const char* input;
    std::string base;
    std::string shorthand;
  } cases[] = {
      {"my-team", "https://my-team." + kDomain, "my-team"},
      {"my-team.example.com", "https://my-team.example.com", "my-team"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", "127"},
      {"https://Team.Example.com:8443", "https://Team.Example.com:8443", "Team"},
      // A port without a dot in the host: the domain joins the host name, the port follows.
      {"localhost:8080", "https://localhost." + kDomain + ":8080", "localhost"},
      // Path, query, fragment and user information never reach the base text.
      {"https://u:p@a.example.com:1/x/y?q=1#f", "https://a.example.com:1", "a"},
      // Only a lower-case "http" start counts as a scheme: "HTTPS" becomes the host.
      {"HTTPS://a.example.com", "https://HTTPS." + kDomain, "HTTPS"},
      // An IPv6 literal is an address, not a name under the default domain.
      {"http://[::1]:8080", "http://[::1]:8080", "[::1]:8080"},
      {"[fe80::1]", "https://[fe80::1]", "[fe80::1]"},
  };
  for (const auto& c : cases) {
    auto u = New(c.input);
    // ASSERT leaves the test here, before u is dereferenced without a value.
    ASSERT_TRUE(u) << c.input << ": " << u.error().Text();
    EXPECT_EQ(u->String(), c.base) << c.input;
    EXPECT_EQ(u->Shorthand(), c.shorthand) << c.input;
  }
}

TEST(LmrURL, NewRefusesPlainHttpBeyondThisMachine) {
  // "localhost:8080" gains the default domain, so it is no longer this machine.
  for (const char* remote : {"http://my-team.example.com", "http://localhost:8080",
                             "http://128.0.0.1", "http://[::2]", "http://127.0.0.1.nip.io"}) {
    auto u = New(remote);
    ASSERT_FALSE(u) << remote;
    // Only the end is compared, so the wording in front of it may vary.
    EXPECT_TRUE(u.error().Text().ends_with(
        "plain http is allowed only to localhost and loopback addresses (127.0.0.0/8, [::1]); "
        "use https://"))
        << u.error().Text();
  }
  for (const char* local : {"http://127.0.0.1", "http://127.1.2.3:9", "http://[::1]:8080",
                            "https://my-team.example.com"}) {
    EXPECT_TRUE(New(local)) << local;
  }
}

// Each input has to fail inside Parse, before the domain and plain http rules are applied. In the
// NUL case the length is given explicitly as 13 + 1 + 9 = 23, because a string_view built from the
// bare literal would stop at the NUL and hold a valid address.
TEST(LmrURL, NewReturnsTheParserError) {
  // The first two begin with "http" and so get no scheme put in front. The third has a blank in
  // its host, and the fourth has a port above 65535.
  for (const char* bad : {"http", "httpbin.org", "my team", "a.example.com:99999"}) {
    auto u = New(bad);
    ASSERT_FALSE(u) << bad;
    // Only our own prefix is compared; the reason after it is curl's text and may differ between
    // curl versions.
    EXPECT_TRUE(u.error().Text().starts_with("parse \"")) << u.error().Text();
  }
  // An escape that survives decoding would be decoded again when the address is read back.
  EXPECT_FALSE(New("a.co%2565vil.com"));
  // "%25" decodes to "%", leaving "a.co%e4.com", and a host that still holds a "%" is refused.
  EXPECT_FALSE(LmrURL::Parse("https://a.co%25e4.com"));
  // An escaped host the parser keeps as written, though written plainly it reads as another
  // address ("0" is 0.0.0.0): the base text would name another host than the one shown.
  EXPECT_FALSE(LmrURL::Parse("h:/%30?x"));
  EXPECT_FALSE(New("%30"));
  auto numeric = LmrURL::Parse("https://0x7f.1:8080");
  ASSERT_TRUE(numeric);
  EXPECT_EQ(numeric->String(), "https://127.0.0.1:8080");
  // A NUL inside the text must not cut the address short.
  EXPECT_FALSE(New(std::string_view("a.example.com\0.evil.com", 23)));
}

TEST(LmrURL, AccessorsOfAParsedURL) {
  // Upper case in the host, an escaped slash, a "+" and a fragment are all present, so that any
  // normalising would show up below.
  auto u = LmrURL::Parse("https://A.Example.com:8443/api/v1/x%2Fy?attrs=a,b&e=a+b#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Scheme(), "https");
  EXPECT_EQ(u->Host(), "A.Example.com:8443");
  EXPECT_EQ(u->Hostname(), "A.Example.com");
  EXPECT_EQ(u->Port(), "8443");
  // The pair shows the difference: the escaped form has three segments, and the decoded one seems
  // to have four.
  EXPECT_EQ(u->EscapedPath(), "/api/v1/x%2Fy");
  EXPECT_EQ(u->Path(), "/api/v1/x/y");
  EXPECT_EQ(u->RawQuery(), "attrs=a,b&e=a+b");
  // The fragment is left out, as it is not sent in a request.
  EXPECT_EQ(u->RequestURI(), "/api/v1/x%2Fy?attrs=a,b&e=a+b");

  // A port given explicitly is kept, and the brackets appear in Host() but not in Hostname(). With
  // no path in the text, the request still asks for "/".
  auto v6 = LmrURL::Parse("https://[::1]:80");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->Hostname(), "::1");
  EXPECT_EQ(v6->Host(), "[::1]:80");
  EXPECT_EQ(v6->RequestURI(), "/");
}

TEST(LmrURL, EveryEndpointBuilder) {
  // The path and query are there to prove that they reach no endpoint: each expected text starts
  // from b, which has only scheme, host and port.
  auto u = New("https://t.example.com:444/ignored/path?q=1");
  ASSERT_TRUE(u);
  const std::string b = "https://t.example.com:444";
  // Both texts are computed while the table is built. Optional arguments have one row with a value
  // and one without, and "+" appears in a path, where it stays, and in a query, where it becomes
  // "%2B". The event number 4294967295 needs more than a signed 32-bit integer.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {u->Lookup("a+b@x.com", "A3", "ACC", "", "dev"), b + "/api/v2/auth/a+b@x.com/A3/ACC/dev"},
      {u->Lookup("a@x.com", "A3", "ACC", "usr", "dev"), b + "/api/v2/auth/a@x.com/A3/ACC/dev/usr"},
      {u->Device(), b + "/api/v1/device"},
      {u->Reauthorize("dev"), b + "/api/v1/device/dev/reauthorize"},
      {u->Auth(), b + "/api/v1/auth"},
      {u->Verify(), b + "/api/v2/auth/verify"},
      {u->MFA(), b + "/api/v1/auth/mfa"},
      {u->Duo(), b + "/api/v1/auth/duo"},
      {u->CheckDuo(), b + "/api/v1/auth/duo/check"},
      {u->Signout(), b + "/api/v1/session/signout"},
      {u->AccountInfo(""), b + "/api/v1/account"},
      {u->AccountInfo("tier,billing"), b + "/api/v1/account?attrs=tier,billing"},
      {u->AccountOverview(), b + "/api/v1/overview"},
      {u->KeySets(), b + "/api/v1/account/keysets"},
      {u->Templates(3), b + "/api/v1/templates/3"},
      {u->GetVaults(), b + "/api/v1/vaults"},
      {u->GetVault("v1", ""), b + "/api/v2/vault/v1"},
      {u->GetVault("v1", "combined-access"), b + "/api/v2/vault/v1?attrs=combined-access"},
      {u->PostVault(), b + "/api/v1/vault"},
      {u->DeleteVault("v1"), b + "/api/v1/vault/v1"},
      {u->EmptyTrash("v1", 17), b + "/api/v1/vault/v1/17/trash"},
      {u->Overviews("v1"), b + "/api/v1/vault/v1/items/overviews"},
      {u->Item("v1", "i1"), b + "/api/v1/vault/v1/item/i1"},
      {u->UpdateVaultItems("v1", 0), b + "/api/v2/vault/v1/0/items"},
      {u->Upload(), b + "/api/v2/file"},
      {u->DownloadV1("d1"), b + "/api/v1/file/d1"},
      {u->DownloadV2("v1", "i1", "d1"), b + "/api/v2/file/v1/i1/d1"},
      {u->User("u1", ""), b + "/api/v1/user/u1"},
      {u->User("u1", "pub"), b + "/api/v1/user/u1?attrs=pub"},
      {u->Users("A", "R", "x+y@z.com"), b + "/api/v1/users?state=A&type=R&email=x%2By@z.com"},
      {u->Suspend("u1"), b + "/api/v1/people/suspend/u1"},
      {u->Reactivate("u1"), b + "/api/v1/people/reactivate/u1"},
      {u->Person("u1"), b + "/api/v1/people/u1"},
      {u->ChangeName(), b + "/api/v1/person/name"},
      {u->EnableTravelPeople(), b + "/api/v1/people/enabletravel"},
      {u->DisableTravelPeople(), b + "/api/v1/people/disabletravel"},
      {u->Group("g1", "pubkey"), b + "/api/v1/group/g1?attrs=pubkey"},
      {u->CreateGroup(), b + "/api/v1/group"},
      {u->DeleteGroup("g1"), b + "/api/v1/group/g1"},
      {u->UpdateGroupAttributes("g1"), b + "/api/v1/group/g1/attrs"},
      {u->UpdateGroupPermissions("g1"), b + "/api/v1/group/g1/permissions"},
      {u->AddMemberToGroup("g1"), b + "/api/v1/group/g1/membership"},
      {u->RemoveMemberFromGroup("g1", "u1"), b + "/api/v1/group/g1/person/u1"},
      {u->AddUserVaultAccess("v1"), b + "/api/v1/vault/v1/vaultaccess"},
      {u->RemoveUserVaultAccess("v1", "u1"), b + "/api/v1/vault/v1/person/u1"},
      {u->Transfer(), b + "/api/v1/provision/user"},
      {u->StartTransfer("u1"), b + "/api/v1/provision/user/u1/start"},
      {u->UserTransferableKeys("u1"), b + "/api/v1/provision/user/u1/keys"},
      {u->CompleteUserTransfer("u1"), b + "/api/v1/provision/user/u1/complete"},
      {u->GetTransferPersonalVault("u1"), b + "/api/v1/provision/user/u1/personalvault"},
      {u->AcceptUserTransfer(), b + "/api/v1/provision/user/accept"},
      {u->Events(4294967295, "forward"), b + "/api/v1/auditevents/4294967295/forward"},
  };
  // EXPECT and not ASSERT, so one run reports all mismatches.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Only the first label changes: "myteam.lumora.com" is cut at its first dot and "other" goes in
// front of ".lumora.com", with port 8443 kept. "single" has no dot, so the whole host is replaced.
// Text that does not parse still comes back lower-cased.
TEST(ServerURLTransform, NewDomain) {
  struct Case {
    const char* address;
    const char* domain;
    const char* want;
  } cases[] = {
      {"https://MyTeam.Lumora.COM:8443", "other", "https://other.lumora.com:8443"},
      {"https://MyTeam.Lumora.COM", "other", "https://other.lumora.com"},
      {"https://single", "other", "https://other"},
      {"https://MyTeam.Lumora.COM", "", "https://MyTeam.Lumora.COM"},  // unchanged, not lowered
      {"NOT A URL", "other", "not a url"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url::TransformServerURLWithNewDomain(c.address, c.domain), c.want) << c.address;
  }
}

// The scheme comes from the old address and the port from the new host alone: 8443 disappears when
// the new host names none, and 1 gives way to 2.
TEST(ServerURLTransform, NewHost) {
  struct Case {
    const char* address;
    const char* host;
    const char* want;
  } cases[] = {
      {"https://Team.Lumora.com:8443", "new.example.com", "https://new.example.com"},
      {"https://Team.Lumora.com", "new.example.com:9443", "https://new.example.com:9443"},
      {"http://Team.Lumora.com:1", "new.example.com:2", "http://new.example.com:2"},
      // Hosts that would need escaping fail the host test: the input comes back unchanged.
      {"https://Team.Lumora.com", "new host.com", "https://Team.Lumora.com"},
      {"https://Team.Lumora.com", "/new.com", "https://Team.Lumora.com"},
      {"https://Team.Lumora.com", "a%41.com", "https://Team.Lumora.com"},
      {"https://Team.Lumora.com", "", "https://Team.Lumora.com"},
      // Passes the host test but does not parse: the lower-cased address.
      {"https://Team.Lumora.com", "new.com:99999", "https://team.lumora.com"},
      {"NOT A URL", "new.com", "not a url"},
  };
  // Two kinds of failure are told apart by letter case. A host refused by its characters returns
  // the input untouched, while "new.com:99999" has only allowed characters and fails later in the
  // parser, after the address was lower-cased.
  for (const auto& c : cases) {
    EXPECT_EQ(url::TransformServerURLWithNewHost(c.address, c.host), c.want)
        << c.address << " " << c.host;
  }
}

}  // namespace
}  // namespace lmr::url

namespace lmr::url {
namespace {

// Gives the builders values that hold separators of their own and compares the whole URL, so an
// extra segment or parameter would show.
TEST(UrlEscaping, ValuesCannotChangeWhichEndpointIsNamed) {
  auto u = New("https://my.lumora.com");
  ASSERT_TRUE(u);
  // Ordinary values pass unchanged, "+" and "@" included.
  EXPECT_EQ(u->Lookup("jo+x@example.com", "A3", "ABC123", "", "dev"),
            "https://my.lumora.com/api/v2/auth/jo+x@example.com/A3/ABC123/dev");
  // Each "/" becomes "%2F", while the dots beside it may stay because they no longer form a
  // segment of their own. The account ID is exactly "..", a whole segment, so its dots are escaped
  // too.
  EXPECT_EQ(u->Lookup("../../v1/vaults?x#", "A3", "..", "", "dev"),
            "https://my.lumora.com/api/v2/auth/..%2F..%2Fv1%2Fvaults%3Fx%23/A3/%2E%2E/dev");
  // The user UUID comes from the configuration file and is escaped like every other value.
  EXPECT_EQ(u->Lookup("a@x.com", "A3", "ACC", "../../x?y", "dev"),
            "https://my.lumora.com/api/v2/auth/a@x.com/A3/ACC/dev/..%2F..%2Fx%3Fy");
  // "&" and "=" would otherwise add a parameter named c. The "@" is allowed in a query and stays.
  EXPECT_EQ(u->Users("A", "R", "a+b&c=d@x.com"),
            "https://my.lumora.com/api/v1/users?state=A&type=R&email=a%2Bb%26c%3Dd@x.com");
  // The "?" and "=" come from the builder's literal and are not escaped; the hyphen in the value
  // is in the safe set.
  EXPECT_EQ(u->GetVault("v1", "combined-access"),
            "https://my.lumora.com/api/v2/vault/v1?attrs=combined-access");
}

}  // namespace
}  // namespace lmr::url
