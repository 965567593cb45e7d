/*
 * Generates a P-256 key and a certificate in memory and hands both back as PEM text. The
 * certificate is marked as a CA and signed with its own key, so the same text can serve as a
 * server's certificate and as a client's trusted root. WriteCertificateFiles puts the pair on disk
 * for code that takes paths.
 */
#pragma once
// A self-signed certificate made at test time with OpenSSL, for the TLS cases of the HTTP and
// WebSocket clients and of the servers they talk to.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zindle::testing {

struct TestCertificate {
  std::string certPem;
  std::string keyPem;

  static TestCertificate Make(const std::string& dnsName, const std::string& ip) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Offsets are in seconds from now: valid from a minute ago until an hour ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(dnsName.c_str()), -1,
                               -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate requires.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    const std::string san = "DNS:" + dnsName + (ip.empty() ? "" : ",IP:" + ip);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
    // X509_add_ext stores a copy, so the extension is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE");
    X509_add_ext(cert, bc, -1);
    X509_EXTENSION_free(bc);
    // The signature covers the fields and extensions set above, so signing comes last.
    X509_sign(cert, key, EVP_sha256());

    TestCertificate out;
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert);
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text has to be copied out before BIO_free.
    long len = BIO_get_mem_data(b, &data);
    out.certPem.assign(data, static_cast<std::size_t>(len));
    BIO_free(b);
    b = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    len = BIO_get_mem_data(b, &data);
    out.keyPem.assign(data, static_cast<std::size_t>(len));
    BIO_free(b);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
  }
};

// Writes the certificate and key as PEM files in `dir`: {cert path, key path}.
inline std::pair<std::string, std::string> WriteCertificateFiles(const TestCertificate& cert,
                                                                 const std::filesystem::path& dir) {
  const auto certPath = dir / "cert.pem";
  const auto keyPath = dir / "key.pem";
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete when the paths are returned.
  std::ofstream(certPath) << cert.certPem;
  std::ofstream(keyPath) << cert.keyPem;
  std::filesystem::permissions(keyPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return {certPath.string(), keyPath.string()};
}

}  // namespace zindle::testing
