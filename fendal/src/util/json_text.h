#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace fendal {

// The text form of whatever a JSON value holds, as the server's loosely typed flags are kept:
// "null" for an absent value or JSON null, the text itself for a string, decimal digits for an
// integral number, "true"/"false", compact JSON for arrays and objects.
QString jsonTextForm(const QJsonValue &value);

// One JSON object written with its keys in the given order (QJsonObject would sort them).
using OrderedJsonObject = QList<QPair<QString, QJsonValue>>;
QByteArray orderedJsonText(const OrderedJsonObject &members);

} // namespace fendal
