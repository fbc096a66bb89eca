// What the end-to-end suites share beyond the harness: the check of a failed command, and a
// fixture with a demo service and its "dev" account signed in.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "harness.h"
#include "service.h"

namespace lmr::e2e {

// A failed command: the exit status, nothing on standard output, and the error line last.
inline void ExpectError(const RunResult& r, int status, const std::string& text) {
  EXPECT_EQ(r.status, status) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::ContainsRegex(kErrorLine));
  EXPECT_THAT(r.err, ::testing::EndsWith("(ERROR) " + text + "\n")) << r.err;
}

// A fresh demo service per test, with "dev" (the account's owner) signed in as `token_`.
class SignedInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Service::Options options;
    options.demo = true;
    service_.emplace(sandbox_, options);
    ASSERT_TRUE(service_->ok()) << service_->error();
    token_ = service_->SignIn("dev");
    ASSERT_FALSE(token_.empty());
  }
  Service& svc() { return *service_; }

  Sandbox sandbox_;
  std::optional<Service> service_;
  std::string token_;
};

}  // namespace lmr::e2e
