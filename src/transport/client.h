// The HTTP(S) client of the process: requests with their headers and body, and one shared
// libcurl handle that sends them, so connections to the service are reused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.h"

namespace lmr::transport {

enum class HttpMethod : int { kGet = 0, kPost = 1, kPut = 2, kDelete = 3, kPatch = 4 };

// "GET", "POST", "PUT", "DELETE", "PATCH".
std::string_view String(HttpMethod method);

// Request or response headers. Set replaces every earlier value of the name; names compare
// without regard to ASCII case.
class Headers {
 public:
  void Set(std::string_view name, std::string_view value);
  // The value of the name, or nothing when it is not set.
  std::optional<std::string> Get(std::string_view name) const;
  void Del(std::string_view name);
  const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  HttpMethod Method = HttpMethod::kGet;
  std::string URL;
  Headers Header;
  std::optional<std::string> Body;  // nothing: the request has no body
};

struct Response {
  int Status = 0;
  std::string Body;
};

// A request for an absolute http or https URL; a URL that does not parse is refused with
// `parse "<url>": <reason>`.
Result<Request> NewRequest(HttpMethod method, std::string url,
                           std::optional<std::string> body = std::nullopt);

// Sends the request with the process-wide client and reads the whole answer. Redirects are
// followed (at most 10), proxies come from the environment (http_proxy, https_proxy, no_proxy),
// TLS peer and host verification are always on, and SSL_CERT_FILE, when set, is the bundle of
// trust anchors. There is no overall timeout. Transport failures read like
// `Get "<url>": <reason>`; any HTTP status is an answer, not an error.
Result<Response> Do(const Request& request);

// Closes the connections the client keeps open for reuse.
void CloseIdleConnections();

}  // namespace lmr::transport
