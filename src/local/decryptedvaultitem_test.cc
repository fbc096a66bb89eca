/*
 * Checks items from their JSON form to the sealed record, together with the domain and file
 * reference helpers they depend on. The first tests fix what is printed, which inputs the setters
 * take and how the typed readings treat unknown or ill-typed keys. The domain tests lay the ground
 * for the matching test, since Match reduces each stored URL to its registrable domain. The round
 * trip then opens a record, seals it and opens it again. The last tests cover new items, the two
 * trash rules and the signatures on file references.
 */
#include "local/decryptedvaultitem.h"

#include <gtest/gtest.h>

#include "base64/base64.h"
#include "json/value.h"
#include "local/filereferences.h"
#include "local/registrabledomain.h"
#include "server/model/item.h"
#include "testutil/vault_fixture.h"

namespace lmr::local {
namespace {

using testing::OpenVault;
using testing::SealedItem;

// Assigns the overview directly, without the object check of SetOverviewData, so tests can also
// plant a null.
DecryptedVaultItem WithOverview(const json::Value& overview) {
  DecryptedVaultItem item;
  item.Overview = overview;
  return item;
}

TEST(DecryptedVaultItem, PrintedKeysAndOmissions) {
  DecryptedVaultItem bare;
  bare.UUID = "u";
  bare.VaultUUID = "v";
  // Unset strings and numbers vanish, but both times, the vault UUID and the overview are printed
  // even when unset.
  EXPECT_EQ(json::Marshal(bare),
            "{\"uuid\":\"u\",\"createdAt\":\"0001-01-01T00:00:00Z\",\"updatedAt\":"
            "\"0001-01-01T00:00:00Z\",\"vaultUuid\":\"v\",\"overview\":null}");
  // An empty object counts as empty too, so "details" is still left out.
  bare.Details = json::Value::object();
  EXPECT_EQ(json::Marshal(bare).find("details"), std::string::npos);

  DecryptedVaultItem full = bare;
  full.TemplateUUID = "001";
  full.FaveIndex = 1;
  full.Scope = "s";
  full.Trashed = "N";
  full.ChangerUUID = "c";
  full.ItemVersion = 3;
  // The keys go in as notesPlain, b, a and come out sorted below, at the nested level as well (z,
  // y becomes y, z).
  ASSERT_TRUE(full.SetDetailsData(R"({"notesPlain":"n","b":2,"a":[1.5,{"z":1,"y":true}]})"));
  ASSERT_TRUE(full.SetOverviewData(R"({"title":"T","ainfo":"x","zz":"<&>"})"));
  EXPECT_EQ(json::Marshal(full),
            "{\"uuid\":\"u\",\"templateUuid\":\"001\",\"faveIndex\":1,\"scope\":\"s\",\"trashed\":"
            "\"N\",\"createdAt\":\"0001-01-01T00:00:00Z\",\"updatedAt\":\"0001-01-01T00:00:00Z\","
            "\"changerUuid\":\"c\",\"itemVersion\":3,\"vaultUuid\":\"v\",\"details\":{\"a\":[1.5,"
            "{\"y\":true,\"z\":1}],\"b\":2,\"notesPlain\":\"n\"},\"overview\":{\"ainfo\":\"x\","
            "\"title\":\"T\",\"zz\":\"\\u003c\\u0026\\u003e\"}}");
}

TEST(DecryptedVaultItem, DetailsAsJsonOrBase64url) {
  const std::string plain = R"({"notesPlain":"hi!","sections":[]})";
  const std::string padded = base64::URLEncode(plain);
  const std::string unpadded = base64::RawURLEncode(plain);
  // Guards the test data: the text is 34 bytes long, one more than a multiple of three, so the
  // padded form ends in two "=". With a multiple of three both forms would be equal and the
  // padding untested.
  ASSERT_NE(padded, unpadded);
  for (const std::string& form : {plain, padded, unpadded}) {
    DecryptedVaultItem item;
    ASSERT_TRUE(item.SetDetailsData(form)) << form;
    EXPECT_EQ(json::Marshal(item.Details), R"({"notesPlain":"hi!","sections":[]})");
  }

  struct Refused {
    std::string data;
    const char* why;
  };
  // The cases fail at different steps: the list is valid JSON and never reaches base64, the two
  // encoded texts decode and then fail as a string or as broken JSON, and the rest fail in the
  // decoder, whose URL alphabet has no braces, "+" or "/".
  const Refused refused[] = {
      {"[1,2]", "a list"},
      {base64::RawURLEncode(std::string("\"text\"")), "a string behind base64url"},
      {"{\"notesPlain\":", "broken JSON, reported by the decoder"},
      {base64::RawURLEncode(std::string("{broken")), "broken JSON behind base64url"},
      {"eyJh+/==", "standard base64 alphabet"},
  };
  for (const auto& r : refused) {
    DecryptedVaultItem item;
    // A value already in place shows that a refused input does not clear or replace the details.
    item.Details = json::Value{{"kept", true}};
    EXPECT_FALSE(item.SetDetailsData(r.data)) << r.why;
    EXPECT_EQ(json::Marshal(item.Details), R"({"kept":true})") << r.why;
  }

  DecryptedVaultItem item;
  EXPECT_FALSE(item.SetOverviewData("[]"));
  EXPECT_FALSE(item.SetOverviewData("{"));
  // Both refusals left the overview as it started, at null.
  EXPECT_TRUE(item.Overview->is_null());
}

TEST(DecryptedVaultItem, TypedReadings) {
  // "unknown" has no field in the typed overview and is dropped by that reading, without making it
  // fail.
  auto item = WithOverview({{"title", "Bank"},
                            {"ainfo", "me@x"},
                            {"URLs", {{{"l", "website"}, {"u", "https://bank.example"}}}},
                            {"tags", {"a", "b"}},
                            {"ps", 42},
                            {"unknown", {{"k", 1}}}});
  auto overview = item.StrongOverview();
  ASSERT_TRUE(overview) << overview.error().Message();
  // The keys follow the order of JsonFields here, not the alphabet, and the double 42 prints
  // without a fraction.
  EXPECT_EQ(json::Marshal(*overview),
            "{\"title\":\"Bank\",\"ainfo\":\"me@x\",\"URLs\":[{\"l\":\"website\",\"u\":"
            "\"https://bank.example\"}],\"tags\":[\"a\",\"b\"],\"ps\":42}");
  // Title and ainfo are the two keys printed even when empty.
  EXPECT_EQ(json::Marshal(DecryptedVaultItemOverview{}), R"({"title":"","ainfo":""})");
  // A known key of the wrong type fails the whole reading.
  EXPECT_FALSE(WithOverview({{"title", 5}}).StrongOverview());

  DecryptedVaultItem login;
  // "password" and the top-level "fields" are in the details but not in the custom item, so the
  // expected text below lacks them.
  ASSERT_TRUE(login.SetDetailsData(
      R"({"notesPlain":"n","password":"p","fields":[{"name":"username"}],)"
      R"("sections":[{"title":"S","name":"s","fields":[{"k":"string","n":"f","v":"1","t":"F"}]}]})"));
  auto body = login.ToLmrItem();
  ASSERT_TRUE(body);
  EXPECT_EQ(json::Marshal(*body),
            R"({"notesPlain":"n","sections":[{"title":"S","name":"s","fields":[{"k":"string",)"
            R"("n":"f","v":"1","t":"F"}]}]})");
  DecryptedVaultItem wrong;
  // The setter checks only that the details are an object; the wrong type of "sections" shows up
  // when they are read as a custom item.
  ASSERT_TRUE(wrong.SetDetailsData(R"({"sections":"none"})"));
  EXPECT_FALSE(wrong.ToLmrItem());
}

TEST(RegistrableDomain, LongestPublicSuffixPlusOneLabel) {
  struct Case {
    const char* host;
    const char* domain;  // nullptr: none
  };
  // The host is split at dots and nothing else is parsed. "shop.example.co.uk" ends in the suffix
  // "co.uk" and keeps one label more, giving "example.co.uk". "github.io" is itself a suffix, so
  // "user.github.io" stays whole. A host that is just a suffix has no label left to add, and the
  // hosts with an empty label at either end give none either.
  const Case cases[] = {
      {"www.example.com", "example.com"},
      {"example.com", "example.com"},
      {"https://www.example.com", "example.com"},
      {"https://example.com", "https://example.com"},  // the scheme stays in the first label
      {"www.example.com/login", "example.com/login"},  // a path stays in the last label
      {"shop.example.co.uk", "example.co.uk"},
      {"example.notatld", "example.notatld"},  // an unknown last label is a suffix by itself
      {"user.github.io", "user.github.io"},
      {"co.uk", nullptr},
      {"com", nullptr},
      {"github.io", nullptr},
      {".com", nullptr},
      {"example.com.", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = RegistrableDomain(c.host);
    if (c.domain == nullptr) {
      // Prints the unexpected domain, which exists whenever this check fails.
      EXPECT_FALSE(got) << c.host << " gave " << *got;
    } else {
      EXPECT_EQ(got.value_or("(none)"), c.domain) << c.host;
    }
  }
}

TEST(RegistrableDomain, HostOfAStoredURL) {
  struct Case {
    const char* url;
    const char* host;
  };
  const Case cases[] = {
      {"https://github.com", "github.com"},
      {"https://www.example.com:8443/login?next=/#top", "www.example.com"},
      {"ftp://user:pw@files.example.org/", "files.example.org"},
      {"//cdn.example.net/x", "cdn.example.net"},
      {"www.example.com/login", "www.example.com"},
      {"example.com:80", "example.com"},
      {"example.com?q=a://b", "example.com"},
      {"example.com", "example.com"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HostOfURL(c.url), c.host) << c.url;
  // Both steps together: the host is cut out of the URL first, then reduced to its last label
  // before the suffix plus the suffix.
  EXPECT_EQ(RegistrableDomainOfURL("https://online.lumorabank.com/login").value_or(""),
            "lumorabank.com");
  // The host is found, but it is a bare suffix, so there is no domain.
  EXPECT_FALSE(RegistrableDomainOfURL("https://co.uk/"));
}

TEST(DecryptedVaultItem, MatchByTitleSecondaryTextAndDomain) {
  // The empty URL and the bare suffix come first on purpose: they must be skipped without ending
  // the search, or the domains after them would not match.
  auto item = WithOverview({{"title", "Bank of Ünïcode"},
                            {"ainfo", "Wendy"},
                            {"url", "https://primary.example.org"},
                            {"URLs",
                             {{{"l", ""}, {"u", ""}},
                              {{"l", ""}, {"u", "co.uk"}},
                              {{"l", ""}, {"u", "https://login.bank.example.com/path"}},
                              {{"l", ""}, {"u", "https://www.mybank.co.uk"}},
                              {{"l", ""}, {"u", "https://github.com:8443"}}}}});
  struct Case {
    const char* query;
    bool matches;
  };
  // The spelling of "Wendy" matters only in the domain form: "wendy@" matches before the title,
  // which is folded, and fails before "mybank.co.uk", which is compared exactly.
  const Case cases[] = {
      {"bank of ünïcode", true},  // title, folded
      {"BANK OF ÜNÏCODE", true},
      {"wendy@BANK of ünïcode", true},  // secondary text and title, folded
      {"Bank", false},
      {"mybank.co.uk", true},  // registrable domain, exact
      {"MyBank.co.uk", false},
      {"Wendy@mybank.co.uk", true},
      {"wendy@mybank.co.uk", false},  // with a domain the secondary text compares exactly
      {"example.com", true},          // scheme, sub-domain and path are not part of it
      {"example.com/path", false},
      {"https://login.bank.example.com/path", false},
      {"github.com", true},  // "https://github.com:8443" stored: scheme and port dropped
      {"https://github.com", false},
      {"co.uk", false},                // a bare public suffix never matches
      {"primary.example.org", false},  // the single url key is not consulted
      {"example.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(item.Match(c.query), c.matches) << c.query;

  // The numeric title makes the typed reading fail, so even the query "1" finds nothing.
  EXPECT_FALSE(WithOverview({{"title", 1}}).Match("1"));
  EXPECT_FALSE(WithOverview(nullptr).Match("x"));
}

TEST(DecryptedVaultItem, DecryptEncryptRoundTrip) {
  DecryptedVault vault = OpenVault("vaultuuid", "Work");
  // "fromAnotherClient" stands for a key this program has no field for; it has to come through
  // opening and sealing intact.
  const json::Value overview = {{"title", "T"}, {"ainfo", ""}, {"fromAnotherClient", {1, 2}}};
  model::VaultItem record = SealedItem(vault.Key, "itemuuid", testutil::FromLibrary(overview), "Y",
                                       {{"notesPlain", "secret"}});
  record.FaveIndex = 7;
  record.Scope = "scope";
  record.ChangerUuid = "changer";
  record.ItemVersion = 5;
  // An old reference that matches nothing in the item, there to show that Encrypt does not copy
  // references over.
  record.FileReferences = {{"old", "sig"}};

  auto item = DecryptVaultItem(record, vault);
  ASSERT_TRUE(item) << item.error().Message();
  EXPECT_EQ(item->VaultUUID, "vaultuuid");
  EXPECT_EQ(item->Trashed, "Y");
  EXPECT_EQ(item->FaveIndex, 7u);
  EXPECT_EQ((*item->Details)["notesPlain"], "secret");
  // Compared as generic JSON, so the unknown key is included.
  EXPECT_EQ(*item->Overview, overview);

  auto sealed = item->Encrypt(vault.Key);
  ASSERT_TRUE(sealed) << sealed.error().Message();
  EXPECT_EQ(sealed->EncryptedBy, vault.Key.KID);
  // The item names no icon or document file, so the newly built list is empty and the old entry is
  // gone.
  EXPECT_TRUE(sealed->FileReferences.empty());
  EXPECT_EQ(sealed->ItemVersion, 5u);
  EXPECT_EQ(sealed->ChangerUuid, "changer");
  auto reopened = DecryptVaultItem(*sealed, vault);
  ASSERT_TRUE(reopened);
  // Comparing the printed forms covers the plain fields, the times and both objects at once.
  EXPECT_EQ(json::Marshal(*reopened), json::Marshal(*item));

  // Without details the listing's items cannot be rewritten.
  record.EncDetails.reset();
  auto listed = DecryptVaultItem(record, vault);
  ASSERT_TRUE(listed);
  // A record without details opens all the same, with null in their place.
  EXPECT_TRUE(listed->Details->is_null());
  auto refused = listed->Encrypt(vault.Key);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "failed to encryptedOverviewAndDetails, item.Details is nil");

  // Any overview or details that do not open or parse stop the item.
  DecryptedVault other = OpenVault("other", "Other");
  // The record has no details by now, so it is the overview that fails to open under the other
  // vault's key.
  EXPECT_FALSE(DecryptVaultItem(record, other));
  model::VaultItem list_overview = record;
  // Sealed with the right key, so decryption succeeds and the object check refuses the list.
  list_overview.EncOverview = *vault.Key.Encrypt(ToBytes("[]"));
  EXPECT_FALSE(DecryptVaultItem(list_overview, vault));
  model::VaultItem bad_details = SealedItem(vault.Key, "i", testutil::FromLibrary(overview));
  // The overview of this record is good, which leaves the details as the reason for the failure.
  bad_details.EncDetails = *vault.Key.Encrypt(ToBytes("not json"));
  EXPECT_FALSE(DecryptVaultItem(bad_details, vault));
}

TEST(DecryptedVaultItem, NewItemHasOnlyItsIdentifiersAndTimes) {
  auto item = NewDecryptedVaultItem("i", "v", "t");
  EXPECT_EQ(item.UUID, "i");
  EXPECT_EQ(item.VaultUUID, "v");
  EXPECT_EQ(item.TemplateUUID, "t");
  EXPECT_FALSE(item.CreatedAt.IsZero());
  // Exact equality holds because the second time is a copy of the first.
  EXPECT_EQ(item.CreatedAt, item.UpdatedAt);
  EXPECT_TRUE(item.Overview->is_null());
  EXPECT_TRUE(item.Details->is_null());
}

TEST(DecryptedVaultItem, TrashRules) {
  std::vector<DecryptedVaultItem> items(4);
  // Besides the two regular states there is an empty one and a lower-case "n", where the two rules
  // part ways. Each item's UUID is its index here.
  const char* states[] = {"N", "Y", "", "n"};
  for (int i = 0; i < 4; ++i) {
    items[i].UUID = std::to_string(i);
    items[i].Trashed = states[i];
  }
  auto uuids = [](const std::vector<DecryptedVaultItem>& list) {
    std::string out;
    for (const auto& i : list) out += i.UUID;
    return out;
  };
  // ItemsInUse works on its own copy, so `items` still has all four entries for the listing rule
  // below.
  EXPECT_EQ(uuids(ItemsInUse(items)), "0");  // a single lookup wants exactly "N"
  std::erase_if(items, HiddenOutsideTrash);   // a listing drops only exactly "Y"
  // The empty state and "n" stay in a listing although a single lookup rejects them.
  EXPECT_EQ(uuids(items), "023");
}

TEST(FileReferences, SignatureBindsKeyFileItemAndVersion) {
  // A fixed key id and fixed key bytes make the signature a constant that can be compared as text.
  crypto::SymmetricKey key = crypto::NewSymmetricKey("signkid", ToBytes(std::string(32, 'k')));
  // The signed text is the key id, file id, item UUID and version run together: "signkid",
  // "file1", "item1" and 7.
  auto ref = FileReferenceForFile("file1", key, "item1", 7);
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->FileID, "file1");
  // HMAC-SHA256 under 32 "k" bytes over "signkidfile1item17".
  EXPECT_EQ(ref->Signature, "rcFDn9Hfq5C5abSMbEOgisRQ4ruy3C9aKV2wb3Cw-kM");
  // With only the version changed from 7 to 8 the signature differs, so references have to be
  // rebuilt when an item's version changes.
  EXPECT_NE(FileReferenceForFile("file1", key, "item1", 8)->Signature, ref->Signature);

  // UUID, version and document id repeat the values signed above, so the document's reference must
  // carry the same signature.
  DecryptedVaultItem doc;
  doc.UUID = "item1";
  doc.ItemVersion = 7;
  doc.TemplateUUID = "006";
  // The icon's file is named in the overview, the document's file in the details; each brings its
  // own signing key.
  doc.Overview = json::Value{{"title", "photo"},
                  {"icons",
                   {{"details",
                     {{"fileId", "icon1"},
                      {"nonce", "n"},
                      {"encryptionKey", json::Parse(json::Marshal(key)).value()},
                      {"signingKey", json::Parse(json::Marshal(key)).value()}}}}}};
  doc.Details = json::Value{
      {"documentAttributes",
       {{"documentId", "file1"}, {"signingKey", json::Parse(json::Marshal(key)).value()}}}};
  auto refs = FileReferencesForItem(doc);
  ASSERT_TRUE(refs) << refs.error().Message();
  ASSERT_EQ(refs->size(), 2u);
  // The icon's reference comes first, the document's second.
  EXPECT_EQ((*refs)[0].FileID, "icon1");
  EXPECT_EQ((*refs)[1].Signature, ref->Signature);

  // Without signing keys, or outside the document template, nothing is referenced.
  (*doc.Overview)["icons"]["details"].erase("signingKey");
  // The details still hold a signing key at this point, so the empty result is due to the template
  // alone.
  doc.TemplateUUID = "001";
  EXPECT_TRUE(FileReferencesForItem(doc)->empty());
  // Back to the document template, so that now the missing signing key is what leaves the list
  // empty.
  doc.TemplateUUID = "006";
  (*doc.Details)["documentAttributes"].erase("signingKey");
  EXPECT_TRUE(FileReferencesForItem(doc)->empty());
  (*doc.Details)["documentAttributes"]["encryptedSize"] = "big";
  // Attributes of the wrong type give an error, not an empty list, and Encrypt passes that error
  // on.
  EXPECT_FALSE(FileReferencesForItem(doc));
}

}  // namespace
}  // namespace lmr::local
