#include "testkit/world/world_server.h"

#include "model/message_model.h"
#include "model/proto_json.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_file_store.h"
#include "testkit/fake_qr_login.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/world/world_fixtures.h"
#include "util/clock.h"

#include <QJsonDocument>
#include <QRandomGenerator>

namespace testkit {

namespace {

QString param(const char *key) { return QString::fromLatin1(key); }

// Builds the refusal that the field readers of Call throw. For the key "channel" and the text "is
// missing" the client gets status 90003 with: request_param_error: "channel" is missing.
WorldRefusal badField(const char *key, const char *what)
{
    return {90003, QStringLiteral("request_param_error: \"%1\" %2").arg(param(key), QString::fromLatin1(what))};
}

// JSON does not tell whole numbers from fractions, so the value is cut to an integer and compared
// with itself: 3.0 passes, while 3.5 becomes 3 and fails. Texts fail here, even "3"; Call::integer
// handles those on its own.
bool isIntegral(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return d == double(qint64(d));
}

QString randomText()
{
    // Four random 32-bit numbers, each written as eight hex digits with leading zeros, always give
    // a text of 32 characters.
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return text;
}

// A page of a list by "offset" and "limit".
QJsonArray slice(const QJsonArray &items, qint64 offset, qint64 limit)
{
    QJsonArray page;
    // Values out of range are pulled into range instead of being refused. Of 10 items, offset 8
    // and limit 5 give items 8 and 9, offset 20 gives an empty page, offset -3 starts at 0 and a
    // limit of 5000 counts as 1000.
    offset = std::max<qint64>(0, offset);
    limit = std::clamp<qint64>(limit, 0, 1000);
    for (qint64 i = offset; i < items.size() && i < offset + limit; ++i)
        page.append(items.at(i));
    return page;
}

// A refusal of the call in a channel's room, said in the channel as the server says it: every
// open chat of the channel reloads its room's users.
World::Announcement callRefusal(const World &world, qint64 account, const QString &channel)
{
    // Without a value the channel belongs to no group. The fields below are then still present,
    // with isGroup false, groupId 0 and an empty name.
    const std::optional<qint64> group = world.groupOfChannel(channel);
    const QJsonObject extra{{QStringLiteral("messageType"), QStringLiteral("reject")},
                            {QStringLiteral("engineChannel"), channel},
                            {QStringLiteral("isGroup"), group.has_value()},
                            {QStringLiteral("groupId"), group.value_or(0)},
                            {QStringLiteral("groupName"),
                             group ? world.groupFor(account, *group, false).value(QLatin1String("name")).toString() : QString()},
                            {QStringLiteral("userId"), account},
                            {QStringLiteral("device_type"), 3}};
    QJsonObject m = world.newMessage(channel, account, 12);
    m.insert(QStringLiteral("sbt"), 3);
    m.insert(QStringLiteral("txt"), channel);
    // The details travel as compact JSON text inside the message, not as a nested object, so a
    // reader has to parse this field a second time.
    m.insert(QStringLiteral("ei"), QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact)));
    return {World::Announcement::Kind::message, channel, account, m};
}

} // namespace

// One request as a handler sees it: the account that asks and typed access to the body, where a
// missing or mistyped field refuses the request with status 90003 and a message.
struct WorldServer::Call {
    // Only a reference: a Call lives on dispatch's stack for one request, so a handler must not
    // keep it, or a lambda that captures it, beyond its return.
    const ApiRequest &request;
    // Stays 0 on open routes, where dispatch looks up no token. Handlers of such routes must not
    // use it as an account.
    qint64 account = 0;
    // Empty when the request has no body or one that is not JSON, such as an upload. Required
    // fields then read as missing, and optional ones take their fallback.
    QJsonObject body;

    // A field that is null counts as absent, so the readers with a fallback treat null and a
    // left-out field alike.
    bool has(const char *key) const
    {
        const QJsonValue v = body.value(QLatin1String(key));
        return !v.isUndefined() && !v.isNull();
    }
    // Takes 42 and "42" alike. 4.5, "4x" and true are refused with "must be an integer", a null or
    // absent field with "is missing".
    qint64 integer(const char *key) const
    {
        const QJsonValue v = body.value(QLatin1String(key));
        if (isIntegral(v))
            return v.toInteger();
        // Decimal texts are accepted where the client sends ids as text.
        if (v.isString()) {
            bool ok = false;
            const qint64 n = v.toString().toLongLong(&ok);
            if (ok)
                return n;
        }
        throw badField(key, v.isUndefined() || v.isNull() ? "is missing" : "must be an integer");
    }
    // The fallback covers only an absent or null field. One that is present with the wrong type
    // still refuses the request, so a client's mistake is not hidden behind a default.
    qint64 integer(const char *key, qint64 fallback) const { return has(key) ? integer(key) : fallback; }
    QString text(const char *key) const
    {
        const QJsonValue v = body.value(QLatin1String(key));
        if (!v.isString())
            throw badField(key, v.isUndefined() || v.isNull() ? "is missing" : "must be a text");
        return v.toString();
    }
    QString text(const char *key, const QString &fallback) const { return has(key) ? text(key) : fallback; }
    // Stricter than integer: numbers sent as text are not accepted, and a single wrong element
    // refuses the whole list. An empty list passes, and an absent field is refused like one of the
    // wrong type.
    QList<qint64> integers(const char *key) const
    {
        const QJsonValue v = body.value(QLatin1String(key));
        if (!v.isArray())
            throw badField(key, "must be a list of integers");
        QList<qint64> list;
        for (const QJsonValue &item : v.toArray()) {
            if (!isIntegral(item))
                throw badField(key, "must be a list of integers");
            list << item.toInteger();
        }
        return list;
    }
    QJsonObject object(const char *key) const
    {
        const QJsonValue v = body.value(QLatin1String(key));
        if (!v.isObject())
            throw badField(key, "must be an object");
        return v.toObject();
    }
};

// The order of the steps matters. The file store and the login must exist before requests arrive,
// and the install methods must have filled the route table before the loop below registers its
// paths. The world, the API and the realtime server are used by reference or pointer and must
// outlive this object; only the realtime server may be null.
WorldServer::WorldServer(World &world, FakeApiServer &api, FakeRealtimeServer *realtime, Options options, QObject *parent)
    : QObject(parent), m_world(world), m_api(api), m_realtime(realtime), m_options(std::move(options))
{
    // Files are served at the public address: their names are their keys, and the addresses
    // a client keeps of them outlive a stand-in run's secret.
    m_files = std::make_shared<FakeFileStore>(m_options.filesFolder, api.publicBaseUrl());
    // The world's own pictures and files, served like uploads.
    for (const QString &name : worldFixtureNames())
        m_files->put(name, worldFixtureBytes(name));
    // The world has to build its addresses on the same "files/" path that the prefix handler below
    // serves from the file store, otherwise the pictures it names would not be found.
    m_world.rebase(api.publicBaseUrl() + QStringLiteral("files/"));

    // A login by QR code always ends in the main account: its id, names and own channel are fixed
    // here once.
    FakeQrLogin::Options login;
    login.confirmDelayMs = m_options.confirmDelayMs;
    login.userId = World::mainUserId;
    login.uuid = m_world.uuidOf(World::mainUserId);
    login.nickName = m_world.nickOf(World::mainUserId);
    login.channel = m_world.selfChannel(World::mainUserId);
    login.unguessableIds = true;
    login.phoneShowsCodeFirst = true;
    // The token comes from the world because dispatch and auto_login look tokens up there; one
    // made up by the login itself would not lead to an account.
    login.issueToken = [this] { return m_world.issueToken(World::mainUserId); };
    m_qrLogin = std::make_unique<FakeQrLogin>(login);

    // Each of these adds its paths to the route table and registers nothing with the API yet. A
    // new install method has to be called before the loop below, or its paths fall through to the
    // default handler and its 404.
    installAccounts();
    installFriends();
    installChannels();
    installGroups();
    installMessages();
    installFiles();
    installSystem();
    installRooms();

    // Everything the API answers goes through the world; paths outside the API are not found.
    for (auto it = m_routes.cbegin(); it != m_routes.cend(); ++it)
        api.on(it.key(), [this](const ApiRequest &request) { return dispatch(request); });
    api.onPrefix(QStringLiteral("files/"), [this](const ApiRequest &request) { return m_files->serve(request); });
    api.setDefaultHandler([](const ApiRequest &request) {
        return ApiReply::text("no such path: " + request.path.toUtf8(), "text/plain", 404);
    });

    if (m_realtime) {
        // Fills the channel groups once at the start, so that a client finds its channels there
        // before any announcement was delivered.
        syncChannelGroups();
        connect(m_realtime, &FakeRealtimeServer::requestReceived, this, [this](const FakeRealtimeServer::Request &request) {
            // Only a subscribe request whose "tt" is set and not "0" is reported. Other kinds of
            // request and a subscribe with "0" pass without a signal.
            if (request.kind != QLatin1String("subscribe") || request.param(QStringLiteral("tt")).isEmpty()
                || request.param(QStringLiteral("tt")) == QLatin1String("0"))
                return;
            const QStringList groups = request.param(QStringLiteral("channel-group")).split(QLatin1Char(','));
            // A request may name several groups separated by commas, and the signal is emitted
            // once for each known account whose group is among them. The name, "gc" and the
            // account's uuid, must be built as in syncChannelGroups.
            for (qint64 account : QList<qint64>{World::mainUserId} + m_world.childAccounts()) {
                if (groups.contains(QStringLiteral("gc") + m_world.uuidOf(account)))
                    Q_EMIT subscribed(account);
            }
        });
    }
}

WorldServer::~WorldServer() = default;

QStringList WorldServer::paths() const
{
    QStringList list = m_routes.keys();
    // Sorted so that callers get the same order on every run, whatever order the route table
    // keeps.
    list.sort();
    return list;
}

// An open route is answered without a token. Inserting a path a second time replaces its first
// handler without notice, so each path should be given once.
void WorldServer::route(const QString &path, Handler handler, bool open)
{
    m_routes.insert(path, Route{open, std::move(handler)});
}

// Runs one request: path, body, token, handler, in this order. A body that is no JSON object is
// therefore answered with 90003 even when the token is bad as well. Refusals that a handler throws
// are reported by the refused signal; a status that a handler returns itself, as auto_login does,
// is not.
ApiReply WorldServer::dispatch(const ApiRequest &request)
{
    const auto it = m_routes.constFind(request.path);
    if (it == m_routes.cend())
        return ApiReply::text("no such path", "text/plain", 404);
    Call call{request, 0, {}};
    // Only the start of the header is compared, so "application/json; charset=utf-8" counts as
    // JSON too. Other content types leave the Call's body empty, and their handlers, such as the
    // uploads, read the raw request.
    if (!request.body.isEmpty() && request.header(QStringLiteral("Content-Type")).value_or(QString()).startsWith(QLatin1String("application/json"))) {
        if (!request.json.isObject())
            return ApiReply::status(90003, QStringLiteral("request_param_error: the body is no JSON object"));
        call.body = request.json.toObject();
    }
    // A missing header is looked up as an empty text and takes the same way as an unknown token:
    // status 2005.
    if (!it->open) {
        const auto account = m_world.accountOfToken(request.header(QStringLiteral("Authorization")).value_or(QString()));
        if (!account) {
            Q_EMIT refused(request.path, 2005, QStringLiteral("token expired"));
            return ApiReply::status(2005, QStringLiteral("token expired"));
        }
        call.account = *account;
    }
    WorldRefusal refusal;
    try {
        // A reply leaves the function here, so the code after the catch blocks runs for failed
        // requests only.
        return it->handler(call);
    } catch (const WorldRefusal &r) {
        refusal = r;
    } catch (const std::exception &e) {
        // An unexpected failure in a handler becomes a 90002 reply with the exception's text, so
        // one broken request does not end the server.
        refusal = {90002, QStringLiteral("unknown_error: ") + QString::fromUtf8(e.what())};
    }
    Q_EMIT refused(request.path, refusal.status, refusal.message);
    return ApiReply::status(refusal.status, refusal.message);
}

// Sends one announcement and returns the message as stored. A signal is only sent and never
// stored, so it returns an empty object, by which deliver tells the two apart. Without a realtime
// server messages still reach the history.
QJsonObject WorldServer::publish(const World::Announcement &a)
{
    // Announcements without a sending account, with an id of 0 or below, are sent under the name
    // "system".
    const QString uuid = a.senderId > 0 ? m_world.uuidOf(a.senderId) : QStringLiteral("system");
    if (a.kind == World::Announcement::Kind::signal) {
        if (m_realtime)
            m_realtime->signalAs(uuid, a.channel, a.content);
        return {};
    }
    QJsonObject message = m_world.prepareMessage(a.content);
    if (m_realtime) {
        try {
            // The realtime form: the message's protobuf content as the client posts it.
            const fendal::MessageModelPtr model = fendal::MessageModel::fromJson(message);
            const qint64 token = m_realtime->publishAs(uuid, a.channel, fendal::toCustomJsonMap(model->toProtoBuf()));
            // A message the service refuses (32 KiB and more) reaches clients by the catch-up only.
            if (token > 0)
                message.insert(QStringLiteral("_p"), token);
        } catch (...) {
            // A message the realtime form cannot carry is only kept in the history.
        }
    }
    // Storing comes after publishing because the realtime token is known only then, and the
    // history should hold the message under the token that the clients received.
    return m_world.storeMessage(message);
}

// Publishes in the order given and returns only the stored messages, so the result can be shorter
// than the list passed in. Callers that take its first element must have passed a message, not
// just signals.
QList<QJsonObject> WorldServer::deliver(const World::Announcements &announcements)
{
    QList<QJsonObject> stored;
    for (const World::Announcement &a : announcements) {
        const QJsonObject m = publish(a);
        if (!m.isEmpty())
            stored << m;
    }
    // Once after the whole batch, and also for an empty one: the change that led to this call may
    // have given an account a new channel even if there was nothing to announce.
    syncChannelGroups();
    return stored;
}

// Covers the main account and its child accounts, each under a group named "gc" and its uuid, the
// name that the subscribe handler in the constructor looks for.
void WorldServer::syncChannelGroups()
{
    if (!m_realtime)
        return;
    for (qint64 account : QList<qint64>{World::mainUserId} + m_world.childAccounts())
        m_realtime->addChannelsToGroup(QStringLiteral("gc") + m_world.uuidOf(account), m_world.channelsOf(account));
}

// --- accounts and login -----------------------------------------------------------------------

void WorldServer::installAccounts()
{
    // The routes of the login are open, since a client that is signing in has no token to send
    // yet.
    route(QStringLiteral("usercenter/user/pc/apply_login"), [this](Call &) { return ApiReply::ok(m_qrLogin->apply()); }, true);
    route(QStringLiteral("usercenter/user/pc/login/token"),
          [this](Call &c) { return ApiReply::json(m_qrLogin->poll(c.text("temp_login_id"))); }, true);
    // Open although it needs a token, because the token comes in the body and not in the header.
    // The handler does the check of dispatch itself and answers a bad token with the same status
    // 2005. The record returns the token that was sent; no new one is issued.
    route(QStringLiteral("usercenter/user/auto_login"), [this](Call &c) {
        const QString token = c.text("token");
        const auto account = m_world.accountOfToken(token);
        if (!account)
            return ApiReply::status(2005, QStringLiteral("token expired"));
        QJsonObject record = m_world.accountRecord(*account);
        record.insert(QStringLiteral("token"), token);
        Q_EMIT loggedIn(*account);
        return ApiReply::ok(record);
    }, true);
    route(QStringLiteral("usercenter/user/user_info"), [this](Call &c) { return ApiReply::ok(m_world.accountRecord(c.account)); });
    route(QStringLiteral("usercenter/user/logout"), [this](Call &c) {
        // The header is read again because the Call holds only the account that the token stands
        // for, not the token.
        m_world.forgetToken(c.request.header(QStringLiteral("Authorization")).value_or(QString()));
        return ApiReply::ok();
    });
    // Deleting the account only signs it out here: the stand-in's world stays for the next login.
    route(QStringLiteral("usercenter/user/cancel"), [this](Call &c) {
        m_world.forgetToken(c.request.header(QStringLiteral("Authorization")).value_or(QString()));
        return ApiReply::ok();
    });
    route(QStringLiteral("usercenter/user/send_code"), [](Call &c) {
        // Read only for its check: a missing or mistyped field throws, and the value itself is
        // dropped. No code is sent. The route for email codes below works the same way.
        c.text("phone");
        return ApiReply::ok();
    }, true);
    route(QStringLiteral("usercenter/user/send_email_code"), [](Call &c) {
        c.text("email");
        return ApiReply::ok();
    }, true);
    route(QStringLiteral("usercenter/user/update_password"), [](Call &c) {
        // "new_password" is preferred and "password" is the fallback. If both are absent, or the
        // chosen one is empty, the request is refused. The password is checked for being there and
        // is not kept.
        if (c.text("new_password", c.text("password", QString())).isEmpty())
            throw WorldRefusal{90003, QStringLiteral("request_param_error: no new password")};
        return ApiReply::ok();
    });
    route(QStringLiteral("usercenter/user/update_user_info"), [this](Call &c) {
        // Collects only the fields that were sent. One that is absent or null does not appear in
        // the changes, so the world can tell "leave it" from "set it to an empty text".
        QJsonObject changes;
        if (c.has("nickname"))
            changes.insert(QStringLiteral("nickname"), c.text("nickname"));
        if (c.has("random_no"))
            changes.insert(QStringLiteral("random_no"), c.text("random_no"));
        // The same field under a second spelling. It is read later, so it wins when a client sends
        // both.
        if (c.has("randomNo"))
            changes.insert(QStringLiteral("random_no"), c.text("randomNo"));
        if (c.has("avatar"))
            changes.insert(QStringLiteral("avatar"), c.text("avatar"));
        deliver(m_world.updateProfile(c.account, changes));
        return ApiReply::ok();
    });
    route(QStringLiteral("usercenter/user/child/info"), [this](Call &c) {
        const qint64 child = c.integer("child_user_id");
        // Only the main account may ask for a child's record, which carries the child's token.
        // Another caller gets the same answer as for an unknown child.
        if (!m_world.childAccounts().contains(child) || c.account != World::mainUserId)
            throw WorldRefusal{90004, QStringLiteral("no such child account")};
        return ApiReply::ok(m_world.childRecord(child, m_world.tokenOf(child)));
    });
    route(QStringLiteral("usercenter/user/config/invite_code_switch"),
          [](Call &) { return ApiReply::ok(QJsonObject{{QStringLiteral("invite_code_switch"), 0}}); });
    route(QStringLiteral("usercenter/user/config_key/get"), [this](Call &c) {
        // The answer is a text, "0" or "1". An unknown key gives "0" and is not refused.
        const QString key = c.text("key");
        QString value = QStringLiteral("0");
        if (key == QLatin1String("forbid_group_friend")) {
            // Asks about the user named by uuid, or about the caller when none is named. A uuid
            // that belongs to nobody gives no user and so "0".
            const auto user = c.has("user_uuid") ? m_world.userIdOfUuid(c.text("user_uuid")) : std::optional<qint64>(c.account);
            value = user && m_world.forbidsGroupFriends(*user) ? QStringLiteral("1") : QStringLiteral("0");
        }
        return ApiReply::ok(QJsonObject{{QStringLiteral("val"), value}});
    });
}

// --- friends and people -----------------------------------------------------------------------

void WorldServer::installFriends()
{
    route(QStringLiteral("core/channel/friend/account_find"), [this](Call &c) {
        // A number, when given, decides alone, and the user fields are then ignored. A search
        // without a result is still a successful reply, only without a record.
        const QString number = c.text("random_no", QString());
        if (!number.isEmpty()) {
            // Numbers that the server refuses, as a real one does for unsearchable accounts.
            for (const qint64 status : {81004, 81007, 81008}) {
                if (number == QString::number(status))
                    return ApiReply::status(status, QStringLiteral("search refused (%1)").arg(status));
            }
            const auto found = m_world.searchAccount(c.account, number);
            return found ? ApiReply::ok(*found) : ApiReply::ok();
        }
        std::optional<qint64> user;
        // An id above 0 is preferred to the uuid. Without either, an empty uuid is looked up.
        if (c.integer("user_id", 0) > 0)
            user = c.integer("user_id");
        else
            user = m_world.userIdOfUuid(c.text("user_uuid", QString()));
        if (!user || m_world.userFor(c.account, *user).isEmpty())
            return ApiReply::ok();
        return ApiReply::ok(QJsonObject{{QStringLiteral("friend"), m_world.userFor(c.account, *user)}});
    });
    route(QStringLiteral("core/search_count/add/apply"), [](Call &c) {
        c.text("remark", QString());
        return ApiReply::ok();
    });
    route(QStringLiteral("core/channel/friend/list"), [this](Call &c) {
        const QJsonArray all = m_world.friendsOf(c.account, c.integer("from", 0));
        const qint64 offset = c.integer("offset", 0);
        const qint64 limit = c.integer("limit", 100);
        // "more" tells whether items remain behind this page. Of 250 friends, offset 100 and limit
        // 100 give 200 < 250, so true; offset 200 gives 300 < 250, so false.
        return ApiReply::ok(QJsonObject{{QStringLiteral("friends"), slice(all, offset, limit)},
                                        {QStringLiteral("more"), offset + limit < all.size()},
                                        {QStringLiteral("time"), m_world.syncTime()}});
    });
    route(QStringLiteral("core/channel/friend/request"), [this](Call &c) {
        // The client names the person by public number here, while the routes for remarks, removal
        // and blocking below take the user id.
        const auto to = m_world.userIdOfRandomNo(c.text("user_rno"));
        if (!to)
            throw WorldRefusal{90004, QStringLiteral("no_exit")};
        deliver(m_world.requestFriend(c.account, *to, c.text("content", QString()), c.text("remark", QString())));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/channel/friend/request_audit"), [this](Call &c) {
        deliver(m_world.answerRequest(c.account, c.integer("cid"), int(c.integer("status")), c.text("remark", QString())));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/channel/friend/request_list"), [this](Call &c) {
        return ApiReply::ok(QJsonObject{{QStringLiteral("list"), slice(m_world.friendRequests(c.account), c.integer("offset", 0),
                                                                        c.integer("limit", 20))}});
    });
    route(QStringLiteral("core/channel/friend/request_count"),
          [this](Call &c) { return ApiReply::ok(QJsonObject{{QStringLiteral("count"), m_world.pendingRequests(c.account)}}); });
    route(QStringLiteral("core/channel/friend/remark"), [this](Call &c) {
        deliver(m_world.setRemark(c.account, c.integer("user_id"), c.text("remark", QString())));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/channel/friend/remove"), [this](Call &c) {
        deliver(m_world.removeFriend(c.account, c.integer("user_id")));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/channel/friend/add_block"), [this](Call &c) {
        deliver(m_world.setBlocked(c.account, c.integer("user_id"), true));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/channel/friend/unblock"), [this](Call &c) {
        deliver(m_world.setBlocked(c.account, c.integer("user_id"), false));
        return ApiReply::ok();
    });
    route(QStringLiteral("imoss/upload/avatar"), [this](Call &c) {
        const ApiReply stored = m_files->uploadImage(c.request);
        // The store answers with a finished reply, so the address has to be read back out of its
        // JSON. If there is none, the store's reply goes to the client unchanged and the profile
        // keeps its old picture.
        const QJsonObject data = QJsonDocument::fromJson(stored.body).object().value(QLatin1String("data")).toObject();
        const QString url = data.value(QLatin1String("fileUrl")).toString();
        if (url.isEmpty())
            return stored;
        deliver(m_world.updateProfile(c.account, {{QStringLiteral("avatar"), url}}));
        // The same address under three names, for readers that look for different fields.
        return ApiReply::ok(QJsonObject{{QStringLiteral("fileUrl"), url}, {QStringLiteral("smfileUrl"), url},
                                        {QStringLiteral("avatar_url"), url}});
    });
}

// --- conversations ----------------------------------------------------------------------------

void WorldServer::installChannels()
{
    route(QStringLiteral("core/channel/info"), [this](Call &c) {
        const QString channel = c.text("channel");
        const auto info = m_world.channelInfo(c.account, channel);
        // The channel's name comes from the client and may be of any length, so the message quotes
        // only its first 80 characters.
        if (!info)
            throw WorldRefusal{90004, QStringLiteral("no_exit: no channel \"%1\" for this account").arg(channel.left(80))};
        return ApiReply::ok(QJsonObject{{QStringLiteral("channel"), *info}});
    });
    route(QStringLiteral("core/channel/state"), [this](Call &c) {
        // The world does the paging of this list itself, so the bounds that slice applies
        // elsewhere are set here: no negative offset and at most 1000 entries.
        const qint64 offset = std::max<qint64>(0, c.integer("offset", 0));
        const qint64 limit = std::clamp<qint64>(c.integer("limit", 100), 0, 1000);
        return ApiReply::ok(QJsonObject{{QStringLiteral("states"), m_world.channelStates(c.account, c.integer("from", 0), offset, limit)},
                                        {QStringLiteral("time"), m_world.syncTime()}});
    });
    route(QStringLiteral("core/channel/top/list"), [this](Call &c) {
        const QJsonArray all = m_world.tops(c.account, c.integer("from", 0));
        return ApiReply::ok(QJsonObject{{QStringLiteral("tops"), slice(all, c.integer("offset", 0), c.integer("limit", 100))},
                                        {QStringLiteral("time"), m_world.syncTime()}});
    });
    // Makes the handler for pinning or unpinning a conversation. The flag is captured by value,
    // because the parameter is gone when the handler runs. Reading rights are checked before the
    // world is changed.
    const auto top = [this](bool pinned) {
        return [this, pinned](Call &c) {
            const QString channel = c.text("channel");
            if (!m_world.canRead(c.account, channel))
                throw WorldRefusal{90004, QStringLiteral("no_exit")};
            deliver(m_world.setTop(c.account, channel, pinned));
            return ApiReply::ok();
        };
    };
    route(QStringLiteral("core/channel/top/add"), top(true));
    route(QStringLiteral("core/channel/top/remove"), top(false));
    route(QStringLiteral("seracc/service/info/randomid"), [this](Call &c) {
        const QJsonObject service = m_world.serviceRecord(c.account, c.text("service_uuid"));
        return service.isEmpty() ? ApiReply::ok() : ApiReply::ok(service);
    });
}

// --- groups and clubs -------------------------------------------------------------------------

void WorldServer::installGroups()
{
    // Shared check for routes that show a group; it returns the id. The order decides the answer:
    // an unknown group gives 90004, a disbanded one 90001 even to someone who is no member, and
    // only then is membership checked. The routes capture it by value, since this local ends with
    // installGroups.
    const auto readableGroup = [this](Call &c) {
        const qint64 id = c.integer("group_id");
        if (!m_world.groupExists(id))
            throw WorldRefusal{90004, QStringLiteral("no_exit")};
        if (m_world.isDisbanded(id))
            throw WorldRefusal{90001, QStringLiteral("the group was disbanded")};
        if (!m_world.isMember(id, c.account))
            throw WorldRefusal{90004, QStringLiteral("no_exit")};
        return id;
    };
    route(QStringLiteral("core/channel/group/info"),
          [this, readableGroup](Call &c) { return ApiReply::ok(m_world.groupFor(c.account, readableGroup(c), true)); });
    route(QStringLiteral("core/channel/group/member_list"), [this, readableGroup](Call &c) {
        const qint64 id = readableGroup(c);
        // The search and the query type are applied before paging, so "total" below counts the
        // matching members and not those on the page.
        const QJsonArray all = m_world.groupMembers(id, c.text("search", QString()), int(c.integer("query_type", 0)));
        const qint64 offset = c.integer("offset", 0);
        const qint64 limit = c.integer("limit", 50);
        return ApiReply::ok(QJsonObject{{QStringLiteral("offset"), offset},
                                        {QStringLiteral("limit"), limit},
                                        {QStringLiteral("total"), all.size()},
                                        {QStringLiteral("list"), slice(all, offset, limit)}});
    });
    route(QStringLiteral("core/channel/group/list"), [this](Call &c) {
        const QJsonArray all = m_world.groupsOf(c.account, c.integer("from", 0));
        return ApiReply::ok(QJsonObject{{QStringLiteral("list"), slice(all, c.integer("offset", 0), c.integer("limit", 50))},
                                        {QStringLiteral("time"), m_world.syncTime()}});
    });
    route(QStringLiteral("core/channel/group/create"), [this](Call &c) {
        qint64 id = 0;
        // createGroup writes the new group's id through the last argument. The group can therefore
        // be read for the reply only after this line.
        deliver(m_world.createGroup(c.account, c.text("name", QString()), c.integers("user_ids"), &id));
        return ApiReply::ok(m_world.groupFor(c.account, id, true));
    });
    route(QStringLiteral("core/channel/group/update"), [this](Call &c) {
        // All other fields of the body are passed on as changes. The id is removed from a copy, so
        // it can still be read from the Call on the next lines.
        QJsonObject changes = c.body;
        changes.remove(QStringLiteral("group_id"));
        deliver(m_world.updateGroup(c.account, c.integer("group_id"), changes));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/channel/group/quit"), [this](Call &c) {
        // Neither this handler nor those for joining, removing and managers check rights
        // themselves. They hand the caller's account to the world along with the group.
        deliver(m_world.quitGroup(c.account, c.integer("group_id")));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/channel/group/join_in"), [this](Call &c) {
        deliver(m_world.addMembers(c.account, c.integer("group_id"), c.integers("user_ids")));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/channel/group/kick_out"), [this](Call &c) {
        deliver(m_world.removeMembers(c.account, c.integer("group_id"), c.integers("user_ids")));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/channel/group/add/manager"), [this](Call &c) {
        deliver(m_world.setManagers(c.account, c.integer("group_id"), c.integers("user_ids"), true));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/channel/group/remove/manager"), [this](Call &c) {
        deliver(m_world.setManagers(c.account, c.integer("group_id"), c.integers("user_ids"), false));
        return ApiReply::ok();
    });

    // The club of a child account that supports one.
    const auto clubOf = [this](const Call &c) {
        // A record without this field reads as 0 and is refused like an account whose field is 0.
        // Club routes can rely on a club id other than 0.
        const qint64 club = m_world.accountRecord(c.account).value(QLatin1String("support_club_id")).toInteger();
        if (club == 0)
            throw WorldRefusal{90001, QStringLiteral("this account supports no club")};
        return club;
    };
    route(QStringLiteral("core/support/club/users"), [this, clubOf](Call &c) {
        const QJsonArray all = m_world.clubMembers(clubOf(c), c.text("search", QString()));
        return ApiReply::ok(QJsonObject{{QStringLiteral("list"), slice(all, c.integer("offset", 0), c.integer("limit", 50))}});
    });
    route(QStringLiteral("core/support/friend_info"), [this, clubOf](Call &c) {
        const QString number = QString::number(c.integer("third_user_rid"));
        // The number is used as a search text, and the loop returns at the first member found.
        // Without a match the reply is successful but empty.
        for (const QJsonValue &m : m_world.clubMembers(clubOf(c), number)) {
            const qint64 id = m.toObject().value(QLatin1String("user_id")).toInteger();
            return ApiReply::ok(m_world.userFor(c.account, id));
        }
        return ApiReply::ok();
    });
    route(QStringLiteral("core/support/club/message/send"), [this, clubOf](Call &c) {
        // Read outside the try block, so that a missing "content" keeps its own message and is not
        // reported as "no message".
        const QJsonObject content = c.object("content");
        im::message::pb::ChannelMessage proto;
        try {
            fendal::mergeFromProto3Json(proto, content);
        } catch (...) {
            throw WorldRefusal{90003, QStringLiteral("request_param_error: \"content\" is no message")};
        }
        // Through the protobuf and the model into the server's JSON form, once for all members.
        // The loop then only sets what differs for each channel.
        const QJsonObject message = fendal::MessageModel::fromProtoBuf(proto)->toJson();
        World::Announcements out;
        int count = 0;
        for (const QJsonValue &m : m_world.clubMembers(clubOf(c), QString())) {
            const qint64 member = m.toObject().value(QLatin1String("user_id")).toInteger();
            // Every member gets an own copy in the direct channel with the sender, so the message
            // appears as a private one and not in a common room.
            const QString channel = World::directChannel(c.account, member);
            QJsonObject copy = m_world.fromSender(c.account, channel, message);
            // Each copy starts without a token. publish puts the channel's own one into "_p" when
            // the realtime server returns one.
            copy.insert(QStringLiteral("p"), QJsonValue::Null);
            copy.insert(QStringLiteral("_p"), QJsonValue::Null);
            out.append({World::Announcement::Kind::message, channel, c.account, copy});
            // Counts the members addressed, whether or not the realtime server took the copy.
            ++count;
        }
        deliver(out);
        return ApiReply::ok(QJsonObject{{QStringLiteral("count"), count}});
    });
}

// --- messages ---------------------------------------------------------------------------------

void WorldServer::installMessages()
{
    // Returns the channel after checking that the caller may read it. Handlers call it first, so
    // nothing in the world is changed for a channel that is closed to the account.
    const auto readable = [this](const Call &c) {
        const QString channel = c.text("channel");
        if (!m_world.canRead(c.account, channel))
            throw WorldRefusal{90004, QStringLiteral("no_exit")};
        return channel;
    };
    // A message as the client posts it ("content", the protobuf's custom JSON form), in the
    // server's JSON form.
    const auto posted = [](const Call &c) {
        im::message::pb::ChannelMessage proto;
        try {
            fendal::mergeFromProto3Json(proto, c.object("content"));
            return fendal::MessageModel::fromProtoBuf(proto)->toJson();
        } catch (const WorldRefusal &) {
            // The refusal for a missing or mistyped "content" is thrown inside this try block.
            // Without this branch the one below would replace its exact message by a general one.
            throw;
        } catch (...) {
            throw WorldRefusal{90003, QStringLiteral("request_param_error: \"content\" is no message")};
        }
    };
    route(QStringLiteral("core/message/send"), [this, posted](Call &c) {
        const QString channel = c.text("channel");
        bool repeated = false;
        const QJsonObject message = m_world.acceptSent(c.account, channel, posted(c), &repeated);
        // The world recognised a message that it already has. The client gets that one back, and
        // nothing is published or stored a second time.
        if (repeated)
            return ApiReply::ok(QJsonObject{{QStringLiteral("msg"), message}});
        const QList<QJsonObject> stored = deliver({{World::Announcement::Kind::message, channel, c.account, message}});
        // Uses the stored form, which has the realtime token, and not the message as posted.
        // Taking the first element is possible because a message was passed to deliver; a signal
        // would leave the list empty.
        m_world.recordSent(stored.first());
        Q_EMIT messageSent(c.account, stored.first());
        return ApiReply::ok(QJsonObject{{QStringLiteral("msg"), stored.first()}});
    });
    route(QStringLiteral("core/message/edit"), [this, posted](Call &c) {
        const QString channel = c.text("channel");
        const qint64 target = c.integer("msg_pub");
        QJsonObject edit = posted(c);
        // An unreadable channel and an unknown target give the same answer. Both checks come
        // before deliver, so a refused edit leaves no trace in the history.
        if (!m_world.canRead(c.account, channel) || !m_world.message(channel, target))
            throw WorldRefusal{90004, QStringLiteral("no_exit")};
        // The edit message names its target and keeps the content's kind as its sub-type.
        const qint64 kind = edit.value(QLatin1String("t")).toInteger();
        // The kind must be read before "t" is overwritten with 9. A posted message with t 1 and no
        // sub-type becomes t 9 with sbt 1; a sub-type other than 0 is kept.
        edit.insert(QStringLiteral("sbt"), edit.value(QLatin1String("sbt")).toInteger() ? edit.value(QLatin1String("sbt")).toInteger() : kind);
        edit.insert(QStringLiteral("t"), 9);
        edit.insert(QStringLiteral("rt"), QString::number(target));
        edit.insert(QStringLiteral("c"), channel);
        // The sender's fields are set from the account of the token, so whatever the client put
        // into the content does not count.
        edit.insert(QStringLiteral("uid"), c.account);
        edit.insert(QStringLiteral("uuid"), m_world.uuidOf(c.account));
        edit.insert(QStringLiteral("unn"), m_world.nickOf(c.account));
        if (!m_world.message(channel, target) || m_world.message(channel, target)->value(QLatin1String("uid")).toInteger() != c.account)
            throw WorldRefusal{90001, QStringLiteral("only your own messages can be edited")};
        // The edit is itself a message in the channel. It is published first, and its stored form
        // is then applied to the target, so both carry the same data.
        const QList<QJsonObject> stored = deliver({{World::Announcement::Kind::message, channel, c.account, edit}});
        m_world.applyEdit(c.account, channel, target, stored.first());
        return ApiReply::ok();
    });
    route(QStringLiteral("core/message/read"), [this, readable](Call &c) {
        const QString channel = readable(c);
        deliver(m_world.markRead(c.account, channel, c.integer("msg_pub")));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/message/remove"), [this, readable](Call &c) {
        const QString channel = readable(c);
        deliver(m_world.removeMessages(c.account, channel, c.integers("msg_pub")));
        return ApiReply::ok();
    });
    route(QStringLiteral("core/message/list"), [this, readable](Call &c) {
        const QString channel = readable(c);
        const QJsonValue asc = c.body.value(QLatin1String("asc"));
        // An absent or null "asc" passes and reads as false below. Texts and numbers such as
        // "true" or 1 are refused.
        if (!asc.isUndefined() && !asc.isNull() && !asc.isBool())
            throw WorldRefusal{90003, QStringLiteral("request_param_error: \"asc\" must be true or false")};
        // The paging is left to the world here, so the values are passed on without the bounds of
        // slice.
        return ApiReply::ok(m_world.historyPage(channel, c.integer("from", 0), c.integer("limit", 100), c.integer("offset", 0),
                                                asc.toBool()));
    });
    route(QStringLiteral("core/message/pin/list"), [this, readable](Call &c) {
        const QString channel = readable(c);
        const QJsonArray all = m_world.pins(channel, c.integer("from", 0));
        return ApiReply::ok(QJsonObject{{QStringLiteral("pins"), slice(all, c.integer("offset", 0), c.integer("limit", 100))},
                                        {QStringLiteral("time"), m_world.syncTime()}});
    });
    // Makes the handlers for pinning and unpinning a message, like the one for conversations
    // above. It copies the reading check into the handler, since the local is gone when a request
    // arrives.
    const auto pin = [this, readable](bool pinned) {
        return [this, readable, pinned](Call &c) {
            const QString channel = readable(c);
            deliver(m_world.pin(c.account, channel, c.integer("msg_pub"), pinned));
            return ApiReply::ok();
        };
    };
    route(QStringLiteral("core/message/pin/add"), pin(true));
    route(QStringLiteral("core/message/pin/remove"), pin(false));
    route(QStringLiteral("core/message/translate"), [this, readable](Call &c) {
        const QString channel = readable(c);
        const QString language = c.text("target_lang", QStringLiteral("en"));
        QJsonArray results;
        for (qint64 token : c.integers("msg_pub")) {
            const auto m = m_world.message(channel, token);
            // An unknown token is skipped and does not fail the request, so the results can be
            // fewer than the tokens asked for. Each result names its token, by which the client
            // matches them. For "hello" and the default language the text is "[en] hello".
            if (!m)
                continue;
            // The stand-in translates by saying which language it would be.
            results.append(QJsonObject{{QStringLiteral("msg_pub"), token},
                                       {QStringLiteral("channel"), channel},
                                       {QStringLiteral("target_lang"), language},
                                       {QStringLiteral("target_text"), QStringLiteral("[%1] %2").arg(language, m->value(QLatin1String("txt")).toString())}});
        }
        return ApiReply::ok(QJsonObject{{QStringLiteral("results"), results}});
    });
    route(QStringLiteral("core/config/often/message/list"),
          [this](Call &c) { return ApiReply::ok(QJsonObject{{QStringLiteral("list"), m_world.quickPhrases(c.account)}}); });
    route(QStringLiteral("core/config/often/message/add"), [this](Call &c) {
        const QString t = c.text("often_message");
        // A phrase of spaces only is refused, but the check works on a trimmed copy: an accepted
        // phrase keeps its outer spaces.
        if (t.trimmed().isEmpty())
            throw WorldRefusal{90003, QStringLiteral("request_param_error: an empty phrase")};
        m_world.addQuickPhrase(c.account, t);
        return ApiReply::ok();
    });
    route(QStringLiteral("core/config/often/message/update"), [this](Call &c) {
        QJsonObject changes;
        if (c.has("often_message"))
            changes.insert(QStringLiteral("often_message"), c.text("often_message"));
        if (c.has("msg_keyboard"))
            changes.insert(QStringLiteral("msg_keyboard"), c.text("msg_keyboard"));
        if (c.has("sort_time")) {
            // Checked by hand because integer would refuse a fraction. The JSON value is passed on
            // as it is, so 1.5 stays 1.5.
            if (!c.body.value(QLatin1String("sort_time")).isDouble())
                throw badField("sort_time", "must be a number");
            changes.insert(QStringLiteral("sort_time"), c.body.value(QLatin1String("sort_time")));
        }
        // Unlike the fields above, the status is always part of the changes, with 1 when the
        // client sends none.
        changes.insert(QStringLiteral("status"), c.integer("status", 1));
        if (!m_world.updateQuickPhrase(c.account, c.integer("often_message_id"), changes))
            throw WorldRefusal{90004, QStringLiteral("no_exit")};
        return ApiReply::ok();
    });
}

// --- files ------------------------------------------------------------------------------------

void WorldServer::installFiles()
{
    // The uploads hand the raw request to the file store, since their bodies are not JSON. Videos
    // and other files share one way in chunks, pictures come whole.
    route(QStringLiteral("imoss/upload/image"), [this](Call &c) { return m_files->uploadImage(c.request); });
    route(QStringLiteral("imoss/upload/big/video"), [this](Call &c) { return m_files->uploadChunk(c.request); });
    route(QStringLiteral("imoss/upload/big/file"), [this](Call &c) { return m_files->uploadChunk(c.request); });
}

// --- system, notices, wallet ------------------------------------------------------------------

void WorldServer::installSystem()
{
    route(QStringLiteral("core/config/networklink"),
          [](Call &) { return ApiReply::ok(QJsonObject{{QStringLiteral("networklink"), QJsonArray()}}); }, true);
    // The newest version is the one being tried: no update is offered.
    route(QStringLiteral("core/config/app/version"), [](Call &) {
        // The version is the macro of this build, pasted in as a literal, so it must be defined as
        // a plain string. With the same version on both sides the flag for a forced update has no
        // effect.
        return ApiReply::ok(QJsonObject{{QStringLiteral("app_version"),
                                         QJsonObject{{QStringLiteral("id"), 1},
                                                     {QStringLiteral("app_version"), QStringLiteral(TESSBON_VERSION)},
                                                     {QStringLiteral("download_url"), QString()},
                                                     {QStringLiteral("description"), QString()},
                                                     {QStringLiteral("is_must_update"), 1},
                                                     {QStringLiteral("device_type"), 3},
                                                     {QStringLiteral("status"), 1}}}});
    }, true);
    route(QStringLiteral("core/config/app/report"), [](Call &c) {
        // Checked for its type when present, then dropped: the report is not kept.
        c.text("content", QString());
        return ApiReply::ok();
    });
    route(QStringLiteral("core/config/custom_emoji/list"), [this](Call &c) {
        const QJsonArray all = m_world.customEmoji(c.account, c.integer("from", 0));
        return ApiReply::ok(QJsonObject{{QStringLiteral("list"), slice(all, c.integer("offset", 0), c.integer("limit", 100))},
                                        {QStringLiteral("time"), m_world.syncTime()}});
    });
    route(QStringLiteral("core/config/custom_emoji/add"), [this](Call &c) {
        const QString url = c.text("url");
        // Addresses with https share this beginning and pass as well. Without a "thumb_url" the
        // picture's own address serves as its preview, and sizes that are not given are 0.
        if (!url.startsWith(QLatin1String("http")))
            throw WorldRefusal{90003, QStringLiteral("request_param_error: \"url\" must be an http address")};
        return ApiReply::ok(m_world.addCustomEmoji(c.account, url, c.text("thumb_url", url), c.integer("width", 0), c.integer("height", 0)));
    });
    route(QStringLiteral("expand/message/group/msg/list"),
          [this](Call &c) { return ApiReply::ok(QJsonObject{{QStringLiteral("list"), m_world.noticeGroups(c.account)}}); });
    route(QStringLiteral("expand/message/process"), [](Call &c) {
        // Both numbers are required, but they are only checked; the world does not change.
        c.integer("message_id");
        c.integer("process");
        return ApiReply::ok();
    });
    route(QStringLiteral("payment/exchange/transaction_noread_count"), [this](Call &c) {
        // Read once, so that the count and the total in the list below cannot differ.
        const int unread = m_world.unreadWalletOrders(c.account);
        return ApiReply::ok(QJsonObject{{QStringLiteral("no_read_count"), unread},
                                        {QStringLiteral("list"), QJsonArray{QJsonObject{{QStringLiteral("gold_type"), 4},
                                                                                        {QStringLiteral("total"), unread}}}}});
    });
    route(QStringLiteral("payment/msg/message_list"), [this](Call &c) {
        // Pages count from 1, and smaller numbers are taken as 1. "page_size" is preferred to
        // "limit", and 20 is the default: page 3 with size 20 starts at (3 - 1) * 20 = 40.
        const qint64 page = std::max<qint64>(1, c.integer("page", 1));
        const qint64 size = c.integer("page_size", c.integer("limit", 20));
        return ApiReply::ok(QJsonObject{{QStringLiteral("list"), slice(m_world.walletMessages(c.account), (page - 1) * size, size)}});
    });
}

// --- voice rooms and meeting records ----------------------------------------------------------

void WorldServer::installRooms()
{
    // The same reading check as for messages, but these routes name the channel "channel_name".
    // Handlers that do not need the name still call it for the check.
    const auto channelOf = [this](const Call &c) {
        const QString channel = c.text("channel_name");
        if (!m_world.canRead(c.account, channel))
            throw WorldRefusal{90004, QStringLiteral("no_exit")};
        return channel;
    };
    route(QStringLiteral("agora/v1/channel/create/room"), [this, channelOf](Call &c) {
        const QString channel = channelOf(c);
        // Only checks that nobody is in the room. The caller is not entered here but by the route
        // for joining below.
        if (!m_world.roomUsers(channel).isEmpty())
            throw WorldRefusal{90001, QStringLiteral("someone is talking in this room already")};
        return ApiReply::ok();
    });
    route(QStringLiteral("agora/v2/agora/token"), [this, channelOf](Call &c) {
        channelOf(c);
        // Both tokens are random texts made for this reply and not kept, so nothing here can check
        // them later.
        return ApiReply::ok(QJsonObject{{QStringLiteral("token"), randomText()},
                                        {QStringLiteral("share_token"), randomText()},
                                        {QStringLiteral("user_id"), c.account},
                                        {QStringLiteral("user_random_id"), m_world.accountRecord(c.account).value(QLatin1String("random_uid"))}});
    });
    route(QStringLiteral("agora/v1/channel/join/room"), [this, channelOf](Call &c) {
        return ApiReply::ok(QJsonObject{{QStringLiteral("room_id"), m_world.joinRoom(c.account, channelOf(c))}});
    });
    route(QStringLiteral("agora/v1/channel/cancel/join/room"), [this, channelOf](Call &c) {
        const QString channel = channelOf(c);
        // The account leaves before the refusal is announced, because open chats reload the room's
        // users on that message and should no longer find it there.
        m_world.leaveRoom(c.account, channel);
        deliver({callRefusal(m_world, c.account, channel)});
        return ApiReply::ok();
    });
    route(QStringLiteral("agora/v1/channel/leave/room"), [this, channelOf](Call &c) {
        m_world.leaveRoom(c.account, channelOf(c));
        return ApiReply::ok();
    });
    route(QStringLiteral("agora/v1/channel/room/user/list"), [this, channelOf](Call &c) {
        return ApiReply::ok(QJsonObject{{QStringLiteral("list"), m_world.roomUsers(channelOf(c))}});
    });
    route(QStringLiteral("agora/v1/channel/invite/users"), [channelOf](Call &c) {
        channelOf(c);
        // Only the presence of a list is checked. Its elements are not read and no invitation is
        // sent.
        if (!c.body.value(QLatin1String("invite_user_list")).isArray())
            throw badField("invite_user_list", "must be a list");
        return ApiReply::ok();
    });
    // One handler serves both opening and closing a shared screen, as no state is kept for it. The
    // reply is the same for each caller who may read the channel.
    const auto share = [channelOf](Call &c) {
        channelOf(c);
        return ApiReply::ok(QJsonObject{{QStringLiteral("bol"), true}, {QStringLiteral("user_id"), c.account}});
    };
    route(QStringLiteral("agora/v1/channel/create/share/screen"), share);
    route(QStringLiteral("agora/v1/channel/close/share/screen"), share);
    route(QStringLiteral("agora/v1/channel/open/voice/status"), [this, channelOf](Call &c) {
        m_world.setMicrophone(c.account, channelOf(c), true);
        return ApiReply::ok();
    });
    route(QStringLiteral("agora/v1/channel/close/voice/status"), [this, channelOf](Call &c) {
        // A microphone can be closed for another user, named by an id above 0; otherwise it is the
        // caller's own. Opening, above, works for the caller only.
        const qint64 other = c.integer("other_user_id", 0);
        m_world.setMicrophone(other > 0 ? other : c.account, channelOf(c), false);
        return ApiReply::ok();
    });
    route(QStringLiteral("agora/v1/meeting/summary/list"), [this](Call &c) {
        const QJsonArray all = m_world.meetingRecords(c.account, c.integer("room_id"));
        return ApiReply::ok(QJsonObject{{QStringLiteral("list"), slice(all, c.integer("offset", 0), c.integer("limit", 100))}});
    });
    route(QStringLiteral("agora/v1/meeting/summary/all_list"), [this](Call &c) {
        // No room is given, so the list is not limited to one, while the route above requires a
        // room id.
        const QJsonArray all = m_world.meetingRecords(c.account, std::nullopt);
        return ApiReply::ok(QJsonObject{{QStringLiteral("list"), slice(all, c.integer("offset", 0), c.integer("limit", 50))}});
    });
    // Every change of a meeting or a note is announced in the room's chat, as the server does.
    route(QStringLiteral("agora/v1/meeting/summary/create"), [this](Call &c) {
        const QString title = c.text("title");
        const QJsonObject summary = m_world.createMeetingRecord(c.account, c.integer("room_id"), title);
        // The number tells the notice's kind: 12 for a new record, 13 for a changed title, 14 for
        // a new note, 15 for a changed one and 16 for a deleted one.
        deliver(m_world.meetingNotice(c.account, 12, summary.value(QLatin1String("summary_id")).toInteger(), summary));
        return ApiReply::ok(QJsonObject{{QStringLiteral("summary"), summary}});
    });
    route(QStringLiteral("agora/v1/meeting/summary/update"), [this](Call &c) {
        const qint64 id = c.integer("summary_id");
        if (!m_world.updateMeetingRecord(id, c.text("title")))
            throw WorldRefusal{90004, QStringLiteral("no_exit")};
        QJsonObject record;
        // The update returns only whether it worked, so the record is read again from the caller's
        // list. Notice and reply then show the new title. If the list does not hold the id, the
        // record stays empty.
        for (const QJsonValue &r : m_world.meetingRecords(c.account, std::nullopt)) {
            if (r.toObject().value(QLatin1String("summary_id")).toInteger() == id)
                record = r.toObject();
        }
        deliver(m_world.meetingNotice(c.account, 13, id, record));
        return ApiReply::ok(QJsonObject{{QStringLiteral("summary"), record}});
    });
    route(QStringLiteral("agora/v1/meeting/summary/del"), [this](Call &c) {
        if (!m_world.deleteMeetingRecord(c.integer("summary_id")))
            throw WorldRefusal{90004, QStringLiteral("no_exit")};
        return ApiReply::ok();
    });
    route(QStringLiteral("agora/v1/meeting/summary/item/list"), [this](Call &c) {
        return ApiReply::ok(QJsonObject{{QStringLiteral("list"), slice(m_world.meetingItems(c.integer("summary_id")),
                                                                        c.integer("offset", 0), c.integer("limit", 100))}});
    });
    route(QStringLiteral("agora/v1/meeting/summary/item/create"), [this](Call &c) {
        const qint64 summaryId = c.integer("summary_id");
        const QJsonObject item = m_world.createMeetingItem(c.account, summaryId, c.text("content"));
        // The world returns the note as it was created, and the same object goes into the notice
        // and the reply, so both name the same item.
        deliver(m_world.meetingNotice(c.account, 14, summaryId, item));
        return ApiReply::ok(QJsonObject{{QStringLiteral("item"), item}});
    });
    route(QStringLiteral("agora/v1/meeting/summary/item/update"), [this](Call &c) {
        const qint64 itemId = c.integer("item_id");
        if (!m_world.updateMeetingItem(itemId, c.text("content")))
            throw WorldRefusal{90004, QStringLiteral("no_exit")};
        // The client sends only the note's id, while the notice belongs to the meeting, so the
        // meeting is looked up. The notice carries the two ids and not the new text.
        const qint64 summaryId = m_world.meetingOfItem(itemId);
        deliver(m_world.meetingNotice(c.account, 15, summaryId,
                                      QJsonObject{{QStringLiteral("item_id"), itemId}, {QStringLiteral("summary_id"), summaryId}}));
        return ApiReply::ok();
    });
    route(QStringLiteral("agora/v1/meeting/summary/item/del"), [this](Call &c) {
        const qint64 itemId = c.integer("item_id");
        // Has to be read before the deletion: afterwards the note that leads to the meeting is
        // gone, and the notice could not name it.
        const qint64 summaryId = m_world.meetingOfItem(itemId);
        if (!m_world.deleteMeetingItem(itemId))
            throw WorldRefusal{90004, QStringLiteral("no_exit")};
        deliver(m_world.meetingNotice(c.account, 16, summaryId,
                                      QJsonObject{{QStringLiteral("item_id"), itemId}, {QStringLiteral("summary_id"), summaryId}}));
        return ApiReply::ok();
    });
}

} // namespace testkit
