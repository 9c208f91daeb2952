#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <optional>

namespace fendal {

// One quick phrase of the user: a short text kept on the server, with an optional shortcut.
struct UsefulExpressionsModel {
    // Application state, not part of the JSON form: the keys (Qt::Key values) being captured as a
    // new shortcut, and the stored shortcut as keys.
    QSet<int> pressedKeys;
    QSet<int> shortcutKeys;

    std::optional<qint64> id;
    std::optional<qint64> userId;
    std::optional<QString> oftenMessage;
    std::optional<qint64> msgType;
    std::optional<qint64> status;
    // The order key: a real number, since a moved phrase gets the mean of its neighbours'.
    std::optional<double> sortTime;
    // Key names joined by "+"; the empty text when there is no shortcut.
    QString msgKeyboard;
    std::optional<QDateTime> createTime;
    std::optional<QDateTime> updateTime;
    std::optional<QString> description;

    // Set by the application when the user moves the phrase, with the order key the move gives.
    bool isSortChanged = false;
    std::optional<double> newSortTime;

    const QSet<int> &showPressedKeys() const { return pressedKeys.isEmpty() ? shortcutKeys : pressedKeys; }

    // Every key optional; a value of another JSON kind, or a date text that is no ISO 8601
    // date-time, throws JsonTypeError.
    static UsefulExpressionsModel fromJson(const QJsonObject &json);
    // Every key, nulls included.
    QJsonObject toJson() const;
    // The same with the keys in their order.
    QByteArray toJsonText() const;
};

} // namespace fendal
