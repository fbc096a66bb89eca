/*
 * Appends requests to a log and reads them back in id order.
 */
#include "db/request_log.h"

namespace lmr::devserver::db {

Status LogRequest(Store& store, const RequestLogRow& row) {
  // The id is left out so that the table assigns it; row.id is ignored.
  return store.Exec(
      "INSERT INTO request_log (at, method, path, session_id, client, user_agent, mac, status, "
      "bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {row.at, row.method, row.path, row.session_id, row.client, row.user_agent, row.mac,
       row.status, row.bytes});
}

Result<std::vector<RequestLogRow>> RequestsSince(Store& store, std::int64_t since) {
  // The bound is exclusive: passing the last id seen gives only newer requests.
  return SelectAll<RequestLogRow>(store, "WHERE id > ? ORDER BY id", {since});
}

Status ClearRequestLog(Store& store) { return store.Exec("DELETE FROM request_log"); }

}  // namespace lmr::devserver::db
