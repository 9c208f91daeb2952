/*
 * Collects facts about the machine into one ordered JSON object. getAllDeviceInfo starts the
 * getters together, wraps each in safeCall so that a failing one costs only its own keys, and
 * appends what came back. Interface listing and file reads run on a QtConcurrent thread to keep
 * the event loop free. The functions in device_info then turn raw values into the reported form.
 */
#include "util/device_info_helper.h"

#include "util/dropped_failure.h"

#include <QCoroFuture>
#include <QHash>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace fendal {

namespace device_info {

// Returns the first usable address of an interface whose name starts with en or eth, else the
// first usable one of any name, in lower case. With usable wlan0 and eth0 listed in that order,
// eth0 wins.
std::optional<QString> pickMacAddress(const QList<InterfaceInfo> &interfaces)
{
    const auto usable = [](const InterfaceInfo &i) {
        if (i.loopback || i.hardwareAddress.isEmpty())
            return false;
        // Tunnels and some virtual links report an all-zero address: that names no device.
        for (const QChar c : i.hardwareAddress) {
            // One character that is neither 0 nor a separator makes the address usable.
            if (c != QLatin1Char('0') && c != QLatin1Char(':') && c != QLatin1Char('-'))
                return true;
        }
        return false;
    };
    const InterfaceInfo *fallback = nullptr;
    for (const auto &i : interfaces) {
        if (!usable(i))
            continue;
        if (i.name.startsWith(QLatin1String("en")) || i.name.startsWith(QLatin1String("eth")))
            return i.hardwareAddress.toLower();
        if (!fallback)
            fallback = &i;
    }
    if (fallback)
        return fallback->hardwareAddress.toLower();
    return std::nullopt;
}

QString appSpecificDeviceId(const QByteArray &machineId)
{
    // A fixed application id, not a secret: like sd_id128_get_machine_app_specific(), it keeps
    // the machine id private while giving this application a stable id of its own.
    static const QByteArray kApplicationId = QByteArrayLiteral("b5c1b4a2-7c1e-4a4f-9a52-tessbon-device");
    // The machine id is the HMAC key and the application id the message; changing either gives the
    // machine a new device id. SHA-256 yields 32 bytes, and fromRfc4122 needs exactly 16.
    QByteArray digest = QMessageAuthenticationCode::hash(kApplicationId, machineId, QCryptographicHash::Sha256).left(16);
    // Only the high four bits are replaced: 0xA7 becomes 0x47.
    digest[6] = char((digest[6] & 0x0F) | 0x40); // version 4
    // Only the top two bits are replaced: 0xFF becomes 0xBF.
    digest[8] = char((digest[8] & 0x3F) | 0x80); // RFC 4122 variant
    return QUuid::fromRfc4122(digest).toString(QUuid::WithoutBraces);
}

std::optional<QString> readTrimmedFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // These are one-line system files; a bound keeps a strange file from being read whole.
    const QString text = QString::fromUtf8(file.read(4096)).trimmed();
    // A blank file counts as an absent one, so callers have a single case to test.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString systemLanguageTag(const QString &languageCode, const QString &countryCode)
{
    // Withdrawn codes map to their present forms, and a code not listed passes through as the
    // lookup's default: iw with IL gives he-IL, en with US stays en-US.
    static const QHash<QString, QString> languages{
        {QStringLiteral("iw"), QStringLiteral("he")}, {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    static const QHash<QString, QString> regions{
        {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
    };
    return languages.value(languageCode, languageCode) + QLatin1Char('-') + regions.value(countryCode, countryCode);
}

} // namespace device_info

namespace {

// Copies into plain structs, so pickMacAddress can work on a list from any origin.
QList<device_info::InterfaceInfo> listInterfaces()
{
    QList<device_info::InterfaceInfo> out;
    const auto all = QNetworkInterface::allInterfaces();
    for (const auto &i : all)
        out.append({i.name(), i.flags().testFlag(QNetworkInterface::IsLoopBack), i.hardwareAddress()});
    return out;
}

// Awaits a getter and yields its result, or none when it fails in any way.
template<typename T>
QCoro::Task<std::optional<T>> safeCall(QCoro::Task<T> task)
{
    // The co_await must stay inside the try, since a failure in the task is rethrown at that
    // point.
    try {
        co_return co_await task;
    } catch (...) {
        dropFailure("DeviceInfoHelper safeCall");
        co_return std::nullopt;
    }
}

// Overload for getters that may have no value: the result is one optional, not a nested one, so
// "none found" and "failed" look alike to the caller.
template<typename T>
QCoro::Task<std::optional<T>> safeCall(QCoro::Task<std::optional<T>> task)
{
    try {
        co_return co_await task;
    } catch (...) {
        dropFailure("DeviceInfoHelper safeCall");
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<std::optional<QString>> DeviceInfoHelper::getMacAddress()
{
    // The list is made on a pool thread; the choice is made after this coroutine resumes.
    co_return device_info::pickMacAddress(co_await QtConcurrent::run(listInterfaces));
}

QCoro::Task<bool> DeviceInfoHelper::isEmulator()
{
    co_return false;
}

QCoro::Task<std::optional<QString>> DeviceInfoHelper::getEmulatorName()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DeviceInfoHelper::getDeviceId()
{
    const auto id = co_await QtConcurrent::run([] { return device_info::readTrimmedFile(QStringLiteral("/etc/machine-id")); });
    // Without a machine id there is nothing to derive from, and user_device_no is left out.
    if (!id)
        co_return std::nullopt;
    co_return device_info::appSpecificDeviceId(id->toUtf8());
}

QCoro::Task<std::optional<DevicePosition>> DeviceInfoHelper::getPosition()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DeviceInfoHelper::getModel()
{
    co_return co_await QtConcurrent::run([] { return device_info::readTrimmedFile(QStringLiteral("/sys/class/dmi/id/product_name")); });
}

QCoro::Task<std::optional<QString>> DeviceInfoHelper::getOsVersion()
{
    const QString name = QSysInfo::prettyProductName();
    // An empty name becomes none, so system_version is left out instead of being written empty.
    co_return name.isEmpty() ? std::nullopt : std::optional(name);
}

QString DeviceInfoHelper::getSystemLanguage()
{
    const QLocale system = QLocale::system();
    const QString country = system.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(system.territory());
    return device_info::systemLanguageTag(QLocale::languageToCode(system.language()), country);
}

QCoro::Task<OrderedJsonObject> DeviceInfoHelper::getAllDeviceInfo()
{
    // All seven start at once (tasks run eagerly); then each is awaited.
    auto mac = safeCall(getMacAddress());
    auto emulator = safeCall(isEmulator());
    auto emulatorName = safeCall(getEmulatorName());
    auto deviceId = safeCall(getDeviceId());
    auto position = safeCall(getPosition());
    auto model = safeCall(getModel());
    auto osVersion = safeCall(getOsVersion());

    // Awaiting in turn takes about as long as the slowest getter, since the others go on
    // meanwhile.
    const auto macValue = co_await mac;
    const auto emulatorValue = co_await emulator;
    const auto emulatorNameValue = co_await emulatorName;
    const auto deviceIdValue = co_await deviceId;
    const auto positionValue = co_await position;
    const auto modelValue = co_await model;
    const auto osVersionValue = co_await osVersion;

    OrderedJsonObject info;
    // A missing value leaves its key out instead of writing null. With the getters above,
    // is_simulator is written as false, while simulator_name, latitude and longitude are absent.
    const auto add = [&info](const char *key, const std::optional<QJsonValue> &value) {
        if (value)
            info.append({QString::fromLatin1(key), *value});
    };
    const auto text = [](const std::optional<QString> &v) { return v ? std::optional<QJsonValue>(*v) : std::nullopt; };
    add("mac_addr", text(macValue));
    add("is_simulator", emulatorValue ? std::optional<QJsonValue>(*emulatorValue) : std::nullopt);
    add("simulator_name", text(emulatorNameValue));
    add("user_device_no", text(deviceIdValue));
    add("latitude", positionValue ? std::optional<QJsonValue>(positionValue->latitude) : std::nullopt);
    add("longitude", positionValue ? std::optional<QJsonValue>(positionValue->longitude) : std::nullopt);
    add("device_model", text(modelValue));
    add("system_version", text(osVersionValue));
    // Read directly, without safeCall, so this key is added whatever the getters returned.
    add("system_language", QJsonValue(getSystemLanguage()));
    co_return info;
}

} // namespace fendal
