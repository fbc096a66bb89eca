#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "command/table.h"
#include "flag/flag.h"
#include "testutil/scoped_env.h"
#include "testutil/test_server.h"

namespace lmr::command {
namespace {

TEST(UpdateCommand, PrintsTheTextOrTheRawAnswer) {
  std::string tmpl = std::filesystem::temp_directory_path() / "lmr-update-cmd-XXXXXX";
  std::string dir = mkdtemp(tmpl.data()) ? tmpl : std::string();
  std::string path;
  {
    testutil::LocalAuthority ca(dir);
    testutil::RunningServer server(ca);
    server.Routes().Get("/check/1/0/CLI/en/055001/(.*)", [&](const httplib::Request& req,
                                                             httplib::Response& res) {
      path = req.path;
      res.set_content(
          R"({"available":"1","version":"0.6.0","sources":[{"name":"w","url":"https://dl.test/w"}]})",
          "application/json");
    });
    server.Start();
    testutil::ScopedEnv cert("SSL_CERT_FILE", ca.BundlePath());
    testutil::ScopedEnv host("LMR_UPDATE_HOST", server.HostPort());

    struct Case {
      std::vector<std::string> flags;
      const char* path;
      const char* out;
    } cases[] = {
        {{},
         "/check/1/0/CLI/en/055001/",
         "Version 0.6.0 is available! (You are running version 0.5.5) Please download our latest "
         "version here: https://dl.test/w\n"},
        {{"--beta=Y", "--output=json"},
         "/check/1/0/CLI/en/055001/Y",
         "Version 0.6.0 is available! (You are running version 0.5.5) Please download our latest "
         "version here: https://dl.test/w\n"},
        {{"--output=raw", "--beta"},
         "/check/1/0/CLI/en/055001/",
         R"({"available":"1","version":"0.6.0","relnotes":"","sources":[{"name":"w","url":"https://dl.test/w"}]})"
         "\n"},
    };
    for (const auto& c : cases) {
      std::vector<std::string> args = {"lmr", "update"};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      flag::SetProcessArgs(args);
      auto meta = std::make_shared<CommandMeta>(log::LMRLogger());
      std::ostringstream out;
      meta->Out = &out;
      EXPECT_EQ(RunCommand(*meta, kUpdate, {}), 0);
      EXPECT_EQ(out.str(), c.out);
      EXPECT_EQ(path, c.path);
    }
  }
  // No service: the error ends the command with status 1 and nothing on standard output.
  testutil::ScopedEnv host("LMR_UPDATE_HOST", "127.0.0.1:1");
  flag::SetProcessArgs({"lmr", "update"});
  auto meta = std::make_shared<CommandMeta>(log::LMRLogger());
  std::ostringstream out;
  meta->Out = &out;
  meta->ErrorOutput = nullptr;
  EXPECT_EQ(RunCommand(*meta, kUpdate, {}), 1);
  EXPECT_EQ(out.str(), "");
  flag::SetProcessArgs({});
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lmr::command
