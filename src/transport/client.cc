#include "transport/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <libdeflate.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>

#include "platform/envlimit.h"
#include "platform/platform.h"
#include "text/ascii.h"
#include "util/zstd.h"

namespace lmr::transport {
namespace {

using text::AsciiEqualFold;

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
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

// "256 MiB", "4 GiB".
std::string SizeText(std::uint64_t bytes) {
  if (bytes % (std::uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (std::uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// "1 second", "60 seconds".
std::string SecondsText(std::chrono::seconds s) {
  return std::to_string(s.count()) + (s.count() == 1 ? " second" : " seconds");
}

// Scheme, host and port: what the credentials of a request belong to.
struct Origin {
  std::string Scheme, Host, Port;
  bool operator==(const Origin&) const = default;
  std::string Key() const { return Scheme + "://" + Host + ":" + Port; }
};

std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  std::string out;
  if (curl_url_get(u, part, &text, flags) == CURLUE_OK && text) out = text;
  curl_free(text);
  return out;
}

Result<Origin> OriginOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return Fail("parse \"" + url + "\": out of memory");
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0);
  if (rc != CURLUE_OK) return Fail("parse \"" + url + "\": " + curl_url_strerror(rc));
  Origin o{Lower(UrlPart(u.get(), CURLUPART_SCHEME)), Lower(UrlPart(u.get(), CURLUPART_HOST)),
           UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  if (o.Scheme != "http" && o.Scheme != "https") {
    return Fail("parse \"" + url + "\": unsupported protocol scheme \"" + o.Scheme + "\"");
  }
  return o;
}

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct EasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// TLS as browsers hold it. The lowest version is lmr's own, whatever the library's defaults or
// its configuration allow. libcurl checks the host against a certificate's subjectAltName but
// falls back to its common name when that names no host or address; a certificate without
// such a name is refused here, before the handshake ends.
int RefuseLeafWithoutAltName(int verified, X509_STORE_CTX* store) {
  if (!verified || X509_STORE_CTX_get_error_depth(store) != 0) return verified;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(
      X509_STORE_CTX_get_current_cert(store), NID_subject_alt_name, nullptr, nullptr));
  bool named = false;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    int type = sk_GENERAL_NAME_value(names, i)->type;
    named = named || type == GEN_DNS || type == GEN_IPADD;
  }
  GENERAL_NAMES_free(names);
  if (named) return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_EMPTY_SUBJECT_ALT_NAME);
  return 0;
}

CURLcode OnTlsContext(CURL*, void* tls, void*) {
  auto* ctx = static_cast<SSL_CTX*>(tls);
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), RefuseLeafWithoutAltName);
  return CURLE_OK;
}

void RequireModernTls(CURL* h) {
  curl_easy_setopt(h, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, OnTlsContext);
}

// The refusals of RequireModernTls in words; nothing for any other failure.
std::optional<std::string> TlsRefusal(CURL* h, CURLcode rc, std::string_view text) {
  long verified = X509_V_OK;
  if (rc == CURLE_PEER_FAILED_VERIFICATION &&
      curl_easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verified) == CURLE_OK &&
      verified == X509_V_ERR_EMPTY_SUBJECT_ALT_NAME) {
    return "the server's certificate names no host or address in a subjectAltName; lmr does not "
           "accept a certificate for the name in its subject alone";
  }
  if (rc == CURLE_SSL_CONNECT_ERROR &&
      (text.find("unsupported protocol") != std::string_view::npos ||
       text.find("alert protocol version") != std::string_view::npos)) {
    return "the server offers no TLS version lmr accepts (TLS 1.2 or later): " + std::string(text);
  }
  return std::nullopt;
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  std::string h = Lower(host);
  // Names under "localhost" are this machine too (RFC 6761), and libcurl resolves them so.
  if (h == "localhost" || (h.ends_with(".localhost") && h.size() > 10)) return true;
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') {
    in6_addr a6{};
    std::string inner = h.substr(1, h.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
  }
  in_addr a4{};
  return inet_pton(AF_INET, h.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

// Plain http carries everything in the clear, the session headers included, so it may only
// reach this machine: the demo and the tests use a local service.
Status CheckPlainHttp(std::string_view scheme, std::string_view host, std::string_view url) {
  if (AsciiEqualFold(scheme, "http") && !IsLoopbackHost(host)) {
    return Fail("\"" + std::string(url) +
                "\": plain http is allowed only to localhost and loopback addresses " +
                "(127.0.0.0/8, [::1]); use https://");
  }
  return {};
}

ClientSettings ClientSettings::FromEnvironment() {
  ClientSettings s;
  s.MaxStreams = platform::LowerLimitFromEnv("LMR_MAX_CONCURRENT_REQUESTS", s.MaxStreams);
  s.MaxInFlight = std::min(s.MaxInFlight, s.MaxStreams);
  s.StallLimit = std::chrono::seconds(platform::LowerLimitFromEnv(
      "LMR_STALL_TIMEOUT_SECONDS", static_cast<int>(s.StallLimit.count())));
  return s;
}

// One request on its way, hop by hop through the redirects it follows.
struct HttpClient::Transfer {
  std::size_t Index = 0;
  const Request* Original = nullptr;
  Origin Home;  // the origin the request was built for

  // The current hop.
  HttpMethod Method = HttpMethod::kGet;
  std::string URL;
  Origin Where;
  Headers Header;
  std::optional<std::string> Body;
  int Redirects = 0;

  std::unique_ptr<CURL, EasyFree> Easy;
  std::unique_ptr<curl_slist, SlistFree> HeaderList;
  char ErrorText[CURL_ERROR_SIZE] = {0};
  std::string Answer;
  std::vector<std::string> Encodings;  // the answer's content codings, in the order applied
  bool TooLarge = false;
  bool Successful = true;  // the hop's status, once its body begins: 2xx
  bool Encoded = false;    // the hop's answer has a content coding

  // How often the hop's request went on the wire, libcurl's own resends included; whether a
  // resend was refused, and what the send that failed left in ErrorText then.
  int Sends = 0;
  bool ResendRefused = false;
  std::string FailedSend;
  bool OverHttp2 = false;  // the hop's origin had answered over HTTP/2 when it started

  // What the hop's answer may reach once decoded: a successful one the request's bound, an
  // error record the bound of any JSON answer.
  std::uint64_t Bound() const {
    return Successful ? Original->MaxAnswerBytes : Original->MaxErrorAnswerBytes;
  }
  // What it may reach as sent: compressing data that does not compress (a document's
  // ciphertext) adds a little, at most a few bytes per block and a header.
  std::uint64_t SentBound() const {
    const std::uint64_t bound = Bound();
    if (!Encoded) return bound;
    const std::uint64_t slack = bound / 64 + 4096;
    return bound > UINT64_MAX - slack ? UINT64_MAX : bound + slack;
  }
  std::chrono::steady_clock::time_point Started;
  std::chrono::steady_clock::time_point LastProgress;

  Result<Response> Fail(const std::string& reason) const {
    return lmr::Fail(OpName(Original->Method) + " \"" + Original->URL + "\": " + reason);
  }
};

namespace {

// Makes room for the whole answer before its first bytes, so a large answer is not copied
// each time it outgrows its buffer.
void ReserveForAnswer(HttpClient::Transfer& t) {
  constexpr curl_off_t kMostReserved = curl_off_t{64} << 20;
  curl_off_t announced = -1;
  if (curl_easy_getinfo(t.Easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
      announced <= 0) {
    return;
  }
  auto bound = static_cast<curl_off_t>(std::min<std::uint64_t>(t.SentBound(), kMostReserved));
  t.Answer.reserve(static_cast<std::size_t>(std::min(announced, bound)));
}

// Whether the answer's headers announce a body longer than it may be.
bool AnnouncesTooMuch(HttpClient::Transfer& t) {
  curl_off_t announced = -1;
  return curl_easy_getinfo(t.Easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
             CURLE_OK &&
         announced > 0 && static_cast<std::uint64_t>(announced) > t.SentBound();
}

std::size_t AppendAnswer(char* data, std::size_t size, std::size_t n, void* userdata) {
  auto* t = static_cast<HttpClient::Transfer*>(userdata);
  std::size_t bytes = size * n;
  if (t->Answer.empty()) {
    long status = 0;
    curl_easy_getinfo(t->Easy.get(), CURLINFO_RESPONSE_CODE, &status);
    t->Successful = status >= 200 && status < 300;
    curl_header* coding = nullptr;
    t->Encoded = curl_easy_header(t->Easy.get(), "Content-Encoding", 0, CURLH_HEADER, -1,
                                  &coding) == CURLHE_OK;
    // Refused on what it announces, before a byte of it is kept.
    if (AnnouncesTooMuch(*t)) {
      t->TooLarge = true;
      return 0;
    }
  }
  // The bytes as sent; what a compressed answer inflates to is bounded by Gunzip and Unzstd.
  if (t->Answer.size() + bytes > t->SentBound()) {
    t->TooLarge = true;
    return 0;
  }
  if (t->Answer.empty()) ReserveForAnswer(*t);
  t->Answer.append(data, bytes);
  return bytes;
}

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Inflates a whole gzip answer (one member, as HTTP servers send it) into a buffer of the size
// its trailer announces, never more than `most` bytes: a stream that would go past the trailer's
// size, or past `most`, stops there and counts as too large.
Result<std::string> Gunzip(std::string_view in, std::uint64_t most) {
  auto too_large = [most] { return Fail("the answer is larger than " + SizeText(most)); };
  auto damaged = [] { return Fail("the answer's gzip data is damaged"); };
  constexpr std::size_t kSmallest = 18;  // header and trailer of an empty member
  if (in.size() < kSmallest) return damaged();
  const auto* trailer = reinterpret_cast<const unsigned char*>(in.data() + in.size() - 4);
  // The size modulo 2^32; an answer of 4 GiB or more cannot fit what this announces.
  std::uint64_t announced = std::uint64_t{trailer[0]} | std::uint64_t{trailer[1]} << 8 |
                            std::uint64_t{trailer[2]} << 16 | std::uint64_t{trailer[3]} << 24;
  if (announced > most) return too_large();
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> d(libdeflate_alloc_decompressor());
  if (!d) return Fail("out of memory");
  std::string out;
  libdeflate_result rc = LIBDEFLATE_BAD_DATA;
  std::size_t used = 0, made = 0;
  out.resize_and_overwrite(announced, [&](char* buf, std::size_t n) {
    rc = libdeflate_gzip_decompress_ex(d.get(), in.data(), in.size(), buf, n, &used, &made);
    return rc == LIBDEFLATE_SUCCESS ? made : 0;
  });
  if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) return too_large();
  if (rc != LIBDEFLATE_SUCCESS || used != in.size() || made != announced) return damaged();
  return out;
}

// Decodes a whole zstd answer into at most `most` bytes. One frame that announces its size (as
// a whole answer compressed at once does) is decoded straight into a buffer of that size;
// anything else goes through the streaming decoder into a buffer grown as it fills.
Result<std::string> Unzstd(std::string_view in, std::uint64_t most) {
  auto too_large = [most] { return Fail("the answer is larger than " + SizeText(most)); };
  auto damaged = [] { return Fail("the answer's zstd data is damaged"); };
  ZstdDecompressor d(ZSTD_createDCtx());
  if (!d) return Fail("out of memory");
  // The window HTTP allows a zstd coding (8 MiB): a hostile answer cannot make the decoder
  // set aside more than that.
  ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, 23);
  unsigned long long announced = ZSTD_getFrameContentSize(in.data(), in.size());
  if (announced == ZSTD_CONTENTSIZE_ERROR) return damaged();
  if (announced != ZSTD_CONTENTSIZE_UNKNOWN && announced > most) return too_large();
  std::string out;
  if (announced != ZSTD_CONTENTSIZE_UNKNOWN &&
      ZSTD_findFrameCompressedSize(in.data(), in.size()) == in.size()) {
    std::size_t rc = 0;
    out.resize_and_overwrite(announced, [&](char* buf, std::size_t n) {
      rc = ZSTD_decompressDCtx(d.get(), buf, n, in.data(), in.size());
      return ZSTD_isError(rc) ? 0 : rc;
    });
    if (ZSTD_isError(rc) || rc != announced) return damaged();
    return out;
  }
  if (announced != ZSTD_CONTENTSIZE_UNKNOWN) out.reserve(announced);
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  std::size_t pending = 0;
  do {
    if (out.size() == out.capacity()) {
      if (out.size() >= most) return too_large();
      out.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(most, std::max<std::size_t>(64 * 1024, out.capacity() * 2))));
    }
    std::size_t before = out.size(), read_before = input.pos;
    out.resize_and_overwrite(out.capacity(), [&](char* buf, std::size_t n) {
      ZSTD_outBuffer o{buf + before, n - before, 0};
      pending = ZSTD_decompressStream(d.get(), &o, &input);
      return before + (ZSTD_isError(pending) ? 0 : o.pos);
    });
    if (ZSTD_isError(pending)) return damaged();
    // Neither read nor written with room to spare: the data ends inside a frame.
    if (out.size() == before && input.pos == read_before && out.size() < out.capacity())
      return damaged();
  } while (input.pos < input.size || pending != 0);
  return out;
}

// The answer's content codings in the order they were applied, over one or more header lines,
// "identity" left out.
std::vector<std::string> ContentEncodings(CURL* h) {
  std::vector<std::string> out;
  curl_header* line = nullptr;
  for (std::size_t i = 0;
       curl_easy_header(h, "Content-Encoding", i, CURLH_HEADER, -1, &line) == CURLHE_OK; ++i) {
    std::string_view rest = line->value;
    while (!rest.empty()) {
      std::size_t comma = std::min(rest.find(','), rest.size());
      std::string_view token = text::TrimBlanks(rest.substr(0, comma));
      rest.remove_prefix(std::min(comma + 1, rest.size()));
      if (!token.empty() && !AsciiEqualFold(token, "identity")) out.emplace_back(token);
    }
    if (i + 1 >= line->amount) break;
  }
  return out;
}

// A request goes on the wire at most this often per hop.
constexpr int kMostSends = 2;

// libcurl sends a request again, on a new connection, when the one it went over ends before a
// byte of the answer: a kept-alive connection that died (closed idle by the service, or after
// the service applied the request and before its answer), or an HTTP/2 stream the service
// refused unprocessed (REFUSED_STREAM, or above the last stream id of a GOAWAY). It has no
// switch to stop that, but it calls CURLOPT_PREREQFUNCTION before every send of a request, its
// own resends included: there the sends are counted and a resend refused. A write (any method
// but GET) is sent once, since the service may have applied it; only one the service refused
// over HTTP/2 goes once more, since the service says it never handled it. libcurl gives every
// other failure it resends after a text in the error buffer, and a refusal none. A read goes
// at most twice.
bool MaySendAgain(const HttpClient::Transfer& t) {
  if (t.Sends >= kMostSends) return false;
  if (t.Method == HttpMethod::kGet) return true;
  return t.OverHttp2 && t.ErrorText[0] == 0;
}

int BeforeSend(void* userdata, char*, char*, int, int) {
  auto* t = static_cast<HttpClient::Transfer*>(userdata);
  if (t->Sends > 0 && !MaySendAgain(*t)) {
    t->ResendRefused = true;
    t->FailedSend = t->ErrorText;
    return CURL_PREREQFUNC_ABORT;
  }
  ++t->Sends;
  return CURL_PREREQFUNC_OK;
}

// Whether nothing of the hop's answer has arrived, not even its status.
bool NothingReceived(HttpClient::Transfer& t) {
  long status = 0;
  curl_easy_getinfo(t.Easy.get(), CURLINFO_RESPONSE_CODE, &status);
  return status == 0 && t.Answer.empty();
}

int OnTransferInfo(void* userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                   curl_off_t ulnow) {
  auto* t = static_cast<HttpClient::Transfer*>(userdata);
  auto now = std::chrono::steady_clock::now();
  if (now - t->LastProgress < std::chrono::milliseconds(200)) return 0;
  t->LastProgress = now;
  // An upload reports what it sent until the answer starts coming back.
  bool uploading = ultotal > 0 && dlnow == 0;
  Progress p;
  p.Done = static_cast<std::uint64_t>(uploading ? ulnow : dlnow);
  p.Total = static_cast<std::uint64_t>(uploading ? ultotal : dltotal);
  p.Elapsed = now - t->Started;
  t->Original->OnProgress(p);
  return 0;
}

}  // namespace

namespace {
// Once a run's service is known to speak HTTP/2, one connection carries all its requests:
// should the service allow fewer streams than are in flight, libcurl holds the rest back
// until a stream ends, rather than opening a second connection for them.
void SetOneConnectionPerHost(CURLM* m) {
  curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
}

CURLM* NewMulti(const ClientSettings& settings, bool one_connection) {
  CURLM* m = curl_multi_init();
  if (m) {
    // HTTP/2 streams share one connection when the service offers them; otherwise a small
    // pool of keep-alive connections, no more than requests in flight.
    curl_multi_setopt(m, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(settings.MaxInFlight));
    curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, static_cast<long>(settings.MaxInFlight));
    curl_multi_setopt(m, CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(settings.MaxStreams));
    if (one_connection) SetOneConnectionPerHost(m);
  }
  return m;
}
}  // namespace

HttpClient::HttpClient(ClientSettings settings) : settings_(settings) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = NewMulti(settings_, false);
}

void HttpClient::LearnMultiplexed(const std::string& origin) {
  if (!multiplexed_.insert(origin).second) return;
  if (multi_) SetOneConnectionPerHost(static_cast<CURLM*>(multi_));
}

HttpClient::~HttpClient() {
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
  curl_global_cleanup();
}

void HttpClient::CloseIdleConnections() {
  // Nothing is in flight between calls, so a new multi handle loses only idle connections.
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
  multi_ = NewMulti(settings_, !multiplexed_.empty());
}

Status HttpClient::StartHop(Transfer& t) {
  if (!t.Easy) t.Easy.reset(curl_easy_init());
  if (!t.Easy) return Fail("the HTTP client could not be set up");
  CURL* h = t.Easy.get();
  curl_easy_reset(h);
  t.Answer.clear();
  t.Successful = true;
  t.Encoded = false;
  t.ErrorText[0] = 0;
  t.ResendRefused = false;
  t.FailedSend.clear();
  t.OverHttp2 = multiplexed_.contains(t.Where.Key());

  curl_easy_setopt(h, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.ErrorText);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, t.URL.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are ours to follow: libcurl would carry our session headers to any origin.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // zstd, else gzip; not brotli, which at the service's full strength costs more than the
  // sign-in's own cryptography. zstd decodes the base64 of ciphertext, almost all of an item
  // listing, about three times faster than gzip, at the same size. The answer arrives as sent
  // and is decoded whole once it is complete (Unzstd, Gunzip), several times faster than piece
  // by piece as it arrives.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // Over TLS the handshake tells at once whether HTTP/2 streams can share the connection, so a
  // request waits for that rather than opening one more; plain http would wait for a whole
  // answer to learn it.
  if (t.Where.Scheme == "https") curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.ConnectTimeout.count()));
  // No overall timeout, so a large document over a slow link completes; a transfer that moves
  // no byte for the stall limit ends.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.StallLimit.count()));
  // Plain http is for this machine only; a proxy would carry it elsewhere in the clear.
  if (t.Where.Scheme == "http") curl_easy_setopt(h, CURLOPT_NOPROXY, "*");

  // Verification is not configurable: a session key and a master unlock key travel over this.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  RequireModernTls(h);
  std::optional<std::string> ca_file = platform::Getenv("SSL_CERT_FILE");
  if (ca_file && !ca_file->empty()) {
    // The bundle replaces the system's trust anchors, the directory ones included.
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }

  switch (t.Method) {
    case HttpMethod::kGet:
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::kPost:
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      break;
    default:
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(String(t.Method)).c_str());
      break;
  }
  // Methods that carry a body send one, possibly empty, with its length; GET sends one only
  // when given.
  if (t.Body || t.Method != HttpMethod::kGet) {
    if (t.Method == HttpMethod::kGet) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(t.Body ? t.Body->size() : 0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, t.Body ? t.Body->data() : "");
  }

  t.HeaderList.reset();
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(t.HeaderList.get(), line.c_str());
    if (next) {
      t.HeaderList.release();
      t.HeaderList.reset(next);
    }
    return next != nullptr;
  };
  bool ok = true;
  for (const auto& [name, value] : t.Header.All()) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    ok = ok && add(value.empty() ? name + ";" : name + ": " + value);
  }
  // libcurl would otherwise label a body as a form and hold it back for 100-continue.
  if (!t.Header.Get("Content-Type")) ok = ok && add("Content-Type:");
  if (!t.Header.Get("Accept-Encoding")) ok = ok && add("Accept-Encoding: zstd, gzip");
  ok = ok && add("Expect:");
  if (!ok) return Fail("out of memory");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.HeaderList.get());

  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, BeforeSend);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, AppendAnswer);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (t.Original->OnProgress) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  }
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), h) != CURLM_OK) {
    return Fail("the HTTP client could not start the request");
  }
  return {};
}

std::optional<Result<Response>> HttpClient::Conclude(Transfer& t, int curl_code) {
  CURL* h = t.Easy.get();
  auto rc = static_cast<CURLcode>(curl_code);
  if (rc != CURLE_OK) {
    if (auto refusal = TlsRefusal(h, rc, t.ErrorText)) return t.Fail(*refusal);
    if (t.TooLarge) {
      return t.Fail("the answer is larger than " + SizeText(t.Bound()));
    }
    if (t.ResendRefused) {
      // Named as the send that failed named it; libcurl gives none to a connection that closed
      // before any answer, nor to a stream refused.
      if (!t.FailedSend.empty()) return t.Fail(t.FailedSend);
      return t.Fail(t.OverHttp2 ? "the service refused the request unprocessed, twice"
                                : "Empty reply from server");
    }
    // A GOAWAY's refusal of the last stream open on the connection ends that stream with
    // CURLE_HTTP2 and no text, and libcurl does not send it again as it does the others: a
    // read goes again here. A write does not: a stream reset with another error as the
    // connection ends reads the same, and the service may have handled that one.
    if (rc == CURLE_HTTP2 && t.ErrorText[0] == 0 && NothingReceived(t)) {
      if (t.Method == HttpMethod::kGet && t.Sends < kMostSends) {
        if (Status st = StartHop(t); !st) return t.Fail(st.error().Message());
        return std::nullopt;
      }
      return t.Fail("the service ended the HTTP/2 connection before answering");
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) {
      curl_off_t connected = 0;
      curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected);
      if (connected == 0) {
        return t.Fail("no connection within " + SecondsText(settings_.ConnectTimeout));
      }
      return t.Fail("the server sent nothing for " + SecondsText(settings_.StallLimit));
    }
    return t.Fail(t.ErrorText[0] ? std::string(t.ErrorText) : curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
  long version = 0;
  if (curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version) == CURLE_OK &&
      version == CURL_HTTP_VERSION_2_0) {
    LearnMultiplexed(t.Where.Key());
  }
  if (!IsRedirect(status) || !location) {
    // Decoded only when handed on (Decode): an answer that waits for the ones before it waits
    // in its smaller form.
    t.Encodings = ContentEncodings(h);
    return Result<Response>(Response{static_cast<int>(status), std::move(t.Answer)});
  }

  if (t.Redirects == kMaxRedirects) return t.Fail("stopped after 10 redirects");
  std::string target = location;
  auto where = OriginOf(target);
  if (!where) return t.Fail("redirect to an address that does not parse: " + target);
  if (t.Where.Scheme == "https" && where->Scheme == "http") {
    return t.Fail("refused to follow a redirect from https to http: " + target);
  }
  if (Status st = CheckPlainHttp(where->Scheme, where->Host, target); !st)
    return t.Fail(st.error().Message());

  // 303 asks for a GET; so do 301 and 302 for a POST, as every browser does. 307 and 308
  // repeat the request as it was.
  if (status == 303 || ((status == 301 || status == 302) && t.Method == HttpMethod::kPost)) {
    t.Method = HttpMethod::kGet;
    t.Body.reset();
    t.Header.Del("Content-Type");
    t.Header.Del("Content-Length");
  }
  if (*where != t.Home) {
    switch (t.Original->Redirects) {
      case RedirectScope::kSameOrigin:
        return t.Fail("refused to follow a redirect to another server: " + target);
      case RedirectScope::kHttpsElsewhereWithoutCredentials: {
        if (where->Scheme != "https") {
          return t.Fail("refused to follow a redirect to another server without https: " + target);
        }
        if (t.Body) return t.Fail("refused to send a request body to another server: " + target);
        Headers kept;
        for (const char* name : {"User-Agent", "Accept"}) {
          if (auto v = t.Header.Get(name)) kept.Set(name, *v);
        }
        t.Header = std::move(kept);
        break;
      }
    }
  }
  t.URL = std::move(target);
  t.Where = std::move(*where);
  ++t.Redirects;
  t.Sends = 0;
  if (Status st = StartHop(t); !st) return t.Fail(st.error().Message());
  return std::nullopt;
}

Result<Response> HttpClient::Decode(const Transfer& t, Result<Response> answer) {
  if (!answer) return answer;
  // Codings come off in the opposite order to the one they were applied in.
  for (auto e = t.Encodings.rbegin(); e != t.Encodings.rend(); ++e) {
    Result<std::string> decoded;
    if (AsciiEqualFold(*e, "zstd")) {
      decoded = Unzstd(answer->Body, t.Bound());
    } else if (AsciiEqualFold(*e, "gzip")) {
      decoded = Gunzip(answer->Body, t.Bound());
    } else {
      return t.Fail("the answer's content encoding is not zstd or gzip: " + *e);
    }
    std::string().swap(answer->Body);
    if (!decoded) return t.Fail(decoded.error().Message());
    answer->Body = std::move(*decoded);
  }
  return answer;
}

Result<Response> HttpClient::Do(const Request& request) {
  return std::move(DoAll(std::span(&request, 1)).front());
}

std::vector<Result<Response>> HttpClient::DoAll(std::span<const Request> requests,
                                                const AnswerCallback& on_answer) {
  std::vector<std::optional<Result<Response>>> results(requests.size());
  // Answers complete in any order and wait here, as they came, for the ones before them.
  std::vector<std::optional<Result<Response>>> waiting(requests.size());
  std::deque<Transfer> transfers(requests.size());
  CURLM* multi = static_cast<CURLM*>(multi_);
  std::size_t next = 0;    // the next request to start
  std::size_t handed = 0;  // the answers handed on so far, all before any not yet handed
  std::size_t in_flight = 0;

  auto finish = [&](Transfer& t, Result<Response> result) {
    if (t.Original->OnProgress) {
      Progress p;
      p.Done = result ? result->Body.size() : 0;
      p.Total = p.Done;
      p.Elapsed = std::chrono::steady_clock::now() - t.Started;
      p.Finished = true;
      t.Original->OnProgress(p);
    }
    if (on_answer) on_answer(t.Index, result);
    results[t.Index] = std::move(result);
    t.Easy.reset();
    t.HeaderList.reset();
  };
  auto hand_on_in_order = [&]() {
    while (handed < requests.size() && waiting[handed]) {
      Transfer& t = transfers[handed];
      Result<Response> answer = Decode(t, std::move(*waiting[handed]));
      waiting[handed].reset();
      ++handed;
      finish(t, std::move(answer));
    }
  };

  // Starts the next request, or sets its failure aside when it ends at once (a refused header
  // or address).
  auto start_next = [&]() {
    Transfer& t = transfers[next];
    const Request& req = requests[next];
    t.Index = next++;
    t.Original = &req;
    t.Started = t.LastProgress = std::chrono::steady_clock::now();
    auto failed = [&](Result<Response> failure) { waiting[t.Index] = std::move(failure); };
    for (const auto& [name, value] : req.Header.All()) {
      if (name.empty() || !ValidHeaderText(name) || name.find(':') != std::string::npos) {
        return failed(t.Fail("invalid header field name \"" + name + "\""));
      }
      if (!ValidHeaderText(value)) {
        return failed(t.Fail("invalid header field value for \"" + name + "\""));
      }
    }
    auto home = OriginOf(req.URL);
    if (!home) return failed(std::unexpected(home.error()));
    if (Status st = CheckPlainHttp(home->Scheme, home->Host, req.URL); !st) {
      return failed(std::unexpected(st.error()));
    }
    if (!multi) return failed(t.Fail("the HTTP client could not be set up"));
    t.Home = t.Where = *home;
    t.Method = req.Method;
    t.URL = req.URL;
    t.Header = req.Header;
    t.Body = req.Body;
    if (Status st = StartHop(t); !st) return failed(t.Fail(st.error().Message()));
    ++in_flight;
  };

  // At most MaxInFlight requests started and not yet handed on (MaxStreams to an origin known
  // to speak HTTP/2): an answer waiting for the ones before it holds its place, so what a batch
  // holds is bounded by the limit too. The first answer of a batch may raise the limit for the
  // rest.
  std::vector<std::string> origins(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (auto o = OriginOf(requests[i].URL)) origins[i] = o->Key();
  }
  auto most = [&](std::size_t i) {
    return static_cast<std::size_t>(multiplexed_.contains(origins[i]) ? settings_.MaxStreams
                                                                      : settings_.MaxInFlight);
  };
  auto room = [&] { return next < requests.size() && next - handed < most(next); };
  while (handed < requests.size()) {
    while (room()) start_next();
    hand_on_in_order();
    if (in_flight == 0) continue;
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      CURLcode rc = msg->data.result;
      Transfer* t = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
      curl_multi_remove_handle(multi, easy);
      if (auto result = Conclude(*t, rc)) {
        --in_flight;
        waiting[t->Index] = std::move(*result);
      }
    }
    hand_on_in_order();
    // A place just freed is filled at once, not after the next answer's bytes.
    if (!room() && in_flight > 0 && running > 0) {
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }

  std::vector<Result<Response>> out;
  out.reserve(results.size());
  for (auto& r : results) out.push_back(std::move(*r));
  return out;
}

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
    if (AsciiEqualFold(n, name)) return v;
  }
  return std::nullopt;
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return AsciiEqualFold(f.first, name); });
}

Result<Request> NewRequest(HttpMethod method, std::string url, std::optional<std::string> body) {
  if (String(method).empty()) return Fail("net/http: invalid method");
  auto origin = OriginOf(url);
  if (!origin) return Fail(origin.error());
  if (Status st = CheckPlainHttp(origin->Scheme, origin->Host, url); !st)
    return Fail(st.error());
  Request req;
  req.Method = method;
  req.URL = std::move(url);
  req.Body = std::move(body);
  return req;
}

}  // namespace lmr::transport
