/*
 * Builds a P-256 key and a certificate signed with it, then carries both over to Qt's types as PEM
 * text. The OpenSSL objects live only inside make(), and the result holds copies.
 */
#include "testkit/test_certificate.h"

#include <functional>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testkit {

namespace {

QByteArray pemOf(const std::function<void(BIO *)> &write)
{
    BIO *bio = BIO_new(BIO_s_mem());
    write(bio);
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data pointer belongs to the BIO, so the bytes are copied before it is freed.
    QByteArray out(data, qsizetype(size));
    BIO_free(bio);
    return out;
}

void addExtension(X509 *cert, int nid, const QByteArray &value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject here, as it signs itself.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData())) {
        X509_add_ext(cert, extension, -1);
        // X509_add_ext stores a copy, so this one still has to be freed.
        X509_EXTENSION_free(extension);
    }
}

} // namespace

TestCertificate TestCertificate::make(const QString &ip)
{
    EVP_PKEY *key = EVP_EC_gen("P-256");
    X509 *cert = X509_new();
    // The field counts from zero: 2 means version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starting a minute in the past tolerates slightly differing clocks.
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME *name = X509_get_subject_name(cert);
    const QByteArray address = ip.toLatin1();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(address.constData()), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // Host names are checked against the alternative names only.
    addExtension(cert, NID_subject_alt_name, "IP:" + address);
    // Marks it as an authority, since clients load this same certificate as their trusted root.
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    // The signature covers everything set above, so any change must come before it.
    X509_sign(cert, key, EVP_sha256());

    TestCertificate made;
    made.pem = pemOf([cert](BIO *bio) { PEM_write_bio_X509(bio, cert); });
    const QByteArray keyPem = pemOf([key](BIO *bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(cert);
    EVP_PKEY_free(key);
    made.certificate = QSslCertificate(made.pem);
    made.key = QSslKey(keyPem, QSsl::Ec);
    return made;
}

} // namespace testkit
