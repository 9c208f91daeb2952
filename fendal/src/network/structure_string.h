#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <utility>

namespace fendal {

// The pretty form of maps and lists used by the HTTP error dump. The layout (including its
// odd closing indentation) is part of the log format, so keep it byte for byte.
using StructureMap = QList<std::pair<QString, QJsonValue>>;

QString mapToStructureString(const StructureMap &map, int indentation = 2);
QString mapToStructureString(const QJsonObject &map, int indentation = 2);
QString listToStructureString(const QJsonArray &list, int indentation = 2);

// A scalar's plain text form: strings as they are, integral numbers without a fraction, null as "null".
QString jsonScalarText(const QJsonValue &value);

} // namespace fendal
