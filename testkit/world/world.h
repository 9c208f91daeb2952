#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace testkit {

// What makes a world: the same options give the same world.
struct WorldOptions {
    quint64 seed = 1;
    // The world's "now" in milliseconds since the epoch: its three days of history end here.
    qint64 nowMs = 0;
    // Where its pictures and files are served: "<api base>files/".
    QString filesBase = QStringLiteral("http://127.0.0.1/api/files/");
    // Synthetic entries for speed checks: one-to-one conversations with a message each, friends.
    int extraConversations = 0;
    int extraFriends = 0;
};

// A failure the server answers with a status: a request the world refuses.
struct WorldRefusal {
    qint64 status = 90003;
    QString message;
};

// The stand-in backend's data: the accounts, their friends, requests, groups, conversations with
// three days of history, pins, voice rooms, meeting records, wallet messages, notices, quick
// phrases and custom emoji, as the server keeps them. Records are held in the server's wire form
// (the JSON objects the endpoints answer with), so the whole world is one JSON document: the
// stand-in keeps it between runs, and two worlds are equal when their documents are.
//
// Reads take the account that asks (its user id); changes return what the realtime service must
// announce, which the world server publishes.
class World {
public:
    // The accounts and people every test can name.
    static constexpr qint64 mainUserId = 1001;       // "Tester", the QR login's account
    static constexpr qint64 shopChildId = 2001;      // an ordinary child account
    static constexpr qint64 supportChildId = 2002;   // a child that supports a club (support type 1)
    static constexpr qint64 supportClubId = 8001;    // its club: 120 members
    // The accounts a client of this world signs in to: the QR login's and its children.
    static QList<qint64> clientAccounts() { return {mainUserId, shopChildId, supportChildId}; }
    static constexpr qint64 platformUserId = 10;     // sends order, top-up and warning notices
    static constexpr qint64 echoUserId = 3001;       // "Echo": answers every text
    static constexpr qint64 cancelledUserId = 3027;  // an account that was cancelled (status 4)
    static constexpr qint64 blockedUserId = 3028;    // blocked by the main account
    static constexpr qint64 privateUserId = 3029;    // refuses adds from groups
    static constexpr qint64 serviceId = 1;           // the service account "chsn"
    // Groups of the main account.
    static constexpr qint64 hikersGroupId = 70001;   // owner, invitations allowed, pinned, chatty
    static constexpr qint64 productGroupId = 70002;  // manager: the chat with every kind of message
    static constexpr qint64 communityGroupId = 70003; // member: 250 members, 300 messages, 3 pins, a voice room
    static constexpr qint64 unnamedGroupId = 70004;  // no name
    static constexpr qint64 bookGroupId = 70005;     // muted
    static constexpr qint64 disbandedGroupId = 70006; // disbanded: every request about it answers 90001
    static constexpr qint64 oddGroupId = 70007;      // "Odd inputs"
    // Account numbers for searches.
    static inline const QString strangerRandomNo = QStringLiteral("8888001");
    static inline const QString serviceRandomNo = QStringLiteral("9000001");

    // A friend-request text that makes Echo ring, and one that makes a stranger ask.
    static inline const QString callWord = QStringLiteral("call");
    static inline const QString requestWord = QStringLiteral("request");

    explicit World(const WorldOptions &options);
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    // Serialised form (the stand-in's state file). fromJson throws WorldRefusal on anything that
    // is not a world of this version.
    QJsonObject toJson() const;
    static std::unique_ptr<World> fromJson(const QJsonObject &document);
    static constexpr int formatVersion = 1;

    const WorldOptions &options() const { return m_options; }
    qint64 nowMs() const { return m_options.nowMs; }
    QString fileUrl(const QString &name) const { return m_options.filesBase + name; }
    // Points every served address at another base (the server came up on another port).
    void rebase(const QString &filesBase);

    // Called after every change (the stand-in saves its state file then).
    void setChangeListener(std::function<void()> listener) { m_changed = std::move(listener); }

    // --- tokens ---
    QString issueToken(qint64 userId);
    // The account's token: one it was given before, else a fresh one (child accounts keep theirs).
    QString tokenOf(qint64 userId);
    void forgetToken(const QString &token);
    std::optional<qint64> accountOfToken(const QString &token) const;
    bool isAccount(qint64 userId) const;
    QList<qint64> childAccounts() const;

    // --- records as the endpoints answer them ---
    // The login record ("auto_login", "user_info") of an account, without its token.
    QJsonObject accountRecord(qint64 userId) const;
    QJsonObject childRecord(qint64 childId, const QString &token) const;
    // A user as `viewer` sees them (remark, relation, the one-to-one channel).
    QJsonObject userFor(qint64 viewer, qint64 userId) const;
    std::optional<qint64> userIdOfUuid(const QString &uuid) const;
    std::optional<qint64> userIdOfRandomNo(const QString &randomNo) const;
    QString uuidOf(qint64 userId) const;
    QString nickOf(qint64 userId) const;
    QString avatarOf(qint64 userId) const;
    QString selfChannel(qint64 userId) const;
    static QString directChannel(qint64 a, qint64 b);
    static QString groupChannel(qint64 groupId) { return QStringLiteral("g%1").arg(groupId); }
    QString serviceChannel(qint64 userId) const;
    // Every channel the account's realtime group holds.
    QStringList channelsOf(qint64 account) const;
    // Who takes part in a channel (for the realtime announcements and answers).
    QList<qint64> participants(const QString &channel) const;

    // Friends changed after `from` (0: all, former friends included as friend_type 0).
    QJsonArray friendsOf(qint64 account, qint64 from) const;
    QJsonArray friendRequests(qint64 account) const;
    int pendingRequests(qint64 account) const;
    // {"friend": user} or {"service_no": service} for an account number; nullopt: nobody.
    std::optional<QJsonObject> searchAccount(qint64 viewer, const QString &randomNo) const;
    QJsonObject serviceRecord(qint64 viewer, std::optional<QString> uuid = std::nullopt) const;
    bool forbidsGroupFriends(qint64 userId) const;

    QJsonArray groupsOf(qint64 account, qint64 from) const;
    // A group as `viewer` sees it (their role), with its first members when `withMembers`.
    QJsonObject groupFor(qint64 viewer, qint64 groupId, bool withMembers) const;
    bool groupExists(qint64 groupId) const;
    bool isDisbanded(qint64 groupId) const;
    bool isMember(qint64 groupId, qint64 userId) const;
    int memberType(qint64 groupId, qint64 userId) const;  // 1 owner, 2 member, 3 manager; 0 none
    QJsonArray groupMembers(qint64 groupId, const QString &search, int queryType) const;
    QJsonObject memberRecord(qint64 groupId, qint64 userId) const;
    std::optional<qint64> groupOfChannel(const QString &channel) const;

    QJsonArray clubMembers(qint64 clubId, const QString &search) const;

    // The read states of the account's channels changed after `from`; `limit` of them from
    // `offset` on (all when negative).
    QJsonArray channelStates(qint64 account, qint64 from, qint64 offset = 0, qint64 limit = -1) const;
    QJsonArray tops(qint64 account, qint64 from) const;
    std::optional<QJsonObject> channelInfo(qint64 account, const QString &channel) const;
    bool canRead(qint64 account, const QString &channel) const;

    // History of a channel in the message JSON form, paged as "core/message/list" asks.
    QJsonObject historyPage(const QString &channel, qint64 from, qint64 limit, qint64 offset, bool asc) const;
    QList<QJsonObject> messages(const QString &channel) const;
    std::optional<QJsonObject> message(const QString &channel, qint64 token) const;
    QStringList channels() const;
    int messageCount() const;
    QJsonArray pins(const QString &channel, qint64 from) const;
    QJsonArray roomUsers(const QString &channel) const;
    std::optional<qint64> roomOf(const QString &channel) const;
    QJsonArray meetingRecords(qint64 account, std::optional<qint64> roomId) const;
    QJsonArray meetingItems(qint64 summaryId) const;
    QJsonArray quickPhrases(qint64 account) const;
    QJsonArray customEmoji(qint64 account, qint64 from) const;
    QJsonArray walletMessages(qint64 account) const;
    QJsonArray noticeGroups(qint64 account) const;
    int unreadWalletOrders(qint64 account) const;

    // --- changes ---
    // What a change makes the realtime service carry: a chat message (stored in the history
    // first, its server token given) or a notice (a signal).
    struct Announcement {
        enum class Kind { message, signal } kind = Kind::message;
        QString channel;
        qint64 senderId = 0;
        QJsonObject content; // message: the message JSON form; signal: {"t", "txt", "uid", "uuid"}
    };
    using Announcements = QList<Announcement>;

    // Whether the client keeps a message of this kind in its history: those get sequence numbers.
    static bool keptByClient(const QJsonObject &message);
    // The next server time token: strictly increasing, never below the clock.
    qint64 nextToken();
    // The "time" a sync answer hands out: every later change is stamped after it.
    qint64 syncTime();
    // Gives a chat message its sequence number (when the client keeps its kind) and local time.
    QJsonObject prepareMessage(QJsonObject message);
    // Stores a chat message (prepared here when it was not) under its "_p", or the next token
    // when it has none, and returns it as stored.
    QJsonObject storeMessage(QJsonObject message);
    // A message of `sender` on `channel` as the server builds it (type, text and more set by the caller).
    QJsonObject newMessage(const QString &channel, qint64 sender, int type) const;
    QJsonObject notice(const QString &channel, qint64 sender, int type, const QString &text) const;

    Announcements markRead(qint64 account, const QString &channel, qint64 token);
    Announcements removeMessages(qint64 account, const QString &channel, const QList<qint64> &tokens);
    Announcements pin(qint64 account, const QString &channel, qint64 token, bool pinned);
    Announcements setTop(qint64 account, const QString &channel, bool top);
    Announcements setRemark(qint64 account, qint64 userId, const QString &remark);
    Announcements setBlocked(qint64 account, qint64 userId, bool blocked);
    Announcements removeFriend(qint64 account, qint64 userId);
    Announcements requestFriend(qint64 from, qint64 to, const QString &content, const QString &remark);
    Announcements answerRequest(qint64 account, qint64 requestId, int status, const QString &remark);
    // A new stranger asks the account to be friends (the live "request").
    Announcements strangerAsks(qint64 account, const QString &content);
    Announcements createGroup(qint64 account, const QString &name, const QList<qint64> &userIds, qint64 *groupId);
    Announcements updateGroup(qint64 account, qint64 groupId, const QJsonObject &changes);
    Announcements quitGroup(qint64 account, qint64 groupId);
    Announcements addMembers(qint64 account, qint64 groupId, const QList<qint64> &userIds);
    Announcements removeMembers(qint64 account, qint64 groupId, const QList<qint64> &userIds);
    Announcements setManagers(qint64 account, qint64 groupId, const QList<qint64> &userIds, bool managers);
    Announcements updateProfile(qint64 account, const QJsonObject &changes);
    // Rooms: the account joins or leaves the room of a channel; Echo rings from its own.
    qint64 joinRoom(qint64 account, const QString &channel);
    void leaveRoom(qint64 account, const QString &channel);
    void setMicrophone(qint64 account, const QString &channel, bool open);
    Announcements ring(qint64 caller, qint64 callee);
    QJsonObject createMeetingRecord(qint64 account, qint64 roomId, const QString &title);
    bool updateMeetingRecord(qint64 summaryId, const QString &title);
    bool deleteMeetingRecord(qint64 summaryId);
    QJsonObject createMeetingItem(qint64 account, qint64 summaryId, const QString &content);
    bool updateMeetingItem(qint64 itemId, const QString &content);
    bool deleteMeetingItem(qint64 itemId);
    // The meeting an item belongs to; 0 when there is no such item.
    qint64 meetingOfItem(qint64 itemId) const;
    // What a change of meeting `summaryId` makes its room's chat carry: a voice-call message of
    // `subType` (12 to 16) whose extra information is `record` (the meeting or the item).
    Announcements meetingNotice(qint64 account, int subType, qint64 summaryId, const QJsonObject &record) const;
    void addQuickPhrase(qint64 account, const QString &text);
    bool updateQuickPhrase(qint64 account, qint64 id, const QJsonObject &changes);
    QJsonObject addCustomEmoji(qint64 account, const QString &url, const QString &thumbUrl, qint64 width, qint64 height);
    // The answer to Echo: a read receipt of the user's message, then Echo's own text.
    Announcements echoAnswer(qint64 account, const QJsonObject &message);
    // One message in the chatty group from one of its members.
    Announcements groupChatter();
    // The createChild notices of the account's children, on its own channel.
    Announcements announceChildren(qint64 account);

    // A message as `account` sends it on `channel`: the sender's own fields are the server's.
    QJsonObject fromSender(qint64 account, const QString &channel, QJsonObject message) const;
    // Messages sent by the client (the server's copy, kept once per sender and local time).
    QJsonObject acceptSent(qint64 account, const QString &channel, QJsonObject message, bool *repeated);
    std::optional<QJsonObject> applyEdit(qint64 account, const QString &channel, qint64 target, const QJsonObject &edit);
    // Remembers the server's copy of a sent message, so a repeated post gets it again.
    void recordSent(const QJsonObject &copy);

    bool operator==(const World &other) const;

private:
    struct Data;
    std::unique_ptr<Data> d;
    WorldOptions m_options;
    std::function<void()> m_changed;

    World(const WorldOptions &options, std::unique_ptr<Data> data);
    void generate();
    void changed();
    // The time of a change, after every earlier one and every time a sync handed out.
    qint64 stamp();
    // The owner's relation to another person, its change time moved on.
    QJsonObject &relation(qint64 owner, qint64 other);
    friend class WorldGenerator;
};

} // namespace testkit
