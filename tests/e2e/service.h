// A fresh lmr-devserver for one test: a new database in the test's sandbox, one seeded person,
// the service on a free loopback port, and helpers to run lmr against it, sign in and steer the
// service through its loopback test controls.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "testutil/json_doc.h"

namespace lmr::e2e {

using testutil::FromLibrary;
using testutil::Json;

// The start of the one line lmr writes to standard error when a command fails.
inline constexpr const char* kErrorLine =
    R"(\[LOG\] [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8} \(ERROR\) )";

struct HttpAnswer {
  long status = 0;
  std::string body;
  e2e::Json Json() const { return e2e::Json::parse(body); }
};

// libcurl's write callback: appends what arrives to the std::string at `out`.
std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out);

// One HTTP(S) request with a JSON body (for the service's test controls); `headers` are
// added ("Name: value"); `ca_file`, when given, is the trust anchor of an https URL.
HttpAnswer Http(const std::string& method, const std::string& url,
                const std::optional<std::string>& body = std::nullopt,
                const std::vector<std::string>& headers = {}, const std::string& ca_file = "");

// A step of an interactive run: once standard error contains `prompt`, the line that `answer`
// gives (a newline is added) is written to standard input.
struct Reply {
  std::string prompt;
  std::function<std::string()> answer;
};

class Service {
 public:
  struct Options {
    std::string email = "jo.doe@example.com";
    std::string password = "correct horse battery staple";
    // Few PBKDF2 iterations keep sign-in fast in tests.
    int iterations = 100;
    // Seeds the demo account (its vaults, items, people and activity log) for this e-mail address.
    bool demo = false;
    // Every answer of the service is held this long (a simulated network round trip).
    int latency_ms = 0;
    // Served over HTTPS with HTTP/2 by the service's front, under the service's own local
    // certificate authority, which every lmr run then trusts through SSL_CERT_FILE.
    bool https = false;
  };

  // Seeds the database and starts the service; check ok() (and error()) before use.
  explicit Service(const Sandbox& sandbox) : Service(sandbox, Options()) {}
  Service(const Sandbox& sandbox, Options options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // "http://127.0.0.1:PORT" ("https://" with Options::https), the sign-in address of the
  // seeded account.
  const std::string& Address() const { return address_; }
  // With Options::https, the same service in plain HTTP ("http://127.0.0.1:PORT"), and the
  // certificate of the authority it made; empty otherwise.
  const std::string& PlainAddress() const { return plain_address_; }
  const std::string& AuthorityFile() const { return authority_file_; }
  const std::string& Port() const { return port_; }
  const std::string& Email() const { return options_.email; }
  const std::string& Password() const { return options_.password; }
  const std::string& SecretKey() const { return secret_key_; }
  const std::string& UserUUID() const { return user_uuid_; }
  const std::string& AccountUUID() const { return account_uuid_; }

  // lmr with the sandbox's environment (and SSL_CERT_FILE over HTTPS) plus `extra`; `input`
  // is piped when given.
  RunResult Lmr(std::vector<std::string> args, const Env& extra = {},
                std::optional<std::string> input = std::nullopt) const;
  // lmr with standard input fed step by step as its prompts appear on standard error. After
  // the last reply standard input is closed.
  RunResult LmrInteractive(std::vector<std::string> args, const std::vector<Reply>& replies,
                           const Env& extra = {}) const;

  // A first sign-in with address, e-mail address and Secret Key under `shorthand`, the
  // password piped; answers the session token (empty on failure, reported through gtest).
  std::string SignIn(const std::string& shorthand = "dev") const;

  // A further person of the seeded account, with the same password.
  struct Person {
    std::string email, secret_key, uuid;
  };
  // Seeds the person (empty fields, reported through gtest, on failure).
  Person AddPerson(const std::string& email, const std::string& name) const;
  // A first sign-in of that person under `shorthand`; answers the session token.
  std::string SignIn(const std::string& shorthand, const Person& person) const;

  // A test control of the service: `path` below "/__admin/", sent with the admin token.
  HttpAnswer Admin(const std::string& method, const std::string& path,
                   const Json& body = nullptr) const;
  // The token the service wrote beside its database; test controls need it.
  const std::string& AdminToken() const { return admin_token_; }
  // The paths of the requests the service received, in order (test controls excluded).
  std::vector<std::string> RequestPaths() const;

  const Sandbox& sandbox() const { return sandbox_; }
  // The service's own process (behind the --https front, not the front).
  pid_t Pid() const { return server_ ? server_->pid() : -1; }

 private:
  const Sandbox& sandbox_;
  Options options_;
  std::string db_;
  std::optional<Process> server_;
  std::string port_, address_, secret_key_, user_uuid_, account_uuid_, admin_token_;
  std::string plain_address_, authority_file_;
  std::string error_;
};

}  // namespace lmr::e2e
