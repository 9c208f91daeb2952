/*
 * Turns chat messages into one-line texts in the viewer's language. getMessageToText picks a text
 * by message type, hands platform and game support messages to their own functions by subtype, and
 * passes plain texts with user entries through atUserText to write the mentioned names in.
 * systemMessageText is a separate entry that builds sentences about group and chat events. Its
 * member list comes from usersInfos as JSON, and the helpers that read it throw ReadFailure, which
 * is caught inside systemMessageText and becomes an empty text. Nothing is stored between calls.
 */
#include "utils/chat_util.h"
#include "utils/message_mentions.h"

#include "config/fendal.h"
#include "i18n/translations.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/dropped_failure.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvi {

using fendal::GameSupportSubType;
using fendal::MessageModel;
using fendal::MessageType;
using fendal::PlatformNotifySubType;
using fendal::SystemType;

namespace {

// The extra information as an object; a text that is no JSON object reads as empty, so a bad
// payload previews like one without the fields rather than failing the whole list.
QJsonObject extraInfoOf(const MessageModel &message)
{
    if (!message.extraInfo || message.extraInfo->isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(message.extraInfo->toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject{};
}

// An integral JSON number, else nothing.
std::optional<qint64> integerAt(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The round trip through qint64 drops the fraction, so 2.0 comes back equal and is taken,
    // while 2.5 comes back as 2 and is refused.
    if (d != double(qint64(d)))
        return std::nullopt;
    return v.toInteger();
}

QString bracket(const Translations &t, const char *key)
{
    return QLatin1Char('[') + t.tr(QString::fromLatin1(key)) + QLatin1Char(']');
}

QString unknownText(const Translations &t)
{
    return t.joinWords({t.tr(QStringLiteral("unknown")), t.tr(QStringLiteral("message"))});
}

// Thrown by the member list readers below and caught in systemMessageText. It carries no detail
// because each failure there ends in the same empty text.
struct ReadFailure {};

// The member list of a system message: one text per object ("you" for the account itself,
// else its non-empty "unn"); an object that is not the account and has no text "unn" fails it.
QStringList memberNames(const QJsonArray &list, qint64 me, const Translations &t, std::optional<qint64> skipUid = {})
{
    QStringList names;
    for (const QJsonValue &item : list) {
        if (!item.isObject())
            throw ReadFailure{};
        const QJsonObject member = item.toObject();
        const std::optional<qint64> uid = integerAt(member, QStringLiteral("uid"));
        // A member without a readable uid is never skipped, since an empty optional differs from a
        // set one.
        if (skipUid && uid == skipUid)
            continue;
        // The account is recognised before "unn" is looked at, so its own entry needs no name.
        if (uid && *uid == me) {
            names << t.tr(QStringLiteral("you"));
            continue;
        }
        const QJsonValue unn = member.value(QStringLiteral("unn"));
        if (!unn.isString())
            throw ReadFailure{};
        // Empty names are left out without failing, so the result can be empty even for a list
        // that has members.
        if (!unn.toString().isEmpty())
            names << unn.toString();
    }
    return names;
}

// Reads usersInfos without testing that it is set, so callers must rule out a missing list first;
// systemMessageText does so with noList. Text that is not a JSON array throws instead of counting
// as an empty list.
QJsonArray memberList(const MessageModel &message)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(message.usersInfos->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw ReadFailure{};
    return doc.array();
}

} // namespace

// Matches the whole key exactly. Any other text gives an empty string, which getMessageToText then
// shows as the preview of a system message.
QString ServiceNumberTextTransform::getTextByServiceKey(const QString &key)
{
    if (key == QLatin1String("/init_follow"))
        return QStringLiteral("hello");
    if (key == QLatin1String("/bind_club"))
        return QStringLiteral("查询俱乐部");
    if (key == QLatin1String("/bind_tribe"))
        return QStringLiteral("查询联盟");
    return {};
}

QString ChatUtil::getMessageToText(const MessageModel &message, fendal::Fendal &fendal, const Translations &t)
{
    const bool burn = message.isBurn == 1;
    // For a message with isBurn set to 1, this notice replaces the content and says only whether
    // the account sent or received a message. As a lambda it looks up the login user just for the
    // types that need it.
    const auto burnText = [&] {
        return message.isFromMe(fendal.user().loginUser().uuid()) ? QStringLiteral("你发送一条消息")
                                                                  : QStringLiteral("你收到一条消息");
    };
    const QString text = message.text.value_or(QString());

    QString result;
    switch (message.messageType()) {
    case MessageType::text:
    case MessageType::link:
        result = burn ? burnText() : text;
        break;
    case MessageType::image:
        result = burn ? burnText() : bracket(t, "picture");
        break;
    case MessageType::video:
        result = burn ? burnText() : bracket(t, "video");
        break;
    case MessageType::file:
        result = burn ? burnText() : bracket(t, "file");
        break;
    case MessageType::audio:
        result = burn ? burnText() : bracket(t, "voice");
        break;
    case MessageType::card:
        result = bracket(t, "card");
        break;
    // A reply is previewed by the type replyMessageType() reports, with the same labels as the
    // direct types. Types outside this inner switch leave the result empty instead of giving the
    // unknown text.
    case MessageType::reply:
        switch (message.replyMessageType()) {
        case MessageType::text: result = text; break;
        case MessageType::image: result = bracket(t, "picture"); break;
        case MessageType::video: result = bracket(t, "video"); break;
        case MessageType::audio: result = bracket(t, "voice"); break;
        case MessageType::file: result = bracket(t, "file"); break;
        case MessageType::card: result = bracket(t, "card"); break;
        default: break;
        }
        break;
    case MessageType::system:
        result = ServiceNumberTextTransform::getTextByServiceKey(text);
        break;
    case MessageType::clubTransfer:
        result = QLatin1Char('[') + t.joinWords({t.tr(QStringLiteral("top_up_withdraw")), t.tr(QStringLiteral("message"))}) +
                 QLatin1Char(']');
        break;
    case MessageType::serviceNo: {
        const QJsonObject extra = extraInfoOf(message);
        const std::optional<qint64> source = integerAt(extra, QStringLiteral("source_type"));
        const std::optional<qint64> gold = integerAt(extra, QStringLiteral("gold_type"));
        // An unset optional compares unequal to any number, so a missing or malformed field takes
        // the fallback: "Player" here and an empty word for the kind of gold. For example,
        // source_type 1 with gold_type 5 gives "Alliance" and "colored_Diamond".
        const QString who = source == 1 ? t.tr(QStringLiteral("Alliance")) : t.tr(QStringLiteral("Player"));
        const QString what = gold == 4   ? t.tr(QStringLiteral("Diamond"))
                             : gold == 5 ? t.tr(QStringLiteral("colored_Diamond"))
                                         : QString();
        result = t.trArgs(QStringLiteral("finance_order_buy_remind"), {who, what});
        break;
    }
    case MessageType::platformNotify:
        result = platformNotifyMessageText(message, t);
        break;
    case MessageType::gameSupport:
        result = gameSupportMessageText(message, t);
        break;
    default: // unknown, mention, edit, voiceCall, financeOrder, transfer, emojiReply
        result = unknownText(t);
        break;
    }

    // Mentions are filled in for plain text alone: a link shares the first case above but fails
    // this type test. Burn messages are kept out because atUserText would write the mentioned
    // names into the notice.
    if (!burn && message.type == qint64(MessageType::text) && message.usersInfos && !message.usersInfos->isEmpty())
        result = atUserText(result, *message.usersInfos, t);
    return result;
}

QString ChatUtil::atUserText(const QString &text, const QString &usersInfos, const Translations &t)
{
    // An empty text gets a general label, and the user entries are not read at all.
    if (text.isEmpty())
        return t.tr(QStringLiteral("text_message"));
    // The parts are views into `text` and own no characters, so `text` has to stay alive and
    // unchanged until the output is built.
    const QList<QStringView> parts = MessageMentions::parts(text);
    const QList<QJsonObject> entries = MessageMentions::parse(usersInfos);
    // Places 0 .. parts: after the last part too.
    const QList<QList<qsizetype>> placed =
        MessageMentions::byPlace(entries, parts.size() + 1, MessageMentions::Index::textOnly);

    QString out;
    out.reserve(text.size());
    // Runs once more than there are parts, to reach mentions placed after the last one; `placed`
    // was asked for that many places. With two parts and an entry "Ann" at place 1, the output is
    // the first part, "@Ann ", then the second part.
    for (qsizetype i = 0; i <= parts.size(); ++i) {
        for (const qsizetype entry : placed.at(i)) {
            out += QLatin1Char('@');
            // A name that is not a text is written as nothing rather than failing the preview.
            out += entries.at(entry).value(QLatin1String("name")).toString();
        }
        // One space closes the whole group of names at a place, so two mentions together read
        // "@Ann@Bob ".
        if (!placed.at(i).isEmpty())
            out += QLatin1Char(' ');
        if (i < parts.size())
            out += parts.at(i);
    }
    return out;
}

QString ChatUtil::gameSupportMessageText(const MessageModel &message, const Translations &t)
{
    switch (fendal::enumAt<GameSupportSubType>(message.subType)) {
    case GameSupportSubType::matchOrderRecharge: return t.tr(QStringLiteral("recharge_info"));
    case GameSupportSubType::matchOrderWithdraw: return t.tr(QStringLiteral("withdraw_info"));
    default: return unknownText(t);
    }
}

QString ChatUtil::platformNotifyMessageText(const MessageModel &message, const Translations &t)
{
    switch (fendal::enumAt<PlatformNotifySubType>(message.subType)) {
    case PlatformNotifySubType::searchCountApplyResult: {
        const QJsonObject extra = extraInfoOf(message);
        // Only status 2 counts as success, with a missing add_count shown as 0. Any other status,
        // and extra information that cannot be read, gives the failed text.
        if (integerAt(extra, QStringLiteral("status")) == 2)
            return t.trArgs(QStringLiteral("search_count_apply_success"),
                            {QString::number(integerAt(extra, QStringLiteral("add_count")).value_or(0))});
        return t.tr(QStringLiteral("search_count_apply_failed"));
    }
    case PlatformNotifySubType::tribeInvalidOrder: return t.tr(QStringLiteral("incoming_payment_alert"));
    case PlatformNotifySubType::orderStatusChanged: return t.tr(QStringLiteral("order_notify"));
    case PlatformNotifySubType::pokerBotWarningNormal: return t.tr(QStringLiteral("some_robot_connections_failed"));
    case PlatformNotifySubType::pokerBotWarningCritical: return t.tr(QStringLiteral("robot_group_connection_failed"));
    default: return unknownText(t);
    }
}

QString ChatUtil::systemMessageText(const MessageModel &message, const QString &chatName, fendal::Fendal &fendal,
                                    const Translations &t)
{
    const QString nick = message.userNickName.value_or(QString());
    const QString you = t.tr(QStringLiteral("you"));
    const bool noList = !message.usersInfos || message.usersInfos->isEmpty();
    const auto me = [&] { return fendal.user().loginUser().userId(); };
    // A message without a userID falls back to the nickname it carries.
    const auto actor = [&] { return message.userID && *message.userID == me() ? you : nick; };

    // The rows that read the member list: any failure while reading gives the empty text.
    const auto withList = [&](auto &&build) -> QString {
        try {
            const QJsonArray list = memberList(message);
            return build(list);
        } catch (...) {
            fendal::dropFailure("ChatUtil::systemMessageText member list");
            return {};
        }
    };
    const auto names = [&](const QJsonArray &list, std::optional<qint64> skip = {}) {
        const QStringList found = memberNames(list, me(), t, skip);
        // A sentence without any names would have a hole in it, so an empty result is treated like
        // an unreadable list and withList returns the empty text.
        if (found.isEmpty())
            throw ReadFailure{};
        return t.joinList(found);
    };
    const QString blank(QLatin1Char(' '));

    const SystemType type = fendal::enumAt<SystemType>(message.subType);
    switch (type) {
    case SystemType::agreeApply:
        // The first name is the side that agreed. When the account sent the message, the other
        // side is named by chatName; otherwise the nickname comes first and "you" second.
        if (message.isFromMe(fendal.user().loginUser().uuid()))
            return t.trArgs(QStringLiteral("agree_first_chat_msg_notify2"), {you, chatName});
        return t.trArgs(QStringLiteral("agree_first_chat_msg_notify2"), {nick, you});
    case SystemType::createGroup:
        if (noList)
            return t.joinWords({nick, blank, t.tr(QStringLiteral("group_chat_created"))});
        return withList([&](const QJsonArray &list) {
            QString creator;
            // The creator is looked up in the list by userID and then skipped among the invited.
            // With userID 7 and members 7 "Ann" and 8 "Bob", Ann is the creator and only Bob is
            // listed as invited. If userID is unset or not in the list, the creator stays empty
            // and nobody is skipped.
            std::optional<qint64> creatorUid;
            if (message.userID) {
                for (const QJsonValue &item : list) {
                    const QJsonObject member = item.toObject();
                    if (integerAt(member, QStringLiteral("uid")) == *message.userID) {
                        creatorUid = *message.userID;
                        creator = *message.userID == me() ? you : member.value(QStringLiteral("unn")).toString();
                        break;
                    }
                }
            }
            return t.joinWords({creator, t.tr(QStringLiteral("invitation")), names(list, creatorUid),
                                t.tr(QStringLiteral("group_chat_joined"))});
        });
    case SystemType::removeGroup:
    case SystemType::removeMembers:
        if (noList)
            return t.joinWords({nick, blank, t.tr(QStringLiteral("have")), blank, t.tr(QStringLiteral("remove"))});
        return withList([&](const QJsonArray &list) {
            return t.joinWords({actor(), t.tr(QStringLiteral("have")), names(list), t.tr(QStringLiteral("remove"))});
        });
    case SystemType::joinMembers:
        if (noList)
            return t.joinWords({nick, blank, t.tr(QStringLiteral("invitation")), blank, t.tr(QStringLiteral("group_chat_joined"))});
        return withList([&](const QJsonArray &list) {
            return t.joinWords({actor(), t.tr(QStringLiteral("invitation")), names(list), t.tr(QStringLiteral("group_chat_joined"))});
        });
    // Needs no member list: the new group name is the message's own text, added in quotes and left
    // out when empty.
    case SystemType::updateGroupName: {
        QString out = actor() + QLatin1Char(' ') + t.tr(QStringLiteral("group_chat_to_change_group_name"));
        const QString name = message.text.value_or(QString());
        if (!name.isEmpty())
            out += QStringLiteral(" \"") + name + QLatin1Char('"');
        return out;
    }
    // Both subtypes build the same sentence and differ only in the closing phrase. The words are
    // joined with explicit spaces here, not through joinWords.
    case SystemType::addGroupManager:
    case SystemType::removeGroupManager: {
        const QString what = t.tr(type == SystemType::addGroupManager ? QStringLiteral("add_to_group_manager")
                                                         : QStringLiteral("remove_from_group_manager"));
        const QString have = t.tr(QStringLiteral("have"));
        if (noList)
            return nick + QLatin1Char(' ') + have + QLatin1Char(' ') + what;
        return withList([&](const QJsonArray &list) {
            return actor() + QLatin1Char(' ') + have + QLatin1Char(' ') + names(list) + QLatin1Char(' ') + what;
        });
    }
    case SystemType::keepDuration: {
        // The known values are seconds: 86400 is 24 hours, 604800 / 86400 is 7 days, 7776000 /
        // 86400 is 90 days and 180 is 3 minutes. Another non-zero value still gets the opened tip,
        // with an empty duration. Zero or a missing duration selects the closed tip.
        const qint64 duration = message.duration.value_or(0);
        QString durationText;
        if (duration == 86400)
            durationText = t.trArgs(QStringLiteral("hours_later"), {QStringLiteral("24")});
        else if (duration == 604800)
            durationText = t.trArgs(QStringLiteral("days_later"), {QStringLiteral("7")});
        else if (duration == 7776000)
            durationText = t.trArgs(QStringLiteral("days_later"), {QStringLiteral("90")});
        else if (duration == 180)
            durationText = QStringLiteral("3分钟");
        const QString first = message.isFromMe(fendal.user().loginUser().uuid()) ? you : nick;
        return t.trArgs(duration != 0 ? QStringLiteral("chat_time_limited_message_opened_tip")
                                      : QStringLiteral("chat_time_limited_message_closed_tip"),
                        {first, durationText});
    }
    // Other subtypes give an empty text, unlike the previews above, which fall back to
    // unknownText.
    default:
        return {};
    }
}

} // namespace quorvi
