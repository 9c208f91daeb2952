#pragma once

#include "testkit/world/world.h"

#include <QJsonObject>
#include <map>

namespace testkit {

// The world's records, each in the server's wire form. Maps keep a stable order, so the
// serialised world is the same text for the same data.
struct World::Data {
    // user id -> {"user_id", "user_uuid", "nick_name", "random_no", "random_uid", "avatar", "sex",
    // "status", "type", "forbid_group_friend"}
    std::map<qint64, QJsonObject> users;
    // account user id -> {"support_type", "support_club_id", "voice_call_on", "parent", "children_announced"}
    std::map<qint64, QJsonObject> accounts;
    // owner -> other -> {"remark", "friend_type", "blacked", "blacked_by", "create_time", "update_time"}
    std::map<qint64, std::map<qint64, QJsonObject>> relations;
    // owner -> requests to the owner {"id", "from_uid", "status", "read_status", "content", "remark", "create_time"}
    std::map<qint64, QList<QJsonObject>> requests;
    // group id -> group record without its members
    std::map<qint64, QJsonObject> groups;
    // group id -> user id -> {"member_type", "create_time", "update_time", "status"}
    std::map<qint64, std::map<qint64, QJsonObject>> members;
    // owner -> channel -> {"join_time", "last_read", "ch_read", "top", "top_time", "update_time", "hidden"}
    std::map<qint64, std::map<QString, QJsonObject>> views;
    // channel -> server token -> message (JSON form)
    std::map<QString, std::map<qint64, QJsonObject>> history;
    std::map<QString, qint64> sequences;
    // channel -> pins {"channel", "_p", "user_id", "is_deleted", "update_time"}
    std::map<QString, QList<QJsonObject>> pins;
    // channel -> {"room_id", "users": [{"user_id", "status", "voice_status", "share_status"}]}
    std::map<QString, QJsonObject> rooms;
    // summary id -> meeting record (without "users": made from the room's people)
    std::map<qint64, QJsonObject> meetings;
    // item id -> meeting item
    std::map<qint64, QJsonObject> meetingItems;
    // owner -> quick phrases, custom emoji, wallet messages, notice groups
    std::map<qint64, QList<QJsonObject>> phrases;
    std::map<qint64, QList<QJsonObject>> emoji;
    std::map<qint64, QList<QJsonObject>> wallet;
    std::map<qint64, QList<QJsonObject>> notices;
    // club id -> members {"user_id", "user_rid", "nickname", "avatar"}
    std::map<qint64, QList<QJsonObject>> clubs;
    // service id -> {"id", "service_uuid", "service_name", "service_avatar", "random_no", "description"}
    std::map<qint64, QJsonObject> services;
    // token -> account
    std::map<QString, qint64> tokens;
    // sender uuid | channel | local time -> the server's copy of a sent message
    std::map<QString, QJsonObject> sent;
    qint64 lastToken = 0;
    // The time of the last change, in milliseconds: every change gets a later one, and a sync
    // that handed out a time sees every change after it.
    qint64 lastStamp = 0;
    qint64 nextId = 500000;
    quint64 tokenSerial = 0;
};

// A small deterministic generator (splitmix64): the same seed gives the same numbers everywhere.
class WorldRandom {
public:
    explicit WorldRandom(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 <= n < bound
    qint64 below(qint64 bound) { return bound <= 0 ? 0 : qint64(next() % quint64(bound)); }
    qint64 between(qint64 low, qint64 high) { return low + below(high - low + 1); }
    template<typename T>
    const T &pick(const QList<T> &items) { return items.at(below(items.size())); }
    bool chance(int percent) { return below(100) < percent; }

private:
    quint64 m_state;
};

} // namespace testkit
