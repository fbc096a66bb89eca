/*
 * Exercises the update check in three layers: the URL it asks, the sentence shown to the user, and
 * whole exchanges with a local TLS server. In the last, a test sets status_ and body_, calls Check
 * or lets IsOpError reach LatestDownloadURL, then reads back what the route handler noted about
 * the request. The expected texts spell out the running version, 0.5.5, so they must change along
 * with it.
 */
#include "server/update/update.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "server/errors/errors.h"
#include "testutil/scoped_env.h"
#include "testutil/test_server.h"

namespace lmr::update {
namespace {

using testutil::ScopedEnv;

TEST(UpdateCheck, URL) {
  // A value inherited from the shell would replace the default host and break the next three
  // comparisons.
  ScopedEnv env("LMR_UPDATE_HOST", std::nullopt);
  EXPECT_EQ(GetURL(ChannelText(true)), "https://app-updates.lumora.com/check/1/0/CLI/en/055001/Y");
  EXPECT_EQ(GetURL(ChannelText(false)), "https://app-updates.lumora.com/check/1/0/CLI/en/055001/N");
  // An empty channel keeps the slash before it, so the path ends in an empty segment.
  EXPECT_EQ(GetURL(""), "https://app-updates.lumora.com/check/1/0/CLI/en/055001/");
  ScopedEnv override_host("LMR_UPDATE_HOST", "127.0.0.1:8443");
  EXPECT_EQ(GetURL("beta"), "https://127.0.0.1:8443/check/1/0/CLI/en/055001/beta");
}

TEST(UpdateCheck, FormatsTheAnswer) {
  UpdateResponse none_listed{"1", "0.6.0", "", std::nullopt};
  UpdateResponse one_source{"1", "0.6.0", "",
                            std::vector<UpdateSource>{{"web", "https://dl.test/lmr"}}};
  EXPECT_EQ(FormatUpdateResponse(none_listed),
            "Version 0.6.0 is available! (You are running version 0.5.5) Please download our "
            "latest version.");
  EXPECT_EQ(FormatUpdateResponse(one_source),
            "Version 0.6.0 is available! (You are running version 0.5.5) Please download our "
            "latest version here: https://dl.test/lmr");
  // The flag decides, not the version: 0.6.0 differs from the running 0.5.5, yet these three
  // values still read as up to date.
  for (const char* available : {"true", "0", ""}) {
    EXPECT_EQ(FormatUpdateResponse(UpdateResponse{available, "0.6.0", "", std::nullopt}),
              "You are running the latest version (0.5.5). Thank you for staying up-to-date!");
  }
  EXPECT_EQ(FormatUpdateResponse(std::nullopt), "You are running version 0.5.5");
}

// An update service on 127.0.0.1 over TLS, trusted through SSL_CERT_FILE and reached through
// LMR_UPDATE_HOST.
class UpdateService : public ::testing::Test {
 protected:
  UpdateService() : dir_(MakeDir()), ca_(dir_), server_(ca_) {
    // The pattern takes any channel, the empty one too. paths_ grows with each request, while
    // has_headers_ is overwritten and so tells about the last one only.
    server_.Routes().Get("/check/1/0/CLI/en/055001/(.*)", [this](const httplib::Request& req,
                                                                 httplib::Response& res) {
      paths_.push_back(req.path);
      has_headers_ = req.has_header("X-Tarnwick-Session-ID") ||
                     req.has_header("X-Tarnwick-Client") || req.has_header("X-Tarnwick-MAC");
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.Start();
    // http_ is already constructed when this body runs, so the tests depend on the client picking
    // up the certificate file after its construction.
    cert_env_.emplace("SSL_CERT_FILE", ca_.BundlePath());
    host_env_.emplace("LMR_UPDATE_HOST", server_.HostPort());
  }
  ~UpdateService() override {
    // With the error_code overload a failed removal lands in ec instead of being thrown out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static std::string MakeDir() {
    // mkdtemp replaces the six X in place, so it needs this writable string, which then holds the
    // real name.
    std::string tmpl = std::filesystem::temp_directory_path() / "lmr-update-XXXXXX";
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
  }

  std::string dir_;
  testutil::LocalAuthority ca_;
  std::vector<std::string> paths_;
  bool has_headers_ = false;
  int status_ = 200;
  std::string body_;
  testutil::RunningServer server_;
  // Optional because their values exist only once the constructor body runs.
  std::optional<ScopedEnv> cert_env_, host_env_;
  transport::HttpClient http_;  // after the server: its connections close first
};

TEST_F(UpdateService, ChecksWhateverTheStatus) {
  body_ =
      R"({"available":"1","version":"0.6.0","relnotes":"r","sources":[{"name":"a","url":"https://dl.test/a"},{"name":"b","url":"https://dl.test/b"}],"extra":1})";
  for (int status : {200, 500}) {
    status_ = status;
    auto answer = Check(http_, "");
    ASSERT_TRUE(answer) << answer.error().Message();
    EXPECT_EQ(answer->Version, "0.6.0");
    ASSERT_TRUE(answer->Sources);
    ASSERT_EQ(answer->Sources->size(), 2u);
    EXPECT_EQ((*answer->Sources)[0].URL, "https://dl.test/a");
  }
  EXPECT_EQ(paths_.back(), "/check/1/0/CLI/en/055001/");
  EXPECT_FALSE(has_headers_);  // none of the session, client or MAC headers
  EXPECT_EQ(
      json::Marshal(*Check(http_, "Y")),
      R"({"available":"1","version":"0.6.0","relnotes":"r","sources":[{"name":"a","url":"https://dl.test/a"},{"name":"b","url":"https://dl.test/b"}]})");
  EXPECT_EQ(paths_.back(), "/check/1/0/CLI/en/055001/Y");

  body_ = "<html>busy</html>";
  // The status is still 500 from the loop, which a readable body survived, so here the body alone
  // causes the failure.
  EXPECT_FALSE(Check(http_, "N"));
}

TEST_F(UpdateService, DeprecatedApiPointsAtTheFirstDownload) {
  const errors::DownloadLocator locator = [this] { return LatestDownloadURL(http_); };
  body_ =
      R"({"available":"1","version":"0.6.0","sources":[{"name":"a","url":"https://dl.test/a"}]})";
  // Status 445 is enough with an empty body; further down, status 400 needs errorCode 125 in the
  // body to give the same advice.
  auto err = errors::IsOpError(445, "", locator);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Text(), "445: Deprecated API. Download the latest version: https://dl.test/a");
  EXPECT_EQ(paths_.back(), "/check/1/0/CLI/en/055001/N");

  // No source listed, or no answer at all: the plain advice stays.
  body_ = R"({"available":"1","version":"0.6.0","sources":[]})";
  EXPECT_EQ(errors::IsOpError(445, "", locator)->Text(),
            "445: Deprecated API. Update to the latest version.");
  body_ = "not json";
  EXPECT_EQ(errors::IsOpError(400, R"({"errorCode":125})", locator)->Text(),
            "400: Deprecated API. Update to the latest version.");
}

}  // namespace
}  // namespace lmr::update
