// Test-only stand-in for the service's vault and item endpoints: it answers each request
// target with a record sealed under the session key and remembers what it received, in
// order: its client sends one request at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "server/action/channel.h"
#include "server/action/client.h"
#include "server/session/session.h"
#include "testutil/scratch_home.h"
#include "testutil/scoped_env.h"
#include "testutil/test_server.h"

namespace lmr::testing {

class FakeService {
  // Before the client, which reads it when built.
  testutil::ScopedEnv one_at_a_time_{"LMR_MAX_CONCURRENT_REQUESTS", "1"};

 public:
  FakeService() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      received.push_back(req.method + " " + req.target);
      bodies.push_back(req.body);
      auto it = answers.find(req.target);
      if (it == answers.end()) {
        res.status = 404;
        res.set_content(R"({"errorCode":104,"errorMessage":"Not Found"})", "application/json");
        return;
      }
      res.set_content(*action::SealBody(session.EncryptionKey(), it->second), "application/json");
    };
    const char* any = "/api/.*";
    server_.Routes().Get(any, handler);
    server_.Routes().Post(any, handler);
    server_.Routes().Delete(any, handler);
    server_.Routes().Patch(any, handler);
    server_.Start();
    session = session::NewOpSession(server_.Base(), "sid", SecretBytes(32, 7), {});
  }
  // The server stops at once only when no connection of the client is left open.
  ~FakeService() { client.CloseIdleConnections(); }

  // The plaintext of the n-th request body, opened with the session key.
  std::string OpenedBody(std::size_t n) const {
    auto opened = action::OpenSealedAnswer(session.EncryptionKey(), bodies.at(n));
    return opened ? std::string(opened->begin(), opened->end()) : "(not sealed)";
  }

  session::LmrSession session;
  log::LMRLogger logger;
  action::Client client{logger, session};
  std::map<std::string, std::string> answers;  // request target -> JSON plaintext
  std::vector<std::string> received;           // "METHOD target"
  std::vector<std::string> bodies;

 private:
  testutil::ScratchHome home_;
  testutil::RunningServer server_;  // last: stopped before the state its handlers use
};

}  // namespace lmr::testing
