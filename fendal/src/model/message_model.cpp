/*
 * Converts messages between JSON, protobuf and the in-memory MessageModel, and derives display
 * data from a model, such as its time, preview text, picture size and local files. fromJson() and
 * fromProtoBuf() build a new model with a new id, and toJson() and toProtoBuf() write one out; the
 * protobuf form carries fewer fields and no nulls. Facts about pictures, forwarding and custom
 * emoji are parsed from the extraInfo text at each call. Burn and download state sits apart in a
 * ViewState, made on first use and owned by one model.
 */
#include "model/message_model.h"

#include "exception/im_error.h"
#include "model/object_id.h"
#include "util/clock.h"
#include "util/json_reader.h"
#include "util/safe_path.h"

#include <QFile>
#include <QJsonDocument>

namespace fendal {

namespace pb = im::message::pb;

// The observable state of one message, kept out of the model until someone asks for it, so a
// message that is never observed does not pay for three observables. These initial values are what
// a first reader sees: not counting, 60 seconds left, not downloading.
struct MessageModel::ViewState {
    Observable<bool> isBurnCounting{false};
    Observable<qint64> burnSecondsLeft{60};
    Observable<bool> isDownloading{false};
};

MessageModel::MessageModel(QString id, MessageFields fields)
    : MessageFields(std::move(fields)), id(std::move(id))
{
}

// m_view is left out of the initializers on purpose of ownership: the copy starts without one and
// gets its own below. The id is copied too, so both models carry the same id, and the copied
// emojiReplies refer to the same reply messages. A member added to the class must be added here
// and in operator= by hand.
MessageModel::MessageModel(const MessageModel &other)
    : MessageFields(other), id(other.id), replyMsg(other.replyMsg), recordedLocalPath(other.recordedLocalPath),
      recordedVideoThumbLocalPath(other.recordedVideoThumbLocalPath), isOfflineMessage(other.isOfflineMessage),
      emojiReplies(other.emojiReplies), isBurnStarted(other.isBurnStarted)
{
    // Looks at m_view directly instead of calling the accessors, which would create a view state
    // in the source. Only the current values are carried over, into observables that belong to the
    // copy.
    if (other.m_view) {
        view().isBurnCounting.set(other.m_view->isBurnCounting.value());
        view().burnSecondsLeft.set(other.m_view->burnSecondsLeft.value());
        view().isDownloading.set(other.m_view->isDownloading.value());
    }
}

MessageModel &MessageModel::operator=(const MessageModel &other)
{
    if (this == &other)
        return *this;
    MessageFields::operator=(other);
    id = other.id;
    replyMsg = other.replyMsg;
    recordedLocalPath = other.recordedLocalPath;
    recordedVideoThumbLocalPath = other.recordedVideoThumbLocalPath;
    isOfflineMessage = other.isOfflineMessage;
    emojiReplies = other.emojiReplies;
    isBurnStarted = other.isBurnStarted;
    // Assigned values notify this model's own listeners.
    if (other.m_view || m_view) {
        // When only this model has a view state, the accessors create a default one in the other,
        // so this model is reset to false, 60 and false. Its ViewState object is kept, so
        // references handed out earlier stay valid.
        view().isBurnCounting.set(other.isBurnCounting().value());
        view().burnSecondsLeft.set(other.burnSecondsLeft().value());
        view().isDownloading.set(other.isDownloading().value());
    }
    return *this;
}

// Defined here, after ViewState, because deleting m_view needs the complete type.
MessageModel::~MessageModel() = default;

// Creates the state on first use even for a const message, which is why the const accessors can
// return references that callers may write to. Such a reference lives no longer than the message.
MessageModel::ViewState &MessageModel::view() const
{
    if (!m_view)
        m_view = std::make_unique<ViewState>();
    return *m_view;
}

Observable<bool> &MessageModel::isBurnCounting() const { return view().isBurnCounting; }
Observable<qint64> &MessageModel::burnSecondsLeft() const { return view().burnSecondsLeft; }
Observable<bool> &MessageModel::isDownloading() const { return view().isDownloading; }

// ---- JSON form ----

namespace {

// Keys of the JSON form, in the order it is written.
namespace key {
// fromJson() and toJson() share these constants, so the two directions cannot drift apart.
// Changing a text here makes JSON written earlier lose that field when it is read again.
const QString c = QStringLiteral("c"), txt = QStringLiteral("txt"), url = QStringLiteral("url"),
              fn = QStringLiteral("fn"), fs = QStringLiteral("fs"), dur = QStringLiteral("dur"),
              cid = QStringLiteral("cid"), cnm = QStringLiteral("cnm"), cavt = QStringLiteral("cavt"),
              uids = QStringLiteral("uids"), us = QStringLiteral("us"), rt = QStringLiteral("rt"),
              turl = QStringLiteral("turl"), ei = QStringLiteral("ei"), v = QStringLiteral("v"),
              t = QStringLiteral("t"), s = QStringLiteral("s"), p = QStringLiteral("p"), _p = QStringLiteral("_p"),
              uid = QStringLiteral("uid"), st = QStringLiteral("st"), exp = QStringLiteral("exp"),
              keep = QStringLiteral("keep"), kuid = QStringLiteral("kuid"), isb = QStringLiteral("isb"),
              uuid = QStringLiteral("uuid"), unn = QStringLiteral("unn"), avt = QStringLiteral("avt"),
              unread = QStringLiteral("unread"), ise = QStringLiteral("ise"), sbt = QStringLiteral("sbt"),
              eid = QStringLiteral("eid");
} // namespace key

template<typename T>
QJsonValue jsonOf(const std::optional<T> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Keeps the key in the object even without a value, which is then written as JSON null.
template<typename T>
void putAlways(QJsonObject &map, const QString &k, const std::optional<T> &value)
{
    map.insert(k, jsonOf(value));
}

// Only a null value drops the key; an empty text or a 0 counts as present and is written.
template<typename T>
void putIfPresent(QJsonObject &map, const QString &k, const std::optional<T> &value)
{
    if (value)
        map.insert(k, QJsonValue(*value));
}

} // namespace

// The id is not part of the JSON, so reading the same object twice gives two models with different
// ids. The recorded local paths, the offline flag and the emoji replies are not read either and
// keep their initial values.
MessageModelPtr MessageModel::fromJson(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("MessageModel"));
    auto m = std::make_shared<MessageModel>(newObjectId());
    m->channel = r.optString(key::c);
    m->text = r.optString(key::txt);
    m->url = r.optString(key::url);
    m->fileName = r.optString(key::fn);
    m->fileSize = r.optInt(key::fs);
    m->duration = r.optInt(key::dur);
    m->cardID = r.optString(key::cid);
    m->cardName = r.optString(key::cnm);
    m->cardAvatar = r.optString(key::cavt);
    m->userIDs = r.optString(key::uids);
    m->usersInfos = r.optString(key::us);
    m->refPubToken = r.optString(key::rt);
    m->thumbUrl = r.optString(key::turl);
    m->extraInfo = r.optString(key::ei);
    m->version = r.optInt(key::v);
    m->type = r.optInt(key::t);
    m->sequence = r.optInt(key::s);
    m->pubTimeLocal = r.optInt(key::p);
    m->pubTimeServer = r.optInt(key::_p);
    m->userID = r.optInt(key::uid);
    m->status = r.optInt(key::st);
    m->expireTime = r.optInt(key::exp);
    m->isKeep = r.optInt(key::keep);
    m->keepUserID = r.optInt(key::kuid);
    m->isBurn = r.optInt(key::isb);
    m->userUUID = r.optString(key::uuid);
    m->userNickName = r.optString(key::unn);
    m->userAvatar = r.optString(key::avt);
    m->unread = r.optInt(key::unread);
    m->isEdit = r.optInt(key::ise);
    m->subType = r.optInt(key::sbt);
    m->extraId = r.optInt(key::eid);
    return m;
}

// Eight keys are always there: c, txt, v, t, s, p, _p and st. A message with nothing but nulls
// therefore gives an object of eight nulls.
QJsonObject MessageModel::toJson() const
{
    QJsonObject map;
    putAlways(map, key::c, channel);
    putAlways(map, key::txt, text);
    putIfPresent(map, key::url, url);
    putIfPresent(map, key::fn, fileName);
    putIfPresent(map, key::fs, fileSize);
    putIfPresent(map, key::dur, duration);
    putIfPresent(map, key::cid, cardID);
    putIfPresent(map, key::cnm, cardName);
    putIfPresent(map, key::cavt, cardAvatar);
    putIfPresent(map, key::uids, userIDs);
    putIfPresent(map, key::us, usersInfos);
    putIfPresent(map, key::rt, refPubToken);
    putIfPresent(map, key::turl, thumbUrl);
    putIfPresent(map, key::ei, extraInfo);
    putAlways(map, key::v, version);
    putAlways(map, key::t, type);
    putAlways(map, key::s, sequence);
    putAlways(map, key::p, pubTimeLocal);
    putAlways(map, key::_p, pubTimeServer);
    putIfPresent(map, key::uid, userID);
    putAlways(map, key::st, status);
    putIfPresent(map, key::exp, expireTime);
    putIfPresent(map, key::keep, isKeep);
    putIfPresent(map, key::kuid, keepUserID);
    putIfPresent(map, key::isb, isBurn);
    putIfPresent(map, key::uuid, userUUID);
    putIfPresent(map, key::unn, userNickName);
    putIfPresent(map, key::avt, userAvatar);
    putIfPresent(map, key::unread, unread);
    putIfPresent(map, key::ise, isEdit);
    putIfPresent(map, key::sbt, subType);
    putIfPresent(map, key::eid, extraId);
    return map;
}

// ---- protobuf form ----

namespace {
// The size is passed along, so a text with a zero byte inside is not cut short there.
QString fromUtf8(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string utf8(const std::optional<QString> &s) { return s ? s->toStdString() : std::string(); }
}

// Each field assigned here ends up non-null, since an unset protobuf field reads as 0 or as an
// empty text. expireTime, isKeep, keepUserID, unread and isEdit are not assigned and stay null.
MessageModelPtr MessageModel::fromProtoBuf(const pb::ChannelMessage &message)
{
    const pb::MetaData &md = message.meta_data();
    auto m = std::make_shared<MessageModel>(newObjectId());
    // The channel is not taken from the protobuf message; it stays an empty text until the caller
    // sets it.
    m->channel = QString();
    m->text = fromUtf8(message.text());
    m->url = fromUtf8(message.url());
    m->fileName = fromUtf8(message.filename());
    m->fileSize = message.filesize();
    m->duration = message.duration();
    m->cardID = fromUtf8(message.card_id());
    m->cardName = fromUtf8(message.card_name());
    m->cardAvatar = fromUtf8(message.card_avatar());
    m->userIDs = fromUtf8(message.user_ids());
    m->usersInfos = fromUtf8(message.user_infos());
    m->refPubToken = fromUtf8(message.ref_pubtoken());
    m->thumbUrl = fromUtf8(message.thumb_url());
    m->extraInfo = fromUtf8(message.extra_info());
    m->version = md.version();
    m->type = int(md.type());
    m->sequence = md.sequence();
    m->pubTimeLocal = md.pubtime_local();
    m->pubTimeServer = md.pubtime_server();
    // The unsigned 64-bit number is kept bit for bit: 18446744073709551615 becomes -1 here, and
    // toProtoBuf() turns it back.
    m->userID = static_cast<qint64>(md.user_id());
    m->status = int(md.status());
    m->isBurn = md.is_burn();
    m->userUUID = fromUtf8(md.user_uuid());
    m->userNickName = fromUtf8(md.user_nickname());
    m->userAvatar = fromUtf8(md.user_avatar());
    m->subType = md.sub_type();
    m->extraId = static_cast<qint64>(md.extra_id());
    return m;
}

pb::ChannelMessage MessageModel::toProtoBuf() const
{
    const qint64 typeNumber = type.value_or(0);
    // Tested as a 64-bit number before it is narrowed to int; otherwise 4294967297 would turn into
    // 1 and pass as a text message. A null type counts as 0. Both checks come before the message
    // is built, so a failing call yields nothing.
    if (typeNumber < 0 || typeNumber > 19 || !pb::MessageType_IsValid(int(typeNumber)))
        throw Exception(QStringLiteral("MessageModel toProtoBuf: no message type %1").arg(typeNumber));
    const qint64 statusNumber = status.value_or(0);
    // Stricter than the type check: only 0, 1 and 2 can be sent, so a model with status 3 must get
    // another status before this call.
    if (statusNumber < 0 || statusNumber > 2 || !pb::MessageStatus_IsValid(int(statusNumber)))
        throw Exception(QStringLiteral("MessageModel toProtoBuf: no message status %1").arg(statusNumber));

    // Nulls are written as 0 or as an empty text, so a null and an empty value look alike to
    // fromProtoBuf(). The casts to qint32 below expect version, is_burn, sub_type and duration to
    // fit into 32 bits.
    pb::ChannelMessage message;
    pb::MetaData *md = message.mutable_meta_data();
    md->set_version(qint32(version.value_or(0)));
    md->set_type(pb::MessageType(typeNumber));
    md->set_sequence(sequence.value_or(0));
    md->set_pubtime_local(pubTimeLocal.value_or(0));
    md->set_pubtime_server(pubTimeServer.value_or(0));
    md->set_user_id(static_cast<quint64>(userID.value_or(0)));
    md->set_status(pb::MessageStatus(statusNumber));
    md->set_is_burn(qint32(isBurn.value_or(0)));
    md->set_user_uuid(utf8(userUUID));
    md->set_user_nickname(utf8(userNickName));
    md->set_user_avatar(utf8(userAvatar));
    md->set_sub_type(qint32(subType.value_or(0)));
    md->set_extra_id(static_cast<quint64>(extraId.value_or(0)));

    message.set_text(utf8(text));
    message.set_url(utf8(url));
    message.set_filename(utf8(fileName));
    message.set_filesize(fileSize.value_or(0));
    message.set_duration(qint32(duration.value_or(0)));
    message.set_card_id(utf8(cardID));
    message.set_card_name(utf8(cardName));
    message.set_card_avatar(utf8(cardAvatar));
    message.set_ref_pubtoken(utf8(refPubToken));
    message.set_thumb_url(utf8(thumbUrl));
    message.set_extra_info(utf8(extraInfo));
    message.set_user_ids(utf8(userIDs));
    message.set_user_infos(utf8(usersInfos));
    return message;
}

// ---- derived views ----

qint64 MessageModel::showTime() const
{
    // A server time of 0 means there is none, as after fromProtoBuf() with the field unset: with 0
    // from the server and a local time of 1500 the result is 1500.
    if (pubTimeServer && *pubTimeServer > 0)
        return *pubTimeServer;
    return pubTimeLocal.value_or(0);
}

// Only type 1, text, can match. A null type compares unequal to 1, so it gives false as well.
bool MessageModel::isAtMe(qint64 userId) const
{
    // A plain substring test: "42" also matches a mention of user 420.
    if (type != 1 || !usersInfos)
        return false;
    // A "-1" in usersInfos matches whatever userId is asked for.
    return usersInfos->contains(QString::number(userId)) || usersInfos->contains(QLatin1String("-1"));
}

// The text is parsed again at each call and nothing is cached, so width() followed by height()
// parses it twice. A caller that needs several values should take the map once.
QJsonObject MessageModel::extraInfoMap() const
{
    if (!extraInfo || extraInfo->isEmpty())
        return {};
    return JsonReader::parseObject(extraInfo->toUtf8(), QStringLiteral("MessageModel.extraInfo"));
}

bool MessageModel::isForward() const
{
    const QJsonValue name = extraInfoMap().value(QLatin1String("forwardUserName"));
    // A missing key gives an undefined value, which is not a string, so it counts as not
    // forwarded, just like an empty name.
    return name.isString() && !name.toString().isEmpty();
}

bool MessageModel::isCustomEmoji() const
{
    const QJsonValue flag = extraInfoMap().value(QLatin1String("isCustomEmoji"));
    // Only the JSON number 1 counts; true and the text "1" do not.
    return flag.isDouble() && flag.toDouble() == 1.0;
}

// toString() gives an empty text for a missing key and for a value of another kind, so unlike
// width() these two do not throw over the kind of the value.
QString MessageModel::smallImageUrl() const { return extraInfoMap().value(QLatin1String("smallImageUrl")).toString(); }
QString MessageModel::videoThumbUrl() const { return extraInfoMap().value(QLatin1String("videoThumbUrl")).toString(); }

namespace {
// Reads a size from the extra info: a missing or null value gives 0, a number gives its whole
// part, and another JSON kind throws JsonTypeError.
qint64 pixelSize(const QJsonObject &info, const char *name)
{
    const QJsonValue v = info.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull())
        return 0;
    if (!v.isDouble())
        throw JsonTypeError(QStringLiteral("MessageModel.extraInfo.\"%1\": expected number, got %2")
                                .arg(QLatin1String(name), jsonKindName(v)));
    // Taken as an integer directly, because a detour through double would round numbers above
    // 2^53.
    if (JsonReader::isIntegral(v))
        return v.toInteger();
    const double d = v.toDouble();
    // Casting a double outside the qint64 range is undefined, and the limit is about 9.22e18.
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(d > -9.2e18 && d < 9.2e18))
        throw JsonTypeError(QStringLiteral("MessageModel.extraInfo.\"%1\": out of range").arg(QLatin1String(name)));
    // 12.7 gives 12 and -12.7 gives -12.
    return static_cast<qint64>(d); // truncates toward zero
}
} // namespace

qint64 MessageModel::width() const { return pixelSize(extraInfoMap(), "width"); }
qint64 MessageModel::height() const { return pixelSize(extraInfoMap(), "height"); }

// Only the message's own record counts: the sender's "localPath" and the file name come from
// outside, and a name looked up in the shared file folder could be any conversation's file.
QString MessageModel::localPath() const { return trustedLocalFile(recordedLocalPath.value_or(QString())); }

QString MessageModel::videoThumbLocalPath() const
{
    return trustedLocalFile(recordedVideoThumbLocalPath.value_or(QString()));
}

// There is no co_await in the body, so both files are dealt with in one go without a suspension in
// between. The recorded paths stay set afterwards.
QCoro::Task<> MessageModel::deleteLocalFile() const
{
    // Both paths are resolved before anything is deleted.
    const QString paths[2] = {localPath(), videoThumbLocalPath()};
    for (const QString &path : paths) {
        // Messages without a file and files already gone are skipped, so the call can be repeated.
        if (!path.isEmpty() && QFile::exists(path))
            QFile::remove(path);
    }
    co_return;
}

namespace {
// The kind is passed separately from the message because a reply is previewed by its
// replyMessageType() but with its own text or file name. A reply with kind image gives the picture
// label, one with kind text gives the reply's own text. The labels are returned literally, quotes
// and ".tr" included; nothing is translated here.
QString previewOf(const MessageModel &m, MessageType kind, bool insideReply)
{
    switch (kind) {
    case MessageType::text:
    case MessageType::mention:
    case MessageType::link:
        return m.text.value_or(QString());
    case MessageType::image: return QStringLiteral("'picture'.tr");
    case MessageType::video: return QStringLiteral("'video'.tr");
    case MessageType::file: return m.fileName ? *m.fileName : QStringLiteral("'file'.tr");
    case MessageType::card: return QStringLiteral("'business_card'.tr");
    case MessageType::audio: return QStringLiteral("'voice'.tr");
    case MessageType::financeOrder: return QStringLiteral("'top_up_withdraw_message'.tr");
    case MessageType::reply:
        // insideReply allows one step only. Without it, a message whose replyMessageType() is
        // itself reply would recurse with the same arguments forever; now it ends as
        // "unknown_msg".
        if (!insideReply)
            return previewOf(m, m.replyMessageType(), true);
        break;
    default: break;
    }
    return QStringLiteral("unknown_msg");
}
} // namespace

QString MessageModel::messageStr() const { return previewOf(*this, messageType(), false); }

MessageModelPtr MessageModel::getSelfReplyEmoji(const QString &uuid) const
{
    if (!emojiReplies)
        return nullptr;
    for (const MessageModelPtr &reply : *emojiReplies) {
        // Null entries in the list are skipped and the first match wins, so a user with several
        // emoji replies gets the earliest in list order.
        if (reply && reply->isFromMe(uuid))
            return reply;
    }
    return nullptr;
}

bool MessageModel::isBurningMessageExpired(qint64 startSeconds, qint64 durationSeconds) const
{
    // A start of 0 or less means the countdown has not begun, so the message is not expired
    // whatever the duration.
    if (startSeconds <= 0)
        return false;
    const qint64 elapsed = Clock::nowMicros() / 1'000'000 - startSeconds;
    // The last second still counts as alive: with start 1000 and duration 60, time 1060 gives
    // false and 1061 gives true. A clock that reads earlier than the start makes elapsed negative,
    // which counts as expired.
    return elapsed > durationSeconds || elapsed < 0;
}

// One match anywhere is enough, so ordinary text with a single emoji in it gives true; an empty
// text gives false.
bool isEmojis(const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0x00A9 || c == 0x00AE || (c >= 0x2000 && c <= 0x3300))
            return true;
        // Emoji beyond U+FFFF take two UTF-16 units: U+1F600 is D83D followed by DE00, which
        // matches here. The length test keeps a lone first half at the end of the text from
        // reading past it.
        if ((c == 0xD83C || c == 0xD83D || c == 0xD83E) && i + 1 < n) {
            const char16_t next = text[i + 1].unicode();
            if (next >= 0xD000 && next <= 0xDFFF)
                return true;
        }
    }
    return false;
}

MessageTranslateModel MessageTranslateModel::fromJson(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("MessageTranslateModel"));
    // Read for their kind only.
    r.optString(QStringLiteral("channel"));
    r.optString(QStringLiteral("source_lang"));
    r.optString(QStringLiteral("target_lang"));
    // Only msg_pub and target_text reach the model; the three keys read before can do no more than
    // make the parse fail.
    return MessageTranslateModel{r.optInt(QStringLiteral("msg_pub")), r.optString(QStringLiteral("target_text"))};
}

} // namespace fendal
