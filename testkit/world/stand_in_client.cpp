/*
 * Talks to the backend over HTTP and makes the calling code wait: a POST spins a local event loop
 * until the reply or a timer ends it. The login applies for an id, then polls with that id until a
 * token shows up. Timers and slots of the calling thread can run in the middle of a call.
 */
#include "testkit/world/stand_in_client.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace testkit {

QJsonObject postJson(const QString &url, const QJsonObject &body, const QString &token, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", token.toUtf8());
    QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // A reply the timer cut off is not read: the empty bytes parse to no object and the caller
    // gets {"http": status}, with 0 when no status had arrived.
    const QJsonDocument doc = QJsonDocument::fromJson(reply->isFinished() ? reply->readAll() : QByteArray());
    const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->abort();
    reply->deleteLater();
    return doc.isObject() ? doc.object() : QJsonObject{{QStringLiteral("http"), http}};
}

QString standInLogin(const QString &apiBaseUrl, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    const QJsonObject applied = postJson(apiBaseUrl + QStringLiteral("usercenter/user/pc/apply_login"), {{QStringLiteral("userid"), 0}});
    const QString id = applied.value(QLatin1String("data")).toObject().value(QLatin1String("temp_login_id")).toString();
    if (id.isEmpty())
        return {};
    // The deadline already ran during the apply request; it is looked at between polls, so one in
    // flight may overrun it.
    while (!deadline.hasExpired()) {
        const QJsonObject state = postJson(apiBaseUrl + QStringLiteral("usercenter/user/pc/login/token"),
                                           {{QStringLiteral("temp_login_id"), id}});
        const QString token = state.value(QLatin1String("data")).toObject().value(QLatin1String("token")).toString();
        if (!token.isEmpty())
            return token;
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return {};
}

} // namespace testkit
