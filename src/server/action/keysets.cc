/*
 * Fetches the user's key sets through an encrypted request and opens them locally. GetKeySets
 * builds on GetEncryptedKeySets, so the session must supply its URL for the fetch and its MUK for
 * the decryption. An error from either step is returned unchanged.
 */
#include "server/action/keysets.h"

#include "server/action/channel.h"
#include "server/action/request.h"
#include "server/url/url.h"

namespace lmr::action {

Result<model::EncryptedKeySets> GetEncryptedKeySets(const log::LMRLogger& logger,
                                                    const session::LmrSession& session) {
  auto base = url::LmrURL::Parse(session.RawURL);
  if (!base) return std::unexpected(base.error());
  auto request = InitRequest(session, transport::HttpMethod::kGet, base->KeySets());
  if (!request) return std::unexpected(request.error());
  model::EncryptedKeySets sets;
  // The answer is written through the pointer, so the sets are returned only after success.
  if (Status st = EncryptedRequest(logger, session, *request, &sets); !st) {
    return std::unexpected(st.error());
  }
  return sets;
}

Result<crypto::DecryptedKeySets> GetKeySets(const log::LMRLogger& logger,
                                            const session::LmrSession& session) {
  auto sets = GetEncryptedKeySets(logger, session);
  if (!sets) return std::unexpected(sets.error());
  return crypto::DecryptEncryptedKeySets(session.MUK, *sets);
}

}  // namespace lmr::action
