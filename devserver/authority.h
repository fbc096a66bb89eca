// The stand-in's own certificate authority: made the first time HTTPS is served without a
// certificate of one's own, kept beside the database, and used to issue the certificate the
// service presents for 127.0.0.1, [::1] and localhost.
#pragma once

#include <string>

#include "util/error.h"

namespace lmr::devserver {

// Where the authority and the service's certificate live for the database at `db`.
struct TlsFiles {
  std::string authority_cert;  // "<db>.ca.pem", readable: the clients' SSL_CERT_FILE
  std::string authority_key;   // "<db>.ca-key.pem", 0600
  std::string cert;            // "<db>.tls-cert.pem", the service's certificate
  std::string key;             // "<db>.tls-key.pem", 0600
};
TlsFiles TlsFilesFor(const std::string& db);

// The names in the service's certificate. The tests give other ones to servers of their own:
// a host the client does not ask for, or no subjectAltName at all (empty `alt_names`).
struct ServiceNames {
  std::string common_name = "lmr-devserver";
  std::string alt_names = "IP:127.0.0.1,IP:::1,DNS:localhost";  // OpenSSL's subjectAltName form
};

// Makes the authority unless both of its files are there already, then issues a fresh
// certificate for the service under it. A certificate without its key (or the other way
// round), or a key that does not belong to its certificate, is an error, never overwritten.
Status PrepareLocalTls(const TlsFiles& files, const ServiceNames& names = {});

}  // namespace lmr::devserver
