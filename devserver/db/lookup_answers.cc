/*
 * Holds prepared lookup answers by e-mail address, each good for a set number of uses.
 */
#include "db/lookup_answers.h"

namespace lmr::devserver::db {

Result<std::optional<LookupAnswerRow>> TakeLookupAnswer(Store& store, const std::string& email) {
  auto row = SelectOne<LookupAnswerRow>(store, "WHERE email = ? AND remaining > 0", {email});
  // An error and an absent answer both return as they are, with nothing counted down.
  if (!row || !*row) return row;
  // The row was read before this update: an answer with remaining 1 is returned showing 1, is
  // stored with 0, and is not found the next time.
  if (Status st = store.Exec(
          "UPDATE lookup_answers SET remaining = remaining - 1 WHERE email = ?", {email});
      !st) {
    return Fail(st.error());
  }
  return row;
}

Status SaveLookupAnswer(Store& store, const LookupAnswerRow& row) {
  return store.Exec(
      "INSERT INTO lookup_answers (email, new_email, new_host, new_domain, status, remaining) "
      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (email) DO UPDATE SET new_email = "
      "excluded.new_email, new_host = excluded.new_host, new_domain = excluded.new_domain, "
      "status = excluded.status, remaining = excluded.remaining",
      {row.email, row.new_email, row.new_host, row.new_domain, row.status, row.remaining});
}

Status ClearLookupAnswers(Store& store) { return store.Exec("DELETE FROM lookup_answers"); }

}  // namespace lmr::devserver::db
