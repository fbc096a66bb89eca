// The request_log table: every request but the test controls, for tests to read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct RequestLogRow {
  std::int64_t id = 0;  // given by the table
  std::string at = {};
  std::string method = {};
  std::string path = {};
  std::string session_id = {};
  std::string client = {};
  std::string user_agent = {};
  std::string mac = {};  // the MAC header without its MAC
  std::int64_t status = 0;
  std::int64_t bytes = 0;  // the size of the answer's body

  static constexpr const char* kTable = "request_log";
  static constexpr auto Columns() {
    return Fields(Col("id", &RequestLogRow::id), Col("at", &RequestLogRow::at),
                  Col("method", &RequestLogRow::method), Col("path", &RequestLogRow::path),
                  Col("session_id", &RequestLogRow::session_id),
                  Col("client", &RequestLogRow::client),
                  Col("user_agent", &RequestLogRow::user_agent), Col("mac", &RequestLogRow::mac),
                  Col("status", &RequestLogRow::status), Col("bytes", &RequestLogRow::bytes));
  }
};

// Appends the request; its id is given by the table.
Status LogRequest(Store& store, const RequestLogRow& row);
// The requests logged after the one with id `since`, oldest first.
Result<std::vector<RequestLogRow>> RequestsSince(Store& store, std::int64_t since);
Status ClearRequestLog(Store& store);

}  // namespace lmr::devserver::db
