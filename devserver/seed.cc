/*
 * Fills a store with accounts, people, groups, vaults, items and past events. SeedAccount makes an
 * account or adds a person to an existing one, and can furnish a new account with a demo
 * household; SeedItems gives an existing person vaults of generated items. Both do their writing
 * inside one Atomically call and pass the first error out. AddUser makes a person's keys, and the
 * public key it returns goes into the Accessor values that ContentWriter uses for groups and
 * vaults. The demo steps have a fixed order: the event history is built from the vaults and items
 * already stored.
 */
#include "seed.h"

#include <openssl/rand.h>

#include <ctime>
#include <initializer_list>

#include "base64/base64.h"
#include "content.h"
#include "crypto/jwk/rsaoaep.h"
#include "crypto/keyset.h"
#include "crypto/muk.h"
#include "crypto/secretkey.h"
#include "crypto/srpx.h"
#include "crypto/symmetrickey.h"
#include "crypto/userauth.h"
#include "events.h"
#include "json/json.h"
#include "json/value.h"
#include "local/decryptedkeysets.h"
#include "records.h"
#include "server/model/account.h"
#include "server/model/group.h"
#include "server/model/user.h"
#include "service.h"
#include "templates.h"

namespace lmr::devserver {
namespace {

// The two method names go both into the key computations and into the stored records that describe
// them, so a change here keeps the two in step. People seeded earlier keep the names stored with
// them.
constexpr const char* kSRPMethod = "SRPg-4096";
constexpr std::string_view kMUKMethod = "PBES2g-HS256";

// The 16 random bytes become 22 characters of unpadded URL-safe base64, and that text is what the
// key derivations receive and what is stored. Each call draws afresh, so the SRP verifier and the
// primary key set of one person have different salts.
Result<std::string> RandomSalt() {
  Bytes salt(16);
  // RAND_bytes reports success only with 1. On another result the buffer may hold no random data
  // and must not be used as a salt.
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return Fail("no random bytes");
  return base64::RawURLEncode(salt);
}

// The primary key set as the client would make it, sealed under the master unlock key with
// the key id "mp".
Result<model::EncryptedKeySet> MakePrimaryKeySet(const std::string& email,
                                                 const std::string& password,
                                                 const crypto::SecretKey& sk,
                                                 std::uint32_t iterations) {
  auto set = crypto::NewRandomKeySet();
  if (!set) return Fail(set.error());
  auto salt = RandomSalt();
  if (!salt) return Fail(salt.error());
  // The e-mail address, the password and the Secret Key all enter the derivation, so a key set
  // sealed here opens only with the same three, together with the salt and the iteration count.
  auto muk = crypto::ComputeMUKForKeySet(kMUKMethod, *salt, iterations, email, password, sk);
  if (!muk) return Fail(muk.error());
  crypto::SymmetricKey muk_key = crypto::NewSymmetricKey(crypto::kMasterKeyID, *muk);
  auto enc = local::EncryptKeySetWithSymmetricKey(*set, muk_key);
  if (!enc) return Fail(enc.error());
  // Whoever opens the key set reads the method, count and salt from here to derive the master
  // unlock key again. They must be the very values given to ComputeMUKForKeySet above; with a
  // different one the derived key would not open the set.
  enc->EncSymKey.Alg = std::string(kMUKMethod);
  enc->EncSymKey.P2C = iterations;
  enc->EncSymKey.P2S = *salt;
  return enc;
}

// Splits at the first space, so "Mary Ann Lee" gives "Mary" and "Ann Lee", and a single word gives
// an empty last name. With no name the part of the e-mail address before the @ is split instead;
// an address without an @ is used whole, since find then returns npos and substr takes everything.
std::pair<std::string, std::string> SplitName(const std::string& name, const std::string& email) {
  std::string full = name.empty() ? email.substr(0, email.find('@')) : name;
  std::size_t space = full.find(' ');
  if (space == std::string::npos) return {full, ""};
  return {full.substr(0, space), full.substr(space + 1)};
}

// What AddUser hands on. AddUser stores only the format and UUID of the Secret Key, so secret_key
// is how its full text reaches the caller. pub_key is needed to give the person access to groups
// and vaults.
struct SeededUser {
  std::string uuid;
  std::string secret_key;
  jwk::PubKeyMsg pub_key;
};

// One person: Secret Key, SRP verifier and primary key set.
Result<SeededUser> AddUser(Store& store, const std::string& account_uuid,
                           const std::string& user_uuid, const std::string& email,
                           const std::string& password, const std::string& name,
                           std::uint32_t iterations) {
  // There are two things to test: the Result, which fails when the look-up itself failed, and the
  // value inside it, which is set when a person was found.
  auto existing = PersonByEmail(store, email);
  if (!existing) return Fail(existing.error());
  if (*existing) return Fail("a user with the e-mail address " + email + " exists already");
  auto sk = crypto::GenerateSecretKey("A3");
  if (!sk) return Fail(sk.error());
  auto salt = RandomSalt();
  if (!salt) return Fail(salt.error());
  // Uses its own salt but the same iteration count as the key set below. One password and one
  // Secret Key serve both: the verifier for signing in, the key set for opening data afterwards.
  auto v = crypto::VerifierForEmailPasswordAccountKeyUserAuth(email, password, *sk, kSRPMethod,
                                                              kMUKMethod, iterations, *salt);
  if (!v) return Fail(v.error());
  auto keyset = MakePrimaryKeySet(email, password, *sk, iterations);
  if (!keyset) return Fail(keyset.error());
  auto [first, last] = SplitName(name, email);
  Person p = NewPerson(account_uuid, user_uuid, email, first, last);
  p.AccountKeyFormat = sk->Format();
  p.AccountKeyUUID = sk->UUID();
  // Describes how the verifier was computed, so that a client can repeat it. The salt is the one
  // drawn in this function; the key set carries its own in P2S.
  p.Auth = {kSRPMethod, std::string(kMUKMethod), iterations, *salt};
  p.Verifier = v->ToHex();
  p.PubKey = keyset->PubKey;
  if (Status st = SavePerson(store, p); !st) return Fail(st.error());
  // The person and the key set are two separate writes. Both callers run AddUser inside
  // Atomically, so that a failure here does not leave a person without a key set.
  if (Status st = store.Run("INSERT INTO keysets (user_uuid, uuid, body) VALUES (?, ?, ?)",
                            {user_uuid, keyset->UUID, json::Marshal(*keyset)});
      !st) {
    return Fail(st.error());
  }
  return SeededUser{user_uuid, sk->String(), keyset->PubKey};
}

// An otpauth URI, the usual form for handing a one-time password secret to an authenticator. It is
// stored as the value of a concealed field.
constexpr const char* kGitHubTOTP =
    "otpauth://totp/GitHub:wendy.appleseed?secret=JBFHX9CSUMMI2IFV&issuer=GitHub";

// The user name goes in twice: as ainfo beside the title and inside the details, which also hold
// the password. Sections beyond that need a new LoginDetails value, as the GitHub item shows.
ItemSpec Login(const std::string& title, const std::string& username, const std::string& url,
               const std::string& password, std::vector<std::string> tags = {}) {
  ItemSpec s;
  s.template_uuid = std::string(kLoginTemplate);
  s.title = title;
  s.ainfo = username;
  s.urls = {{"website", url}};
  s.tags = std::move(tags);
  s.details = LoginDetails(username, password);
  return s;
}

// Details always have both notesPlain and sections, even when they are empty. Tags and the trashed
// flag are not parameters; callers set them on the returned spec before adding it.
ItemSpec Custom(std::string_view template_uuid, const std::string& title, const std::string& ainfo,
                json::Value sections, const std::string& notes = "") {
  ItemSpec s;
  s.template_uuid = std::string(template_uuid);
  s.title = title;
  s.ainfo = ainfo;
  s.details = {{"notesPlain", notes}, {"sections", std::move(sections)}};
  return s;
}

// permissions does not own its names: an initializer_list refers to an array that lasts only as
// long as the object its braces initialised. Pass a DemoGroup by reference, as SpecOf takes it; a
// copy that outlives the original would refer to a dead array.
struct DemoGroup {
  const char* type;
  const char* name;
  const char* desc;
  std::initializer_list<std::string_view> permissions;
};

// The group as made: its owner is its one member, an administrator of it.
GroupSpec SpecOf(const DemoGroup& g) {
  GroupSpec spec{g.type, g.name, g.desc, 0, std::string(model::kRoleAdmin)};
  // Each name adds its bit to the mask, so the order of names and repeated names make no
  // difference. A name that GroupPermissionBit does not know adds nothing and raises no error, so
  // the spelling has to be exact.
  for (std::string_view n : g.permissions)
    spec.permissions |= model::GroupPermissionBit(n).value_or(0);
  return spec;
}

// Adds the recovery, owners, managers ("M"), provision-manager and a user-created group
// ("Developers"). Each group key set is sealed to its member's public key and to the recovery
// group's public key (the recovery group's to its own). `owner` is the one member of each.
Status SeedDemoGroups(Store& store, const std::string& account_uuid, const Accessor& owner) {
  // The recovery group has to come first, because its public key is an argument for each of the
  // groups that follow. It is added without that argument, as no recovery key exists yet.
  ContentWriter w(store, account_uuid);
  auto recovery = w.AddGroup(
      SpecOf({"R", "Recovery", "Can recover the accounts of people", {"Recover"}}), {owner});
  if (!recovery) return Fail(recovery.error());
  // The stored form of the key has to be turned into a usable one, which can fail, so it is done
  // once here and shared by all later groups.
  auto recovery_key = recovery->accessor.pub_key.Key();
  if (!recovery_key) return Fail(recovery_key.error());
  const DemoGroup others[] = {
      {"O",
       "Owners",
       "Administrators of the account",
       {"ViewAdminConsole", "ViewActivities",   "ViewTemplates",      "ViewPeople",
        "AddPerson",        "ChangePersonName", "SuspendPerson",      "DeletePerson",
        "ViewVaults",       "CreateVault",      "ManageTemplates",    "ManageVaults",
        "ManageGroups",     "ViewTeamSettings", "ChangeTeamSettings", "ChangeTeamAttrs",
        "ChangeTeamDomain", "SuspendTeam",      "DeleteTeam",         "ViewBilling",
        "ManageBilling"}},
      {"M", "Managers", "People who manage the team", {"ViewPeople", "AddPerson", "ViewVaults"}},
      // Found by its permission, not by its type; "S" keeps it out of reach of delete group.
      {"S", "Provision Managers", "Provisions new people", {"ProvisionPeople"}},
      {"U", "Developers", "Development keys", {}},
  };
  for (const DemoGroup& g : others) {
    auto added = w.AddGroup(SpecOf(g), {owner}, *recovery_key);
    if (!added) return Fail(added.error());
  }
  return {};
}

// state is a view, not a copy, so it must refer to text that outlives the table, as the model
// constants do.
struct DemoPerson {
  const char* first;
  const char* last;
  const char* email;
  std::string_view state;
};

// The order counts: SeedDemoPeople writes a suspension event for people[1], so the second row must
// stay the suspended person.
const DemoPerson kPeople[] = {
    {"Ann", "Lee", "ann.lee@lumora.test", model::kUserActive},
    {"Ravi", "Patel", "ravi.patel@lumora.test", model::kUserSuspended},
    {"Mia", "Chen", "mia.chen@lumora.test", model::kUserActive},
};

// `minutes` before now, to the second, in UTC.
Time MinutesAgo(std::int64_t minutes) { return Time(std::time(nullptr) - minutes * 60, 0, 0); }

// A person with a public key of their own, but no way to sign in: nothing stored here opens.
Result<std::string> AddPerson(Store& store, const std::string& account, const DemoPerson& p) {
  // Only the public half is stored. No key set is written and the private half goes out of scope
  // when the function returns. The Secret Key is not made either: its format is set and its UUID
  // is just a fresh id.
  auto key = jwk::NewRsaOaep(jwk::RsaOaepAlg::kRsaOaep256);
  if (!key) return Fail(key.error());
  std::string uuid = NewId();
  Person person = NewPerson(account, uuid, p.email, p.first, p.last);
  person.State = p.state;
  person.AccountKeyFormat = "A3";
  person.AccountKeyUUID = NewId();
  person.PubKey = jwk::PubKeyMsgFromPubKey(*key);
  if (Status st = SavePerson(store, person); !st) return Fail(st.error());
  return uuid;
}

// Adds people who never sign in (one of them suspended) to `account`, after those it has,
// and a history of events by `owner` and `other` over the weeks before now.
Status SeedDemoPeople(Store& store, const std::string& account, const std::string& owner,
                      const std::string& other) {
  // The history runs from about six weeks ago up to an hour ago, oldest first.
  std::int64_t minutes = 6 * 7 * 24 * 60;
  std::vector<Event> history;
  // Steps the clock before using it, so the first event lies 60480 - 331 = 60149 minutes back. The
  // 182nd would lie 238 minutes back and a 183rd would land 93 minutes in the future, so 182 is
  // the most events this start and step can hold.
  auto add = [&](Event e) {
    minutes -= 331;  // five and a half hours between events
    e.time = MinutesAgo(minutes);
    history.push_back(std::move(e));
  };

  std::vector<std::string> people;
  for (const DemoPerson& p : kPeople) {
    auto uuid = AddPerson(store, account, p);
    if (!uuid) return Fail(uuid.error());
    people.push_back(*uuid);
  }
  // Reads back what SeedDemoContent stored, so that must have run first. Ordering by rowid gives
  // the vaults in the order they were inserted.
  auto vaults =
      store.QueryTexts("SELECT uuid FROM vaults WHERE account_uuid = ? ORDER BY rowid", {account});
  if (!vaults) return Fail(vaults.error());
  // The column order matters below: it[0] is the vault and it[1] the item.
  auto items = store.Query(
      "SELECT vault_uuid, uuid FROM items WHERE vault_uuid IN "
      "(SELECT uuid FROM vaults WHERE account_uuid = ?) ORDER BY rowid",
      {account});
  if (!items) return Fail(items.error());

  // The creations of vaults come before those of items, so the log never shows an item in a vault
  // that does not exist yet.
  for (const std::string& v : *vaults) {
    add({.actor = owner,
         .action = events::kCreate,
         .object_type = events::kVault,
         .object_uuid = v});
  }
  // Weeks of everyday work, enough for more than one page of the log: items made and then
  // changed in turn by the two people who sign in.
  for (std::size_t n = 0; !items->empty() && n < 3 * kEventPage / 2; ++n) {
    // Goes round the items again and again. With 15 items, n = 0 to 14 visits each once and n = 15
    // returns to the first. The empty test in the loop condition guards this remainder, which has
    // no value for a divisor of zero.
    const Row& it = (*items)[n % items->size()];
    // One event in three, n = 0, 3, 6 and so on, belongs to the other person. The first pass over
    // the items is logged as creation and later passes as updates, so each item is created before
    // it is changed.
    add({.actor = n % 3 == 0 ? other : owner,
         .action = n < items->size() ? events::kCreate : events::kUpdate,
         .object_type = events::kItem,
         .object_uuid = it[1],
         .aux_uuid = it[0]});
  }
  // Travel is switched on and then off again, so the log ends in agreement with the person's
  // record, which is not touched here.
  add({.actor = owner,
       .action = events::kTravelOn,
       .object_type = events::kUser,
       .object_uuid = other});
  add({.actor = owner,
       .action = events::kTravelOff,
       .object_type = events::kUser,
       .object_uuid = other});
  // Only the log entry is written here; AddPerson has already stored the suspended state from the
  // table.
  add({.actor = owner,
       .action = events::kSuspend,
       .object_type = events::kUser,
       .object_uuid = people[1]});

  // The add lambda only fills the list, so this is where storing an event can fail. The events go
  // in as listed, which keeps the order of storing and the order of time the same.
  for (const Event& e : history) {
    auto id = RecordEvent(store, e);
    if (!id) return Fail(id.error());
  }
  return {};
}

// A realistic household: Wendy's and Tom's personal vaults, a vault both were granted, and a
// vault they reach only as members of a group; items of several categories, some in the Trash,
// and documents.
Status SeedDemoContent(Store& store, const std::string& account, const SeededUser& wendy,
                       const SeededUser& tom) {
  ContentWriter w(store, account);
  // One Accessor per person, used for every vault and group they are given directly. It joins the
  // kind of holder, its uuid, its public key and the rights granted.
  const Accessor wendy_access{"user", wendy.uuid, wendy.pub_key, kACLAll};
  const Accessor tom_access{"user", tom.uuid, tom.pub_key, kACLAll};
  if (Status st = SeedDemoGroups(store, account, wendy_access); !st) return st;
  std::vector<Result<std::string>> results;
  // Results are collected, not tested, so that each item below stays a single call. A failed item
  // does not stop the ones after it; the loop at the end returns the first failure in order.
  auto add = [&](const MadeVault& v, const ItemSpec& spec) {
    results.push_back(w.AddItem(v, spec));
  };

  // Business accounts call the personal vault "Private".
  auto personal = w.AddVault("P", "Private", "Wendy's own items", {wendy_access}, wendy.uuid);
  // Vaults are tested at once, unlike items, because the next lines dereference the result.
  if (!personal) return Fail(personal.error());
  ItemSpec github =
      Login("GitHub", "wendy.appleseed", "https://github.com", "n8#Kq2!vLr7pX", {"work", "dev"});
  // Login takes no sections, so its details are replaced as a whole. The user name and password
  // have to be given again, or the assignment would drop them.
  github.details =
      LoginDetails("wendy.appleseed", "n8#Kq2!vLr7pX",
                   json::Value::array(
                       {Section("otp", "One-Time Password",
                                {{"concealed", "TOTP_login", "one-time password", kGitHubTOTP}})}));
  add(*personal, github);
  add(*personal, Login("Lumora Bank", "wendy.appleseed@lumora.test",
                       "https://online.lumorabank.com/login", "Bx7!mQ9zT4wa", {"finance"}));
  // Each field row gives its kind, its name, its label and its value, in that order.
  ItemSpec card = Custom(
      kCreditCardTemplate, "Visa Platinum", "4111 **** 1111",
      json::Value::array(
          {Section("main", "",
                   {{"string", "cardholder", "cardholder name", "Wendy Appleseed"},
                    {"menu", "type", "type", "Visa"},
                    {"creditCardNumber", "ccnum", "number", "4111111111111111"},
                    {"concealed", "cvv", "verification number", "737"},
                    {"monthYear", "expiry", "expiry date", "202811"}}),
           Section("details", "Additional Details", {{"concealed", "pin", "PIN", "4921"}})}));
  card.tags = {"finance"};
  add(*personal, card);
  add(*personal, Custom(kSecureNoteTemplate, "Recovery codes", "GitHub backup codes",
                        json::Value::array(), "9f2c-41aa\n7b10-c3de\n0e55-8d2f\nd4a7-1b90\n"));
  // Built by hand because the password sits at the top level of the details, next to
  // passwordHistory, while Custom fills only notesPlain and sections.
  ItemSpec router_admin;
  router_admin.template_uuid = std::string(kPasswordTemplate);
  router_admin.title = "Router admin";
  router_admin.details = {{"notesPlain", "Admin page at 192.168.1.1"},
                          {"sections", json::Value::array()},
                          {"passwordHistory", json::Value::array()},
                          {"password", "correct-router-7731"}};
  add(*personal, router_admin);
  add(*personal,
      Custom(kIdentityTemplate, "Wendy Appleseed", "Wendy Appleseed",
             json::Value::array(
                 {Section("name", "Identification",
                          {{"string", "firstname", "first name", "Wendy"},
                           {"string", "lastname", "last name", "Appleseed"},
                           {"date", "birthdate", "birth date", "1986-04-12"}}),
                  Section("internet", "Internet Details",
                          {{"email", "email", "email", "wendy.appleseed@lumora.test"}})})));
  // The trashed flag must be set before add, which passes the spec on to the writer straight away.
  ItemSpec old = Login("Old Twitter", "wendyapple", "https://twitter.com", "tw33t-tw33t");
  old.trashed = true;
  add(*personal, old);
  // Documents do not go through the add lambda, as they need a file name and contents instead of
  // an ItemSpec. Their result joins the same list, so it is tested with the others.
  results.push_back(w.AddDocument(*personal, "Passport scan", "passport-scan.pdf",
                                  "%PDF-1.4\n% Passport of Wendy Appleseed, page 1\n%%EOF\n",
                                  {"travel"}));

  // Shared by listing two accessors, each with the person's own public key, where the personal
  // vaults list one.
  auto family =
      w.AddVault("U", "Family", "Shared by Wendy and Tom", {wendy_access, tom_access}, wendy.uuid);
  if (!family) return Fail(family.error());
  add(*family, Login("Netflix", "family@appleseed.test", "https://www.netflix.com",
                     "popcorn-Night-42", {"streaming", "family"}));
  add(*family,
      Custom(kMembershipTemplate, "City Library", "Member 0042-7781",
             json::Value::array({Section("main", "",
                                         {{"string", "org_name", "group", "City Library"},
                                          {"string", "member_name", "member name", "Tom Appleseed"},
                                          {"string", "membership_no", "member ID", "0042-7781"},
                                          {"concealed", "pin", "password", "5512"}})})));
  ItemSpec garage =
      Custom(kSecureNoteTemplate, "Garage door code", "", json::Value::array(), "Old code: 1234");
  garage.trashed = true;
  add(*family, garage);
  results.push_back(w.AddDocument(*family, "Home insurance policy", "home-insurance.txt",
                                  "Policy HX-55120: buildings and contents, renewal in March.\n",
                                  {"family", "insurance"}));

  // Reached only through the group: neither person has a record of their own.
  auto household_group =
      w.AddGroup({.name = "Household", .desc = "Everyone at home"}, {wendy_access, tom_access});
  if (!household_group) return Fail(household_group.error());
  // The group's accessor takes the place a person's would have, which is why the group has to be
  // made before the vault. AddGroup supplies the accessor with the group's own public key.
  auto household = w.AddVault("U", "Household", "Bills and devices at home",
                              {household_group->accessor}, wendy.uuid);
  if (!household) return Fail(household.error());
  add(*household, Custom(kWirelessRouterTemplate, "Home Wi-Fi", "appleseed-home",
                         json::Value::array({Section(
                             "main", "",
                             {{"string", "network_name", "network name", "appleseed-home"},
                              {"menu", "wireless_security", "wireless security", "WPA3 Personal"},
                              {"concealed", "wireless_password", "wireless network password",
                               "green-Kettle-hums-9"}})})));
  add(*household, Login("Energy supplier", "appleseed.household", "https://my.brightenergy.co.uk",
                        "Volt4ge!Home", {"bills"}));

  // The title matches that of the first personal vault. Nothing here relies on titles being
  // unique; vaults are told apart by uuid.
  auto toms = w.AddVault("P", "Private", "Tom's own items", {tom_access}, tom.uuid);
  if (!toms) return Fail(toms.error());
  add(*toms,
      Login("Steam", "tom_appleseed", "https://store.steampowered.com", "gg-wp-2024", {"games"}));

  for (const auto& r : results) {
    if (!r) return Fail(r.error());
  }
  return {};
}

// A further person of an existing account.
Status JoinAccount(Store& store, const SeedRequest& req, Seeded& out) {
  // The ids in out were set by SeedAccount before the transaction began. Only the Secret Key is
  // new here and has to be copied back for the caller.
  auto joined = AddUser(store, out.accountUuid, out.userUuid, req.email, req.password, req.name,
                        req.iterations);
  if (!joined) return Fail(joined.error());
  out.secretKey = joined->secret_key;
  return {};
}

}  // namespace

// The result is filled in two stages: address, credentials and ids before the transaction, the
// Secret Key inside it. If the transaction fails the caller gets the error alone, never a
// half-filled result.
Result<Seeded> SeedAccount(Store& store, const SeedRequest& req) {
  // Refused before anything is written. The same count goes into the SRP verifier and the master
  // unlock key of each person who can sign in.
  if (req.iterations == 0) return Fail("the iteration count must be at least 1");
  Seeded out;
  out.address = req.address.empty() ? "http://127.0.0.1:PORT" : req.address;
  out.email = req.email;
  out.password = req.password;
  // An empty account in the request means a new one under a fresh id. Otherwise the id given is
  // kept, and the person joins that account.
  out.accountUuid = req.account.empty() ? NewId() : req.account;
  out.userUuid = NewId();
  // All writes happen in this one call, so that an error late in the demo content fails the
  // account as a whole. The lambda fills out by reference, which is why out is returned only after
  // the status has been tested.
  Status done = store.Atomically([&]() -> Status {
    // Returns before demo is read, so a request that names an account gets one more person and no
    // demo content, whatever demo says.
    if (!req.account.empty()) return JoinAccount(store, req, out);
    auto [first, last] = SplitName(req.name, req.email);
    // A plain account is named after the first name: "Mia Chen" gives "Mia's Account". With no
    // name the part of the e-mail address before the @ stands in, up to its first space if it has
    // one.
    std::string account_name = req.demo ? "Appleseed Family" : (first + "'s Account");
    model::AccountInfo account;
    account.UUID = out.accountUuid;
    account.Type = req.demo ? "B" : "I";
    account.State = "A";
    account.CreatedAt = NowText();
    account.AccountName = account_name;
    account.AttrVersion = account.UserVersion = 1;
    account.Language = "en";
    account.BaseAvatarURL = "https://a.devserver.test/";
    account.BaseAttachmentURL = "https://f.devserver.test/";
    if (Status st = store.Run("INSERT INTO accounts (uuid, body) VALUES (?, ?)",
                              {out.accountUuid, json::Marshal(account)});
        !st) {
      return st;
    }
    auto sk = AddUser(store, out.accountUuid, out.userUuid, req.email, req.password, req.name,
                      req.iterations);
    if (!sk) return Fail(sk.error());
    out.secretKey = sk->secret_key;
    // The second person shares the request's password and iteration count but gets a Secret Key of
    // their own, which is not passed back in out. A request that uses the second person's e-mail
    // address fails here, because AddUser refuses an address already taken.
    if (req.demo) {
      // A second person, so that the people and groups commands have someone to show.
      auto other = AddUser(store, out.accountUuid, NewId(), "tom.appleseed@lumora.test",
                           req.password, "Tom Appleseed", req.iterations);
      if (!other) return Fail(other.error());
      if (Status st = SeedDemoContent(store, out.accountUuid, *sk, *other); !st) return st;
      // Must follow SeedDemoContent, whose vaults and items supply the events. Run earlier, the
      // queries would find none and the history would shrink to the travel and suspension entries.
      return SeedDemoPeople(store, out.accountUuid, out.userUuid, other->uuid);
    }
    return {};
  });
  if (!done) return Fail(done.error());
  return out;
}

// Adds to the account of a person who already exists and makes no keys for them: the stored public
// key is enough to give them access to new vaults.
Result<BulkSeeded> SeedItems(Store& store, const std::string& email, std::int64_t vaults,
                             std::int64_t items) {
  // At least one vault is needed because items are dealt out by i % vaults, which is undefined for
  // zero. Zero items is allowed and leaves the vaults empty.
  if (vaults < 1 || items < 0) return Fail("bulk seeding needs at least one vault");
  auto user = PersonByEmail(store, email);
  if (!user) return Fail(user.error());
  if (!*user) return Fail("no user with the e-mail address " + email);
  const std::string user_uuid = (*user)->UUID;
  const jwk::PubKeyMsg pub = (*user)->PubKey;
  BulkSeeded out;
  Status done = store.Atomically([&]() -> Status {
    ContentWriter w(store, (*user)->AccountUUID);
    std::vector<MadeVault> made;
    for (std::int64_t v = 0; v < vaults; ++v) {
      // Numbering starts at 1 in each call, so a second run for the same person makes further
      // vaults with the same titles and different uuids.
      auto vault = w.AddVault("U", "Bulk " + std::to_string(v + 1), "Seeded for benchmarks",
                              {Accessor{"user", user_uuid, pub, kACLAll}}, user_uuid);
      if (!vault) return Fail(vault.error());
      // The uuid has to be copied before the next line moves the vault away.
      out.vaults.push_back(vault->uuid);
      made.push_back(std::move(*vault));
    }
    for (std::int64_t i = 0; i < items; ++i) {
      const std::string n = std::to_string(i + 1);
      ItemSpec spec;
      // Four kinds in turn: login, note, password, card. The text uses n = i + 1, so i = 0 makes
      // "Site 1" and i = 5 makes "Note 6".
      switch (i % 4) {
        case 0:
          spec = Login("Site " + n, "user" + n, "https://site" + n + ".example.com",
                       "pw-" + n + "-secret", {"bulk", "login"});
          break;
        case 1:
          spec = Custom(kSecureNoteTemplate, "Note " + n, "", json::Value::array(),
                        "Seeded note number " + n);
          break;
        case 2:
          spec.template_uuid = std::string(kPasswordTemplate);
          spec.title = "Password " + n;
          spec.details = {{"notesPlain", ""},
                          {"sections", json::Value::array()},
                          {"passwordHistory", json::Value::array()},
                          {"password", "pw-" + n}};
          break;
        // Reached when i % 4 is 3. The number is a fixed prefix with n appended, so i = 3 gives
        // "Card 4" with the number "41114"; its length grows with n.
        default:
          spec = Custom(kCreditCardTemplate, "Card " + n, "4111 **** " + n,
                        json::Value::array({Section(
                            "main", "", {{"creditCardNumber", "ccnum", "number", "4111" + n}})}));
      }
      // Deals the items out in turn: with 3 vaults and 8 items the first gets i = 0, 3, 6, the
      // second 1, 4, 7 and the third 2, 5. With 4 vaults this remainder equals the one in the
      // switch, so each vault then holds a single kind.
      auto item = w.AddItem(made[static_cast<std::size_t>(i % vaults)], spec);
      // Stops at the first failure, unlike the demo content, since there may be very many items.
      // The count below therefore rises only for items that were added.
      if (!item) return Fail(item.error());
      ++out.items;
    }
    return {};
  });
  if (!done) return Fail(done.error());
  return out;
}

// One "name: value" pair to a line, with a line break after the last. Values are written as they
// stand, without quoting, so a line break inside one would split its line.
std::string SeededText(const Seeded& s) {
  return "address: " + s.address + "\nemail: " + s.email + "\npassword: " + s.password +
         "\nsecretKey: " + s.secretKey + "\naccountUuid: " + s.accountUuid +
         "\nuserUuid: " + s.userUuid + "\n";
}

}  // namespace lmr::devserver
