// Test-only stand-in for the service's vault and item endpoints: it answers each request
// target with a record sealed under the session key and remembers what it received, in
// order: its client sends one request at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/action/client.h"
#include "server/session/session.h"
#include "testutil/scoped_env.h"
#include "testutil/scratch_home.h"

namespace lmr::testutil {
class RunningServer;
}

namespace lmr::testing {

class FakeService {
  // Before the client, which reads it when built.
  testutil::ScopedEnv one_at_a_time_{"LMR_MAX_CONCURRENT_REQUESTS", "1"};

 public:
  FakeService();
  // The server stops at once only when no connection of the client is left open.
  ~FakeService();

  // The plaintext of the n-th request body, opened with the session key.
  std::string OpenedBody(std::size_t n) const;

  session::LmrSession session;
  log::LMRLogger logger;
  action::Client client{logger, session};
  std::map<std::string, std::string> answers;  // request target -> JSON plaintext
  std::vector<std::string> received;           // "METHOD target"
  std::vector<std::string> bodies;

 private:
  testutil::ScratchHome home_;
  std::unique_ptr<testutil::RunningServer>
      server_;  // last: stopped before the state its handlers use
};

}  // namespace lmr::testing
