/*
 * Converts wallet notices, unread counts, top-up orders and payment orders between the server's
 * JSON and their structs. The fromJson methods read strictly through JsonReader, apart from a few
 * fields that accept a value of any kind. For the two order types, writtenForm lists the members
 * once; toJson turns that list into a QJsonObject and toJsonText writes it in order. A payment
 * order's ciphertext and sign are percent-encoded in JSON and plain in the struct, so
 * decodeUriComponent and encodeUriComponent have to stay each other's inverse.
 */
#include "model/wallet_models.h"

#include "model/date_time_json.h"
#include "util/hex_digit.h"
#include "util/json_reader.h"
#include "util/json_text.h"

#include <QStringDecoder>
#include <QUrl>

namespace fendal {

namespace {
// QJsonObject sorts its keys, so the order of the list is lost here; toJsonText therefore works
// from the list itself.
QJsonObject toObject(const OrderedJsonObject &members)
{
    QJsonObject o;
    for (const auto &[key, value] : members)
        o.insert(key, value);
    return o;
}

// Reads the raw value because JsonNumber has to see whether it is an integer or a real number.
// Missing and null both give nothing; any other value goes to JsonNumber::from with a context such
// as PaymentOrderModel."amount".
std::optional<JsonNumber> optNumber(const JsonReader &r, const QString &key, const QString &context)
{
    const QJsonValue v = r.object().value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return JsonNumber::from(v, QStringLiteral("%1.\"%2\"").arg(context, key));
}

QJsonValue numberJson(const std::optional<JsonNumber> &n)
{
    if (!n)
        return QJsonValue::Null;
    // An integer is taken from its text, since a double cannot hold every integer above 2^53:
    // 9007199254740993 would become 9007199254740992.
    return n->isInteger() ? QJsonValue(n->toString().toLongLong()) : QJsonValue(n->toDouble());
}

// A value that the server may send of any kind, compared with an integer.
bool isInteger(const QJsonValue &v, qint64 expected)
{
    // Another kind, such as the text "10001", is simply unequal and does not throw, which is why
    // some fields use this in place of optInt.
    return v.isDouble() && v.toDouble() == double(expected);
}

// These keys are the ones TopUpOrderItem::fromJson reads, odd spellings such as "bank_ibam"
// included, so change both together. An id that came from "transaction_id" is written as "id".
OrderedJsonObject writtenForm(const TopUpOrderItem &t)
{
    return {
        {QStringLiteral("id"), orNull(t.id)},
        {QStringLiteral("chat_channel_name"), orNull(t.chatChannelName)},
        {QStringLiteral("chat_type"), orNull(t.chatType)},
        {QStringLiteral("info_no"), orNull(t.infoNo)},
        {QStringLiteral("trade_type"), orNull(t.tradeType)},
        {QStringLiteral("goods_amount"), orNull(t.goodsAmount)},
        {QStringLiteral("goods_unit"), orNull(t.goodsUnit)},
        {QStringLiteral("trade_amount"), orNull(t.tradeAmount)},
        {QStringLiteral("fee_rate"), orNull(t.feeRate)},
        {QStringLiteral("service_rate"), orNull(t.serviceRate)},
        {QStringLiteral("gold_type"), orNull(t.goldType)},
        {QStringLiteral("fee_amount"), orNull(t.feeAmount)},
        {QStringLiteral("service_amount"), orNull(t.serviceAmount)},
        {QStringLiteral("fee_user_id"), orNull(t.feeUserId)},
        {QStringLiteral("final_amount"), orNull(t.finalAmount)},
        {QStringLiteral("status"), orNull(t.status)},
        {QStringLiteral("user_id"), orNull(t.userId)},
        {QStringLiteral("user_type"), orNull(t.userType)},
        {QStringLiteral("th_club_id"), orNull(t.thClubId)},
        {QStringLiteral("th_club_random_id"), orNull(t.thClubRandomId)},
        {QStringLiteral("th_club_name"), orNull(t.thClubName)},
        {QStringLiteral("payment_type"), orNull(t.paymentType)},
        {QStringLiteral("matching_expire_time"), orNull(t.matchingExpireTime)},
        {QStringLiteral("receive_user_id"), orNull(t.receiveUserId)},
        {QStringLiteral("th_user_id"), orNull(t.thUserId)},
        {QStringLiteral("th_user_random_id"), orNull(t.thUserRandomId)},
        {QStringLiteral("th_user_name"), orNull(t.thUserName)},
        {QStringLiteral("real_name"), orNull(t.realName)},
        {QStringLiteral("bank_ibam"), orNull(t.bankIbam)},
        {QStringLiteral("bank_number"), orNull(t.bankNumber)},
        {QStringLiteral("bank_address"), orNull(t.bankAddress)},
        {QStringLiteral("bank_name"), orNull(t.bankName)},
        {QStringLiteral("contact_info"), orNull(t.contactInfo)},
        {QStringLiteral("transfer_time"), localDateTimeJson(t.transferTime)},
        {QStringLiteral("remark"), orNull(t.remark)},
        {QStringLiteral("operator_id"), orNull(t.operatorId)},
        {QStringLiteral("r_log_id"), orNull(t.rLogId)},
        {QStringLiteral("create_time"), localDateTimeJson(t.createTime)},
        {QStringLiteral("update_time"), localDateTimeJson(t.updateTime)},
        {QStringLiteral("user_avatar"), orNull(t.userAvatar)},
        {QStringLiteral("user_nickname"), orNull(t.userNickname)},
        {QStringLiteral("payment_role"), orNull(t.paymentRole)},
        {QStringLiteral("min_amount"), orNull(t.minAmount)},
    };
}

// A null ciphertext or sign is written as the empty text, not as null. The user's nickname and
// random id, which fromJson reads, are not in this list, so they do not survive writing and
// reading back.
OrderedJsonObject writtenForm(const PaymentOrderModel &o)
{
    return {
        {QStringLiteral("order_no"), orNull(o.orderNo)},
        {QStringLiteral("store_id"), orNull(o.storeId)},
        {QStringLiteral("ciphertext"), encodeUriComponent(o.ciphertext.value_or(QString()))},
        {QStringLiteral("sign"), encodeUriComponent(o.sign.value_or(QString()))},
        {QStringLiteral("amount"), numberJson(o.amount)},
        {QStringLiteral("currency"), orNull(o.currency)},
        {QStringLiteral("description"), orNull(o.description)},
        {QStringLiteral("order_type"), numberJson(o.orderType)},
        {QStringLiteral("payee"), orNull(o.payee)},
        {QStringLiteral("source_type"), orNull(o.sourceType)},
        {QStringLiteral("gold_type"), orNull(o.goldType)},
        {QStringLiteral("create_time"), orNull(o.createTime)},
        {QStringLiteral("order_gold"), orNull(o.orderGold)},
        {QStringLiteral("exchange_rate"), o.exchangeRate},
        {QStringLiteral("wallet_address"), orNull(o.walletAddress)},
        {QStringLiteral("tribe_name"), orNull(o.tribeName)},
        {QStringLiteral("tribe_random_id"), orNull(o.tribeRandomId)},
    };
}

} // namespace

// Letters, digits and "-._~" stay as they are by Qt's rule, and the second argument adds the other
// marks that JavaScript's encodeURIComponent spares. "a+b/c=" becomes "a%2Bb%2Fc%3D". The result
// is pure ASCII, so fromLatin1 loses nothing.
QString encodeUriComponent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}

// Works on bytes, because one character may span several escapes: "%C3%A9" gives the bytes C3 and
// A9, which only together are "é". A "+" is copied unchanged and does not become a blank. `where`
// only names the field in the error.
QString decodeUriComponent(const QString &text, const QString &where)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) != '%') {
            out += in.at(i);
            continue;
        }
        // Both digits must lie inside the text: for "%4" at the end, i + 2 equals the size and
        // `high` is -1. That carries over to `low`, so the single test below covers a cut-off
        // escape and a wrong digit alike, and at(i + 2) is not reached without the bounds check.
        const int high = i + 2 < in.size() ? hexDigitValue(in.at(i + 1)) : -1;
        const int low = high >= 0 ? hexDigitValue(in.at(i + 2)) : -1;
        if (low < 0)
            throw JsonTypeError(QStringLiteral("%1: malformed percent encoding").arg(where));
        // For "%2F" this is 2 * 16 + 15 = 47, the byte of "/".
        out += char(high * 16 + low);
        // Moves to the escape's last digit; the loop's own step then goes past it.
        i += 2;
    }
    // Stateless makes a character cut off at the end count as an error now, where the decoder
    // would otherwise hold its bytes for a next call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The call returns a lazy object, and the decoding runs when that is converted to QString.
    // Keep the explicit type: with `auto`, hasError would be asked before anything was decoded.
    QString decoded = decode(out);
    if (decode.hasError())
        throw JsonTypeError(QStringLiteral("%1: percent encoding of no UTF-8 text").arg(where));
    return decoded;
}

// Both keys are read only so that a value of the wrong kind throws; the returned model carries
// nothing from them.
WalletGoldUnreadModel WalletGoldUnreadModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WalletGoldUnreadModel"));
    (void)r.optInt(QStringLiteral("gold_type"));
    (void)r.optInt(QStringLiteral("total"));
    return {};
}

WalletUnreadModel WalletUnreadModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WalletUnreadModel"));
    WalletUnreadModel model;
    model.noReadCount = r.optInt(QStringLiteral("no_read_count"));
    // The entries are read only to be checked and their models are dropped, so a malformed entry
    // fails the whole answer although just the count is kept.
    if (const std::optional<QJsonArray> list = r.optArray(QStringLiteral("list"))) {
        for (qsizetype i = 0; i < list->size(); ++i)
            WalletGoldUnreadModel::fromJson(
                JsonReader::toObject(list->at(i), QStringLiteral("WalletUnreadModel.list[%1]").arg(i)));
    }
    return model;
}

// Only "id" and "create_time" are required; the other fields have a fallback for a missing value.
WalletMessage WalletMessage::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("WalletMessage"));
    WalletMessage m;
    m.id = r.integer(QStringLiteral("id"));
    m.isRecharge = isInteger(json.value(QStringLiteral("message_code")), 10001);
    m.messageTitle = r.optString(QStringLiteral("message_title")).value_or(QString());
    m.messageContent = r.optString(QStringLiteral("message_content")).value_or(QString());
    m.createTime = parseLocalDateTime(r.string(QStringLiteral("create_time")), QStringLiteral("WalletMessage.create_time"));
    const qint64 channelType = r.optInt(QStringLiteral("channel_type")).value_or(1);
    const qint64 processed = r.optInt(QStringLiteral("processed")).value_or(1);
    // On channels 1 and 2, any state but 1 counts as processed; on other channels only 2 does, and
    // otherwise the struct's default stays. With both keys missing, the values are 1 and 1, so the
    // message is unprocessed. State 3 on channel 1 gives true, but on channel 3 it leaves the
    // default.
    if (channelType == 1 || channelType == 2)
        m.isProcessed = processed != 1;
    else if (processed == 2)
        m.isProcessed = true;
    // -1 stands for a missing or null extra id.
    m.extraId = r.optInt(QStringLiteral("extra_id")).value_or(-1);
    const QJsonValue isRead = json.value(QStringLiteral("is_read"));
    // A message without the flag counts as read, and so does the number 2. Anything else, such as
    // 1 or the text "2", leaves it unread and does not throw.
    m.isRead = isRead.isUndefined() || isRead.isNull() || isInteger(isRead, 2);
    return m;
}

TopUpOrderItem TopUpOrderItem::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("TopUpOrderItem"));
    TopUpOrderItem t;
    t.id = r.optInt(QStringLiteral("id"));
    // The test is for presence, not value: an id of 0 is kept, and "transaction_id" is read, and
    // its kind checked, only when "id" is missing or null.
    if (!t.id)
        t.id = r.optInt(QStringLiteral("transaction_id"));
    t.chatChannelName = r.optString(QStringLiteral("chat_channel_name"));
    t.chatType = r.optInt(QStringLiteral("chat_type"));
    t.infoNo = r.optString(QStringLiteral("info_no"));
    t.tradeType = r.optInt(QStringLiteral("trade_type"));
    t.goodsAmount = r.optInt(QStringLiteral("goods_amount"));
    t.goodsUnit = r.optInt(QStringLiteral("goods_unit"));
    t.tradeAmount = r.optInt(QStringLiteral("trade_amount"));
    t.feeRate = r.optInt(QStringLiteral("fee_rate"));
    t.serviceRate = r.optInt(QStringLiteral("service_rate"));
    t.goldType = r.optInt(QStringLiteral("gold_type"));
    t.feeAmount = r.optInt(QStringLiteral("fee_amount"));
    t.serviceAmount = r.optInt(QStringLiteral("service_amount"));
    t.feeUserId = r.optInt(QStringLiteral("fee_user_id"));
    t.finalAmount = r.optInt(QStringLiteral("final_amount"));
    t.status = r.optInt(QStringLiteral("status"));
    t.userId = r.optInt(QStringLiteral("user_id"));
    t.userType = r.optInt(QStringLiteral("user_type"));
    t.thClubId = r.optInt(QStringLiteral("th_club_id"));
    t.thClubRandomId = r.optInt(QStringLiteral("th_club_random_id"));
    t.thClubName = r.optString(QStringLiteral("th_club_name"));
    t.paymentType = r.optInt(QStringLiteral("payment_type"));
    // A plain integer, unlike the transfer, create and update times, which go through
    // optLocalDateTime here and localDateTimeJson on writing.
    t.matchingExpireTime = r.optInt(QStringLiteral("matching_expire_time"));
    t.receiveUserId = r.optInt(QStringLiteral("receive_user_id"));
    t.thUserId = r.optInt(QStringLiteral("th_user_id"));
    t.thUserRandomId = r.optInt(QStringLiteral("th_user_random_id"));
    t.thUserName = r.optString(QStringLiteral("th_user_name"));
    t.realName = r.optString(QStringLiteral("real_name"));
    t.bankIbam = r.optString(QStringLiteral("bank_ibam"));
    t.bankNumber = r.optString(QStringLiteral("bank_number"));
    t.bankAddress = r.optString(QStringLiteral("bank_address"));
    t.bankName = r.optString(QStringLiteral("bank_name"));
    t.contactInfo = r.optString(QStringLiteral("contact_info"));
    t.transferTime = optLocalDateTime(r, QStringLiteral("transfer_time"));
    t.remark = r.optString(QStringLiteral("remark"));
    t.operatorId = r.optInt(QStringLiteral("operator_id"));
    t.rLogId = r.optInt(QStringLiteral("r_log_id"));
    t.createTime = optLocalDateTime(r, QStringLiteral("create_time"));
    t.updateTime = optLocalDateTime(r, QStringLiteral("update_time"));
    t.userAvatar = r.optString(QStringLiteral("user_avatar"));
    t.userNickname = r.optString(QStringLiteral("user_nickname"));
    t.paymentRole = r.optInt(QStringLiteral("payment_role"));
    t.minAmount = r.optInt(QStringLiteral("min_amount"));
    return t;
}

QJsonObject TopUpOrderItem::toJson() const { return toObject(writtenForm(*this)); }
QByteArray TopUpOrderItem::toJsonText() const { return orderedJsonText(writtenForm(*this)); }

// "th_user_id" is checked for its kind but not kept; the member's number that is kept comes from
// "th_user_rid".
ClubMemberMessageModel ClubMemberMessageModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ClubMemberMessageModel"));
    ClubMemberMessageModel m;
    m.thUserAvatar = r.optString(QStringLiteral("th_user_avatar"));
    m.thUserName = r.optString(QStringLiteral("th_user_name"));
    (void)r.optInt(QStringLiteral("th_user_id"));
    m.thUserRid = r.optInt(QStringLiteral("th_user_rid"));
    return m;
}

PaymentOrderModel PaymentOrderModel::fromJson(const QJsonObject &json)
{
    const QString context = QStringLiteral("PaymentOrderModel");
    const JsonReader r(json, context);
    PaymentOrderModel o;
    o.orderNo = r.optString(QStringLiteral("order_no"));
    o.storeId = r.optString(QStringLiteral("store_id"));
    // The struct holds the decoded text, and writtenForm encodes it again. A bare "%" that starts
    // no valid escape throws, with PaymentOrderModel.ciphertext as the place. Null stays null and
    // is not decoded.
    if (const std::optional<QString> cipher = r.optString(QStringLiteral("ciphertext")))
        o.ciphertext = decodeUriComponent(*cipher, context + QStringLiteral(".ciphertext"));
    if (const std::optional<QString> sign = r.optString(QStringLiteral("sign")))
        o.sign = decodeUriComponent(*sign, context + QStringLiteral(".sign"));
    // The amount and the order type may be integers or real numbers, and JsonNumber keeps them
    // apart: 5 is written back as 5, and 5.5 as 5.5.
    o.amount = optNumber(r, QStringLiteral("amount"), context);
    o.currency = r.optString(QStringLiteral("currency"));
    o.description = r.optString(QStringLiteral("description"));
    o.orderType = optNumber(r, QStringLiteral("order_type"), context);
    o.payee = r.optString(QStringLiteral("payee"));
    o.sourceType = r.optInt(QStringLiteral("source_type"));
    o.goldType = r.optInt(QStringLiteral("gold_type"));
    o.createTime = r.optInt(QStringLiteral("create_time"));
    o.orderGold = r.optInt(QStringLiteral("order_gold"));
    // A missing rate becomes 0 and can no longer be told from a rate of 0 that was sent, so test
    // it before dividing by it.
    o.exchangeRate = r.optDouble(QStringLiteral("exchange_rate")).value_or(0.0);
    o.walletAddress = r.optString(QStringLiteral("wallet_address"));
    o.tribeName = r.optString(QStringLiteral("tribe_name"));
    o.tribeRandomId = r.optInt(QStringLiteral("tribe_random_id"));
    // The key really is spelt "user_nicname"; with the usual spelling the name would read as
    // missing.
    o.userNicname = r.optString(QStringLiteral("user_nicname"));
    o.userRandomId = r.optInt(QStringLiteral("user_random_id"));
    return o;
}

QJsonObject PaymentOrderModel::toJson() const { return toObject(writtenForm(*this)); }
QByteArray PaymentOrderModel::toJsonText() const { return orderedJsonText(writtenForm(*this)); }

} // namespace fendal
