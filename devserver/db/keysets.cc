#include "db/keysets.h"

namespace lmr::devserver::db {

Result<std::vector<std::string>> KeySetsOf(Store& store, const std::string& user_uuid) {
  // A seq and a rowid are not comparable, so kind sorts first: an own set with seq 1 sorts as (0,
  // 1), ahead of group copies at (1, 4) and (1, 9).
  return store.QueryTexts(
      "SELECT body FROM (SELECT body, 0 AS kind, seq AS n FROM keysets WHERE user_uuid = ?1 "
      "UNION ALL SELECT keyset, 1, rowid FROM group_members WHERE user_uuid = ?1 AND state = 'A') "
      "ORDER BY kind, n",
      {user_uuid});
}

Result<bool> HasKeySet(Store& store, const std::string& user_uuid, const std::string& kid) {
  return store.Exists("SELECT 1 FROM keysets WHERE user_uuid = ? AND uuid = ?", {user_uuid, kid});
}

Result<bool> HoldsKeySet(Store& store, const std::string& user_uuid, const std::string& kid) {
  return store.Exists(
      "SELECT 1 FROM keysets WHERE user_uuid = ?1 AND uuid = ?2 UNION ALL "
      "SELECT 1 FROM group_members WHERE user_uuid = ?1 AND state = 'A' "
      "AND json_extract(keyset, '$.uuid') = ?2",
      {user_uuid, kid});
}

Status PutPrimaryKeySet(Store& store, const std::string& user_uuid, const std::string& kid,
                        const std::string& body, bool replace) {
  if (replace) {
    // This drops all of the person's own sets, whatever their seq; group copies are untouched.
    if (Status st = store.Exec("DELETE FROM keysets WHERE user_uuid = ?", {user_uuid}); !st) {
      return st;
    }
  }
  return store.Exec("INSERT INTO keysets (uuid, user_uuid, seq, body) VALUES (?, ?, 1, ?)",
                    {kid, user_uuid, body});
}

}  // namespace lmr::devserver::db
