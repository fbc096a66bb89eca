// Provisioning users: a manager creates a user whose keys exist before the person signs in,
// the person accepts with keys of their own, and the manager hands every vault key and group
// key set over to the person's new public key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "crypto/keyset.h"
#include "crypto/secretkey.h"
#include "crypto/secrettext.h"
#include "local/fwd.h"
#include "server/model/fwd.h"
#include "util/error.h"

namespace lmr::action {

// The SRP registration of a login: "SRPg-4096", `alg`, 100000 iterations, a fresh 16-byte salt
// and the verifier of the e-mail address, password and Secret Key under those parameters.
Result<model::AuthRegistration> NewAuthRegistration(std::string_view alg, std::string_view email,
                                                    std::string_view password,
                                                    const crypto::SecretKey& secret_key);

// "Ann Lee's Personal Vault", "Ann Jones' Personal Vault": the provisional vault's name for the
// naming word of the account type.
std::string ProvisionalVaultName(std::string_view first, std::string_view last,
                                 std::string_view word);

// Re-seals what the provisional key set holds to the new key: every vault key (RSA-OAEP) and
// every group key set, in input order, each now named as sealed by the new key's id.
Result<model::TransferCompletionKeys> TransferKeysToUser(const model::TransferableKeys& keys,
                                                         const crypto::KeySet& provisional,
                                                         const jwk::PubKey& new_key);

// The provisional vault turned into the user's personal vault: type "P", named with the naming
// word alone; the attributes sealed anew.
Result<model::Vault> PersonalVaultFromTransfer(local::DecryptedVault vault,
                                               std::string_view account_type);

// The new person's credentials; shown once and never stored.
struct AcceptedCredentials {
  crypto::SecretText MasterPassword;
  crypto::SecretText SecretKey;
};

class Client;

// Builds the provisional key set, personal vault and escrow and sends the provisioning
// request; gives the created user.
Result<model::User> CreateTransferUser(Client& client, std::string_view email,
                                       std::string_view first_name, std::string_view last_name,
                                       std::string_view language);
// Asks the service to invite the provisioned user.
Status StartTransfer(Client& client, const model::User& user);
// Makes the person's own Secret Key, Master Password, primary key set and SRP registration
// and sends the acceptance (without a session) to the server at `server_address`.
Result<AcceptedCredentials> AcceptUserTransfer(Client& client, std::string_view email,
                                               std::string_view server_address,
                                               std::string_view user_uuid, std::string_view token);
// Hands the provisioned user's keys over to the key the user made on accepting, and turns
// the provisional vault into the user's personal vault.
Status CompleteTransferForUser(Client& client, const std::optional<model::User>& user);

}  // namespace lmr::action
