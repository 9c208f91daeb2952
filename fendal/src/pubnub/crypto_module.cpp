/*
 * Encrypts and decrypts payloads with AES-256-CBC through OpenSSL. encrypt() writes a header, a
 * random IV and the ciphertext; decrypt() chooses the format by the leading sentinel, tries the
 * matching key and IV, and lets a plaintext out only when the acceptor, or the UTF-8 check in its
 * place, agrees. The base64 methods wrap these two. Encryption reports failure by exception,
 * decryption by nullopt.
 */
#include "pubnub/crypto_module.h"

#include <QCryptographicHash>
#include <QUtf8StringView>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <limits>
#include <memory>
#include <stdexcept>

namespace fendal {

namespace {

constexpr int kBlock = 16;
constexpr char kSentinel[] = "PNED";
constexpr char kCryptorId[] = "ACRH";
constexpr int kHeaderVersion = 1;
constexpr char kLegacyIv[] = "0123456789012345";

struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// OpenSSL takes bare pointers and no lengths: key must hold 32 bytes and iv 16. Both stored keys
// are 32 bytes long, one a raw digest, the other 32 hex characters.
std::optional<QByteArray> aesCbc(bool encrypt, const QByteArray &key, const char *iv, const char *data, int size)
{
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv);
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes: 20 bytes of plaintext become 32 and 32 become 48, so one spare
    // block is enough.
    QByteArray out(size + kBlock, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &written, reinterpret_cast<const unsigned char *>(data), size) != 1)
        return std::nullopt;
    // Final checks the PKCS#7 padding when decrypting.
    if (EVP_CipherFinal_ex(ctx.get(), o + written, &last) != 1)
        return std::nullopt;
    out.truncate(written + last);
    return out;
}

std::optional<QByteArray> decryptBlocks(const QByteArray &key, const char *iv, const char *data, qsizetype size)
{
    // CBC ciphertext is whole blocks and at least one, since even empty plaintext is padded. The
    // upper bound keeps size + kBlock within int in aesCbc().
    if (size <= 0 || size % kBlock != 0 || size > std::numeric_limits<int>::max() - kBlock)
        return std::nullopt;
    return aesCbc(false, key, iv, data, int(size));
}

bool isUtf8(const QByteArray &bytes) { return QUtf8StringView(bytes).isValidUtf8(); }

} // namespace

PubnubCryptoModule::PubnubCryptoModule(const QString &cipherKey)
{
    m_key = QCryptographicHash::hash(cipherKey.toUtf8(), QCryptographicHash::Sha256);
    m_legacyKey = m_key.toHex().left(32);
}

QByteArray PubnubCryptoModule::encrypt(const QByteArray &plaintext) const
{
    unsigned char iv[kBlock];
    if (RAND_bytes(iv, kBlock) != 1)
        throw std::runtime_error("no random bytes for the IV");
    const auto cipher = aesCbc(true, m_key, reinterpret_cast<const char *>(iv), plaintext.constData(),
                               int(plaintext.size()));
    if (!cipher)
        throw std::runtime_error("AES encryption failed");
    QByteArray out;
    // For 5 bytes of plaintext: 10 of header, 16 of IV and 16 of ciphertext, 42 in all.
    out.reserve(10 + kBlock + cipher->size());
    out.append(kSentinel, 4);
    out.append(char(kHeaderVersion));
    out.append(kCryptorId, 4);
    out.append(char(kBlock));
    out.append(reinterpret_cast<const char *>(iv), kBlock);
    out.append(*cipher);
    return out;
}

QByteArray PubnubCryptoModule::encryptToBase64(const QByteArray &plaintext) const
{
    return encrypt(plaintext).toBase64();
}

std::optional<QByteArray> PubnubCryptoModule::decrypt(const QByteArray &data, const Acceptor &accept) const
{
    const char *d = data.constData();
    const qsizetype size = data.size();
    // Padding alone lets about one wrong key in 256 through; the acceptor catches those too.
    const auto ok = [&accept](const QByteArray &plain) { return accept ? accept(plain) : isUtf8(plain); };

    // Data that begins with the sentinel is judged by its header alone; a failure there does not
    // fall back to the headerless readings.
    if (size >= 4 && data.startsWith(kSentinel)) {
        // sentinel(4) version(1) id(4) length(1, or 0xFF + 2 bytes big-endian) metadata ciphertext
        if (size < 10)
            return std::nullopt;
        const int version = quint8(d[4]);
        if (version == 0 || version > kHeaderVersion)
            return std::nullopt;
        if (QByteArrayView(d + 5, 4) != QByteArrayView(kCryptorId, 4))
            return std::nullopt;
        qsizetype pos = 10;
        qsizetype metaLength = quint8(d[9]);
        if (metaLength == 0xFF) {
            if (size < 12)
                return std::nullopt;
            // The bytes 0x00 0x10 give 16, which passes the check below with the IV starting at 12
            // instead of 10.
            metaLength = (qsizetype(quint8(d[10])) << 8) | quint8(d[11]);
            pos = 12;
        }
        if (metaLength != kBlock || size < pos + metaLength)
            return std::nullopt;
        const char *iv = d + pos;
        pos += metaLength;
        auto plain = decryptBlocks(m_key, iv, d + pos, size - pos);
        if (plain && ok(*plain))
            return plain;
        return std::nullopt;
    }

    // In CBC the IV affects only the first block, so a wrong one leaves the padding at the end
    // intact and only the acceptor can tell.
    if (auto fixedIv = decryptBlocks(m_legacyKey, kLegacyIv, d, size); fixedIv && ok(*fixedIv))
        return fixedIv;
    if (size >= 2 * kBlock) {
        if (auto randomIv = decryptBlocks(m_legacyKey, d, d + kBlock, size - kBlock); randomIv && ok(*randomIv))
            return randomIv;
    }
    return std::nullopt;
}

std::optional<QByteArray> PubnubCryptoModule::decryptBase64(const QByteArray &base64, const Acceptor &accept) const
{
    // Without the abort flag Qt skips invalid characters and would decode damaged text to other
    // bytes.
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::Base64Encoding
                                                              | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decrypt(*decoded, accept);
}

} // namespace fendal
