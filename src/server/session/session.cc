#include "server/session/session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <filesystem>
#include <limits>

#include "base64/base64.h"
#include "crypto/kdf.h"
#include "crypto/random.h"
#include "json/codec.h"
#include "platform/platform.h"

namespace lmr::session {
namespace {

constexpr std::size_t kSessionKeySize = 32;
constexpr std::size_t kTokenLength = 43;
constexpr double kIdleMinutes = 30;

const char kNotSignedIn[] =
    "You are not currently signed in. Please run `lmr signin --help` for instructions";

constexpr char kDirName[] = "com.tarnwick.lmr";

// The designed place, in the temporary directory that every user of the machine shares.
std::string SharedSessionDirPath() {
  return (std::filesystem::path(platform::TempDir()) /
          (std::to_string(platform::UserId()) + "." + kDirName))
      .string();
}

// True when anything, a dangling link included, is at `path`.
bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Text that holds key material, cleared when it goes out of scope.
struct WipedString {
  std::string text;
  ~WipedString() { OPENSSL_cleanse(text.data(), text.size()); }
};

crypto::SecretText EncodeSecret(const SecretBytes& bytes) {
  WipedString encoded{base64::RawURLEncode(bytes)};
  return crypto::SecretText(encoded.text);
}

Result<SecretBytes> DecodeSecret(const crypto::SecretText& text) {
  auto bytes = base64::RawURLDecode(text.view());
  if (!bytes) return Fail(bytes.error());
  SecretBytes out(bytes->begin(), bytes->end());
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return out;
}

crypto::SymmetricKey SessionFileKey(crypto::ByteView bytes) {
  return crypto::NewSymmetricKey(EncodedKeyHash(bytes), bytes);
}

// The outcome of one token source: no file found (try the next source), a session file that
// opened, or an error that ends the resume.
struct Attempt {
  bool found = false;
  std::string name;  // the session file's name in the session directory
  Result<Resumed> resumed = Fail("");
};

Attempt TryToken(std::string_view token, const platform::Dir& dir) {
  Attempt a;
  if (!IsSessionToken(token)) return a;  // "Invalid session token": the next source is tried
  auto raw = base64::RawURLDecode(token);
  if (!raw) return a;
  SecretBytes key_bytes(raw->begin(), raw->end());
  OPENSSL_cleanse(raw->data(), raw->size());
  crypto::SymmetricKey key = SessionFileKey(key_bytes);
  a.name = SessionFileName(key);
  auto content = dir.ReadFile(a.name);
  if (!content) return a;
  a.found = true;

  auto message = jwk::InitJwkMessage(*content);
  if (!message) {
    a.resumed = std::unexpected(message.error());
    return a;
  }
  auto plaintext = key.Decrypt(*message);
  if (!plaintext) {
    a.resumed = std::unexpected(plaintext.error());
    return a;
  }
  auto file = json::UnmarshalSecret<SessionFile>(AsText(*plaintext));
  if (!file) {
    a.resumed = std::unexpected(file.error());
    return a;
  }
  auto session = file->ToOpSession();
  if (!session) {
    a.resumed = std::unexpected(session.error());
    return a;
  }
  a.resumed = Resumed{std::move(*session), std::move(key), {}};
  return a;
}

// Sets the last use of the session file `name` to now.
Status RefreshAccessed(const platform::Dir& dir, const std::string& name) {
  auto content = dir.ReadFile(name);
  if (!content) return Fail(content.error());
  auto data = json::Unmarshal<EncSessionData>(*content);
  if (!data) return Fail(data.error());
  data->Accessed = Time::Now();
  return dir.WriteFileAtomic(name, json::Marshal(*data), 0600);
}

double MinutesBetween(const Time& earlier, const Time& later) {
  double seconds = static_cast<double>(later.Unix() - earlier.Unix()) +
                   static_cast<double>(later.Nanos() - earlier.Nanos()) / 1e9;
  return seconds / 60;
}

}  // namespace

crypto::SymmetricKey LmrSession::EncryptionKey() const {
  return crypto::NewSessionSymmetricKey(UUID, RawKey);
}

std::string LmrSession::NextRequestID() const {
  // The service refuses a repeated id, and two requests can fall in the same tick or the clock
  // can step back.
  // The creation time comes from the session file and may lie centuries back, where the
  // difference in nanoseconds no longer fits: it then counts as the largest one.
  std::int64_t elapsed = 0;
  if (__builtin_sub_overflow(Time::Now().UnixNano(), timeCreated.UnixNano(), &elapsed)) {
    elapsed = std::numeric_limits<std::int64_t>::max();
  }
  std::int64_t id = elapsed / 10 + 1;
  if (id <= last_request_id_) id = last_request_id_ + 1;
  last_request_id_ = id;
  return std::to_string(id);
}

SessionFile LmrSession::ToSessionFile() const {
  return SessionFile{RawURL, UUID, EncodeSecret(RawKey), EncodeSecret(MUK), timeCreated};
}

Status LmrSession::SaveToFile(const crypto::SymmetricKey& key, const platform::Dir& dir) const {
  WipedString plaintext;
  // Room for the whole text at once (a text byte is at most six escaped bytes): a buffer that
  // grew would leave a copy of the keys behind, unwiped.
  plaintext.text.reserve(1024 + 6 * (RawURL.size() + UUID.size()));
  json::MarshalTo(plaintext.text, ToSessionFile());
  auto message = key.Encrypt(crypto::AsBytes(plaintext.text));
  if (!message) return Fail(message.error());
  EncSessionData data;
  static_cast<jwk::JwkMessage&>(data) = std::move(*message);
  data.Accessed = Time::Now();
  return dir.WriteFileAtomic(SessionFileName(key), json::Marshal(data), 0600);
}

Result<LmrSession> SessionFile::ToOpSession() const {
  auto raw_key = DecodeSecret(EncodedKey);
  if (!raw_key) return Fail(raw_key.error());
  auto muk = DecodeSecret(EncodedMUK);
  if (!muk) return Fail(muk.error());
  return LmrSession(RawURL, UUID, std::move(*raw_key), std::move(*muk), TimeCreated);
}

LmrSession NewOpSession(std::string raw_url, std::string session_id, SecretBytes raw_key,
                        SecretBytes muk) {
  return LmrSession(std::move(raw_url), std::move(session_id), std::move(raw_key), std::move(muk),
                    Time::Now());
}

Result<NewSessionFileKey> NewSessionFileEncryptionKey(platform::Dir dir) {
  auto bytes = crypto::RandomBytes(kSessionKeySize);
  if (!bytes) return Fail(bytes.error());
  NewSessionFileKey out{SessionFileKey(*bytes), base64::RawURLEncode(*bytes), std::move(dir), ""};
  out.Path = out.Dir.Path() + "/" + SessionFileName(out.Key);
  return out;
}

Result<NewSessionFileKey> NewSessionFileEncryptionKey() {
  auto dir = MakeSessionDir(log::LMRLogger());
  if (!dir) return Fail(dir.error());
  return NewSessionFileEncryptionKey(std::move(*dir));
}

std::string OwnSessionDirPath() {
  if (auto run = platform::RuntimeDir()) return *run + "/" + kDirName;
  std::string cache = platform::CacheDir();
  return cache.empty() ? "" : cache + "/" + kDirName;
}

namespace {

// Temporary files that interrupted writes left in a session directory go when it is opened.
Result<platform::Dir> OpenAndTidy(const std::string& path) {
  auto dir = platform::Dir::OpenPrivate(path);
  if (dir) dir->RemoveLeftoverTemporaryFiles();
  return dir;
}

}  // namespace

Result<platform::Dir> OpenSessionDir() {
  // Once sessions have moved to the user's own folder they stay there, even after the shared
  // place is free again, and that folder is checked as the shared one is.
  if (std::string own = OwnSessionDirPath(); Exists(own)) return OpenAndTidy(own);
  return OpenAndTidy(SharedSessionDirPath());
}

Result<platform::Dir> MakeSessionDir(const log::LMRLogger& logger) {
  const std::string own = OwnSessionDirPath();
  if (Exists(own)) return OpenAndTidy(own);
  const std::string shared = SharedSessionDirPath();
  auto dir = OpenAndTidy(shared);
  // Only what is already there moves the sessions: a temporary directory that cannot be
  // written fails as it always did.
  if (dir || own.empty() || !Exists(shared)) return dir;
  logger.LogWarn(dir.error().Message() + "; sessions are kept in " + own + " instead");
  return OpenAndTidy(own);
}

Result<std::string> GetSessionDir() {
  auto dir = OpenSessionDir();
  if (!dir) return Fail(dir.error());
  return dir->Path();
}

std::string SessionFileName(const crypto::SymmetricKey& key) { return "." + key.KID; }

std::string EncodedKeyHash(crypto::ByteView bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr);
  return base64::RawURLEncode(digest, size);
}

bool IsSessionToken(std::string_view text) {
  if (text.size() != kTokenLength) return false;
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<Resumed> Init(const log::LMRLogger& logger, std::span<const TokenSource> sources) {
  // Opened and checked once, and every file below is reached through this handle. An unsafe
  // directory ends the command before any token is tried.
  auto dir = OpenSessionDir();
  if (!dir) return Fail(dir.error());

  std::optional<Attempt> opened;
  for (const TokenSource& source : sources) {
    auto token = source();
    if (!token) continue;
    Attempt a = TryToken(*token, *dir);
    if (a.found) {
      opened = std::move(a);
      break;
    }
  }
  if (!opened) return Fail(kNotSignedIn);
  if (!opened->resumed) return Fail(opened->resumed.error());

  if (Status st = RefreshAccessed(*dir, opened->name); !st) {
    logger.LogErrString("Unable to update timestamp for session file " + dir->Path() + "/" +
                        opened->name);
  }
  SweepSessionFiles(*dir, Time::Now());
  opened->resumed->Dir = std::move(*dir);
  return std::move(*opened->resumed);
}

void SweepSessionFiles(const platform::Dir& dir, const Time& now) {
  // Other processes add and remove files here at the same time: whatever cannot be listed,
  // read or removed is left alone.
  auto names = dir.FileNames();
  if (!names) return;
  for (const std::string& name : *names) {
    auto content = dir.ReadFile(name);
    if (!content) continue;
    auto data = json::Unmarshal<EncSessionData>(*content);
    if (!data) continue;
    if (MinutesBetween(data->Accessed, now) > kIdleMinutes) (void)dir.Remove(name);
  }
}

void SweepSessionFiles(const std::string& dir, const Time& now) {
  if (auto opened = platform::Dir::OpenPrivate(dir)) SweepSessionFiles(*opened, now);
}

}  // namespace lmr::session

LMR_JSON_CODEC_DEFINE(lmr::session::SessionFile);
LMR_JSON_CODEC_DEFINE(lmr::session::EncSessionData);
