#include "server/action/signin.h"

#include <openssl/crypto.h>

#include "json/codec.h"
#include "server/action/client.h"
#include "server/action/keysets.h"
#include "server/model/keyset.h"
#include "server/url/serverurl.h"
#include "server/url/url.h"
#include "server/verify.h"

namespace lmr::action {
namespace {

// CRYPTO_memcmp takes the same time wherever the bytes differ. The lengths must be compared first,
// since it reads a.size() bytes from both sides.
bool SameBytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

Result<model::GetAuthResponse> LookupAuth(Client& client, std::string_view address,
                                          std::string_view email,
                                          const crypto::SecretKey& secret_key,
                                          std::string_view user_uuid,
                                          const device::Device& device) {
  auto base = url::LmrURL::Parse(address);
  if (!base) return Fail(base.error());
  auto request = client.NewRequestWithoutMAC(
      transport::HttpMethod::kGet,
      base->Lookup(email, secret_key.Format(), secret_key.UUID(), user_uuid, device.UUID), "");
  if (!request) return Fail(request.error());
  return client.ReadPlain<model::GetAuthResponse>(*request);
}

Status RegisterDevice(Client& client, std::string_view address, const device::Device& device,
                      std::string_view session_id) {
  auto base = url::LmrURL::Parse(address);
  if (!base) return Fail(base.error());
  auto request = client.NewRequestWithoutMAC(transport::HttpMethod::kPost, base->Device(),
                                             session_id, json::Marshal(device));
  if (!request) return Fail(request.error());
  if (auto answer = client.Do(*request); !answer) return Fail(answer.error());
  return {};
}

Status ReauthorizeDevice(Client& client, std::string_view address, const device::Device& device,
                         std::string_view session_id) {
  auto base = url::LmrURL::Parse(address);
  if (!base) return Fail(base.error());
  auto request = client.NewRequestWithoutMAC(transport::HttpMethod::kPut,
                                             base->Reauthorize(device.UUID), session_id);
  if (!request) return Fail(request.error());
  if (auto answer = client.Do(*request); !answer) return Fail(answer.error());
  return {};
}

Result<SRPResponse> PerformSRPExchange(Client& client, std::string_view address,
                                       std::string_view hex_a, std::string_view session_id) {
  auto base = url::LmrURL::Parse(address);
  if (!base) return Fail(base.error());
  auto request = client.NewRequestWithoutMAC(
      transport::HttpMethod::kPost, base->Auth(), session_id,
      json::Marshal(Input{std::string(session_id), std::string(hex_a)}));
  if (!request) return Fail(request.error());
  return client.ReadPlain<SRPResponse>(*request);
}

Result<SigninSuccess> SigninWithCredentials(Client& client,
                                            const session::SigninCredentials& credentials,
                                            const device::Device& device,
                                            const SigninMFATOTPFunc& totp,
                                            const SigninMFADuoFunc& duo) {
  // A changed e-mail address replaces the credentials: the account's SRP verifier and master key
  // set are derived from the address the service knows now.
  std::unique_ptr<session::SigninCredentials> moved;
  const session::SigninCredentials* creds = &credentials;
  const std::string& user_uuid = credentials.GetUserUUID();
  const crypto::SecretKey& secret_key = credentials.GetSecretKey();
  std::string address = credentials.GetURL();
  std::string email = credentials.GetEmail();

  auto lookup = [&]() { return LookupAuth(client, address, email, secret_key, user_uuid, device); };

  auto auth = lookup();
  if (!auth) return Fail(auth.error());
  if (!auth->NewEmail.empty()) {
    email = auth->NewEmail;
    moved = credentials.WithEmail(email);
    creds = moved.get();
    auth = lookup();
    if (!auth) return Fail(auth.error());
  }
  if (!auth->NewHost.empty()) {
    address = url::TransformServerURLWithNewHost(address, auth->NewHost);
    auth = lookup();
    if (!auth) return Fail(auth.error());
  } else if (!auth->NewDomain.empty()) {
    address = url::TransformServerURLWithNewDomain(address, auth->NewDomain);
    auth = lookup();
    if (!auth) return Fail(auth.error());
  }

  if (auth->Status() == model::LookupStatus::kDeviceNotRegistered) {
    if (Status st = RegisterDevice(client, address, device, auth->SessionID); !st) {
      return Fail(st.error());
    }
    auth = lookup();
    if (!auth) return Fail(auth.error());
    if (auth->Status() == model::LookupStatus::kDeviceNotRegistered) {
      return Fail("Cannot register device " + device.Name);
    }
  }
  if (auth->Status() == model::LookupStatus::kDeviceDeleted) {
    if (Status st = ReauthorizeDevice(client, address, device, auth->SessionID); !st) {
      return Fail(st.error());
    }
    auth = lookup();
    if (!auth) return Fail(auth.error());
    if (auth->Status() == model::LookupStatus::kDeviceDeleted) {
      return Fail("Device " + device.Name + " has been removed");
    }
  }

  const crypto::UserAuth user_auth = auth->UserAuth.value_or(crypto::UserAuth{});
  if (!creds->IsCompatibleWithUserAuth(user_auth)) {
    return Fail("Signin credentials are not compatible with the provided user auth from server");
  }
  auto srp = creds->CreateSRPClient(user_auth, auth->SessionID);
  if (!srp) return Fail(srp.error());
  auto hex_a = srp->HexA();
  if (!hex_a) return Fail(hex_a.error());
  auto exchange = PerformSRPExchange(client, address, *hex_a, auth->SessionID);
  if (!exchange) return Fail(exchange.error());
  if (Status st = srp->SetB(exchange->UserB); !st) return Fail(st.error());
  auto session_key = srp->SessionRawKey();
  if (!session_key) return Fail(session_key.error());

  auto verified = server::Verify(client, address, *auth, *session_key, device);
  if (!verified) return Fail(verified.error());
  if (!SameBytes(auth->ServerVerifyHash(), verified->ServerVerifyHash)) {
    return Fail("Login failed. Verify your email address and Secret Key.");
  }
  if (!user_uuid.empty() && user_uuid != verified->UserUUID) {
    return Fail("Login failed. Signed in account doesn't match original account.");
  }

  session::LmrSession session =
      session::NewOpSession(address, auth->SessionID, *session_key, SecretBytes());
  // The second factor and the key sets are asked for inside the new session; the caller's
  // session, if any, is taken up again before returning.
  struct Restore {
    Client& client;
    const session::LmrSession* outer;
    ~Restore() { client.UseSession(outer); }
  } restore{client, client.UseSession(&session)};

  if (verified->MFA) {
    const server::MFAResponse& mfa = *verified->MFA;
    if (mfa.TOTP) {
      if (!totp)
        return Fail("This Lumora application does not support multi-factor authentication");
      if (Status st = server::performMFA(client, totp, address, *auth, mfa, *session_key, device);
          !st) {
        return Fail(st.error());
      }
    } else if (mfa.Duo) {
      if (!duo) return Fail("This Lumora application does not support Duo authentication");
      if (Status st =
              server::performDuo(client, duo, *mfa.Duo, device, server::DuoPollFromEnvironment());
          !st) {
        return Fail(st.error());
      }
    } else {
      return Fail("Login failed. Multi-factor authentication required, but no TOTP support found");
    }
  }

  auto sets = GetEncryptedKeySets(client);
  if (!sets) return Fail(sets.error());
  std::optional<session::MasterKeySetParams> master;
  if (auto mp = sets->EncryptedByMP()) {
    master = session::MasterKeySetParams{mp->EncSymKey.Alg, mp->EncSymKey.P2S, mp->EncSymKey.P2C};
  }
  auto muk = creds->ComputeMasterUnlockKey(master);
  if (!muk) return Fail(muk.error());
  session.MUK = std::move(*muk);

  return SigninSuccess{SigninOutputCredentials{verified->UserUUID, address, email, secret_key},
                       std::move(session)};
}

Status Signout(Client& client) {
  return client.Send(transport::HttpMethod::kPut, [](const url::LmrURL& u) { return u.Signout(); });
}

}  // namespace lmr::action

LMR_JSON_CODEC_DEFINE(lmr::action::Input);
LMR_JSON_CODEC_DEFINE(lmr::action::SRPResponse);
