/*
 * Makes the certificates that let the service speak TLS locally, using OpenSSL. PrepareLocalTls
 * first loads the authority from disk or creates it, then makes a new service key and has the
 * authority sign a certificate for it. Issue builds both kinds of certificate, self-signed for the
 * authority and signed by it for the service. The files on disk are the only state carried between
 * runs, and the authority's two files must be both present or both absent. Failures travel up as a
 * Status or Result with a message.
 */
#include "authority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <memory>

#include "platform/platform.h"

namespace lmr::devserver {
namespace {

// Deleters for the smart pointers below, so that each early return releases the OpenSSL objects
// made so far.
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
// BN_free does not wipe the number. That suits its use here, where the numbers end up in public
// certificates.
struct BnFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// A long, as X509_gmtime_adj takes one: ten years come to 315360000 seconds, which fits even where
// long has 32 bits.
constexpr long kDay = 24 * 3600;
// The authority outlives many runs of the demo; the service's certificate is issued anew at
// every start, so it never needs to last long.
constexpr long kAuthorityDays = 10 * 365;
constexpr long kServiceDays = 90;

Result<PKeyPtr> NewKey() {
  PKeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return Fail("cannot make a P-256 key");
  return key;
}

Status AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  // No configuration database is attached, so extension values must be complete in themselves and
  // cannot refer to sections of an OpenSSL config file.
  X509V3_set_ctx_nodb(&ctx);
  // The context tells OpenSSL whose keys to use: "hash" is computed from the subject's public key,
  // and "keyid" is copied from the issuer's certificate.
  X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return Fail(std::string("cannot make the certificate extension ") + OBJ_nid2sn(nid));
  // X509_add_ext stores a copy, so the original is freed whether or not adding worked. Position -1
  // appends.
  int added = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  if (!added) return Fail("cannot add a certificate extension");
  return {};
}

// A certificate for `key`, signed by the issuer (self-signed when there is none); a service's
// names the hosts in `alt_names`, when there are any.
Result<X509Ptr> Issue(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const std::string& name,
                      bool authority, long days, const std::string& alt_names = "") {
  X509Ptr cert(X509_new());
  // The 127 bits set below take at most 16 bytes, within the 20 that X.509 profiles allow for a
  // serial number.
  std::unique_ptr<BIGNUM, BnFree> serial(BN_new());
  if (!cert || !serial) return Fail("out of memory");
  // A random serial, so that certificates of two authorities made the same way never clash.
  if (!BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) {
    return Fail("cannot draw a certificate serial number");
  }
  X509_set_version(cert.get(), X509_VERSION_3);
  // An hour back, for a clock that runs a little behind this one.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Counted from now, not from the shifted start, so the certificate is valid for an hour more
  // than the given days.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * kDay);
  // The key must be in place before the extensions are added, because the subject key identifier
  // is a hash of it.
  X509_set_pubkey(cert.get(), key);
  // This pointer belongs to the certificate: the entry is added in place, and nothing is freed
  // here.
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  // For a self-signed certificate the subject is copied as issuer, so this must come after the
  // common name has been added.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
  X509* from = issuer ? issuer : cert.get();
  Status st = AddExtension(cert.get(), from, NID_subject_key_identifier, "hash");
  if (st && authority) {
    // A path length of 0 lets the authority sign service certificates but no further authorities.
    st = AddExtension(cert.get(), from, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    if (st) st = AddExtension(cert.get(), from, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else if (st) {
    // With "always", this fails if the issuer has no subject key identifier. The authority got one
    // from the step above when it was issued.
    st = AddExtension(cert.get(), from, NID_authority_key_identifier, "keyid:always");
    if (st) st = AddExtension(cert.get(), from, NID_basic_constraints, "critical,CA:FALSE");
    if (st) st = AddExtension(cert.get(), from, NID_key_usage, "critical,digitalSignature");
    if (st) st = AddExtension(cert.get(), from, NID_ext_key_usage, "serverAuth");
    if (st && !alt_names.empty()) {
      st = AddExtension(cert.get(), from, NID_subject_alt_name, alt_names.c_str());
    }
  }
  if (!st) return Fail(st.error());
  // The signature covers all fields, so nothing may be changed after this. Without an issuer key
  // the certificate's own key signs.
  if (!X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256())) {
    return Fail("cannot sign the certificate");
  }
  return cert;
}

// What a memory BIO holds, taken out of it.
std::string Drain(BIO* bio) {
  char* data = nullptr;
  // The data still belongs to the BIO, so it is copied before the caller frees it.
  long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

Status WriteCert(const std::string& path, X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_X509(bio.get(), cert)) return Fail("cannot encode a certificate");
  // Readable by anyone: a certificate is public, and clients read this one as a trust anchor.
  return platform::WriteFileAtomic(path, Drain(bio.get()), 0644);
}

Status WriteKey(const std::string& path, EVP_PKEY* key) {
  // A secure-memory BIO wipes its buffer when freed; an ordinary one is used if it cannot be made.
  BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!bio) bio.reset(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) {
    return Fail("cannot encode a private key");
  }
  std::string pem = Drain(bio.get());
  // The status is kept so that the copy in pem is wiped after a failed write too. The key is
  // written without a passphrase, so the file mode is what keeps other users out.
  Status st = platform::WriteFileAtomic(path, pem, 0600);
  OPENSSL_cleanse(pem.data(), pem.size());
  return st;
}

Result<X509Ptr> ReadCert(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  // A file that cannot be opened and one that does not parse both end as a null certificate and
  // share one message.
  X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!cert) return Fail("cannot read the certificate " + path);
  return cert;
}

Result<PKeyPtr> ReadKey(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  PKeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return Fail("cannot read the private key " + path);
  return key;
}

// A name of its own for each authority, so that two of them in one trust store stay apart.
Result<std::string> AuthorityName() {
  // Six bytes give 48 random bits, written as 12 hex digits. BN_bn2binpad keeps leading zeros, so
  // the length never varies.
  unsigned char tag[6];
  std::unique_ptr<BIGNUM, BnFree> n(BN_new());
  if (!n || !BN_rand(n.get(), 8 * sizeof tag, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
      BN_bn2binpad(n.get(), tag, sizeof tag) < 0) {
    return Fail("cannot draw a name for the certificate authority");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "lmr-devserver local authority ";
  for (unsigned char c : tag) {
    // High half first: the byte 0xa7 becomes "a7".
    name += kHex[c >> 4];
    name += kHex[c & 15];
  }
  return name;
}

struct Authority {
  X509Ptr cert;
  PKeyPtr key;
};

Result<Authority> LoadOrMakeAuthority(const TlsFiles& files) {
  const bool have_cert = std::filesystem::exists(files.authority_cert);
  const bool have_key = std::filesystem::exists(files.authority_key);
  // With only one of the two files present, nothing is replaced: a new authority would silently
  // lose the trust clients gave the old one. The message names the missing file and the one to
  // remove.
  if (have_cert != have_key) {
    return Fail("the local certificate authority is incomplete: " +
                (have_cert ? files.authority_key : files.authority_cert) +
                " is missing; remove " + (have_cert ? files.authority_cert : files.authority_key) +
                " to make a new authority");
  }
  if (have_cert) {
    auto cert = ReadCert(files.authority_cert);
    if (!cert) return Fail(cert.error());
    auto key = ReadKey(files.authority_key);
    if (!key) return Fail(key.error());
    // Catches two files that each read well but come from different authorities; services signed
    // with such a pair would fail verification.
    if (!X509_check_private_key(cert->get(), key->get())) {
      return Fail(files.authority_key + " is not the key of " + files.authority_cert);
    }
    return Authority{std::move(*cert), std::move(*key)};
  }
  auto key = NewKey();
  if (!key) return Fail(key.error());
  auto name = AuthorityName();
  if (!name) return Fail(name.error());
  // No issuer is passed, so Issue makes the certificate self-signed.
  auto cert = Issue(key->get(), nullptr, nullptr, *name, true, kAuthorityDays);
  if (!cert) return Fail(cert.error());
  // The key first: a certificate on disk without its key would block the next start.
  if (Status st = WriteKey(files.authority_key, key->get()); !st) return Fail(st.error());
  if (Status st = WriteCert(files.authority_cert, cert->get()); !st) return Fail(st.error());
  return Authority{std::move(*cert), std::move(*key)};
}

}  // namespace

TlsFiles TlsFilesFor(const std::string& db) {
  // The order must match the members of TlsFiles. For "demo.db" the first path is
  // "demo.db.ca.pem".
  return TlsFiles{db + ".ca.pem", db + ".ca-key.pem", db + ".tls-cert.pem", db + ".tls-key.pem"};
}

// The authority is reused when present, so a client that trusts its certificate keeps accepting
// the service although the service's own key and certificate change with each call.
Status PrepareLocalTls(const TlsFiles& files, const ServiceNames& names) {
  auto authority = LoadOrMakeAuthority(files);
  if (!authority) return Fail(authority.error());
  auto key = NewKey();
  if (!key) return Fail(key.error());
  auto cert = Issue(key->get(), authority->cert.get(), authority->key.get(), names.common_name,
                    false, kServiceDays, names.alt_names);
  if (!cert) return Fail(cert.error());
  // If the key cannot be written, the certificate file is not touched.
  if (Status st = WriteKey(files.key, key->get()); !st) return st;
  return WriteCert(files.cert, cert->get());
}

}  // namespace lmr::devserver
