// The lookup_answers table: what the next lookups of an address answer, as a test set it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store.h"
#include "util/error.h"

namespace lmr::devserver::db {

struct LookupAnswerRow {
  std::string email = {};
  std::string new_email = {};
  std::string new_host = {};
  std::string new_domain = {};
  std::string status = {};  // empty: the lookup's own status
  std::int64_t remaining = 1;

  static constexpr const char* kTable = "lookup_answers";
  static constexpr auto Columns() {
    return Fields(
        Col("email", &LookupAnswerRow::email), Col("new_email", &LookupAnswerRow::new_email),
        Col("new_host", &LookupAnswerRow::new_host),
        Col("new_domain", &LookupAnswerRow::new_domain), Col("status", &LookupAnswerRow::status),
        Col("remaining", &LookupAnswerRow::remaining));
  }
};

// The answer set for the address, used up by one; none when there is none left.
Result<std::optional<LookupAnswerRow>> TakeLookupAnswer(Store& store, const std::string& email);
// Sets the answer of the address, in place of one set before.
Status SaveLookupAnswer(Store& store, const LookupAnswerRow& row);
Status ClearLookupAnswers(Store& store);

}  // namespace lmr::devserver::db
