/*
 * Has the devserver code prepare the authority and server certificate under dir/name, then keeps
 * their file paths; a failure throws, so no LocalAuthority exists without them.
 */
#include "testutil/test_server.h"

#include "authority.h"

namespace lmr::testutil {

LocalAuthority::LocalAuthority(const std::string& dir, const std::string& name,
                               const std::string& san, const std::string& cn) {
  const devserver::TlsFiles files = devserver::TlsFilesFor(dir + "/" + name);
  if (Status st = devserver::PrepareLocalTls(files, {cn, san}); !st) {
    throw std::runtime_error(st.error().Text());
  }
  bundle_ = files.authority_cert;
  cert_ = files.cert;
  key_ = files.key;
}

}  // namespace lmr::testutil
