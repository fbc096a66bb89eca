// Groups and access grants as a user runs them: the real lmr binary against the demo account of
// a fresh lmr-devserver. Whether a person can open a key set is checked with the project's own
// crypto, from a session resumed in this process the way lmr resumes it.
#include "server/action/groups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>

#include "base64/base64.h"
#include "crypto/keyset.h"
#include "harness.h"
#include "json/json.h"
#include "local/decryptedkeysets.h"
#include "local/decryptedvault.h"
#include "platform/platform.h"
#include "server/action/client.h"
#include "server/action/keysets.h"
#include "server/action/vaults.h"
#include "server/model/group.h"
#include "server/model/keyset.h"
#include "server/session/session.h"
#include "service.h"
#include "suite.h"
#include "testutil/scoped_env.h"
#include "transport/client.h"
#include "util/error.h"

namespace lmr::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// Runs the group, vault and grant commands of the real binary and checks printed JSON, exact error
// text and the service's request log. The fixture gives each of its tests a fresh demo service and
// signs the owner in once; the session token then goes to later commands on stdin. Where the text
// of a command cannot prove that a key was sealed correctly, the tests go through Open, which
// yields the key sets a token's person can decrypt, and WithKID, which picks one by ID. The last
// test stays outside the fixture because it needs an account without the demo data.
constexpr const char* kNotFound = "404: Not Found";

class GroupsTest : public SignedInTest {
 protected:
  void SetUp() override {
    SignedInTest::SetUp();
    if (HasFatalFailure()) return;
    // The in-process resume reads the same device record and session files as lmr, which runs
    // without XDG_RUNTIME_DIR and XDG_CACHE_HOME (empty counts as unset).
    Env env = sandbox_.BaseEnv();
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
      env_.emplace_back(name, env[name]);
    }
  }
  // lmr as the person whose session token is piped in.
  RunResult As(const std::string& token, std::vector<std::string> args) {
    return svc().Lmr(std::move(args), {}, token + "\n");
  }
  Json JsonOf(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out);
  }
  std::vector<std::string> TakeRequests() {
    auto paths = svc().RequestPaths();
    svc().Admin("DELETE", "log");
    return paths;
  }
  static bool AnyChange(const std::vector<std::string>& paths) {
    return std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
      return !p.starts_with("GET ");
    });
  }

  // The session behind `token`, resumed here, with every key set its person opens.
  struct Opened {
    session::LmrSession session;
    crypto::KeySets keys;
  };
  std::optional<Opened> Open(const std::string& token) {
    auto raw = base64::RawURLDecode(token);
    if (!raw) return std::nullopt;
    SecretBytes key_bytes(raw->begin(), raw->end());
    const std::string kid = session::EncodedKeyHash(key_bytes);
    auto dir = session::GetSessionDir();
    if (!dir) return std::nullopt;
    auto content = platform::ReadFile(*dir + "/." + kid);
    if (!content) return std::nullopt;
    auto message = jwk::InitJwkMessage(*content);
    if (!message) return std::nullopt;
    auto plain = crypto::NewSymmetricKey(kid, key_bytes).Decrypt(*message);
    if (!plain) return std::nullopt;
    auto file = json::Unmarshal<session::SessionFile>(
        std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
    if (!file) return std::nullopt;
    auto s = file->ToOpSession();
    if (!s) return std::nullopt;
    action::Client client(logger_, *s);
    auto keys = action::GetKeySets(client);
    EXPECT_TRUE(keys.has_value()) << keys.error().Message();
    if (!keys) return std::nullopt;
    return Opened{std::move(*s), std::move(keys->All)};
  }
  static std::optional<crypto::KeySet> WithKID(const crypto::KeySets& keys, const std::string& kid) {
    if (const crypto::KeySet* found = crypto::KeySetWithKID(keys, kid)) return *found;
    return std::nullopt;
  }

  // The query may be a name in any letter case or a UUID. It must match exactly one group, or the
  // status check in JsonOf fails.
  Json Group(const std::string& query) { return JsonOf(As(owner_, {"get", "group", query})); }

  // dev owns the demo account.
  const std::string& owner_ = token_;
  std::list<testutil::ScopedEnv> env_;
  log::LMRLogger logger_;
};

// The new key set must be reachable by two routes: the creator's own chain, and the recoverable
// copy opened with the Recovery group's key pair. Comparing the symmetric key bytes at the end
// shows that both routes lead to the same key set.
TEST_F(GroupsTest, CreateGroupSealsTheNewKeySetToTheCreatorAndTheRecoveryGroup) {
  Json g = JsonOf(As(owner_, {"create", "group", "Testers", "--description=QA"}));
  ASSERT_TRUE(g.is_object());
  EXPECT_EQ(g["type"], "U");
  EXPECT_EQ(g["name"], "Testers");
  EXPECT_EQ(g["desc"], "QA");
  const std::string kid = g["activeKeysetUuid"];
  EXPECT_EQ(g["pubKey"]["kid"], kid);
  ASSERT_EQ(g["memberships"].size(), 1u);
  const Json& m = g["memberships"][0];
  EXPECT_EQ(m["groupUuid"], g["uuid"]);
  EXPECT_EQ(m["memberUuid"], svc().UserUUID());
  EXPECT_EQ(m["role"], "A");
  EXPECT_EQ(m["state"], "A");
  EXPECT_EQ(m["version"], 0);

  auto owner = Open(owner_);
  ASSERT_TRUE(owner.has_value());
  // The creator's chain now reaches the group key set, and it is the one the group shows.
  auto mine = WithKID(owner->keys, kid);
  ASSERT_TRUE(mine.has_value());
  // The opened key pair and the published public key must share one modulus; otherwise whatever is
  // encrypted to the group could not be opened with this key set.
  EXPECT_EQ(base64::RawURLEncode(mine->KeyPair.N), g["pubKey"]["n"]);
  // The recovery group's key set (its one member is the owner) opens the recoverable copy.
  auto recovery = WithKID(owner->keys, Group("Recovery")["activeKeysetUuid"]);
  ASSERT_TRUE(recovery.has_value());
  auto recoverable = json::Unmarshal<model::EncryptedKeySet>(g["recoverableKeyset"].dump());
  ASSERT_TRUE(recoverable.has_value());
  auto opened = local::DecryptWithKeyPairKey(*recoverable, recovery->KeyPair);
  ASSERT_TRUE(opened.has_value()) << opened.error().Message();
  EXPECT_EQ(opened->KID, kid);
  EXPECT_EQ(opened->SymKey.Bytes(), mine->SymKey.Bytes());
}

TEST_F(GroupsTest, GetAndDeleteFindGroupsByTheirOwnRules) {
  const std::string developers = Group("developers")["uuid"];  // any letter case
  ExpectError(As(owner_, {"delete", "group", "developers"}), 1, "Group 'developers' not found.");
  ExpectError(As(owner_, {"delete", "group", "Owners"}), 1,
              "Only user created groups can be deleted.");
  ExpectError(As(owner_, {"delete", "group", "Recovery"}), 1,
              "Only user created groups can be deleted.");
  // A UUID-shaped argument is never a name, even when a group carries it as its name.
  ASSERT_EQ(As(owner_, {"create", "group", "abcdefghijklmnopqrstuvwxyz"}).status, 0);
  ExpectError(As(owner_, {"get", "group", "abcdefghijklmnopqrstuvwxyz"}), 148, kNotFound);
  ExpectError(As(owner_, {"edit", "group", "abcdefghijklmnopqrstuvwxyz", "--name=x"}), 148,
              kNotFound);
  ExpectError(As(owner_, {"get", "group", "nobody"}), 1, "No groups found with query nobody");

  // Names that differ only in case are both found by get, and only the exact one by delete.
  ASSERT_EQ(As(owner_, {"create", "group", "DEVELOPERS"}).status, 0);
  ExpectError(As(owner_, {"get", "group", "Developers"}), 1,
              "2 groups found with query Developers, specify the group by UUID");
  ExpectError(As(owner_, {"edit", "group", "Developers", "--name=x"}), 1,
              "2 groups found with query Developers, please use a UUID to specify the group");
  EXPECT_EQ(Group(developers)["name"], "Developers");

  // Of two groups with one exact name, delete takes the last.
  const std::string first = JsonOf(As(owner_, {"create", "group", "Twin"}))["uuid"];
  const std::string second = JsonOf(As(owner_, {"create", "group", "Twin"}))["uuid"];
  RunResult deleted = As(owner_, {"delete", "group", "Twin"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "");
  ExpectError(As(owner_, {"get", "group", second}), 148, kNotFound);
  EXPECT_EQ(Group("Twin")["uuid"], first);
  EXPECT_EQ(As(owner_, {"delete", "group", first}).status, 0);
  ExpectError(As(owner_, {"get", "group", "Twin"}), 1, "No groups found with query Twin");

  Json all = JsonOf(As(owner_, {"list", "groups"}));
  ASSERT_TRUE(all.is_array());
  std::vector<std::string> names;
  for (const Json& g : all) {
    names.push_back(g["name"]);
    EXPECT_TRUE(g.contains("pubKey"));
  }
  for (const char* name : {"Recovery", "Owners", "Managers", "Developers", "DEVELOPERS",
                           "Household"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

TEST_F(GroupsTest, EditGroupSendsNamesFirstThenAddsOnlyProvisionPeople) {
  const Json before = Group("Managers");
  const std::string uuid = before["uuid"];
  TakeRequests();
  ExpectError(
      As(owner_, {"edit", "group", "Managers", "--name=Leads", "--addpermissions=ViewPeople"}), 1,
      "Adding the ViewPeople permission is not yet supported");
  ExpectError(
      As(owner_, {"edit", "group", "Managers", "--addpermissions=ProvisionPeople,ViewPeople"}), 1,
      "Adding multiple permissions is not yet supported, please run multiple commands to "
      "add multiple permissions");
  EXPECT_FALSE(AnyChange(TakeRequests()));

  RunResult edited = As(owner_, {"edit", "group", "managers", "--name=Leads",
                                 "--description=Team leads", "--addpermissions=ProvisionPeople"});
  EXPECT_EQ(edited.status, 0) << edited.err;
  EXPECT_EQ(edited.out, "");
  std::vector<std::string> changes;
  for (const std::string& p : TakeRequests()) {
    if (!p.starts_with("GET ")) changes.push_back(p);
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"PUT /api/v1/group/" + uuid + "/attrs",
                                               "PUT /api/v1/group/" + uuid + "/permissions"}));
  const Json after = Group(uuid);
  EXPECT_EQ(after["name"], "Leads");
  EXPECT_EQ(after["desc"], "Team leads");
  EXPECT_EQ(after["permissions"].get<std::uint64_t>(),
            before["permissions"].get<std::uint64_t>() | (std::uint64_t{1} << 40));
}

TEST_F(GroupsTest, AddAndRemoveAVaultGrant) {
  const Service::Person sam = svc().AddPerson("sam.doe@example.com", "Sam Doe");
  const std::string sam_token = svc().SignIn("sam", sam);
  ASSERT_FALSE(sam_token.empty());
  ExpectError(As(sam_token, {"get", "vault", "Family"}), 1, "vault Family not found");

  RunResult added = As(owner_, {"add", "Sam Doe", "family"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "");
  // The grantee's own key set opens the vault key the owner sealed.
  Json vault = JsonOf(As(sam_token, {"get", "vault", "Family"}));
  EXPECT_EQ(vault["name"], "Family");
  EXPECT_THAT(As(sam_token, {"list", "items", "--vault=Family"}).out, HasSubstr("Netflix"));

  ExpectError(As(owner_, {"add", sam.email, "Family"}), 1,
              sam.email + " already has access to vault " + vault["uuid"].get<std::string>());
  RunResult removed = As(owner_, {"remove", sam.uuid, "Family"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  ExpectError(As(sam_token, {"get", "vault", "Family"}), 1, "vault Family not found");
  // The vault is named to the revocation by its UUID.
  ExpectError(As(owner_, {"remove", sam.email, "Family"}), 1,
              sam.email + " does not have access to vault " + vault["uuid"].get<std::string>());
}

TEST_F(GroupsTest, AddAndRemoveAGroupMember) {
  const Service::Person sam = svc().AddPerson("sam.doe@example.com", "Sam Doe");
  const std::string sam_token = svc().SignIn("sam", sam);
  ASSERT_FALSE(sam_token.empty());
  const Json household = Group("Household");
  const std::string uuid = household["uuid"];

  // "Household" names both a vault and a group: nothing is sent, both ways are shown.
  TakeRequests();
  const std::string vault_uuid = JsonOf(As(owner_, {"get", "vault", "Household"}))["uuid"];
  for (const char* verb : {"add", "remove"}) {
    const bool add = std::string(verb) == "add";
    const std::string head = add ? "To add Sam to the Household " : "To remove Sam from the Household ";
    ExpectError(As(owner_, {verb, sam.email, "household"}), 1,
                "Group Household and vault Household found.\n\n" + head + "group, run: lmr " +
                    verb + " " + sam.email + " " + uuid + "\n\n" + head + "vault, run: lmr " +
                    verb + " " + sam.email + " " + vault_uuid);
  }
  EXPECT_FALSE(AnyChange(TakeRequests()));

  // Added by the group's UUID, Sam opens the group key set and, through it, the vault that
  // only the group holds.
  ASSERT_EQ(As(owner_, {"add", sam.email, uuid}).status, 0);
  auto opened = Open(sam_token);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(WithKID(opened->keys, household["activeKeysetUuid"]).has_value());
  EXPECT_EQ(JsonOf(As(sam_token, {"get", "vault", "Household"}))["uuid"], vault_uuid);

  ExpectError(As(owner_, {"add", sam.email, uuid}), 1,
              sam.email + " already belongs to the group Household");
  ASSERT_EQ(As(owner_, {"remove", "sam doe", uuid}).status, 0);
  ExpectError(As(sam_token, {"get", "vault", "Household"}), 1, "vault Household not found");
  ExpectError(As(owner_, {"remove", sam.email, uuid}), 1,
              sam.email + " is not a member of group " + uuid);
}

TEST_F(GroupsTest, AGroupManagerNeitherJoinsAGroupOnTheirOwnNorGrantsWhatTheyLack) {
  constexpr std::uint64_t kManageGroups = 0x800000;
  constexpr std::uint64_t kSuspendPerson = 0x8000;
  const Service::Person sam = svc().AddPerson("sam.doe@example.com", "Sam Doe");
  const std::string sam_token = svc().SignIn("sam", sam);
  ASSERT_FALSE(sam_token.empty());
  // The owner makes Sam a member of a group that holds ManageGroups and nothing else.
  const std::string admins = JsonOf(As(owner_, {"create", "group", "Group admins"}))["uuid"];
  auto owner = Open(owner_);
  ASSERT_TRUE(owner.has_value());
  action::Client as_owner(logger_, owner->session);
  auto made = action::GetGroup(as_owner, admins, model::GroupAttr::kPubKey);
  ASSERT_TRUE(made && *made);
  (*made)->Permissions = kManageGroups;
  ASSERT_TRUE(action::UpdateGroupPermissions(as_owner, **made));
  RunResult joined = As(owner_, {"add", sam.email, admins});
  ASSERT_EQ(joined.status, 0) << joined.err;

  const Json owners = Group("Owners");
  const Json recovery = Group("Recovery");
  const Json household = Group("Household");
  const Json tom = JsonOf(As(owner_, {"get", "user", "tom.appleseed@lumora.test"}));
  auto opened = Open(sam_token);
  ASSERT_TRUE(opened.has_value());
  action::Client as_sam(logger_, opened->session);
  auto sam_sets = action::GetEncryptedKeySets(as_sam);
  ASSERT_TRUE(sam_sets && !sam_sets->KeySets.empty());
  const model::EncryptedKeySet& sam_primary = sam_sets->KeySets.front();
  // A copy Sam cannot have made, since he reads no key set of the group: his own key set
  // relabelled as the group's and, as far as the service can see, sealed to the member.
  struct Member {
    std::string uuid, kid;
  };
  const Member sam_member{sam.uuid, sam_primary.UUID};
  const Member tom_member{tom["uuid"], tom["pubKey"]["kid"]};
  auto join = [&](const Json& group, const Member& member) {
    const std::string uuid = group["uuid"];
    model::GroupMembership m;
    m.GroupUUID = uuid;
    m.MemberUUID = member.uuid;
    m.State = "A";
    m.Role = "R";
    m.Keyset = sam_primary;
    m.Keyset.UUID = m.Keyset.PubKey.KID = group["activeKeysetUuid"].get<std::string>();
    m.Keyset.EncryptedBy = member.kid;
    return as_sam.Send(transport::HttpMethod::kPatch,
                       [&](const url::LmrURL& u) { return u.AddMemberToGroup(uuid); },
                       std::vector<model::GroupMembership>{m});
  };
  auto record = [&](const Json& group, std::uint64_t more) {
    auto g = action::GetGroup(as_sam, group["uuid"].get<std::string>(), model::GroupAttr::kPubKey);
    EXPECT_TRUE(g && *g);
    model::Group out = g && *g ? **g : model::Group{};
    out.Permissions |= more;
    return out;
  };
  auto sam_group = action::NewGroup(as_sam, "Sam's deleters", "");
  ASSERT_TRUE(sam_group.has_value()) << sam_group.error().Message();
  sam_group->Permissions = 0x10000;  // DeletePerson

  const struct {
    std::string name;
    std::function<Status()> send;
  } attacks[] = {
      {"Sam joins the owners", [&] { return join(owners, sam_member); }},
      {"Sam adds Tom to the owners", [&] { return join(owners, tom_member); }},
      {"Sam joins the recovery group", [&] { return join(recovery, sam_member); }},
      {"Sam joins the group that holds a vault", [&] { return join(household, sam_member); }},
      {"Sam adds Tom to a group whose key set he cannot read",
       [&] { return join(Group("Developers"), tom_member); }},
      {"Sam removes the owner from the owners",
       [&] {
         const std::string uuid = owners["uuid"];
         return as_sam.Send(transport::HttpMethod::kDelete, [&](const url::LmrURL& u) {
           return u.RemoveMemberFromGroup(uuid, svc().UserUUID());
         });
       }},
      {"Sam changes the owners' permissions",
       [&] { return action::UpdateGroupPermissions(as_sam, record(owners, 0)); }},
      {"Sam renames the owners",
       [&] {
         model::Group g = record(owners, 0);
         g.Name = "Sam's";
         return action::UpdateGroupAttributes(as_sam, g);
       }},
      {"Sam grants his own group SuspendPerson",
       [&] {
         return action::UpdateGroupPermissions(as_sam,
                                               record(Group("Group admins"), kSuspendPerson));
       }},
      {"Sam creates a group that holds DeletePerson",
       [&] {
         return as_sam.Send(transport::HttpMethod::kPost,
                            [](const url::LmrURL& u) { return u.CreateGroup(); }, *sam_group);
       }},
  };
  for (const auto& attack : attacks) {
    SCOPED_TRACE(attack.name);
    Status st = attack.send();
    EXPECT_FALSE(st.has_value()) << "accepted";
    if (!st) {
      EXPECT_EQ(st.error().Code(), 403) << st.error().Message();
    }
  }
  // Nothing came of it: Sam is no owner, reaches no vault of Household, holds no new right.
  EXPECT_EQ(Group("Owners"), owners);
  EXPECT_EQ(Group("Group admins")["permissions"], kManageGroups);
  ExpectError(As(sam_token, {"suspend", "tom.appleseed@lumora.test"}), 147,
              "403: Operation not permitted. You do not have the necessary permission to add or "
              "update the item.");
  ExpectError(As(sam_token, {"get", "vault", "Household"}), 1, "vault Household not found");

  // What ManageGroups does allow: a group of his own, its members, and the permissions he holds.
  const std::string team = JsonOf(As(sam_token, {"create", "group", "Sam's team"}))["uuid"];
  RunResult added = As(sam_token, {"add", "tom.appleseed@lumora.test", team});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_TRUE(
      action::UpdateGroupPermissions(as_sam, record(Group(team), kManageGroups)).has_value());
  EXPECT_EQ(Group(team)["permissions"], kManageGroups);
  // And the owner still adds a member to the owners and removes them again.
  const std::string owners_uuid = owners["uuid"];
  RunResult made_owner = As(owner_, {"add", sam.email, owners_uuid});
  EXPECT_EQ(made_owner.status, 0) << made_owner.err;
  RunResult suspended = As(sam_token, {"suspend", "tom.appleseed@lumora.test"});
  EXPECT_EQ(suspended.status, 0) << suspended.err;
  ASSERT_EQ(As(owner_, {"reactivate", "tom.appleseed@lumora.test"}).status, 0);
  RunResult unmade = As(owner_, {"remove", sam.email, owners_uuid});
  EXPECT_EQ(unmade.status, 0) << unmade.err;
  ExpectError(As(sam_token, {"suspend", "tom.appleseed@lumora.test"}), 147,
              "403: Operation not permitted. You do not have the necessary permission to add or "
              "update the item.");
}

TEST_F(GroupsTest, AccessArgumentErrors) {
  // Argument checks come before any session is looked for.
  ExpectError(svc().Lmr({"add"}), 1, "Missing argument: <user>");
  ExpectError(svc().Lmr({"remove", "someone"}), 1, "Missing argument: <vault> or <group>");
  ExpectError(As(owner_, {"add", "nobody", "Family"}), 1, "User nobody not found");
  ExpectError(As(owner_, {"add", "tom.appleseed@lumora.test", "Nothing"}), 1,
              "No vault or group found with query Nothing");
}

TEST_F(GroupsTest, CreateVaultSealsTheKeyToTheOwnersGroup) {
  Json created = JsonOf(As(owner_, {"create", "vault", "Shared"}));
  const std::string owners = Group("Owners")["uuid"];
  auto opened = Open(owner_);
  ASSERT_TRUE(opened.has_value());
  action::Client client(logger_, opened->session);
  auto vault = action::GetVault(client, opened->keys, created["uuid"].get<std::string>());
  ASSERT_TRUE(vault.has_value()) << vault.error().Message();
  auto grant = std::find_if(
      vault->Sealed.Access.begin(), vault->Sealed.Access.end(),
      [&](const auto& a) { return a.AccessorType == "group" && a.AccessorUUID == owners; });
  ASSERT_NE(grant, vault->Sealed.Access.end());
  auto owners_keys = WithKID(opened->keys, grant->EncryptedBy);
  ASSERT_TRUE(owners_keys.has_value());
  auto key = owners_keys->KeyPair.Decrypt(grant->EncVaultKey);
  ASSERT_TRUE(key.has_value()) << key.error().Message();
  EXPECT_EQ(*key, vault->Key.Bytes());
}

// An account without groups: nothing to seal a new group to.
TEST(GroupsWithoutRecoveryTest, CreateGroupFailsBeforeAnythingIsSent) {
  Sandbox sandbox;
  // Default options leave the demo flag unset, unlike the fixture.
  Service svc(sandbox);
  ASSERT_TRUE(svc.ok()) << svc.error();
  const std::string token = svc.SignIn();
  // The first five cases fail on their arguments. Only the last is a complete command, and it
  // stops because there is no recovery public key to seal to.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"create", "group"}, "Missing argument: <name>"},
      {{"get", "group"}, "Missing argument: <group>"},
      {{"edit", "group"}, "Missing argument: group query"},
      {{"edit", "group", "x"}, "No modification specified, use --help to view possible options"},
      {{"delete", "group"}, "Missing argument: <group>"},
      {{"create", "group", "Testers"}, "Unable to retreive recovery group public key"},
  };
  for (const Case& c : cases) {
    RunResult r = svc.Lmr(c.args, {}, token + "\n");
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, EndsWith("(ERROR) " + c.error + "\n")) << c.args.back();
  }
  // The log is never cleared in this test, so it covers all the runs above. Groups must not be
  // created and then left without a recoverable copy.
  for (const std::string& p : svc.RequestPaths()) EXPECT_NE(p, "POST /api/v1/group");
  // An empty list prints as "null", not as "[]".
  EXPECT_EQ(svc.Lmr({"list", "groups"}, {}, token + "\n").out, "null\n");
}

}  // namespace
}  // namespace lmr::e2e
