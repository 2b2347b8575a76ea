// A self-signed certificate made in-process, so loopback TLS tests need no
// files in the tree and no openssl command at test time.
#pragma once

#include <string>

#include "shell/result.h"

namespace mock {

struct TestCert {
  std::string cert_pem;
  std::string key_pem;  // PKCS#8, unencrypted
};

// An EC P-256 key and a self-signed X.509 v3 certificate for CN=`name` with
// subjectAltName DNS:`name` (plus IP:127.0.0.1 for "localhost"), valid from an
// hour ago until a day from now. The certificate is its own trust anchor: a
// client trusts it by loading cert_pem as its CA file.
Result<TestCert> make_test_cert(const std::string& name);

}  // namespace mock
