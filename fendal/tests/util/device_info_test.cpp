/*
 * Exercises how a locale name is split, how a language tag, a MAC address and a device id are
 * derived, and how the time of a message is shown. Functions that depend on their arguments alone
 * run against tables, where a row holds the input and the expected result. Checks that depend on
 * the machine, such as the platform locale and the full device description, test shape and order
 * instead of fixed values. The time stamp tests install a ManualClock before they ask for text,
 * because the result depends on which day counts as today.
 */
#include "testkit/await.h"
#include "testkit/test_env.h"
#include "util/clock.h"
#include "util/device_info_helper.h"
#include "util/locale_util.h"
#include "util/message_time_stamp.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace fendal;
using device_info::InterfaceInfo;

// A country of nullopt means that the name has no second part, which the comparison keeps apart
// from an empty one.
struct LocaleCase {
    const char *name;
    const char *language;
    std::optional<const char *> country;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in its reports;
// without it a row would show up as raw bytes.
void PrintTo(const LocaleCase &c, std::ostream *os)
{
    *os << c.name;
}

class LocaleFromNameTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleFromNameTest, SplitsAtUnderscores)
{
    const auto &c = GetParam();
    const auto locale = LocaleUtil::localeFromName(QString::fromLatin1(c.name));
    EXPECT_EQ(locale.languageCode, QString::fromLatin1(c.language));
    // The C string becomes a QString inside the optional, so both sides have the same type and a
    // missing country compares as nullopt.
    EXPECT_EQ(locale.countryCode, c.country ? std::optional(QString::fromLatin1(*c.country)) : std::nullopt);
}

// The first two parts count: zh_Hans_CN gives zh and Hans, and CN is dropped. C has no underscore,
// so its country stays unset.
INSTANTIATE_TEST_SUITE_P(Cases, LocaleFromNameTest,
                         ::testing::Values(LocaleCase{"en", "en", std::nullopt},
                                           LocaleCase{"en_US", "en", "US"},
                                           LocaleCase{"zh_Hans_CN", "zh", "Hans"},
                                           LocaleCase{"my_BU", "my", "BU"}, // no normalisation here
                                           LocaleCase{"C", "C", std::nullopt}));

// The value comes from the environment of the test run, so no fixed result can be expected. A
// setting in the style of de_DE.UTF-8@euro must not leave its encoding or modifier in the country.
TEST(LocaleUtilTest, PlatformLocaleHasNoEncodingOrModifier)
{
    const auto locale = LocaleUtil::localeFromPlatform();
    EXPECT_FALSE(locale.languageCode.isEmpty());
    EXPECT_FALSE(locale.languageCode.contains(QLatin1Char('.')));
    if (locale.countryCode) {
        EXPECT_FALSE(locale.countryCode->contains(QLatin1Char('.')));
        EXPECT_FALSE(locale.countryCode->contains(QLatin1Char('@')));
    }
}

struct LanguageCase {
    const char *language;
    const char *country;
    const char *tag;
};

class SystemLanguageTest : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(SystemLanguageTest, ReplacesDeprecatedCodes)
{
    const auto &c = GetParam();
    EXPECT_EQ(device_info::systemLanguageTag(QString::fromLatin1(c.language), QString::fromLatin1(c.country)),
              QString::fromLatin1(c.tag));
}

// Language and country are replaced independently: iw with IL changes the language and gives
// he-IL, my with BU changes the country and gives my-MM. An empty country still leaves the hyphen,
// as in yi- and fr-.
INSTANTIATE_TEST_SUITE_P(Cases, SystemLanguageTest,
                         ::testing::Values(LanguageCase{"en", "US", "en-US"}, LanguageCase{"zh", "CN", "zh-CN"},
                                           LanguageCase{"iw", "IL", "he-IL"}, LanguageCase{"in", "ID", "id-ID"},
                                           LanguageCase{"ji", "", "yi-"}, LanguageCase{"jw", "ID", "jv-ID"},
                                           LanguageCase{"mo", "MD", "ro-MD"}, LanguageCase{"fr", "", "fr-"},
                                           LanguageCase{"my", "BU", "my-MM"}, LanguageCase{"de", "DD", "de-DE"},
                                           LanguageCase{"fr", "FX", "fr-FR"}, LanguageCase{"pt", "TP", "pt-TL"},
                                           LanguageCase{"ar", "YD", "ar-YE"}, LanguageCase{"fr", "ZR", "fr-CD"}));

// A mac of nullopt stands for a list in which no interface has a usable address.
struct MacCase {
    const char *label;
    QList<InterfaceInfo> interfaces;
    std::optional<QString> mac;
};

void PrintTo(const MacCase &c, std::ostream *os)
{
    *os << c.label;
}

class PickMacAddressTest : public ::testing::TestWithParam<MacCase> {};

TEST_P(PickMacAddressTest, Picks)
{
    EXPECT_EQ(device_info::pickMacAddress(GetParam().interfaces), GetParam().mac) << GetParam().label;
}

// The choice has two stages. An interface named en* or eth* with a real address wins even when it
// comes later, so enp3s0 beats wlp2s0 and eth1 beats docker0. Otherwise the first interface with
// an address is taken, so wlan0 beats virbr0 after tun0 is passed over. Empty and all-zero
// addresses do not count, and the result is in lower case although the input is in upper case.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickMacAddressTest,
    ::testing::Values(
        MacCase{"wired interface preferred",
                {{"lo", true, "00:00:00:00:00:00"}, {"wlp2s0", false, "AA:BB:CC:00:00:01"}, {"enp3s0", false, "AA:BB:CC:00:00:02"}},
                QStringLiteral("aa:bb:cc:00:00:02")},
        MacCase{"eth counts as wired", {{"docker0", false, "02:42:00:00:00:01"}, {"eth1", false, "AA:00:00:00:00:03"}},
                QStringLiteral("aa:00:00:00:00:03")},
        MacCase{"first with an address otherwise",
                {{"tun0", false, ""}, {"wlan0", false, "AA:00:00:00:00:04"}, {"virbr0", false, "AA:00:00:00:00:05"}},
                QStringLiteral("aa:00:00:00:00:04")},
        MacCase{"an en interface without address is skipped",
                {{"en0", false, ""}, {"en1", false, "00:00:00:00:00:00"}, {"wlan0", false, "AA:00:00:00:00:06"}},
                QStringLiteral("aa:00:00:00:00:06")},
        MacCase{"loopback only gives none", {{"lo", true, "00:00:00:00:00:00"}}, std::nullopt},
        MacCase{"no interfaces give none", {}, std::nullopt}));

TEST(DeviceIdTest, IsAStableUuidThatDoesNotRevealTheMachineId)
{
    const QByteArray machineId("0123456789abcdef0123456789abcdef");
    const QString id = device_info::appSpecificDeviceId(machineId);
    EXPECT_EQ(id, device_info::appSpecificDeviceId(machineId));
    EXPECT_NE(id, device_info::appSpecificDeviceId(QByteArray("fedcba9876543210fedcba9876543210")));
    // The pattern fixes the version digit at 4 and the variant digit at 8, 9, a or b, so the
    // derived id has the form of a random UUID although it is computed from the machine id.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(id).hasMatch()) << id.toStdString();
    // The hyphens go first, because otherwise a copied run of digits that crosses one would be
    // missed. The removal works on a copy, as id is const.
    EXPECT_FALSE(QString(id).remove(QLatin1Char('-')).contains(QString::fromLatin1(machineId.left(8))));
}

TEST(DeviceInfoFilesTest, ReadsTrimmedTextOrNothing)
{
    const QDir dir(testkit::home());
    // The QFile is closed and flushed when the lambda returns, so the text is on disk before
    // readTrimmedFile opens the path.
    const auto write = [&](const char *name, const QByteArray &text) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    EXPECT_EQ(device_info::readTrimmedFile(write("model", "  ThinkPad X1\n")), QStringLiteral("ThinkPad X1"));
    // A file with nothing but white space counts as no value, the same as a missing file, so
    // callers never get an empty string here.
    EXPECT_EQ(device_info::readTrimmedFile(write("blank", " \n")), std::nullopt);
    EXPECT_EQ(device_info::readTrimmedFile(dir.filePath(QStringLiteral("missing"))), std::nullopt);
}

TEST(DeviceInfoHelperTest, DescriptionHoldsOnlyObtainableValuesInOrder)
{
    const OrderedJsonObject info = testkit::await(DeviceInfoHelper::getAllDeviceInfo());
    const QStringList order{"mac_addr", "is_simulator", "simulator_name", "user_device_no", "latitude",
                            "longitude", "device_model", "system_version", "system_language"};
    QStringList keys;
    // Starting at -1 lets one comparison catch three mistakes. An unknown key has index -1, which
    // is not greater than -1 or any later position; a repeated key equals the last position; a key
    // out of order lies below it.
    qsizetype last = -1;
    for (const auto &[key, value] : info) {
        keys << key;
        const qsizetype at = order.indexOf(key);
        ASSERT_GT(at, last) << key.toStdString();
        last = at;
        EXPECT_FALSE(value.isNull() || value.isUndefined()) << key.toStdString();
    }
    // These keys must be present or absent on any test machine. Others, such as mac_addr and
    // device_model, may be missing, so they are checked only for order and, where present, for a
    // value.
    EXPECT_TRUE(keys.contains(QStringLiteral("is_simulator")));
    EXPECT_FALSE(keys.contains(QStringLiteral("simulator_name")));
    EXPECT_FALSE(keys.contains(QStringLiteral("latitude")));
    EXPECT_FALSE(keys.contains(QStringLiteral("longitude")));
    EXPECT_EQ(keys.last(), QStringLiteral("system_language"));
    for (const auto &[key, value] : info) {
        if (key == QStringLiteral("is_simulator")) {
            EXPECT_EQ(value, QJsonValue(false));
        }
        if (key == QStringLiteral("mac_addr")) { // a hardware address, never an IP address
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9a-f]{2}:){5}[0-9a-f]{2}$")).match(value.toString()).hasMatch())
                << value.toString().toStdString();
        }
        if (key == QStringLiteral("system_language")) {
            EXPECT_EQ(value.toString(), DeviceInfoHelper::getSystemLanguage());
        }
    }
}

namespace {
// Tokens count units of 100 ns since the Unix epoch, so one millisecond is 10,000 of them and one
// microsecond is 10.
qint64 tokenAt(const QDateTime &local)
{
    return local.toMSecsSinceEpoch() * 10'000;
}
}

TEST(MessageTimeStampTest, ClockTimeForTodayAndDateOtherwise)
{
    const QDateTime noon(QDate(2024, 3, 5), QTime(12, 0));
    // ManualClock takes microseconds, hence the factor 1000 on the milliseconds.
    ManualClock clock(noon.toMSecsSinceEpoch() * 1000);

    EXPECT_EQ(getMessageTimeStamp(tokenAt(QDateTime(QDate(2024, 3, 5), QTime(9, 5, 30)))), QStringLiteral("09:05"));
    EXPECT_EQ(getMessageTimeStamp(tokenAt(QDateTime(QDate(2024, 3, 5), QTime(0, 0)))), QStringLiteral("00:00"));
    // The calendar day decides, not the distance: this moment is only 12 hours and 1 minute before
    // noon, yet it is shown as a date. Day and month have no leading zero.
    EXPECT_EQ(getMessageTimeStamp(tokenAt(QDateTime(QDate(2024, 3, 4), QTime(23, 59)))), QStringLiteral("4/3/2024"));
    // Same day and month a year earlier, so the comparison has to include the year.
    EXPECT_EQ(getMessageTimeStamp(tokenAt(QDateTime(QDate(2023, 3, 5), QTime(12, 0)))), QStringLiteral("5/3/2023"));
    EXPECT_EQ(getMessageTimeStamp(tokenAt(QDateTime(QDate(2024, 12, 25), QTime(8, 0)))), QStringLiteral("25/12/2024"));
}

TEST(MessageTimeStampTest, RoundsTokensToTheNearestMicrosecond)
{
    const QDateTime midnight(QDate(2024, 3, 6), QTime(0, 0));
    // The clock stands one hour after midnight, as 3,600,000,000 microseconds are 3600 seconds.
    ManualClock clock(midnight.toMSecsSinceEpoch() * 1000 + 3'600'000'000LL);
    // 0.5 µs before midnight rounds up into today.
    EXPECT_EQ(getMessageTimeStamp(tokenAt(midnight) - 5), QStringLiteral("00:00"));
    // 10,000 units are a whole millisecond, far more than rounding can bridge, so the token stays
    // on the day before.
    EXPECT_EQ(getMessageTimeStamp(tokenAt(midnight) - 10'000), QStringLiteral("5/3/2024"));
}
