#include "db/groups.h"

#include "json/json.h"

namespace lmr::devserver::db {

Result<std::vector<model::Group>> GroupsOfMember(Store& store, const std::string& user_uuid) {
  auto rows = store.Query(
      "SELECT g.body FROM groups_ g JOIN group_members m ON m.group_uuid = g.uuid "
      "WHERE m.user_uuid = ? AND m.state = 'A' ORDER BY g.rowid",
      {user_uuid});
  if (!rows) return Fail(rows.error());
  std::vector<model::Group> out;
  for (const Row& r : *rows) {
    auto group = json::Unmarshal<model::Group>(r.Text(0));
    if (group) out.push_back(std::move(*group));
  }
  return out;
}

}  // namespace lmr::devserver::db
