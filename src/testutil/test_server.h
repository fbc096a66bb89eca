// For tests: a cpp-httplib server on 127.0.0.1 (a free port, plain HTTP or HTTPS) running on
// its own thread for the life of the object, and a throw-away certificate authority that
// issues it a certificate for 127.0.0.1 and localhost.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>


namespace lmr::testutil {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;

// A certificate authority with one server certificate; the CA's certificate is written as a
// PEM bundle at BundlePath() for SSL_CERT_FILE.
class TestCA {
 public:
  // `san` names the hosts the server certificate is good for (none: no subjectAltName), `cn`
  // is its subject's common name.
  explicit TestCA(const std::string& dir, const std::string& name = "lmr test CA",
                  const std::string& san = "IP:127.0.0.1,DNS:localhost",
                  const std::string& cn = "lmr test server") {
    ca_key_ = NewKey();
    ca_cert_ = Issue(ca_key_.get(), nullptr, nullptr, name, true, "");
    server_key_ = NewKey();
    server_cert_ = Issue(server_key_.get(), ca_cert_.get(), ca_key_.get(), cn, false, san);
    bundle_ = (std::filesystem::path(dir) / (name + ".pem")).string();
    std::FILE* f = std::fopen(bundle_.c_str(), "w");
    if (!f || !PEM_write_X509(f, ca_cert_.get())) throw std::runtime_error("write CA bundle");
    std::fclose(f);
  }

  const std::string& BundlePath() const { return bundle_; }
  X509* ServerCert() const { return server_cert_.get(); }
  EVP_PKEY* ServerKey() const { return server_key_.get(); }

 private:
  static PKeyPtr NewKey() {
    PKeyPtr key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("EC key generation");
    return key;
  }

  static void AddExt(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }

  static X509Ptr Issue(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const std::string& cn,
                       bool ca, const std::string& san) {
    X509Ptr cert(X509_new());
    static long serial = 1;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    AddExt(cert.get(), issuer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    AddExt(cert.get(), issuer, NID_key_usage,
           ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    if (!san.empty()) AddExt(cert.get(), issuer, NID_subject_alt_name, san);
    if (!X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256())) {
      throw std::runtime_error("certificate signing");
    }
    return cert;
  }

  PKeyPtr ca_key_, server_key_;
  X509Ptr ca_cert_, server_cert_;
  std::string bundle_;
};

// Runs `server` on 127.0.0.1 at a free port until destroyed. Routes are added before Start.
class RunningServer {
 public:
  // Plain HTTP.
  RunningServer() : server_(std::make_unique<httplib::Server>()) {}
  // HTTPS with the CA's server certificate.
  explicit RunningServer(const TestCA& ca)
      : server_(std::make_unique<httplib::SSLServer>(ca.ServerCert(), ca.ServerKey())),
        tls_(true) {}
  // A client still holding a keep-alive connection makes the server wait it out: close it first.
  ~RunningServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  httplib::Server& Routes() { return *server_; }
  // The HTTPS server's TLS settings, to change before Start; none for plain HTTP.
  SSL_CTX* TlsContext() {
    return tls_ ? static_cast<httplib::SSLServer&>(*server_).ssl_context() : nullptr;
  }

  void Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  int Port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
  // "http(s)://127.0.0.1:<port>".
  std::string Base() const { return std::string(tls_ ? "https" : "http") + "://" + HostPort(); }

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace lmr::testutil
