/*
 * Plays the server, and the confirming phone, in a QR login. apply hands out an id and notes the
 * time; poll moves that application towards a confirmed login purely by elapsed time and earlier
 * polls, with no timer of its own. Confirmation stores a token, and account then accepts that
 * token for the exchange and profile requests. All handlers share one object, so they see the same
 * applications and tokens.
 */
#include "testkit/fake_qr_login.h"

#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "util/clock.h"

#include <QRandomGenerator>
#include <QUuid>

namespace testkit {

std::shared_ptr<FakeQrLogin> FakeQrLogin::install(FakeApiServer &api, Options options, FakeRealtimeServer *realtime)
{
    auto login = std::make_shared<FakeQrLogin>(std::move(options));
    api.on(QStringLiteral("usercenter/user/pc/apply_login"), [login](const ApiRequest &) { return ApiReply::ok(login->apply()); });
    api.on(QStringLiteral("usercenter/user/pc/login/token"), [login](const ApiRequest &request) {
        return ApiReply::json(login->poll(request.jsonObject().value(QStringLiteral("temp_login_id")).toString()));
    });
    // The exchange names its token in the body; the profile request in its authorization.
    api.on(QStringLiteral("usercenter/user/auto_login"), [login](const ApiRequest &request) {
        const QJsonObject record = login->account(request.jsonObject().value(QStringLiteral("token")).toString());
        return record.isEmpty() ? ApiReply::status(2005, QStringLiteral("token expired")) : ApiReply::ok(record);
    });
    api.on(QStringLiteral("usercenter/user/user_info"), [login](const ApiRequest &request) {
        // The whole header value is looked up as the token, with no scheme prefix removed. A
        // missing header becomes an empty token, which account refuses.
        if (login->account(request.header(QStringLiteral("Authorization")).value_or(QString())).isEmpty())
            return ApiReply::status(2005, QStringLiteral("token expired"));
        return ApiReply::ok(login->profile());
    });
    // Needed only during installation; the handlers do not hold on to it. With the default
    // options, group "gcuuid-1001" receives channel "chsf-1001".
    if (realtime)
        realtime->addChannelsToGroup(QStringLiteral("gc") + login->m_options.uuid, {login->m_options.channel});
    return login;
}

namespace {
// Four 32-bit numbers of eight hex digits each make 32 digits, or 128 bits. Zero padding keeps the
// length fixed when a number is small.
QString randomHex()
{
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return text;
}
} // namespace

QJsonObject FakeQrLogin::apply()
{
    ++m_serial;
    const QString id = m_options.unguessableIds ? randomHex() : QStringLiteral("temp-%1").arg(m_serial);
    const QString uuid = m_options.unguessableIds ? randomHex() : QStringLiteral("qr-%1").arg(m_serial);
    m_pending.insert(id, Pending{fendal::Clock::nowMs(), false, {}});
    // The hash has no order of its own, so this list remembers which application is oldest. The
    // 65th drops the first, and polls for that one then get 90004.
    m_order.append(id);
    // A window applies again every few minutes; old applications are forgotten.
    while (m_order.size() > 64)
        m_pending.remove(m_order.takeFirst());
    return {{QStringLiteral("temp_login_id"), id}, {QStringLiteral("uuid"), uuid}};
}

// An application goes from waiting to confirmed and stays there: once its token is set, both
// waiting branches are skipped and each later poll returns the same token.
QJsonObject FakeQrLogin::poll(const QString &tempLoginId)
{
    auto it = m_pending.find(tempLoginId);
    if (it == m_pending.end())
        return {{QStringLiteral("status"), 90004}, {QStringLiteral("msg"), QStringLiteral("no_exit")}};
    // With the default 3000 ms, an application made at 10000 is still waiting at 12999 and over
    // the delay at 13000.
    const bool delayOver = fendal::Clock::nowMs() - it->appliedAtMs >= m_options.confirmDelayMs;
    // The outer status says the request itself succeeded; the inner one is the state of the login.
    const QJsonObject scanned{{QStringLiteral("status"), 0}, {QStringLiteral("data"), QJsonObject{{QStringLiteral("status"), 3}}}};
    if (it->token.isEmpty() && m_options.phoneShowsCodeFirst) {
        // The code is on screen and nobody has scanned it yet; then the phone scans, and confirms
        // at the poll after.
        if (!delayOver)
            return {{QStringLiteral("status"), 0}, {QStringLiteral("data"), QJsonValue::Null}};
        // The flag makes exactly one poll after the delay answer "scanned"; the next one falls
        // through to the token below.
        if (!it->scanned) {
            it->scanned = true;
            return scanned;
        }
    } else if (it->token.isEmpty() && !delayOver) {
        return scanned;
    }
    if (it->token.isEmpty()) {
        // A fresh token for each confirmed login.
        it->token = m_options.issueToken ? m_options.issueToken() : QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Custom tokens from issueToken are remembered too, since account accepts only what is
        // listed here. Tokens stay valid after their application has been forgotten.
        m_tokens.insert(it->token, true);
    }
    return {{QStringLiteral("status"), 0},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("status"), 1},
                                                 {QStringLiteral("token"), it->token},
                                                 {QStringLiteral("userId"), m_options.userId},
                                                 {QStringLiteral("channel"), m_options.channel}}}};
}

// The other numbers derive from the user id, so they stay the same between calls: 1001 gives
// random_uid 5001 and randomNo "1001001".
QJsonObject FakeQrLogin::profile() const
{
    return {{QStringLiteral("userId"), m_options.userId},
            {QStringLiteral("random_uid"), m_options.userId + 4000},
            {QStringLiteral("userUUid"), m_options.uuid},
            {QStringLiteral("nickName"), m_options.nickName},
            {QStringLiteral("avatar"), QString()},
            {QStringLiteral("channelName"), m_options.channel},
            {QStringLiteral("sex"), 1},
            {QStringLiteral("randomNo"), QString::number(m_options.userId * 1000 + 1)},
            {QStringLiteral("voice_call_on"), 1}};
}

// An empty object means the token is refused; the handlers test for that and answer 2005.
QJsonObject FakeQrLogin::account(const QString &token) const
{
    if (token.isEmpty() || !m_tokens.contains(token))
        return {};
    QJsonObject record = profile();
    record.insert(QStringLiteral("token"), token);
    return record;
}

} // namespace testkit
