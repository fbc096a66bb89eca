/*
 * Turns the status text of a sign-in answer into an enum and derives the two proofs from the
 * session ID and the account key UUID. The server proof is built on the client proof, so a change
 * to the latter changes both.
 */
#include "server/model/auth.h"

#include "base64/base64.h"
#include "crypto/sha/sha.h"
#include "json/codec.h"
#include "util/bytes.h"

namespace lmr::model {
namespace {

// base64url(SHA-256(SHA-256(a) || SHA-256(b))).
std::string HashOfHashes(std::string_view a, std::string_view b) {
  // Hashing each part first gives two 32-byte blocks, so the border between a and b stays fixed in
  // the 64 bytes hashed last.
  auto ha = sha::Sha256(a);
  auto hb = sha::Sha256(b);
  Bytes joined(ha.begin(), ha.end());
  joined.insert(joined.end(), hb.begin(), hb.end());
  return base64::RawURLEncode(sha::Sha256(joined));
}

}  // namespace

LookupStatus GetAuthResponse::Status() const {
  if (StatusString == "ok") return LookupStatus::kOK;
  if (StatusString == "device-not-registered") return LookupStatus::kDeviceNotRegistered;
  if (StatusString == "device-deleted") return LookupStatus::kDeviceDeleted;
  return LookupStatus::kUnknown;
}

std::string GetAuthResponse::ClientVerifyHash() const {
  return HashOfHashes(AccountKeyUUID, SessionID);
}

std::string GetAuthResponse::ServerVerifyHash() const {
  // The client proof goes in as its 43-character base64url text, not as the 32 raw digest bytes.
  return HashOfHashes(SessionID, ClientVerifyHash());
}

}  // namespace lmr::model

LMR_JSON_CODEC_DEFINE(lmr::model::GetAuthResponse);
