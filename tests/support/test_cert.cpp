#include "support/test_cert.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <memory>

namespace mock {
namespace {

struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

Error openssl_error(const char* step) {
  char text[256] = "unknown error";
  if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return Error{std::string("test certificate: ") + step + ": " + text};
}

Result<> add_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) return openssl_error(OBJ_nid2sn(nid));
  return {};
}

template <class Write>
Result<std::string> to_pem(const char* step, Write write) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return openssl_error(step);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

Result<TestCert> make_test_cert(const std::string& name) {
  // P-256 rather than RSA: key generation takes microseconds, not a tenth of a
  // second per test.
  Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) return openssl_error("key");

  Owned<X509> cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) return openssl_error("version");
  // A random serial: clients that cache certificates by issuer and serial must
  // not mistake one test's certificate for another's.
  std::uint64_t serial = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) {
    return openssl_error("serial");
  }
  serial >>= 1;  // positive, as DER integers for serials must be
  if (ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial) != 1) {
    return openssl_error("serial");
  }
  // An hour of slack before now absorbs clock differences between the test and
  // whatever checks the certificate.
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600)) {
    return openssl_error("validity");
  }
  X509_NAME* subject = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1,
                                 0) != 1 ||
      X509_set_issuer_name(cert.get(), subject) != 1) {
    return openssl_error("name");
  }
  if (X509_set_pubkey(cert.get(), key.get()) != 1) return openssl_error("public key");

  // The extensions `openssl req -x509` writes, plus the names: verifiers match
  // the subjectAltName and ignore CN when it is present.
  std::string names = "DNS:" + name;
  if (name == "localhost") names += ",IP:127.0.0.1";
  for (const auto& [nid, value] : {std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")},
                                   std::pair{NID_subject_key_identifier, std::string("hash")},
                                   std::pair{NID_authority_key_identifier, std::string("keyid:always")},
                                   std::pair{NID_subject_alt_name, names}}) {
    if (Result<> added = add_extension(cert.get(), nid, value); !added.ok()) return Error{added.error()};
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) return openssl_error("sign");

  Result<std::string> cert_pem =
      to_pem("certificate PEM", [&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
  if (!cert_pem.ok()) return Error{cert_pem.error()};
  Result<std::string> key_pem = to_pem("key PEM", [&](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  if (!key_pem.ok()) return Error{key_pem.error()};
  return TestCert{std::move(cert_pem).value(), std::move(key_pem).value()};
}

}  // namespace mock
