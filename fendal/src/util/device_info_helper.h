#pragma once

#include "util/json_text.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace fendal {

struct DevicePosition {
    double latitude = 0;
    double longitude = 0;
};

// Describes this machine for the token login. Every piece is optional: what cannot be obtained is
// left out, and nothing here ever fails.
class DeviceInfoHelper {
public:
    // "mac_addr", "is_simulator", "simulator_name", "user_device_no", "latitude", "longitude",
    // "device_model", "system_version", "system_language", in this order, absent values left out.
    static QCoro::Task<OrderedJsonObject> getAllDeviceInfo();

    // The hardware address of the first non-loopback interface named "en…" or "eth…", else of the
    // first interface that has one. Never an IP address: without a hardware address, none.
    static QCoro::Task<std::optional<QString>> getMacAddress();
    static QCoro::Task<bool> isEmulator();
    static QCoro::Task<std::optional<QString>> getEmulatorName();
    // A stable id of this machine for this application, derived from /etc/machine-id.
    static QCoro::Task<std::optional<QString>> getDeviceId();
    // No position service on this platform: always none.
    static QCoro::Task<std::optional<DevicePosition>> getPosition();
    static QCoro::Task<std::optional<QString>> getModel();
    static QCoro::Task<std::optional<QString>> getOsVersion();
    // The system locale as "<language>-<country>" ("en-US", "fr-" without a country).
    static QString getSystemLanguage();
};

// The pure steps of the description, open to tests.
namespace device_info {

struct InterfaceInfo {
    QString name;
    bool loopback = false;
    QString hardwareAddress;
};

std::optional<QString> pickMacAddress(const QList<InterfaceInfo> &interfaces);

// The machine id must not leave the machine as it is (machine-id(5)); what is sent is a keyed hash
// of it for this application, formatted as a UUID.
QString appSpecificDeviceId(const QByteArray &machineId);

// The file's text without surrounding white space; none when unreadable or empty.
std::optional<QString> readTrimmedFile(const QString &path);

// Language with deprecated codes replaced ("iw" -> "he"), "-", country with old region codes
// replaced ("BU" -> "MM"); empty country leaves the text ending in "-".
QString systemLanguageTag(const QString &languageCode, const QString &countryCode);

} // namespace device_info

} // namespace fendal
