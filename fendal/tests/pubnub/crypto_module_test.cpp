/*
 * Checks the crypto module against ciphertexts it did not make: some built here with OpenSSL, some
 * published as test vectors, and some damaged on purpose. Three layouts occur: a 10-byte header
 * followed by IV and ciphertext, a headerless form with the IV in front, and a headerless form
 * with a fixed IV that is not sent. The helpers build these without the module, so a mistake
 * shared by its encrypt and decrypt cannot hide. Many tests pass isJson as an acceptance check,
 * which lets the module choose between the headerless readings and give nothing when neither fits.
 */
#include "pubnub/crypto_module.h"
#include "util/json_text.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace fendal;

namespace {

// Builds ciphertexts straight from the documented formats, independently of the module.
QByteArray aesCbcEncrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes, hence the spare block. The 6 bytes of "ping" with its quotes
    // give nothing in the update step and 16 bytes in the final one.
    QByteArray out(plain.size() + 16, '\0');
    int n = 0, last = 0;
    // OpenSSL takes key and IV as bare pointers without a length, so callers must pass exactly 32
    // and 16 bytes.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.truncate(n + last);
    return out;
}

std::optional<QByteArray> aesCbcDecrypt(const QByteArray &key, const QByteArray &iv, const QByteArray &cipher)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray out(cipher.size() + 16, '\0');
    int n = 0, last = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                      reinterpret_cast<const unsigned char *>(cipher.constData()), int(cipher.size()));
    // The final step checks the padding. A wrong key or IV can still pass it by chance, so success
    // alone does not prove that the plaintext is right.
    const bool ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    out.truncate(n + last);
    return out;
}

// The raw digest is 32 bytes, just the key length of AES-256.
QByteArray moduleKey(const QString &cipherKey)
{
    return QCryptographicHash::hash(cipherKey.toUtf8(), QCryptographicHash::Sha256);
}

// The hex digest has 64 characters, and the first 32 of them serve as key bytes in their text
// form, without being turned back into binary.
QByteArray legacyKey(const QString &cipherKey) { return moduleKey(cipherKey).toHex().left(32); }

// Takes the place of a random IV so that ciphertexts are the same on each run. It is not the IV of
// the static layout, which is the digit text in legacyStatic.
QByteArray fixedIv() { return QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"); }

QByteArray headerFormat(const QString &cipherKey, const QByteArray &iv, const QByteArray &plain)
{
    // Four bytes of marker, one of version, four of cryptor name and one of metadata length, here
    // 16 for the IV. The literal is in two pieces because a hex escape takes in all hex digits
    // that follow, so \x01 directly before "AC" would swallow them. The explicit length 10 fixes
    // how many bytes are taken.
    return QByteArray("PNED\x01" "ACRH\x10", 10) + iv + aesCbcEncrypt(moduleKey(cipherKey), iv, plain);
}

QByteArray legacyStatic(const QString &cipherKey, const QByteArray &plain)
{
    return aesCbcEncrypt(legacyKey(cipherKey), "0123456789012345", plain);
}

QByteArray legacyRandom(const QString &cipherKey, const QByteArray &iv, const QByteArray &plain)
{
    return iv + aesCbcEncrypt(legacyKey(cipherKey), iv, plain);
}

// Accepts bare texts and numbers as well as objects, which matters for the number case further
// down.
bool isJson(const QByteArray &text) { return parseAnyJson(text).has_value(); }

} // namespace

TEST(PubnubCryptoModuleTest, EncryptsInTheHeaderFormatWithAFreshIvThatTheDocumentedLayoutDecrypts)
{
    const PubnubCryptoModule module(QStringLiteral("0123456789abcdef"));
    const QByteArray plain = R"("ping")";
    const QByteArray a = module.encrypt(plain);
    const QByteArray b = module.encrypt(plain);

    // Six bytes of plaintext pad to one block, so the whole is 42 bytes, with the IV at offset 10
    // and the ciphertext at offset 26.
    ASSERT_EQ(a.size(), 10 + 16 + 16);
    EXPECT_EQ(a.left(10), QByteArray("PNED\x01" "ACRH\x10", 10));
    EXPECT_NE(a.mid(10, 16), b.mid(10, 16)) << "every message gets its own IV";
    EXPECT_EQ(aesCbcDecrypt(moduleKey(QStringLiteral("0123456789abcdef")), a.mid(10, 16), a.mid(26)), plain);
    EXPECT_EQ(module.decrypt(a), plain);
    EXPECT_EQ(module.decryptBase64(module.encryptToBase64(QByteArray("{\"a\":\"漢語\"}"))), QByteArray("{\"a\":\"漢語\"}"));
}

TEST(PubnubCryptoModuleTest, DecryptsVectorsBuiltFromTheDocumentedFormats)
{
    const QString key = QStringLiteral("enigma");
    const PubnubCryptoModule module(key);
    const QByteArray message = R"({"t":1,"text":"a message long enough for several blocks"})";
    // No acceptance check is passed in this test, so the module has to tell the two headerless
    // layouts apart by itself.
    EXPECT_EQ(module.decrypt(headerFormat(key, fixedIv(), message)), message);
    EXPECT_EQ(module.decrypt(legacyStatic(key, message)), message);
    EXPECT_EQ(module.decrypt(legacyRandom(key, fixedIv(), message)), message);
    // One block of static-IV data, and the same text with a random IV.
    EXPECT_EQ(module.decrypt(legacyStatic(key, R"("ping")")), QByteArray(R"("ping")"));
    EXPECT_EQ(module.decrypt(legacyRandom(key, QByteArray(16, '\xA5'), R"("ping")")), QByteArray(R"("ping")"));
    // The example worked out in the protocol notes.
    EXPECT_EQ(module.decryptBase64("UE5FRAFBQ1JIEAABAgMEBQYHCAkKCwwNDg9rEA5QFRjqWcRNyxqfPXXW"), QByteArray(R"("ping")"));
}

// The plaintext is compared up to its terminating zero, so a vector cannot contain a zero byte.
struct SdkVector {
    const char *cipherKey;
    const char *base64;
    const char *plaintext;
};

class PubnubSdkVectorTest : public ::testing::TestWithParam<SdkVector> {};

// Published by the service's own SDK test suites.
TEST_P(PubnubSdkVectorTest, Decrypts)
{
    const SdkVector v = GetParam();
    const PubnubCryptoModule module(QString::fromUtf8(v.cipherKey));
    // Some of the plaintexts are bare sentences, so a JSON check would reject correct results
    // here.
    EXPECT_EQ(module.decryptBase64(v.base64), QByteArray(v.plaintext));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PubnubSdkVectorTest,
    ::testing::Values(
        // header format
        SdkVector{"myCipherKey",
                  "UE5FRAFBQ1JIEKzlyoyC/jB1hrjCPY7zm+X2f7skPd0LBocV74cRYdrkRQ2BPKeA22gX/98pMqvcZtFB6TCGp3Zf1M8F730nlfk=",
                  "Hello world encrypted with aesCbcModule"},
        // headerless, random IV
        SdkVector{"myCipherKey",
                  "T3J9iXI87PG9YY/lhuwmGRZsJgA5y8sFLtUpdFmNgrU1IAitgAkVok6YP7lacBiVhBJSJw39lXCHOLxl2d98Bg==",
                  "Hello world encrypted with legacyModuleRandomIv"},
        SdkVector{"testKey", "a25pZ2h0c29mbmkxMjM0Nf61IdsMAvG1F5OWmMXjVxo=", R"("hey")"},
        // headerless, fixed IV
        SdkVector{"myCipherKey", "OtYBNABjeAZ9X4A91FQLFBo4th8et/pIAsiafUSw2+L8iWqJlte8x/eCL5cyjzQa",
                  "Hello world encrypted with legacyModuleStaticIv"},
        SdkVector{"enigma", "f42pIQcWZ9zbTbH8cyLwByD/GsviOE0vcREIEVPARR0=", R"("Pubnub Messaging API 1")"},
        SdkVector{"enigma", "GsvkCYZoYylL5a7/DKhysDjNbwn+BtBtHj2CvzC4Y4g=", R"({"foo":{"bar":"foobar"}})"},
        SdkVector{"enigma", "zMqH/RTPlC8yrAZ2UhpEgLKUVzkMI2cikiaVg30AyUu7B6J0FLqCazRzDOmrsFsF",
                  R"({"this stuff":{"can get":"complicated!"}})"},
        SdkVector{"enigma", "WvztVJ5SPNOcwrKsDrGlWQ==", "\"\xE6\xBC\xA2\xE8\xAA\x9E\""}));

TEST(PubnubCryptoModuleTest, HeaderlessDataIsReadWithTheIvThatGivesJson)
{
    const QString key = QStringLiteral("0123456789abcdef");
    const PubnubCryptoModule module(key);
    // Read with a random IV, this fixed-IV ciphertext loses its first block and still looks like a number.
    const QByteArray number = "12345678901234567890123";
    // The 23 digits pad to two blocks. Taking the first block as the IV still decrypts the second
    // one properly and gives 7890123, which is JSON too. Both readings pass the check, so the
    // fixed-IV one must win or 16 digits are lost.
    EXPECT_EQ(module.decrypt(legacyStatic(key, number), isJson), number);
    // Read with the fixed IV, random-IV data starts with a block of noise.
    const QByteArray object = R"({"channel":"c1","msg":"hello"})";
    EXPECT_EQ(module.decrypt(legacyRandom(key, fixedIv(), object), isJson), object);
    // Neither reading is acceptable: no plaintext.
    EXPECT_EQ(module.decrypt(legacyStatic(key, "not json"), isJson), std::nullopt);
}

// The function gets its own copy of the bytes. The name becomes part of the test's name, where
// GoogleTest allows only letters, digits and underscores.
struct Damage {
    const char *name;
    std::function<QByteArray(QByteArray)> apply;
};

class PubnubDamagedDataTest : public ::testing::TestWithParam<Damage> {};

TEST_P(PubnubDamagedDataTest, GivesNothing)
{
    const QString key = QStringLiteral("0123456789abcdef");
    const PubnubCryptoModule module(key);
    const QByteArray good = headerFormat(key, fixedIv(), R"({"t":16,"text":"hello there, two blocks"})");
    // The intact data must decrypt first; otherwise getting nothing for the damaged copy would
    // prove nothing.
    ASSERT_TRUE(module.decrypt(good, isJson));
    EXPECT_EQ(module.decrypt(GetParam().apply(good), isJson), std::nullopt);
}

// The intact data is 74 bytes: 10 of header, 16 of IV and 48 of ciphertext. Cutting at 20 ends
// inside the IV, cutting at 26 leaves no ciphertext, and dropping 3 bytes leaves 45, which is not
// a whole number of blocks. Changing the last byte scrambles the final plaintext block, so the
// result fails on its padding or on the JSON check.
INSTANTIATE_TEST_SUITE_P(
    Header, PubnubDamagedDataTest,
    ::testing::Values(
        Damage{"version0", [](QByteArray d) { d[4] = 0; return d; }},
        Damage{"version2", [](QByteArray d) { d[4] = 2; return d; }},
        Damage{"unknownCryptor", [](QByteArray d) { d[8] = 'X'; return d; }},
        Damage{"shortMetadata", [](QByteArray d) { d[9] = 15; return d; }},
        Damage{"longLengthPastTheEnd", [](QByteArray d) { d[9] = char(0xFF); d[10] = char(0x7F); return d; }},
        Damage{"cutInsideMetadata", [](QByteArray d) { return d.left(20); }},
        Damage{"noCiphertext", [](QByteArray d) { return d.left(26); }},
        Damage{"partialBlock", [](QByteArray d) { return d.left(d.size() - 3); }},
        Damage{"sentinelOnly", [](QByteArray) { return QByteArray("PNED"); }},
        Damage{"lastBlockChanged", [](QByteArray d) { d[d.size() - 1] = char(d[d.size() - 1] ^ 0x5A); return d; }},
        Damage{"empty", [](QByteArray) { return QByteArray(); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PubnubCryptoModuleTest, WrongKeyOrTextThatIsNotCiphertextGivesNothing)
{
    const PubnubCryptoModule right(QStringLiteral("0123456789abcdef"));
    const PubnubCryptoModule wrong(QStringLiteral("fedcba9876543210"));
    const QByteArray plain = R"({"t":1,"text":"hello"})";
    // With the wrong key about one attempt in 256 still ends in valid padding, and the IV is new
    // on each run, so the JSON check is needed for a steady result.
    EXPECT_EQ(wrong.decrypt(right.encrypt(plain), isJson), std::nullopt);
    EXPECT_EQ(wrong.decrypt(legacyStatic(QStringLiteral("0123456789abcdef"), plain), isJson), std::nullopt);
    EXPECT_EQ(wrong.decrypt(legacyRandom(QStringLiteral("0123456789abcdef"), fixedIv(), plain), isJson), std::nullopt);
    // The text is valid base64, but its 3 bytes are less than one cipher block. The next one is
    // not base64 to begin with.
    EXPECT_EQ(right.decryptBase64("ping"), std::nullopt) << "base64 of 3 bytes";
    EXPECT_EQ(right.decryptBase64("not base64 at all!"), std::nullopt);
}
