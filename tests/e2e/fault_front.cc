#include "fault_front.h"

#include <fcntl.h>
#include <httplib.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "testutil/raw_listener.h"

namespace lmr::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// How long requests held for a GOAWAY wait for the rest of their batch before they go on.
constexpr auto kHoldLimit = std::chrono::seconds(5);
// How long a connection closed gracefully reads on, so that what the client still sends does
// not turn the close into a reset.
constexpr int kLingerMs = 2000;

struct Answer {
  int status = 502;
  std::string body, content_type;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Passes one request on to the service as a proxy would: the headers the service reads, and
// the body with its length (the service waits for a body it is not told the length of).
Answer PassOn(const std::string& port, const std::string& method, const std::string& target,
              const HeaderList& headers, const std::string& body) {
  httplib::Client service("127.0.0.1", std::stoi(port));
  // The target as the client sent it: the MAC covers its query as written.
  service.set_url_encode(false);
  httplib::Request out;
  out.method = method;
  out.path = target;
  out.body = body;
  for (const auto& [name, value] : headers) {
    std::string n = Lower(name);
    if (n.starts_with("x-tarnwick") || n == "user-agent" || n == "content-type" || n == "accept") {
      out.headers.emplace(name, value);
    }
  }
  if (method != "GET") out.headers.emplace("Content-Length", std::to_string(body.size()));
  auto answer = service.send(out);
  if (!answer) return {};
  return {answer->status, answer->body, answer->get_header_value("Content-Type")};
}

enum class Wait { kReadable, kTimeout, kStop };

Wait WaitReadable(int fd, int stop_fd, int timeout_ms) {
  pollfd fds[] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  int n = ::poll(fds, 2, timeout_ms);
  if (n < 0 || fds[1].revents) return Wait::kStop;
  return n == 0 ? Wait::kTimeout : Wait::kReadable;
}

int SelectH2(SSL*, const unsigned char** out, unsigned char* out_len, const unsigned char* in,
             unsigned int in_len, void*) {
  for (unsigned i = 0; i < in_len; i += 1u + in[i]) {
    if (in[i] == 2 && i + 3 <= in_len && std::memcmp(in + i + 1, "h2", 2) == 0) {
      *out = in + i + 1;
      *out_len = 2;
      return SSL_TLSEXT_ERR_OK;
    }
  }
  return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

FaultFront::FaultFront(Protocol protocol, const std::string& service_port,
                       const testutil::LocalAuthority* ca)
    : protocol_(protocol), service_port_(service_port) {
  if (protocol_ == Protocol::kHttp2) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || !ca ||
        SSL_CTX_use_certificate_file(ctx, ca->CertPath().c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, ca->KeyPath().c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("fault front: TLS setup");
    }
    SSL_CTX_set_alpn_select_cb(ctx, SelectH2, nullptr);
    tls_ = ctx;
  }
  listen_fd_ = testutil::ListenOnLoopback(64, port_, "fault front");
  if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("fault front: pipe");
  acceptor_ = std::thread([this] { Accept(); });
}

FaultFront::~FaultFront() {
  (void)!::write(stop_[1], "x", 1);
  acceptor_.join();
  {
    std::lock_guard lock(mu_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : connections_) t.join();
  ::close(listen_fd_);
  ::close(stop_[0]);
  ::close(stop_[1]);
  if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string FaultFront::Base() const {
  return std::string(protocol_ == Protocol::kHttp2 ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(port_);
}

void FaultFront::ResetAfter(const std::string& request) {
  std::lock_guard lock(mu_);
  rules_.reset = request;
}

void FaultFront::Refuse(const std::string& request) {
  std::lock_guard lock(mu_);
  rules_.refuse = request;
}

void FaultFront::GoAwayAt(const GoAway& goaway) {
  std::lock_guard lock(mu_);
  rules_.goaway = goaway;
}

bool FaultFront::Take(std::string& rule, const std::string& request) {
  if (rule.empty() || !request.starts_with(rule)) return false;
  rule.clear();
  return true;
}

std::vector<FaultFront::Seen> FaultFront::Requests() const {
  std::lock_guard lock(mu_);
  return seen_;
}

int FaultFront::GoAways() const {
  std::lock_guard lock(mu_);
  return rules_.goaways;
}

int FaultFront::Resets() const {
  std::lock_guard lock(mu_);
  return rules_.resets;
}

void FaultFront::Accept() {
  int number = 0;
  for (;;) {
    if (WaitReadable(listen_fd_, stop_[0], -1) != Wait::kReadable) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    open_fds_.push_back(fd);
    connections_.emplace_back([this, fd, n = ++number] { Serve(fd, n); });
  }
}

void FaultFront::Serve(int fd, int number) {
  if (protocol_ == Protocol::kHttp2) {
    ServeHttp2(fd, number);
  } else {
    ServeHttp1(fd, number);
  }
  std::lock_guard lock(mu_);
  std::erase(open_fds_, fd);
  ::close(fd);
}

namespace {

// Resets the connection: a close that sends RST, with nothing of the answer.
void Reset(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void FaultFront::ServeHttp1(int fd, int number) {
  std::string in;
  auto read_some = [&] {
    if (WaitReadable(fd, stop_[0], -1) != Wait::kReadable) return false;
    char buf[16384];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    in.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  for (int nth = 1;; ++nth) {
    std::size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      if (!read_some()) return;
    }
    std::istringstream lines(in.substr(0, end));
    in.erase(0, end + 4);
    std::string line, method, target;
    std::getline(lines, line);
    std::istringstream(line) >> method >> target;
    if (method.empty() || target.empty()) return;
    HeaderList headers;
    std::size_t length = 0;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::size_t value_at = std::min(line.find_first_not_of(' ', colon + 1), line.size());
      headers.emplace_back(name, line.substr(value_at));
      if (Lower(name) == "content-length") length = std::stoul(headers.back().second);
    }
    while (in.size() < length) {
      if (!read_some()) return;
    }
    std::string body = in.substr(0, length);
    in.erase(0, length);

    bool reset = false;
    {
      std::lock_guard lock(mu_);
      reset = Take(rules_.reset, method + " " + target);
      if (reset) ++rules_.resets;
      seen_.push_back({number, nth, method + " " + target, true});
    }
    Answer a = PassOn(service_port_, method, target, headers, body);
    if (reset) return Reset(fd);
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Answer\r\nContent-Length: " +
                      std::to_string(a.body.size()) + "\r\n";
    if (!a.content_type.empty()) out += "Content-Type: " + a.content_type + "\r\n";
    out += "\r\n" + a.body;
    if (!WriteAll(fd, out)) return;
  }
}

// One HTTP/2 connection: its TLS session, its nghttp2 session and the streams open on it.
struct FaultFront::Connection {
  struct Stream {
    int nth = 0;
    std::string method, path, body;
    HeaderList headers;
    Answer answer;
    std::size_t sent = 0;
  };

  FaultFront* front = nullptr;
  int number = 0;
  SSL* ssl = nullptr;
  nghttp2_session* session = nullptr;
  int arrived = 0;
  std::map<std::int32_t, Stream> streams;
  std::vector<std::int32_t> ready;  // requests complete and not yet handled, in order
  std::vector<std::int32_t> held;   // requests held for a GOAWAY
  Clock::time_point held_since;
  bool draining = false;  // a GOAWAY went out
  std::int32_t last_stream = 0;
  bool reset = false;

  ~Connection() {
    if (session) nghttp2_session_del(session);
    if (ssl) SSL_free(ssl);
  }

  void Record(const Stream& s, bool passed_on) {
    std::lock_guard lock(front->mu_);
    front->seen_.push_back({number, s.nth, s.method + " " + s.path, passed_on});
  }

  void Respond(std::int32_t id) {
    Stream& s = streams[id];
    Record(s, true);
    s.answer = PassOn(front->service_port_, s.method, s.path, s.headers, s.body);
    const std::string status = std::to_string(s.answer.status);
    const std::string length = std::to_string(s.answer.body.size());
    auto nv = [](const std::string& name, const std::string& value) {
      return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                        reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())),
                        name.size(), value.size(), NGHTTP2_NV_FLAG_NONE};
    };
    const std::string k_status = ":status", k_length = "content-length", k_type = "content-type";
    std::vector<nghttp2_nv> headers = {nv(k_status, status), nv(k_length, length)};
    if (!s.answer.content_type.empty()) headers.push_back(nv(k_type, s.answer.content_type));
    nghttp2_data_provider body{};
    body.source.ptr = &s;
    body.read_callback = [](nghttp2_session*, std::int32_t, uint8_t* buf, std::size_t length,
                            uint32_t* flags, nghttp2_data_source* source, void*) -> ssize_t {
      auto* st = static_cast<Stream*>(source->ptr);
      std::size_t n = std::min(length, st->answer.body.size() - st->sent);
      std::memcpy(buf, st->answer.body.data() + st->sent, n);
      st->sent += n;
      if (st->sent == st->answer.body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
      return static_cast<ssize_t>(n);
    };
    nghttp2_submit_response(session, id, headers.data(), headers.size(), &body);
  }

  // Handles the requests that are complete: passes them on and answers them, resets the
  // connection, refuses them or holds them for a GOAWAY, as the front's rules say.
  void Handle() {
    std::vector<std::int32_t> now;
    now.swap(ready);
    for (std::int32_t id : now) {
      auto it = streams.find(id);
      if (it == streams.end()) continue;  // the client gave up on it
      Stream& s = it->second;
      if (draining && id > last_stream) {
        Record(s, false);
        continue;
      }
      const std::string request = s.method + " " + s.path;
      bool reset_it = false, refuse = false, hold = false;
      {
        std::lock_guard lock(front->mu_);
        Rules& r = front->rules_;
        reset_it = Take(r.reset, request);
        if (reset_it) ++r.resets;
        refuse = !reset_it && Take(r.refuse, request);
        hold = !draining && !r.goaway.request.empty() && request.starts_with(r.goaway.request);
      }
      if (reset_it) {
        Record(s, true);
        PassOn(front->service_port_, s.method, s.path, s.headers, s.body);
        reset = true;
        return;
      }
      if (refuse) {
        Record(s, false);
        nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
      } else if (hold) {
        if (held.empty()) held_since = Clock::now();
        held.push_back(id);
        GoAwayIfDue();
      } else {
        Respond(id);
      }
    }
  }

  void GoAwayIfDue() {
    GoAway g;
    {
      std::lock_guard lock(front->mu_);
      Rules& r = front->rules_;
      if (r.goaway.request.empty() || static_cast<int>(held.size()) < r.goaway.in_flight) return;
      g = r.goaway;
      r.goaway.request.clear();
      ++r.goaways;
    }
    last_stream = g.processed > 0 ? held[static_cast<std::size_t>(g.processed - 1)] : held[0] - 2;
    draining = true;
    if (g.answers_first) {
      ReleaseHeld();
      nghttp2_session_send(session);
    }
    nghttp2_submit_goaway(session, NGHTTP2_FLAG_NONE, last_stream, NGHTTP2_NO_ERROR, nullptr, 0);
    ReleaseHeld();
  }

  // Answers the requests held, but those above the last stream of a GOAWAY sent.
  void ReleaseHeld() {
    std::vector<std::int32_t> h;
    h.swap(held);
    for (std::int32_t id : h) {
      if (draining && id > last_stream) {
        Record(streams[id], false);
      } else {
        Respond(id);
      }
    }
  }

  // After a GOAWAY: every request it names as processed has been answered.
  bool Drained() const {
    if (!draining || nghttp2_session_want_write(session)) return false;
    return std::none_of(streams.begin(), streams.end(),
                        [&](const auto& s) { return s.first <= last_stream; });
  }
};

void FaultFront::ServeHttp2(int fd, int number) {
  Connection c;
  c.front = this;
  c.number = number;
  c.ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
  if (!c.ssl || SSL_set_fd(c.ssl, fd) != 1 || SSL_accept(c.ssl) != 1) return;
  const unsigned char* alpn = nullptr;
  unsigned alpn_len = 0;
  SSL_get0_alpn_selected(c.ssl, &alpn, &alpn_len);
  if (alpn_len != 2 || std::memcmp(alpn, "h2", 2) != 0) return;

  nghttp2_session_callbacks* cb = nullptr;
  nghttp2_session_callbacks_new(&cb);
  nghttp2_session_callbacks_set_send_callback(
      cb, [](nghttp2_session*, const uint8_t* data, std::size_t length, int,
             void* user) -> ssize_t {
        auto* conn = static_cast<Connection*>(user);
        int n = SSL_write(conn->ssl, data, static_cast<int>(length));
        return n > 0 ? n : NGHTTP2_ERR_CALLBACK_FAILURE;
      });
  nghttp2_session_callbacks_set_on_begin_headers_callback(
      cb, [](nghttp2_session*, const nghttp2_frame* frame, void* user) {
        auto* conn = static_cast<Connection*>(user);
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
          conn->streams[frame->hd.stream_id].nth = ++conn->arrived;
        }
        return 0;
      });
  nghttp2_session_callbacks_set_on_header_callback(
      cb, [](nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
             std::size_t name_len, const uint8_t* value, std::size_t value_len, uint8_t,
             void* user) {
        auto* conn = static_cast<Connection*>(user);
        auto it = conn->streams.find(frame->hd.stream_id);
        if (it == conn->streams.end()) return 0;
        std::string n(reinterpret_cast<const char*>(name), name_len);
        std::string v(reinterpret_cast<const char*>(value), value_len);
        if (n == ":method") {
          it->second.method = v;
        } else if (n == ":path") {
          it->second.path = v;
        } else if (!n.starts_with(":")) {
          it->second.headers.emplace_back(std::move(n), std::move(v));
        }
        return 0;
      });
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
      cb, [](nghttp2_session*, uint8_t, std::int32_t id, const uint8_t* data, std::size_t len,
             void* user) {
        auto* conn = static_cast<Connection*>(user);
        auto it = conn->streams.find(id);
        if (it != conn->streams.end()) it->second.body.append(reinterpret_cast<const char*>(data), len);
        return 0;
      });
  nghttp2_session_callbacks_set_on_frame_recv_callback(
      cb, [](nghttp2_session*, const nghttp2_frame* frame, void* user) {
        auto* conn = static_cast<Connection*>(user);
        if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) &&
            conn->streams.contains(frame->hd.stream_id)) {
          conn->ready.push_back(frame->hd.stream_id);
        }
        return 0;
      });
  nghttp2_session_callbacks_set_on_stream_close_callback(
      cb, [](nghttp2_session*, std::int32_t id, uint32_t, void* user) {
        static_cast<Connection*>(user)->streams.erase(id);
        return 0;
      });
  int rv = nghttp2_session_server_new(&c.session, cb, &c);
  nghttp2_session_callbacks_del(cb);
  if (rv != 0) return;
  nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
  nghttp2_submit_settings(c.session, NGHTTP2_FLAG_NONE, settings, 1);
  if (nghttp2_session_send(c.session) != 0) return;

  for (;;) {
    if (SSL_pending(c.ssl) == 0) {
      Wait w = WaitReadable(fd, stop_[0], 100);
      if (w == Wait::kStop) return;
      if (w == Wait::kTimeout) {
        if (!c.held.empty() && Clock::now() - c.held_since > kHoldLimit) c.ReleaseHeld();
        if (nghttp2_session_send(c.session) != 0) return;
        continue;
      }
    }
    char buf[16384];
    int n = SSL_read(c.ssl, buf, sizeof buf);
    if (n <= 0) return;
    if (nghttp2_session_mem_recv(c.session, reinterpret_cast<const uint8_t*>(buf),
                                 static_cast<std::size_t>(n)) < 0) {
      return;
    }
    c.Handle();
    if (c.reset) return Reset(fd);
    if (nghttp2_session_send(c.session) != 0) return;
    if (c.Drained()) break;
  }
  // A graceful close: TLS close_notify and FIN, then whatever the client still sends is read
  // until it closes too, so that the close never turns into a reset.
  SSL_shutdown(c.ssl);
  ::shutdown(fd, SHUT_WR);
  auto until = Clock::now() + std::chrono::milliseconds(kLingerMs);
  while (Clock::now() < until) {
    if (WaitReadable(fd, stop_[0], kLingerMs) != Wait::kReadable) return;
    char buf[4096];
    if (::read(fd, buf, sizeof buf) <= 0) return;
  }
}

}  // namespace lmr::e2e
