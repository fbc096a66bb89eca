// Seeding accounts: everything a client computes when it creates an account (Secret Key, SRP
// verifier, master unlock key, primary key set), computed here with the project's crypto
// library; only what a real service keeps is stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "store.h"
#include "util/error.h"

namespace lmr::devserver {

inline constexpr std::string_view kDemoEmail = "wendy.appleseed@lumora.test";
inline constexpr std::string_view kDemoPassword = "correct horse battery staple";

struct SeedRequest {
  std::string email;
  std::string password;
  std::string name;     // "First Last"; empty gives a name made from the e-mail address
  std::string address;  // the sign-in address to print; empty: the usual loopback form
  std::uint32_t iterations = 100000;
  bool demo = false;    // a business account with a second person in it
  std::string account;  // when set: a further person of this existing account, no new account
};

// What a person needs to sign in, and the ids the service gave.
struct Seeded {
  std::string address;
  std::string email;
  std::string password;
  std::string secretKey;
  std::string accountUuid;
  std::string userUuid;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("address", &Seeded::address), json::Field("email", &Seeded::email),
        json::Field("password", &Seeded::password), json::Field("secretKey", &Seeded::secretKey),
        json::Field("accountUuid", &Seeded::accountUuid),
        json::Field("userUuid", &Seeded::userUuid));
  }
};

// Creates the account (and, for the demo, its other people) in one transaction.
Result<Seeded> SeedAccount(Store& store, const SeedRequest& req);

// What bulk seeding made.
struct BulkSeeded {
  std::vector<std::string> vaults;
  std::int64_t items = 0;
};

// Adds `vaults` vaults granted to the person with `email` and `items` items spread over them in
// turn (logins, notes, passwords and cards), each sealed as a client seals it. For benchmarks.
Result<BulkSeeded> SeedItems(Store& store, const std::string& email, std::int64_t vaults,
                             std::int64_t items);

// The seeded person as lines of "name: value".
std::string SeededText(const Seeded& s);

}  // namespace lmr::devserver
