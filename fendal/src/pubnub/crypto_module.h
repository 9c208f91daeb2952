#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace fendal {

// The realtime service's AES-CBC payload encryption (AES-256-CBC, PKCS#7).
//
// Encrypts in the header format: "PNED", version 1, cryptor id "ACRH", metadata length, a fresh
// random 16-byte IV as metadata, then the ciphertext; key = SHA-256 of the cipher key's UTF-8 bytes.
// Decrypts that format and the older headerless one, whose key is the ASCII of the first 32 hex
// digits of that digest and whose IV is either the fixed "0123456789012345" or the first 16 bytes
// of the data.
class PubnubCryptoModule {
public:
    // Decides whether a legacy decryption produced the sender's plaintext (see decrypt).
    using Acceptor = std::function<bool(const QByteArray &plaintext)>;

    explicit PubnubCryptoModule(const QString &cipherKey);

    QByteArray encrypt(const QByteArray &plaintext) const;
    QByteArray encryptToBase64(const QByteArray &plaintext) const;

    // The plaintext of binary data in either format, or nullopt when it does not decrypt (wrong
    // key, damaged header, unknown cryptor, bad padding) or `accept` refuses it (default: valid UTF-8).
    // Padding lets about one wrong key in 256 through, so callers that know the plaintext's form
    // should say so. Headerless data does not tell which IV it used, and both readings pass the
    // padding check: the fixed-IV reading is taken when accepted, else the random-IV one.
    std::optional<QByteArray> decrypt(const QByteArray &data, const Acceptor &accept = {}) const;
    // Same, from standard base64 text; nullopt for text that is not base64.
    std::optional<QByteArray> decryptBase64(const QByteArray &base64, const Acceptor &accept = {}) const;

private:
    QByteArray m_key;       // raw SHA-256 digest
    QByteArray m_legacyKey; // ASCII of the first 32 hex digits of the same digest
};

} // namespace fendal
