#include "people_seed.h"

#include <chrono>
#include <ctime>
#include <vector>

#include "crypto/jwk/rsaoaep.h"
#include "events.h"
#include "json/codec.h"
#include "json/json.h"
#include "records.h"
#include "server/model/user.h"
#include "service.h"

namespace lmr::devserver {
namespace {

struct DemoPerson {
  const char* first;
  const char* last;
  const char* email;
  std::string_view state;
};

const DemoPerson kPeople[] = {
    {"Ann", "Lee", "ann.lee@lumora.test", model::kUserActive},
    {"Ravi", "Patel", "ravi.patel@lumora.test", model::kUserSuspended},
    {"Mia", "Chen", "mia.chen@lumora.test", model::kUserActive},
};

// "2026-12-01T09:30:00Z": `minutes` before now, in UTC.
std::string MinutesAgo(std::int64_t minutes) {
  std::time_t t = std::time(nullptr) - minutes * 60;
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A person with a public key of their own, but no way to sign in: nothing stored here opens.
Result<std::string> AddPerson(Store& store, const std::string& account, const DemoPerson& p,
                              const std::string& created_at) {
  auto key = jwk::NewRsaOaep(jwk::RsaOaepAlg::kRsaOaep256);
  if (!key) return Fail(key.error());
  std::string uuid = NewId();
  Person person = NewPerson(account, uuid, p.email, p.first, p.last);
  person.State = p.state;
  person.CreatedAt = person.UpdatedAt = TimeOf(created_at);
  person.AccountKeyFormat = "A3";
  person.AccountKeyUUID = NewId();
  person.PubKey = jwk::PubKeyMsgFromPubKey(*key);
  if (Status st = SavePerson(store, person); !st) return Fail(st.error());
  return uuid;
}

}  // namespace

Status SeedDemoPeople(Store& store, const std::string& account, const std::string& owner,
                      const std::string& other) {
  // The history runs from about six weeks ago up to an hour ago, oldest first.
  std::int64_t minutes = 6 * 7 * 24 * 60;
  std::vector<Event> history;
  auto add = [&](Event e) {
    minutes -= 331;  // five and a half hours between events
    e.time = TimeOf(MinutesAgo(minutes));
    history.push_back(std::move(e));
  };

  std::vector<std::string> people;
  for (const DemoPerson& p : kPeople) {
    auto uuid = AddPerson(store, account, p, NowText());
    if (!uuid) return Fail(uuid.error());
    people.push_back(*uuid);
  }
  auto vaults =
      store.QueryTexts("SELECT uuid FROM vaults WHERE account_uuid = ? ORDER BY rowid", {account});
  if (!vaults) return Fail(vaults.error());
  auto items = store.Query(
      "SELECT vault_uuid, uuid FROM items WHERE vault_uuid IN "
      "(SELECT uuid FROM vaults WHERE account_uuid = ?) ORDER BY rowid",
      {account});
  if (!items) return Fail(items.error());

  for (const std::string& v : *vaults) {
    add({.actor = owner,
         .action = events::kCreate,
         .object_type = events::kVault,
         .object_uuid = v});
  }
  // Weeks of everyday work, enough for more than one page of the log: items made and then
  // changed in turn by the two people who sign in.
  for (std::size_t n = 0; !items->empty() && n < 3 * kEventPage / 2; ++n) {
    const Row& it = (*items)[n % items->size()];
    add({.actor = n % 3 == 0 ? other : owner,
         .action = n < items->size() ? events::kCreate : events::kUpdate,
         .object_type = events::kItem,
         .object_uuid = it[1],
         .aux_uuid = it[0]});
  }
  add({.actor = owner,
       .action = events::kTravelOn,
       .object_type = events::kUser,
       .object_uuid = other});
  add({.actor = owner,
       .action = events::kTravelOff,
       .object_type = events::kUser,
       .object_uuid = other});
  add({.actor = owner,
       .action = events::kSuspend,
       .object_type = events::kUser,
       .object_uuid = people[1]});

  for (const Event& e : history) {
    auto id = RecordEvent(store, e);
    if (!id) return Fail(id.error());
  }
  return {};
}

}  // namespace lmr::devserver
