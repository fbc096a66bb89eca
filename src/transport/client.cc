#include "transport/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace lmr::transport {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// "Get", "Post", ...: how a failed request names its method in the error text.
std::string OpName(HttpMethod method) {
  std::string op(String(method));
  std::transform(op.begin() + 1, op.end(), op.begin() + 1,
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return op;
}

// Header names and values go on the wire as they are, so a line break inside one would start
// a header (or a body) of its own.
bool ValidHeaderText(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

constexpr long kMaxRedirects = 10;

// The one libcurl handle of the process. Resetting it between requests clears the options
// but keeps the connection cache, so later requests to the same server reuse the connection.
class SharedClient {
 public:
  SharedClient() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    handle_ = curl_easy_init();
  }
  ~SharedClient() {
    if (handle_) curl_easy_cleanup(handle_);
  }
  SharedClient(const SharedClient&) = delete;
  SharedClient& operator=(const SharedClient&) = delete;

  Result<Response> Send(const Request& req);

  void CloseIdleConnections() {
    std::lock_guard lock(mu_);
    if (handle_) curl_easy_cleanup(handle_);
    handle_ = curl_easy_init();
  }

 private:
  std::mutex mu_;
  CURL* handle_ = nullptr;
};

SharedClient& Client() {
  static SharedClient client;
  return client;
}

std::size_t AppendBody(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

Result<Response> SharedClient::Send(const Request& req) {
  auto fail = [&](const std::string& reason) {
    return Fail(OpName(req.Method) + " \"" + req.URL + "\": " + reason);
  };
  for (const auto& [name, value] : req.Header.All()) {
    if (name.empty() || !ValidHeaderText(name) || name.find(':') != std::string::npos) {
      return fail("invalid header field name \"" + name + "\"");
    }
    if (!ValidHeaderText(value)) return fail("invalid header field value for \"" + name + "\"");
  }

  std::lock_guard lock(mu_);
  if (!handle_) return fail("the HTTP client could not be set up");
  CURL* h = handle_;
  curl_easy_reset(h);

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, req.URL.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // gzip only: it is cheap on both ends, while the service's brotli at full strength costs more
  // than the sign-in's own cryptography.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");

  // Verification is not configurable: a session key and a master unlock key travel over this.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  std::optional<std::string> ca_file = platform::Getenv("SSL_CERT_FILE");
  if (ca_file && !ca_file->empty()) {
    // The bundle replaces the system's trust anchors, the directory ones included.
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }

  switch (req.Method) {
    case HttpMethod::kGet:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::kPost:
      // A plain POST (not a custom method) so that 301, 302 and 303 redirects turn into GET.
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      break;
    default:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(String(req.Method)).c_str());
      break;
  }
  // Methods that carry a body send one, possibly empty, with its length; GET sends one only
  // when given.
  if (req.Body || req.Method != HttpMethod::kGet) {
    const std::string* body = req.Body ? &*req.Body : nullptr;
    if (req.Method == HttpMethod::kGet) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body ? body->size() : 0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->data() : "");
  }

  std::unique_ptr<curl_slist, SlistFree> headers;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      headers.release();
      headers.reset(next);
    }
    return next != nullptr;
  };
  bool ok = true;
  for (const auto& [name, value] : req.Header.All()) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    ok = ok && add(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would otherwise label a body as a form and hold it back for 100-continue.
  if (!req.Header.Get("Content-Type")) ok = ok && add("Content-Type:");
  ok = ok && add("Expect:");
  if (!ok) return fail("out of memory");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  Response resp;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &resp.Body);

  CURLcode rc = curl_easy_perform(h);
  // The handle outlives this call; leave it pointing at nothing of ours.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc);
    if (rc == CURLE_TOO_MANY_REDIRECTS) reason = "stopped after 10 redirects";
    return fail(reason);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  resp.Status = static_cast<int>(status);
  return resp;
}

}  // namespace

std::string_view String(HttpMethod method) {
  switch (method) {
    case HttpMethod::kGet:
      return "GET";
    case HttpMethod::kPost:
      return "POST";
    case HttpMethod::kPut:
      return "PUT";
    case HttpMethod::kDelete:
      return "DELETE";
    case HttpMethod::kPatch:
      return "PATCH";
  }
  return "";
}

void Headers::Set(std::string_view name, std::string_view value) {
  Del(name);
  fields_.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string> Headers::Get(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (EqualFold(n, name)) return v;
  }
  return std::nullopt;
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return EqualFold(f.first, name); });
}

Result<Request> NewRequest(HttpMethod method, std::string url, std::optional<std::string> body) {
  if (String(method).empty()) return Fail("net/http: invalid method");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return Fail("parse \"" + url + "\": out of memory");
  CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) return Fail("parse \"" + url + "\": " + curl_url_strerror(rc));
  char* scheme = nullptr;
  rc = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  std::string s = rc == CURLUE_OK && scheme ? scheme : "";
  curl_free(scheme);
  if (s != "http" && s != "https") {
    return Fail("parse \"" + url + "\": unsupported protocol scheme \"" + s + "\"");
  }
  Request req;
  req.Method = method;
  req.URL = std::move(url);
  req.Body = std::move(body);
  return req;
}

Result<Response> Do(const Request& request) { return Client().Send(request); }

void CloseIdleConnections() { Client().CloseIdleConnections(); }

}  // namespace lmr::transport
