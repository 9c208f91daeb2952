#include "testkit/fake_qr_login.h"

#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "util/clock.h"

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
        if (login->account(request.header(QStringLiteral("Authorization")).value_or(QString())).isEmpty())
            return ApiReply::status(2005, QStringLiteral("token expired"));
        return ApiReply::ok(login->profile());
    });
    if (realtime)
        realtime->addChannelsToGroup(QStringLiteral("gc") + login->m_options.uuid, {login->m_options.channel});
    return login;
}

QJsonObject FakeQrLogin::apply()
{
    const QString id = QStringLiteral("temp-%1").arg(++m_serial);
    m_pending.insert(id, Pending{fendal::Clock::nowMs(), {}});
    return {{QStringLiteral("temp_login_id"), id}, {QStringLiteral("uuid"), QStringLiteral("qr-%1").arg(m_serial)}};
}

QJsonObject FakeQrLogin::poll(const QString &tempLoginId)
{
    auto it = m_pending.find(tempLoginId);
    if (it == m_pending.end())
        return {{QStringLiteral("status"), 90004}, {QStringLiteral("msg"), QStringLiteral("no_exit")}};
    if (it->token.isEmpty() && fendal::Clock::nowMs() - it->appliedAtMs < m_options.confirmDelayMs)
        return {{QStringLiteral("status"), 0}, {QStringLiteral("data"), QJsonObject{{QStringLiteral("status"), 3}}}};
    if (it->token.isEmpty()) {
        // A fresh token for each confirmed login.
        it->token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_tokens.insert(it->token, true);
    }
    return {{QStringLiteral("status"), 0},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("status"), 1},
                                                 {QStringLiteral("token"), it->token},
                                                 {QStringLiteral("userId"), m_options.userId},
                                                 {QStringLiteral("channel"), m_options.channel}}}};
}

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

QJsonObject FakeQrLogin::account(const QString &token) const
{
    if (token.isEmpty() || !m_tokens.contains(token))
        return {};
    QJsonObject record = profile();
    record.insert(QStringLiteral("token"), token);
    return record;
}

} // namespace testkit
