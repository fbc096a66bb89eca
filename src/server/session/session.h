// The signed-in session kept between invocations: an encrypted session file in a per-user
// directory under the temporary directory (or in a folder of the user's own when another user
// holds that place), opened with the session token the user holds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/jwk/message.h"
#include "crypto/secrettext.h"
#include "crypto/symmetrickey.h"
#include "json/json.h"
#include "log/log.h"
#include "platform/platform.h"
#include "util/bytes.h"
#include "util/error.h"
#include "util/time.h"

namespace lmr::session {

struct SessionFile;

// The resumed session.
class LmrSession {
 public:
  std::string RawURL;  // server base address: scheme "://" host
  std::string UUID;    // session id issued by the server
  SecretBytes RawKey;  // session key from the SRP exchange
  SecretBytes MUK;     // master unlock key

  LmrSession() = default;
  LmrSession(std::string raw_url, std::string uuid, SecretBytes raw_key, SecretBytes muk,
             Time time_created)
      : RawURL(std::move(raw_url)),
        UUID(std::move(uuid)),
        RawKey(std::move(raw_key)),
        MUK(std::move(muk)),
        timeCreated(time_created) {}

  // The key that seals request bodies and opens answers: key id the session id, key bytes the
  // session key.
  crypto::SymmetricKey EncryptionKey() const;
  // The next request id in decimal: 10-nanosecond ticks since the session was created, plus
  // one. Ids taken from one session object always increase, even within one tick.
  std::string NextRequestID() const;
  const Time& TimeCreated() const { return timeCreated; }

  SessionFile ToSessionFile() const;
  // Writes the session file at `path`, sealed with `key`, owner-only and atomically.
  Status SaveToFile(const crypto::SymmetricKey& key, const platform::Dir& dir) const;

 private:
  Time timeCreated;
  mutable std::int64_t last_request_id_ = 0;
};

// The plaintext inside a session file.
struct SessionFile {
  std::string RawURL;
  std::string UUID;
  crypto::SecretText EncodedKey;  // session key, unpadded base64url
  crypto::SecretText EncodedMUK;  // master unlock key, unpadded base64url
  Time TimeCreated;

  // Fails with the decoding error of a bad key field.
  Result<LmrSession> ToOpSession() const;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("rawUrl", &SessionFile::RawURL),
                        json::Field("uuid", &SessionFile::UUID),
                        json::Field("encodedKey", &SessionFile::EncodedKey),
                        json::Field("encodedMuk", &SessionFile::EncodedMUK),
                        json::Field("timeCreated", &SessionFile::TimeCreated));
  }
};

// What a session file holds: the sealed SessionFile and the time of its last use.
struct EncSessionData : jwk::JwkMessage {
  Time Accessed;

  static constexpr auto JsonFields() {
    return json::Concat(jwk::JwkMessage::JsonFields(),
                        json::Fields(json::Field("accessed", &EncSessionData::Accessed)));
  }
};

// A session created now (at sign-in).
LmrSession NewOpSession(std::string raw_url, std::string session_id, SecretBytes raw_key,
                        SecretBytes muk);

// A new session-file key with its token, the session directory it is saved in and the path
// of its file there.
struct NewSessionFileKey {
  crypto::SymmetricKey Key;
  std::string Token;  // the key bytes in unpadded base64url: what the user holds
  platform::Dir Dir;
  std::string Path;
};
// The session file goes in `dir`, as MakeSessionDir opened it.
Result<NewSessionFileKey> NewSessionFileEncryptionKey(platform::Dir dir);
// The same in the directory MakeSessionDir opens now.
Result<NewSessionFileKey> NewSessionFileEncryptionKey();

// The session directory, opened: the temporary directory joined with "<uid>.com.tarnwick.lmr",
// created owner-only when missing; but once the user's own session folder (OwnSessionDirPath)
// exists, that one. A directory that is a symbolic link, belongs to another user or can be
// written by group or others is refused. Its files are used through the handle. Temporary
// files that interrupted writes left in it are removed once a minute old.
Result<platform::Dir> OpenSessionDir();
// The session directory for a sign-in, opened before anything is sent: as OpenSessionDir, except
// that something at "<uid>.com.tarnwick.lmr" that cannot be used safely (another user may have
// made it first) is left alone and the user's own folder is made and used instead, where every
// later OpenSessionDir finds it. Says so in a warning.
Result<platform::Dir> MakeSessionDir(const log::LMRLogger& logger);
// The user's own session folder: "com.tarnwick.lmr" in the runtime directory when there is one,
// else in the cache directory; empty when neither is known.
std::string OwnSessionDirPath();
// The path of the session directory, opened and checked as OpenSessionDir does.
Result<std::string> GetSessionDir();
// The name of a session-file key's file in the session directory: "." and the key id.
std::string SessionFileName(const crypto::SymmetricKey& key);
// The key id of a session-file key: SHA-1 of the bytes in unpadded base64url.
std::string EncodedKeyHash(crypto::ByteView bytes);
// 43 characters, each A-Z, a-z, 0-9, "-" or "_".
bool IsSessionToken(std::string_view text);

// A resumed session with the key of its session file.
struct Resumed {
  LmrSession Session;
  crypto::SymmetricKey Key;
  platform::Dir Dir;  // the session directory the file was read from
};

// Gives the token of one place a session token may come from, or nothing when it holds none.
using TokenSource = std::function<std::optional<std::string>()>;

// Resumes the session from the first source, asked in turn, whose token names a session file:
// a token that is malformed or has no file passes to the next source. Refreshes the file's last
// use and deletes session files idle for more than 30 minutes.
Result<Resumed> Init(const log::LMRLogger& logger, std::span<const TokenSource> sources);

// Deletes the session files in `dir` whose last use is more than 30 minutes before `now`.
// Anything that cannot be read or parsed is left alone.
void SweepSessionFiles(const platform::Dir& dir, const Time& now);
// The same for the directory at `dir`, opened and checked as OpenSessionDir does.
void SweepSessionFiles(const std::string& dir, const Time& now);

}  // namespace lmr::session

LMR_JSON_CODEC(lmr::session::SessionFile);
LMR_JSON_CODEC(lmr::session::EncSessionData);
