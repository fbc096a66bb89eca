/*
 * Records each request before looking up its answer, so a target with no entry, which gets a plain
 * unsealed 404, still shows in received; a found answer is sealed under the session's key as it is
 * sent.
 */
#include "testutil/fake_service.h"

#include "server/action/channel.h"
#include "testutil/test_server.h"

namespace lmr::testing {

FakeService::FakeService() : server_(std::make_unique<testutil::RunningServer>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    received.push_back(req.method + " " + req.target);
    bodies.push_back(req.body);
    // The method plays no part in the lookup: a GET and a POST to one target get the same answer.
    auto it = answers.find(req.target);
    if (it == answers.end()) {
      res.status = 404;
      res.set_content(R"({"errorCode":104,"errorMessage":"Not Found"})", "application/json");
      return;
    }
    res.set_content(*action::SealBody(session.EncryptionKey(), it->second), "application/json");
  };
  const char* any = "/api/.*";
  server_->Routes().Get(any, handler);
  server_->Routes().Post(any, handler);
  server_->Routes().Delete(any, handler);
  server_->Routes().Patch(any, handler);
  server_->Start();
  session = session::NewOpSession(server_->Base(), "sid", SecretBytes(32, 7), {});
}

FakeService::~FakeService() { client.CloseIdleConnections(); }

std::string FakeService::OpenedBody(std::size_t n) const {
  // at() throws when fewer than n + 1 requests have arrived.
  auto opened = action::OpenSealedAnswer(session.EncryptionKey(), bodies.at(n));
  return opened ? std::string(opened->begin(), opened->end()) : "(not sealed)";
}

}  // namespace lmr::testing
