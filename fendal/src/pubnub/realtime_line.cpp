/*
 * Puts a stored host choice into the configured realtime origin. The choice is checked first, then
 * the configured URL and its scheme, and a check that fails hands back the configured text
 * unchanged.
 */
#include "pubnub/realtime_line.h"

#include "storage/storage.h"
#include "util/settings.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace fendal {

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

bool isBareHost(const QString &origin)
{
    // The lookahead limits the whole name to 253 characters; each label has 1 to 63 and neither
    // starts nor ends with a hyphen. A dotted IPv4 address passes, an IPv6 one does not because of
    // its colons.
    static const QRegularExpression host(QStringLiteral(
        "^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return host.match(origin).hasMatch();
}

QString realtimeOrigin(const QString &configured, const QString &chosenHost)
{
    if (chosenHost.isEmpty() || !isBareHost(chosenHost))
        return configured;
    const QString trimmed = configured.trimmed();
    QUrl url = trimmed.contains(QLatin1String("://")) ? QUrl(trimmed, QUrl::StrictMode)
                                                      : QUrl(QStringLiteral("https://") + trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return configured;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") && !isLoopbackHost(chosenHost))
        return configured;
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return configured;
    if (url.host().compare(chosenHost, Qt::CaseInsensitive) == 0)
        return configured;
    url.setHost(chosenHost);
    QString text = url.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString chosenRealtimeOrigin()
{
    return realtimeOrigin(Settings::current().pubnubOrigin, Storage::getString(kRealtimeOriginKey));
}

} // namespace fendal
