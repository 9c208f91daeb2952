// The world's seeded content: who is in it, what they said over three days, and the odd inputs
// the screens must show safely. Everything comes from the seed and "now", nothing from the clock.
#include "testkit/world/world.h"

#include "testkit/world/world_data_p.h"
#include "testkit/world/world_fixtures.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>

namespace testkit {

namespace {

// Values for the type argument of base(), which hands them to World::newMessage(). A finer kind
// goes in "sbt" beside it; a reply uses that field for the type of its own content, so kReply with
// "sbt" kImage is a picture sent as an answer.
constexpr int kText = 1, kImage = 2, kVideo = 3, kFile = 4, kCard = 5, kMention = 6, kReply = 7, kLink = 8,
              kSystem = 10, kAudio = 11, kVoiceCall = 12, kFinanceOrder = 13, kTransfer = 14, kClubTransfer = 15,
              kEmojiReply = 16, kServiceNo = 17, kPlatformNotify = 18, kGameSupport = 19;

// Turns JSON into one-line text, because fields such as "ei" and "us" hold their JSON as a string
// inside the message. A value that is neither an array nor an object comes out as "{}", since
// toObject() then gives an empty object.
QString compact(const QJsonValue &v)
{
    return v.isArray() ? QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact))
                       : QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

struct Person {
    qint64 id;
    QString nick;
    int sex;
};

// The main account's friends, in four scripts.
const QList<Person> &friendsList()
{
    // The order of the rows matters: conversations() walks the list and draws from the shared
    // generator on the way, so a row added or moved changes the chats of those after it. groups()
    // also takes the first 17 rows other than 3013 and 3016 for the big group, which ends that
    // part at 3019.
    static const QList<Person> list{
        {World::echoUserId, QStringLiteral("Echo"), 1},
        {3002, QStringLiteral("王伟"), 1},
        {3003, QStringLiteral("李娜"), 2},
        {3004, QStringLiteral("张敏"), 2},
        {3005, QStringLiteral("刘洋"), 1},
        {3006, QStringLiteral("陈静"), 2},
        {3007, QStringLiteral("杨磊"), 1},
        {3008, QStringLiteral("赵丽"), 2},
        {3009, QStringLiteral("黄强"), 1},
        {3010, QStringLiteral("Alice Smith"), 2},
        {3011, QStringLiteral("Bob Johnson"), 1},
        {3012, QStringLiteral("Carla Rossi"), 2},
        {3013, QStringLiteral("David Müller"), 1},
        {3014, QStringLiteral("Emma Dubois"), 2},
        {3015, QStringLiteral("Frank O'Neil"), 1},
        {3016, QStringLiteral("Grace Kim"), 2},
        {3017, QStringLiteral("Hugo Lindqvist"), 1},
        {3018, QStringLiteral("Анна Иванова"), 2},
        {3019, QStringLiteral("Борис Петров"), 1},
        {3020, QStringLiteral("Виктор Смирнов"), 1},
        {3021, QStringLiteral("Галина Козлова"), 2},
        {3022, QStringLiteral("Дмитрий Волков"), 1},
        {3023, QStringLiteral("Nguyễn Văn An"), 1},
        {3024, QStringLiteral("Trần Thị Bích"), 2},
        {3025, QStringLiteral("Lê Hoàng Nam"), 1},
        {3026, QStringLiteral("Phạm Minh Châu"), 2},
        {World::cancelledUserId, QStringLiteral("Đặng Thu Hà"), 2},
        {World::blockedUserId, QStringLiteral("Spam Sam"), 1},
        {World::privateUserId, QStringLiteral("Quiet Quinn"), 2},
        {3030, QStringLiteral("Inés García"), 2},
    };
    return list;
}

// Lines people say, by script; picked by the seed.
const QStringList &linesZh()
{
    // A pick is a draw modulo the size of the list, so adding a line changes which lines a given
    // seed picks, here and in the three lists below.
    static const QStringList l{
        QStringLiteral("你好！最近怎么样？"), QStringLiteral("明天的会议改到下午三点了"), QStringLiteral("收到，谢谢 👍"),
        QStringLiteral("这个方案我觉得可以再优化一下"), QStringLiteral("周末一起去爬山吗？"), QStringLiteral("文件我已经发到邮箱了"),
        QStringLiteral("好的，没问题"), QStringLiteral("哈哈哈，太有意思了"), QStringLiteral("晚上吃什么？火锅怎么样"),
        QStringLiteral("我刚到公司"), QStringLiteral("路上有点堵车，晚十分钟到"), QStringLiteral("辛苦了，早点休息"),
        QStringLiteral("这周五之前能完成吗？"), QStringLiteral("我看一下再回复你"), QStringLiteral("生日快乐！🎂"),
    };
    return l;
}

const QStringList &linesEn()
{
    static const QStringList l{
        QStringLiteral("Hi! How are you doing?"), QStringLiteral("Can we move the call to 3 pm?"),
        QStringLiteral("Sounds good to me 👍"), QStringLiteral("I pushed the fix, please have a look."),
        QStringLiteral("Lunch at the usual place?"), QStringLiteral("Thanks, that really helped!"),
        QStringLiteral("Running ten minutes late, sorry."), QStringLiteral("Did you see the new design mockups?"),
        QStringLiteral("Let's sync tomorrow morning."), QStringLiteral("Haha, that's brilliant 😂"),
        QStringLiteral("The train was cancelled again…"), QStringLiteral("Happy Friday! Any plans for the weekend?"),
        QStringLiteral("I'll send you the numbers tonight."), QStringLiteral("Could you review my pull request?"),
        QStringLiteral("See you at the station at 8."),
    };
    return l;
}

const QStringList &linesRu()
{
    static const QStringList l{
        QStringLiteral("Привет! Как дела?"), QStringLiteral("Созвонимся вечером?"), QStringLiteral("Отлично, спасибо!"),
        QStringLiteral("Я отправил отчёт, посмотри, пожалуйста."), QStringLiteral("Встречаемся у метро в семь."),
        QStringLiteral("Опаздываю минут на пятнадцать."), QStringLiteral("С днём рождения! 🎉"),
        QStringLiteral("Нужно обсудить бюджет на следующий квартал."), QStringLiteral("Хорошо, договорились."),
        QStringLiteral("Ты видел новости?"), QStringLiteral("Завтра будет дождь, возьми зонт ☔"),
        QStringLiteral("Спасибо за помощь!"),
    };
    return l;
}

const QStringList &linesVi()
{
    static const QStringList l{
        QStringLiteral("Chào bạn! Dạo này thế nào?"), QStringLiteral("Chiều nay họp lúc mấy giờ vậy?"),
        QStringLiteral("Cảm ơn bạn nhiều nhé!"), QStringLiteral("Mình gửi tài liệu qua email rồi."),
        QStringLiteral("Cuối tuần đi cà phê không?"), QStringLiteral("Được, không vấn đề gì."),
        QStringLiteral("Mình đang kẹt xe, tới trễ chút."), QStringLiteral("Chúc mừng sinh nhật! 🎈"),
        QStringLiteral("Để mình kiểm tra lại rồi báo bạn."), QStringLiteral("Hôm nay trời đẹp quá ☀️"),
        QStringLiteral("Tối nay ăn phở nhé?"), QStringLiteral("Ok, hẹn gặp lại!"),
    };
    return l;
}

// Chooses the language by the first character of the name that belongs to one of the three scripts
// tested, and falls back to English. "王伟" is decided at its first character, "Nguyễn Văn An" at
// the ễ. The é and í of "Inés García" are not in the list, so that name gets English lines, as
// does "David Müller".
const QStringList &linesFor(const QString &nick)
{
    for (const QChar c : nick) {
        // A QChar is one UTF-16 unit. Both ranges lie within a single unit, and the halves of a
        // surrogate pair match none of the tests, so emoji in a name are skipped.
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return linesZh();
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return linesRu();
        if (QStringLiteral("ăâđêôơưĂÂĐÊÔƠƯễệịọốồổỗộớờởỡợụứừửữựỳỵỷỹảạấầẩẫậắằẳẵặẹẻẽềểếỉĩòóõỏúùũủ").contains(c))
            return linesVi();
    }
    return linesEn();
}

// Made-up names for the many people of the big group and the club.
QString syntheticName(WorldRandom &rng, qint64 n)
{
    static const QStringList zhFamily{QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("张"), QStringLiteral("刘"),
                                      QStringLiteral("陈"), QStringLiteral("杨"), QStringLiteral("吴"), QStringLiteral("周")};
    static const QStringList zhGiven{QStringLiteral("小明"), QStringLiteral("晓燕"), QStringLiteral("建国"), QStringLiteral("思远"),
                                     QStringLiteral("雨桐"), QStringLiteral("子涵"), QStringLiteral("浩然"), QStringLiteral("佳怡")};
    static const QStringList latinFirst{QStringLiteral("Liam"), QStringLiteral("Olivia"), QStringLiteral("Noah"), QStringLiteral("Mia"),
                                        QStringLiteral("Lucas"), QStringLiteral("Sofia"), QStringLiteral("Ethan"), QStringLiteral("Chloé")};
    static const QStringList latinLast{QStringLiteral("Brown"), QStringLiteral("Martin"), QStringLiteral("Garcia"), QStringLiteral("Weber"),
                                       QStringLiteral("Nielsen"), QStringLiteral("Costa"), QStringLiteral("Novak"), QStringLiteral("Berg")};
    static const QStringList ruFirst{QStringLiteral("Иван"), QStringLiteral("Мария"), QStringLiteral("Олег"), QStringLiteral("Елена"),
                                     QStringLiteral("Павел"), QStringLiteral("Ксения")};
    static const QStringList ruLast{QStringLiteral("Соколов"), QStringLiteral("Морозова"), QStringLiteral("Лебедев"), QStringLiteral("Новикова")};
    static const QStringList viFamily{QStringLiteral("Nguyễn"), QStringLiteral("Trần"), QStringLiteral("Lê"), QStringLiteral("Phạm"),
                                      QStringLiteral("Hoàng")};
    static const QStringList viGiven{QStringLiteral("Văn Hùng"), QStringLiteral("Thị Lan"), QStringLiteral("Minh Tuấn"),
                                     QStringLiteral("Thu Trang"), QStringLiteral("Quốc Bảo")};
    // n picks the script, so neighbours differ: 0 is Chinese, 1 Latin, 2 Russian, 3 Vietnamese, 4
    // Chinese again. Each branch takes two draws from rng, which keeps the number of draws per
    // person the same whatever the script.
    switch (n % 4) {
    case 0: return rng.pick(zhFamily) + rng.pick(zhGiven);
    case 1: return rng.pick(latinFirst) + QLatin1Char(' ') + rng.pick(latinLast);
    case 2: return rng.pick(ruFirst) + QLatin1Char(' ') + rng.pick(ruLast);
    default: return rng.pick(viFamily) + QLatin1Char(' ') + rng.pick(viGiven);
    }
}

} // namespace

// Builds the seeded world into a World's data.
class WorldGenerator {
public:
    // world.d is dereferenced here, so the World needs its data before a generator is made. rng is
    // the generator's own and starts at the seed; now is fixed once, and the times below are
    // counted from it.
    WorldGenerator(World &world) : w(world), d(*world.d), rng(world.m_options.seed), now(world.m_options.nowMs) {}

    // The order of the steps is part of the result. people() comes first because later steps look
    // up users by id, and groups() comes before conversations() because the histories read group
    // and member records with at(), which throws for a missing key. tops() edits the views that
    // finish() writes anew, so it has to follow conversations(). extras() draws from rng after the
    // people and their chats are done, so its options leave those as they were.
    void run()
    {
        people();
        accounts();
        friendships();
        requests();
        service();
        groups();
        conversations();
        tops();
        extras();
        club();
        rooms();
        meetings();
        personal();
        // The map is ordered by token, so rbegin() is a channel's newest message, and lastToken
        // ends up as the largest token of all channels. The empty check is needed because rbegin()
        // of an empty map must not be read.
        for (const auto &[channel, messages] : d.history) {
            if (!messages.empty())
                d.lastToken = std::max(d.lastToken, messages.rbegin()->first);
        }
    }

private:
    // A message being written, referring to an earlier one of the same conversation by index.
    struct Draft {
        // Complete but for "_p", "p", "s" and, for a reply, "rt", which finish() fills in.
        QJsonObject m;
        // Index into the drafts of the same conversation, or -1 for none. It has to point to an
        // earlier draft, since finish() gives out tokens in order and looks up the target's on the
        // way.
        int ref = -1;
    };
    struct Conversation {
        QString channel;
        // Drafts are appended and not moved, so the indexes that add() and say() return stay valid
        // as references and pin positions.
        QList<Draft> drafts;
        // How many of the newest messages from others the owner has not read.
        QHash<qint64, int> unread;
    };

    World &w;
    World::Data &d;
    // Shared by the steps that draw, so one more draw changes everything drawn after it.
    WorldRandom rng;
    // Milliseconds since the epoch. Some records want seconds and divide by 1000; message tokens
    // multiply by 10000.
    const qint64 now;
    // Outlives finish(), so that pinAt() can still turn a draft's index into its token.
    QHash<QString, QList<qint64>> tokens; // channel -> token of each draft

    QString file(const QString &name) const { return w.fileUrl(name); }
    // The picture is found by a fixture named after the id, such as avatar-3003.png, so adding the
    // file is enough to give a user one. Without the file the result is empty rather than a URL
    // that leads nowhere.
    QString avatar(qint64 id) const { return worldFixtureExists(QStringLiteral("avatar-%1.png").arg(id)) ? file(QStringLiteral("avatar-%1.png").arg(id)) : QString(); }

    // The "*" default asks for the picture named after the id; an empty string means no picture,
    // and anything else is taken as the URL. Without a randomNo the number is id * 1000 + 1, so
    // 3018 gets "3018001", the value the club transfer in everyKind() repeats. An id already
    // present is replaced as a whole, so changes to single fields have to come after the call.
    void addUser(qint64 id, const QString &nick, int sex, const QString &randomNo = {}, const QString &pictureUrl = QStringLiteral("*"))
    {
        d.users[id] = QJsonObject{{QStringLiteral("user_id"), id},
                                  {QStringLiteral("user_uuid"), QStringLiteral("uuid-%1").arg(id)},
                                  {QStringLiteral("nick_name"), nick},
                                  {QStringLiteral("random_no"), randomNo.isEmpty() ? QString::number(id * 1000 + 1) : randomNo},
                                  {QStringLiteral("random_uid"), id + 4000},
                                  {QStringLiteral("avatar"), pictureUrl == QLatin1String("*") ? avatar(id) : pictureUrl},
                                  {QStringLiteral("sex"), sex},
                                  {QStringLiteral("status"), 1},
                                  {QStringLiteral("type"), 1}};
    }

    void people()
    {
        // The nickname also stands in message texts, such as "@Tester" in everyKind(), where the
        // mention is found by searching for it. Rename both together.
        addUser(World::mainUserId, QStringLiteral("Tester"), 1);
        addUser(World::shopChildId, QStringLiteral("Tester Shop"), 1);
        addUser(World::supportChildId, QStringLiteral("Lotus Club 客服"), 2);
        addUser(World::platformUserId, QStringLiteral("Tessbon 平台"), 0, QStringLiteral("10000"));
        d.users[World::platformUserId].insert(QStringLiteral("user_uuid"), QStringLiteral("uuid-platform"));
        for (const Person &p : friendsList())
            addUser(p.id, p.nick, p.sex);
        // Here and in the next two lines a finished record is changed, so they have to stay after
        // the loop that calls addUser() for the friends. The avatar is emptied even if a picture
        // with this id exists.
        d.users[World::cancelledUserId].insert(QStringLiteral("status"), 4);
        d.users[World::cancelledUserId].insert(QStringLiteral("avatar"), QString());
        d.users[World::privateUserId].insert(QStringLiteral("forbid_group_friend"), true);
        // Strangers: one found by its number, three asking to be friends.
        addUser(4001, QStringLiteral("Zoe Stranger"), 2, World::strangerRandomNo);
        addUser(4101, QStringLiteral("Mateo Silva"), 1);
        addUser(4102, QStringLiteral("孙悦"), 2);
        addUser(4103, QStringLiteral("Ольга Соколова"), 2);
        // The big group's members.
        for (qint64 i = 0; i < 230; ++i)
            addUser(5001 + i, syntheticName(rng, i), int(i % 2) + 1, {}, QString());
        // The club's members.
        for (qint64 i = 0; i < 120; ++i)
            addUser(6001 + i, syntheticName(rng, i + 1), int(i % 2) + 1, QString::number(600000 + i), QString());
        // Names the screens must show safely.
        addUser(9001, QStringLiteral("<b>Bold</b> <img src=\"x\"> &amp; <a href=\"https://evil.invalid\">link</a>"), 1, {}, QString());
        // Fifteen characters times 14 are 210, cut to exactly 200, the length that the message in
        // oddInputs() speaks of.
        addUser(9002, QString(QStringLiteral("Very long name ")).repeated(14).left(200), 2, {}, QString());
        addUser(9003, QStringLiteral("مرحبا بالعالم שלום"), 1, {}, QString());
        // The last sign is one picture made of three emoji held together by zero-width joiners.
        // The emoji other than ✨ take two QChars each, so cutting such a name at an arbitrary
        // index can split a sign.
        addUser(9004, QStringLiteral("🦊🌸✨👩‍👩‍👧"), 2, {}, QString());
        // An avatar the server does not have.
        addUser(9005, QStringLiteral("Gone Picture"), 1, {}, file(QStringLiteral("avatar-gone.png")));
    }

    void accounts()
    {
        // The two children name this account as their "parent"; it has no such key itself.
        d.accounts[World::mainUserId] = QJsonObject{{QStringLiteral("voice_call_on"), 1}};
        d.accounts[World::shopChildId] = QJsonObject{{QStringLiteral("voice_call_on"), 1}, {QStringLiteral("parent"), World::mainUserId}};
        d.accounts[World::supportChildId] = QJsonObject{{QStringLiteral("voice_call_on"), 0},
                                                        {QStringLiteral("parent"), World::mainUserId},
                                                        {QStringLiteral("support_type"), 1},
                                                        {QStringLiteral("support_club_id"), World::supportClubId}};
    }

    // Writes the friendship from both sides, since each owner has a record of their own; the
    // remark is a's name for b, and b's side stays empty. Existing records are replaced, flags
    // included, so blocks are set afterwards.
    void befriend(qint64 a, qint64 b, const QString &remarkOfB = {}, qint64 sinceDays = 30)
    {
        // sinceDays is a qint64, which keeps the product in 64 bits: 30 days are 2,592,000,000 ms,
        // more than an int holds.
        const qint64 since = now - sinceDays * 86400000;
        d.relations[a][b] = QJsonObject{{QStringLiteral("remark"), remarkOfB},
                                        {QStringLiteral("friend_type"), 1},
                                        {QStringLiteral("blacked"), false},
                                        {QStringLiteral("blacked_by"), false},
                                        {QStringLiteral("create_time"), since},
                                        {QStringLiteral("update_time"), since}};
        d.relations[b][a] = QJsonObject{{QStringLiteral("remark"), QString()},
                                        {QStringLiteral("friend_type"), 1},
                                        {QStringLiteral("blacked"), false},
                                        {QStringLiteral("blacked_by"), false},
                                        {QStringLiteral("create_time"), since},
                                        {QStringLiteral("update_time"), since}};
    }

    void friendships()
    {
        // Friends not listed get an empty remark from value(). The remark for 3014 starts with a
        // space, and the one for 3023 has a dash that is not ASCII.
        const QHash<qint64, QString> remarks{{3002, QStringLiteral("王总")},
                                             {3014, QStringLiteral(" Emma (design)")},
                                             {3018, QStringLiteral("Аня")},
                                             {3023, QStringLiteral("An – Hanoi office")}};
        // The age of a friendship varies with the id but not with the seed: 3002 gives 10 + 2 = 12
        // days, 3030 gives 10 + 30 = 40.
        for (const Person &p : friendsList())
            befriend(World::mainUserId, p.id, remarks.value(p.id), 10 + p.id % 50);
        // A block is two flags: "blacked" in the record of the one who blocks, "blacked_by" in the
        // other's. Both are set after the loop, as befriend() writes them as false.
        d.relations[World::mainUserId][World::blockedUserId].insert(QStringLiteral("blacked"), true);
        d.relations[World::blockedUserId][World::mainUserId].insert(QStringLiteral("blacked_by"), true);
        befriend(World::shopChildId, 3010);
        befriend(World::shopChildId, 3003);
        befriend(World::shopChildId, 3023);
        // These two come from the club's members, not from friendsList(), so the support account
        // has contacts of its own.
        befriend(World::supportChildId, 6001);
        befriend(World::supportChildId, 6002);
    }

    void requests()
    {
        const QList<std::pair<qint64, QString>> asking{
            {4101, QStringLiteral("Hi! We met at the conference in Lisbon.")},
            {4102, QStringLiteral("你好，我是读书会的孙悦，可以加个好友吗？")},
            {4103, QStringLiteral("Здравствуйте! Я из отдела продаж.")},
        };
        // Counted up before use, so the open requests are 701 to 703 and 700 is left for the
        // answered one.
        qint64 id = 700;
        for (const auto &[from, content] : asking) {
            // List elements are evaluated from left to right, so "create_time" sees the raised id:
            // 701 was sent 800 - 701 = 99 hours ago and 703 was sent 97 hours ago. The unit is
            // seconds. With the answered request put in front, 20 days old, the list runs from
            // oldest to newest.
            d.requests[World::mainUserId].append(QJsonObject{{QStringLiteral("id"), ++id},
                                                             {QStringLiteral("from_uid"), from},
                                                             {QStringLiteral("status"), 0},
                                                             {QStringLiteral("read_status"), 0},
                                                             {QStringLiteral("content"), content},
                                                             {QStringLiteral("remark"), QString()},
                                                             {QStringLiteral("create_time"), now / 1000 - (800 - id) * 3600}});
        }
        // One answered long ago, shown as accepted.
        d.requests[World::mainUserId].prepend(QJsonObject{{QStringLiteral("id"), 700},
                                                          {QStringLiteral("from_uid"), 3030},
                                                          {QStringLiteral("status"), 1},
                                                          {QStringLiteral("read_status"), 1},
                                                          {QStringLiteral("content"), QStringLiteral("¡Hola! Soy Inés.")},
                                                          {QStringLiteral("remark"), QString()},
                                                          {QStringLiteral("create_time"), now / 1000 - 20 * 86400}});
    }

    void service()
    {
        // The service is kept apart from the users. Its chat in conversations() repeats this uuid
        // and name by hand, so change them together.
        d.services[World::serviceId] = QJsonObject{{QStringLiteral("id"), World::serviceId},
                                                   {QStringLiteral("service_uuid"), QStringLiteral("service-1")},
                                                   {QStringLiteral("service_name"), QStringLiteral("Tessbon 助手")},
                                                   {QStringLiteral("service_avatar"), file(QStringLiteral("avatar-service.png"))},
                                                   {QStringLiteral("random_no"), World::serviceRandomNo},
                                                   {QStringLiteral("description"), QStringLiteral("Tips, updates and help.")}};
    }

    // Writes the group's record and its members. status, muted and allowInvite are wire values
    // rather than flags: 1 is the usual case here, and groups() passes 2 as the disbanded group's
    // status and as the muted value of the book club.
    void group(qint64 id, const QString &name, qint64 creator, const QList<std::pair<qint64, int>> &members,
               const QString &picture = {}, int status = 1, int muted = 1, int allowInvite = 1)
    {
        // id % 7 is 0 to 6, so groups are 20 to 26 days old, well before their chats, which begin
        // two days ago.
        const qint64 created = now - (id % 7 + 20) * 86400000;
        d.groups[id] = QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("name"), name},
                                   {QStringLiteral("description"), QString()},
                                   {QStringLiteral("type"), 1},
                                   {QStringLiteral("pwd_on"), 1},
                                   {QStringLiteral("allow_invite"), allowInvite},
                                   {QStringLiteral("avatar"), picture.isEmpty() ? QString() : file(picture)},
                                   {QStringLiteral("status"), status},
                                   {QStringLiteral("creator_id"), creator},
                                   {QStringLiteral("channel"), World::groupChannel(id)},
                                   {QStringLiteral("create_time"), created},
                                   {QStringLiteral("update_time"), created},
                                   {QStringLiteral("is_voice"), muted},
                                   {QStringLiteral("is_timed_manager"), 2},
                                   {QStringLiteral("is_timed_member"), 1}};
        auto &list = d.members[id];
        qint64 n = 0;
        for (const auto &[uid, type] : members) {
            // Members are stored by user id, so the order of the list survives only in
            // "create_time", one minute apart: the first joins at the group's creation, the fourth
            // three minutes later. groups() puts the creator first, with type 1. A user listed
            // twice keeps the later entry.
            list[uid] = QJsonObject{{QStringLiteral("member_type"), type},
                                    {QStringLiteral("create_time"), created + n * 60000},
                                    {QStringLiteral("update_time"), created + n * 60000}};
            ++n;
        }
    }

    void groups()
    {
        const qint64 me = World::mainUserId;
        group(World::hikersGroupId, QStringLiteral("周末登山队 Weekend Hikers"), me,
              {{me, 1}, {3002, 3}, {3010, 2}, {3018, 2}, {3023, 2}, {3005, 2}, {3017, 2}}, QStringLiteral("group-70001.png"));
        // The platform is a member here, since everyKind() lets it send order and warning notices
        // to this group.
        group(World::productGroupId, QStringLiteral("Product Team"), 3012,
              {{3012, 1}, {me, 3}, {3011, 2}, {3010, 2}, {3002, 2}, {3018, 2}, {3023, 2}, {World::platformUserId, 2}});
        // The creator, one member of type 3 and the account itself come first. The loop leaves out
        // 3013 and 3016 because a second entry would turn them into plain members.
        QList<std::pair<qint64, int>> community{{3013, 1}, {3016, 3}, {me, 2}};
        for (const Person &p : friendsList()) {
            if (p.id != 3013 && p.id != 3016 && community.size() < 20)
                community.append({p.id, 2});
        }
        // Three fixed members and 17 friends make 20, so this adds 230, ids 5001 to 5230, just the
        // ones people() creates. Fewer friends or a larger group would need more users there.
        for (qint64 i = 0; community.size() < 250; ++i)
            community.append({5001 + i, 2});
        group(World::communityGroupId, QStringLiteral("Big Community 大社区"), 3013, community, QStringLiteral("group-70003.png"));
        group(World::unnamedGroupId, QString(), 3004, {{3004, 1}, {me, 2}, {3006, 2}, {3019, 2}});
        group(World::bookGroupId, QStringLiteral("读书会 Book Club"), 3008, {{3008, 1}, {me, 2}, {3003, 2}, {3021, 2}, {3026, 2}},
              QStringLiteral("group-70005.png"), 1, 2);
        // The braces stand for no picture and the 2 for the status. groupHistories() ends this
        // group's chat with a matching system message.
        group(World::disbandedGroupId, QStringLiteral("Old Project"), 3015, {{3015, 1}, {me, 2}, {3011, 2}}, {}, 2);
        group(World::oddGroupId, QStringLiteral("Odd inputs"), me, {{me, 1}, {9001, 2}, {9002, 2}, {9003, 2}, {9004, 2}, {9005, 2}});
    }

    // --- messages ---

    QJsonObject base(const QString &channel, qint64 sender, int type) const { return w.newMessage(channel, sender, type); }

    // Returns the draft's index, which callers keep when a later message refers to this one or a
    // pin needs it. ref is such an index.
    static int add(Conversation &c, QJsonObject m, int ref = -1)
    {
        c.drafts.append({std::move(m), ref});
        return int(c.drafts.size() - 1);
    }

    int say(Conversation &c, qint64 sender, const QString &t)
    {
        QJsonObject m = base(c.channel, sender, kText);
        m.insert(QStringLiteral("txt"), t);
        return add(c, m);
    }

    // The times of `count` messages spread over the three days before now, oldest first.
    QList<qint64> spread(int count)
    {
        // Both day limits are in local time. With now at 15:00, the span runs from 08:30 two days
        // ago to 14:59 today; late in the evening it ends at 21:00. The minute taken off now keeps
        // the messages in the past.
        const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
        const qint64 start = QDateTime(today.addDays(-2), QTime(8, 30)).toMSecsSinceEpoch();
        const qint64 end = std::max(start + 60000, std::min(now - 60000, QDateTime(today, QTime(21, 0)).toMSecsSinceEpoch()));
        QList<qint64> times;
        // The step is the span divided by the count, and each time moves forward by less than half
        // a step, so the list is strictly ascending. 54 h 29 min for 10 messages make steps of
        // about 5 h 27 min with up to 2 h 43 min of shift. The inner max() keeps an empty
        // conversation from dividing by zero.
        const qint64 step = std::max<qint64>(1, (end - start) / std::max(1, count));
        for (int i = 0; i < count; ++i)
            times << start + i * step + rng.below(std::max<qint64>(1, step / 2));
        return times;
    }

    // Gives every draft its time, sequence and references, and keeps them as the history.
    void finish(Conversation &c, const QHash<qint64, int> &unreadFor = {})
    {
        // Runs once per conversation, after the last draft: tokens are appended per channel, so a
        // second run would put new tokens behind the old ones and the draft indexes would no
        // longer fit.
        const QList<qint64> times = spread(int(c.drafts.size()));
        QList<qint64> &channelTokens = tokens[c.channel];
        auto &history = d.history[c.channel];
        for (int i = 0; i < c.drafts.size(); ++i) {
            QJsonObject m = c.drafts[i].m;
            // Milliseconds times 10000 leaves four digits for the index, which keeps tokens unique
            // and in draft order: 1700000000000 with index 3 becomes 17000000000000003. The index
            // has to stay below 10000.
            const qint64 token = times[i] * 10000 + i;
            m.insert(QStringLiteral("_p"), token);
            // Two milliseconds earlier in the same unit.
            m.insert(QStringLiteral("p"), token - 20000);
            // The reference is stored as text, and at() needs the target's token to be in the list
            // already, hence the rule that a reference points backwards.
            if (c.drafts[i].ref >= 0)
                m.insert(QStringLiteral("rt"), QString::number(channelTokens.at(c.drafts[i].ref)));
            // Messages that keptByClient() turns down get a null "s" and use up no number, so the
            // numbers of a channel run without gaps. The unread count below skips them too, as
            // integer() reads null as 0.
            const bool stored = World::keptByClient(m);
            m.insert(QStringLiteral("s"), stored ? QJsonValue(++d.sequences[c.channel]) : QJsonValue(QJsonValue::Null));
            channelTokens << token;
            history[token] = m;
        }
        // Each account in the conversation has read all but its unread number of others' messages.
        for (qint64 account : w.participants(c.channel)) {
            if (!w.isAccount(account))
                continue;
            const int unread = unreadFor.value(account, 0);
            qint64 lastRead = 0;
            int seen = 0;
            // Walks from the newest message back and counts the stored ones of others. last_read
            // is the first of them past the unread number, or an own message met once exactly that
            // many were counted. With 2 unread and, newest first, B, B, me, B, the count reaches 2
            // and the own message is taken; without it the third B would be. If the history ends
            // first, last_read stays 0.
            for (auto it = history.rbegin(); it != history.rend(); ++it) {
                if (integer(it->second, "uid") != account && integer(it->second, "s") > 0) {
                    if (seen++ == unread) {
                        lastRead = it->first;
                        break;
                    }
                } else if (seen == unread && integer(it->second, "uid") == account) {
                    lastRead = it->first;
                    break;
                }
            }
            qint64 peerRead = 0;
            if (!history.empty())
                peerRead = history.rbegin()->first;
            // join_time, last_read and ch_read are tokens, while update_time is in milliseconds.
            // ch_read is the newest token in a direct chat, as if the peer had read everything,
            // and 0 in a channel starting with g. The view is replaced as a whole, which is why
            // tops() adds its keys later.
            d.views[account][c.channel] = QJsonObject{{QStringLiteral("join_time"), history.empty() ? now * 10000 : history.begin()->first},
                                                      {QStringLiteral("last_read"), lastRead},
                                                      {QStringLiteral("ch_read"), c.channel.startsWith(QLatin1Char('g')) ? 0 : peerRead},
                                                      {QStringLiteral("update_time"), now - 1000}};
        }
    }

    // A missing, null or non-numeric value reads as 0, which the unread count relies on.
    static qint64 integer(const QJsonObject &o, const char *k) { return o.value(QLatin1String(k)).toInteger(); }

    // Builds the "us" text of a mention. Each entry is turned into text first and the array of
    // texts into text again, so readers parse twice. The end is exclusive and positions count
    // QChars: in "@Tester @Bob Johnson please" the spans are 0 to 7 and 8 to 20. The names have to
    // appear in t, as a failed search would give a start of -1.
    QString mention(const QString &t, const QList<std::pair<qint64, QString>> &who)
    {
        QJsonArray list;
        for (const auto &[id, name] : who) {
            const QString at = QLatin1Char('@') + name;
            const qsizetype start = t.indexOf(at);
            list.append(compact(QJsonObject{{QStringLiteral("start"), start},
                                            {QStringLiteral("end"), start + at.size()},
                                            {QStringLiteral("userId"), QString::number(id)},
                                            {QStringLiteral("name"), name}}));
        }
        return compact(list);
    }

    // Fills in a picture message from a fixture. "txt" and "ei" are written anew, so a caller
    // wanting more extras reads "ei" back and adds to it, as the custom emoji in everyKind() does.
    QJsonObject picture(QJsonObject m, const QString &name, const QString &caption = {})
    {
        const WorldFixture f = worldFixture(name);
        m.insert(QStringLiteral("url"), file(name));
        m.insert(QStringLiteral("fn"), name);
        m.insert(QStringLiteral("fs"), f.bytes);
        m.insert(QStringLiteral("txt"), caption);
        // photo-harbour.jpg becomes photo-harbour-small.jpg. A PNG name has nothing to replace and
        // stays the same, so for it the small and the middle URL are both the picture itself. If
        // no such file exists, both keys are left out.
        const QString small = QString(name).replace(QStringLiteral(".jpg"), QStringLiteral("-small.jpg"));
        QJsonObject extra{{QStringLiteral("width"), f.width}, {QStringLiteral("height"), f.height}};
        if (worldFixtureExists(small)) {
            extra.insert(QStringLiteral("smallImageUrl"), file(small));
            extra.insert(QStringLiteral("middleImageUrl"), file(name));
        }
        m.insert(QStringLiteral("ei"), compact(extra));
        return m;
    }

    // Also the base of video() and voice(). The caption is empty, and a name without a fixture
    // gives a size of 0.
    QJsonObject attachment(QJsonObject m, const QString &name)
    {
        m.insert(QStringLiteral("url"), file(name));
        m.insert(QStringLiteral("fn"), name);
        m.insert(QStringLiteral("fs"), worldFixture(name).bytes);
        m.insert(QStringLiteral("txt"), QString());
        return m;
    }

    QJsonObject video(QJsonObject m)
    {
        // Fixtures have dimensions for pictures only, so the thumbnail lends its width and height
        // to the clip.
        const WorldFixture thumb = worldFixture(QStringLiteral("clip-sunrise-thumb.jpg"));
        m = attachment(m, QStringLiteral("clip-sunrise.avi"));
        m.insert(QStringLiteral("turl"), file(QStringLiteral("clip-sunrise-thumb.jpg")));
        m.insert(QStringLiteral("dur"), 2);
        m.insert(QStringLiteral("ei"), compact(QJsonObject{{QStringLiteral("width"), thumb.width},
                                                           {QStringLiteral("height"), thumb.height},
                                                           {QStringLiteral("videoThumbUrl"), file(QStringLiteral("clip-sunrise-thumb.jpg"))}}));
        return m;
    }

    QJsonObject voice(QJsonObject m)
    {
        m = attachment(m, QStringLiteral("voice-greeting.wav"));
        m.insert(QStringLiteral("dur"), 3);
        return m;
    }

    // sub says which event it is; t and us fill in its details. Unlike the entries of mention(),
    // those of "us" are plain objects, encoded once, and carry the nickname the user has at this
    // moment. With no users the key is left out.
    QJsonObject system(const QString &channel, qint64 sender, int sub, const QString &t = {}, const QList<qint64> &us = {})
    {
        QJsonObject m = base(channel, sender, kSystem);
        m.insert(QStringLiteral("sbt"), sub);
        m.insert(QStringLiteral("txt"), t);
        if (!us.isEmpty()) {
            QJsonArray list;
            for (qint64 id : us)
                list.append(QJsonObject{{QStringLiteral("uid"), id}, {QStringLiteral("unn"), w.nickOf(id)}});
            m.insert(QStringLiteral("us"), compact(list));
        }
        return m;
    }

    // Replaces whatever "ei" held. m is a copy, so the caller has to use the returned message.
    QJsonObject withExtra(QJsonObject m, const QJsonObject &extra)
    {
        m.insert(QStringLiteral("ei"), compact(extra));
        return m;
    }

    // sub and kind name the same event twice, as number and as word: 1 with "invite", 3 with
    // "reject", 11 with "close". Outside a group channel groupId is 0 and the name empty. The
    // lookup of the group throws if its record is missing, so groups() has to run first.
    QJsonObject callNotice(const QString &channel, qint64 sender, int sub, const QString &kind, bool group = false)
    {
        QJsonObject m = base(channel, sender, kVoiceCall);
        m.insert(QStringLiteral("sbt"), sub);
        m.insert(QStringLiteral("txt"), channel);
        const auto groupId = w.groupOfChannel(channel);
        return withExtra(m, {{QStringLiteral("messageType"), kind},
                             {QStringLiteral("engineChannel"), channel},
                             {QStringLiteral("isGroup"), group},
                             {QStringLiteral("groupId"), groupId ? *groupId : 0},
                             {QStringLiteral("groupName"), groupId ? d.groups.at(*groupId).value(QLatin1String("name")).toString() : QString()},
                             {QStringLiteral("userId"), sender},
                             {QStringLiteral("device_type"), 1}});
    }

    // The conversation with every kind of message: the product team's group.
    void everyKind()
    {
        // Drafts are only collected here. The day comments describe the order; the real times come
        // from spread() when finish() runs, which has to be after the last add() and before
        // pinAt(). Three indexes are kept on the way, kickoff, photo and report, as targets of
        // replies, reactions and the pin.
        const qint64 me = World::mainUserId;
        const QString ch = World::groupChannel(World::productGroupId);
        Conversation c{ch, {}, {}};
        const qint64 carla = 3012, bob = 3011, alice = 3010, wang = 3002, anna = 3018, an = 3023, platform = World::platformUserId;
        // Day one: the group forms, people talk and share.
        add(c, system(ch, carla, 2, {}, {carla, me, bob, alice, wang}));
        add(c, system(ch, carla, 5, {}, {anna, an, platform}));
        add(c, system(ch, carla, 13, {}, {me}));
        const int kickoff = say(c, carla, QStringLiteral("Welcome everyone! Kick-off notes are in the doc."));
        {
            const QString t = QStringLiteral("@Tester @Bob Johnson please review the roadmap before Friday");
            QJsonObject m = base(ch, carla, kText);
            m.insert(QStringLiteral("txt"), t);
            m.insert(QStringLiteral("us"), mention(t, {{me, QStringLiteral("Tester")}, {bob, QStringLiteral("Bob Johnson")}}));
            add(c, m);
        }
        {
            const QString t = QStringLiteral("@全体成员 release freeze starts tomorrow");
            // A mention of everyone: the type is kMention instead of kText, and -1 takes the place
            // of a user id both in "uids" and in the span.
            QJsonObject m = base(ch, alice, kMention);
            m.insert(QStringLiteral("txt"), t);
            m.insert(QStringLiteral("uids"), QStringLiteral("-1"));
            m.insert(QStringLiteral("us"), mention(t, {{-1, QStringLiteral("全体成员")}}));
            add(c, m);
        }
        {
            QJsonObject m = base(ch, bob, kLink);
            m.insert(QStringLiteral("txt"), QStringLiteral("Spec draft: https://example.com/spec/v2 and the board https://example.org/board"));
            add(c, m);
        }
        const int photo = add(c, picture(base(ch, wang, kImage), QStringLiteral("photo-harbour.jpg"), QStringLiteral("Team dinner view")));
        add(c, picture(base(ch, me, kImage), QStringLiteral("photo-lanterns.jpg")));
        add(c, video(base(ch, alice, kVideo)));
        const int report = add(c, attachment(base(ch, carla, kFile), QStringLiteral("report-q3.pdf")));
        add(c, attachment(base(ch, me, kFile), QStringLiteral("meeting-notes.txt")));
        add(c, voice(base(ch, anna, kAudio)));
        {
            // The card shows 3025, a friend who is not in this group. It describes the user twice,
            // in short fields of the message and as a user record in "ei"; at() throws if people()
            // did not create the id.
            QJsonObject m = base(ch, an, kCard);
            m.insert(QStringLiteral("cid"), w.uuidOf(3025));
            m.insert(QStringLiteral("cnm"), w.nickOf(3025));
            m.insert(QStringLiteral("cavt"), w.avatarOf(3025));
            // The card's user, as the server sends it with the card.
            const QJsonObject user = d.users.at(3025);
            add(c, withExtra(m, {{QStringLiteral("user_id"), user.value(QLatin1String("user_id"))},
                                 {QStringLiteral("user_uuid"), user.value(QLatin1String("user_uuid"))},
                                 {QStringLiteral("nick_name"), user.value(QLatin1String("nick_name"))},
                                 {QStringLiteral("random_no"), user.value(QLatin1String("random_no"))},
                                 {QStringLiteral("avatar"), user.value(QLatin1String("avatar"))}}));
        }
        add(c, callNotice(ch, carla, 1, QStringLiteral("invite"), true));
        {
            // The call ended with the meetings held in it and its participants.
            QJsonObject close = callNotice(ch, carla, 11, QStringLiteral("close"), true);
            // callNotice() has already packed its extras into text, and withExtra() would drop
            // them, so they are parsed, extended and written back.
            QJsonObject extra = QJsonDocument::fromJson(close.value(QLatin1String("ei")).toString().toUtf8()).object();
            QJsonArray summaries;
            int n = 0;
            for (const QString &title : {QStringLiteral("Kick-off"), QStringLiteral("Roadmap review"), QStringLiteral("Sprint planning")})
                summaries.append(QJsonObject{{QStringLiteral("summary_id"), 90000 + ++n},
                                             {QStringLiteral("room_id"), 2},
                                             {QStringLiteral("title"), title},
                                             {QStringLiteral("creator_id"), carla},
                                             {QStringLiteral("create_time"), now / 1000 - 2 * 86400 + n * 600}});
            QJsonArray users;
            for (qint64 id : {carla, me, bob, alice, wang, anna, an})
                users.append(QJsonObject{{QStringLiteral("user_id"), id},
                                         {QStringLiteral("user_nickname"), w.nickOf(id)},
                                         {QStringLiteral("user_avatar"), w.avatarOf(id)},
                                         {QStringLiteral("user_uuid"), w.uuidOf(id)}});
            extra.insert(QStringLiteral("summaries"), summaries);
            extra.insert(QStringLiteral("meeting_users"), users);
            add(c, withExtra(close, extra));
        }
        add(c, meetingNotice(ch, carla));
        // Day two: replies, forwards, edits, self-destructing messages, reactions.
        {
            // "sbt" holds the type of the reply's own content. Which message it answers is given
            // by index here and becomes "rt" in finish().
            QJsonObject m = base(ch, me, kReply);
            m.insert(QStringLiteral("sbt"), kText);
            m.insert(QStringLiteral("txt"), QStringLiteral("Read it, looks great. Two small comments inline."));
            add(c, m, report);
        }
        {
            QJsonObject m = base(ch, bob, kReply);
            m.insert(QStringLiteral("sbt"), kImage);
            m = picture(m, QStringLiteral("photo-square.png"), QStringLiteral("Same spot last year"));
            add(c, m, photo);
        }
        {
            QJsonObject m = base(ch, alice, kText);
            m.insert(QStringLiteral("txt"), QStringLiteral("Forwarding the venue details: Hall B, 2nd floor."));
            // "forwardUserId" holds the uuid, although "userId" in a call notice holds the number.
            add(c, withExtra(m, {{QStringLiteral("forwardUserName"), w.nickOf(3016)}, {QStringLiteral("forwardUserId"), w.uuidOf(3016)}}));
        }
        {
            // An edited message is marked in two places, "ise" on the message and "editTime" in
            // its extras.
            QJsonObject m = base(ch, me, kText);
            m.insert(QStringLiteral("txt"), QStringLiteral("Standup moved to 10:15 (edited)"));
            m.insert(QStringLiteral("ise"), 1);
            add(c, withExtra(m, {{QStringLiteral("editTime"), 1}}));
        }
        {
            // The same flag is set on a text, a picture and a voice message, so each of these
            // kinds of content has one.
            QJsonObject m = base(ch, wang, kText);
            m.insert(QStringLiteral("txt"), QStringLiteral("这条消息看完就会消失"));
            m.insert(QStringLiteral("isb"), 1);
            add(c, m);
            QJsonObject p = picture(base(ch, anna, kImage), QStringLiteral("photo-square.png"));
            p.insert(QStringLiteral("isb"), 1);
            add(c, p);
            QJsonObject v = voice(base(ch, an, kAudio));
            v.insert(QStringLiteral("isb"), 1);
            add(c, v);
        }
        // Reactions are messages of their own that refer to kickoff by "rt". Two of the three are
        // the same sign, so a reader that groups them gets 👍 twice and ❤️ once.
        for (const auto &[who, emoji] : QList<std::pair<qint64, QString>>{{bob, QStringLiteral("👍")},
                                                                          {alice, QStringLiteral("❤️")},
                                                                          {me, QStringLiteral("👍")}}) {
            QJsonObject m = base(ch, who, kEmojiReply);
            m.insert(QStringLiteral("txt"), emoji);
            add(c, m, kickoff);
        }
        add(c, picture(withExtra(base(ch, wang, kImage), {}), QStringLiteral("sticker-2.png")));
        {
            // picture() has set width and height in "ei"; they are kept by parsing it before the
            // marker for a custom emoji is added.
            QJsonObject m = picture(base(ch, alice, kImage), QStringLiteral("sticker-1.png"));
            QJsonObject extra = QJsonDocument::fromJson(m.value(QLatin1String("ei")).toString().toUtf8()).object();
            extra.insert(QStringLiteral("isCustomEmoji"), 1);
            extra.insert(QStringLiteral("smallImageUrl"), file(QStringLiteral("sticker-1.png")));
            add(c, withExtra(m, extra));
        }
        add(c, system(ch, carla, 7, QStringLiteral("Product Team")));
        add(c, system(ch, carla, 15));
        // system() takes no duration, so it is added to the draft just appended; no other draft
        // may be added in between.
        c.drafts.last().m.insert(QStringLiteral("dur"), 604800);
        // This and the next two messages name the same member, who is in the member list of
        // groups() regardless; the messages themselves change no membership.
        add(c, system(ch, carla, 14, {}, {an}));
        add(c, system(ch, carla, 6, {}, {an}));
        add(c, system(ch, carla, 5, {}, {an}));
        // Day three: the platform's orders, top-ups, withdrawals and warnings, and money.
        add(c, withExtra(base(ch, platform, kFinanceOrder),
                         {{QStringLiteral("order_no"), QStringLiteral("FO-20240503-0007")},
                          {QStringLiteral("amount"), 250},
                          {QStringLiteral("source_type"), 1},
                          {QStringLiteral("gold_type"), 4}}));
        // Times inside the extras are in seconds, here two hours before now. withSub() and
        // withExtra() set different keys, so their order is free.
        add(c, withSub(withExtra(base(ch, platform, kGameSupport),
                                 {{QStringLiteral("user_info"), QStringLiteral("Tester (1001001)")},
                                  {QStringLiteral("amount"), 500},
                                  {QStringLiteral("pay_price"), 49.5},
                                  {QStringLiteral("type_name"), QStringLiteral("USDT")},
                                  {QStringLiteral("order_no"), QStringLiteral("TU-88231")},
                                  {QStringLiteral("timestamp"), now / 1000 - 7200}}),
                       1));
        add(c, withSub(withExtra(base(ch, platform, kGameSupport),
                                 {{QStringLiteral("user_info"), QStringLiteral("Tester (1001001)")},
                                  {QStringLiteral("amount"), 120},
                                  {QStringLiteral("pay_price"), 118.8},
                                  {QStringLiteral("type_name"), QStringLiteral("Bank card")},
                                  {QStringLiteral("order_no"), QStringLiteral("WD-10452")},
                                  {QStringLiteral("timestamp"), now / 1000 - 7000},
                                  {QStringLiteral("address"), QStringLiteral("TQ7x…9fK2")}}),
                       2));
        // Subtypes 1 to 5 of the platform's notices follow, each with its own set of keys.
        add(c, withSub(withExtra(base(ch, platform, kPlatformNotify), {{QStringLiteral("add_count"), 5}, {QStringLiteral("status"), 2}}), 1));
        add(c, withSub(withExtra(base(ch, platform, kPlatformNotify),
                                 {{QStringLiteral("to_name"), QStringLiteral("Lotus Club")},
                                  {QStringLiteral("from"), QStringLiteral("TXa1…77Qe")},
                                  {QStringLiteral("to"), QStringLiteral("TQ7x…9fK2")},
                                  {QStringLiteral("timestamp"), now / 1000 - 5400},
                                  {QStringLiteral("value"), 42.5}}),
                       2));
        add(c, withSub(withExtra(base(ch, platform, kPlatformNotify),
                                 {{QStringLiteral("order_no"), QStringLiteral("PO-5531")},
                                  {QStringLiteral("status"), 2},
                                  {QStringLiteral("amount"), 300},
                                  {QStringLiteral("user_info"), QStringLiteral("Tester")},
                                  {QStringLiteral("pay_type_name"), QStringLiteral("Alipay")},
                                  {QStringLiteral("create_time"), now / 1000 - 9000},
                                  {QStringLiteral("update_time"), now / 1000 - 3600}}),
                       3));
        add(c, withSub(withExtra(base(ch, platform, kPlatformNotify),
                                 {{QStringLiteral("room_name"), QStringLiteral("Table 7")},
                                  {QStringLiteral("room_id"), 7},
                                  {QStringLiteral("user_name"), QStringLiteral("bot-07")},
                                  {QStringLiteral("user_rid"), 700007},
                                  {QStringLiteral("error_time"), now / 1000 - 1800}}),
                       4));
        // Five errors among 12 are 41.67 percent, given as 41.
        add(c, withSub(withExtra(base(ch, platform, kPlatformNotify),
                                 {{QStringLiteral("bot_count"), 12}, {QStringLiteral("error_count"), 5}, {QStringLiteral("error_percent"), 41}}),
                       5));
        // The numbers agree with each other: an order_gold of 3000 at a rate of 0.125 makes the
        // amount of 375.
        add(c, withExtra(base(ch, platform, kServiceNo), {{QStringLiteral("source_type"), 2},
                                                          {QStringLiteral("gold_type"), 5},
                                                          {QStringLiteral("order_no"), QStringLiteral("SO-20260617-0042")},
                                                          {QStringLiteral("order_gold"), 3000},
                                                          {QStringLiteral("exchange_rate"), 0.125},
                                                          {QStringLiteral("amount"), 375},
                                                          {QStringLiteral("wallet_address"), QStringLiteral("TQ7x…9fK2")},
                                                          {QStringLiteral("tribe_name"), QStringLiteral("Lotus Club")},
                                                          {QStringLiteral("tribe_random_id"), 880021},
                                                          {QStringLiteral("create_time"), now / 1000 - 4000}}));
        add(c, withExtra(base(ch, bob, kTransfer), {{QStringLiteral("amount"), 20}, {QStringLiteral("transaction_id"), 9911}}));
        {
            // The transaction number appears twice, as text in "txt" and as a number in the
            // extras.
            QJsonObject m = base(ch, platform, kClubTransfer);
            m.insert(QStringLiteral("txt"), QStringLiteral("9912"));
            add(c, withExtra(m, {{QStringLiteral("transaction_id"), 9912},
                                 {QStringLiteral("status"), 1},
                                 {QStringLiteral("trade_type"), 1},
                                 {QStringLiteral("trade_amount"), 1250000},
                                 {QStringLiteral("th_user_infos"),
                                  QJsonArray{QJsonObject{{QStringLiteral("th_user_avatar"), w.avatarOf(3018)},
                                                         {QStringLiteral("th_user_name"), w.nickOf(3018)},
                                                         {QStringLiteral("th_user_id"), 3018},
                                                         {QStringLiteral("th_user_rid"), 3018001}},
                                             QJsonObject{{QStringLiteral("th_user_avatar"), w.avatarOf(3023)},
                                                         {QStringLiteral("th_user_name"), w.nickOf(3023)},
                                                         {QStringLiteral("th_user_id"), 3023},
                                                         {QStringLiteral("th_user_rid"), 3023001}}}}}));
        }
        add(c, callNotice(ch, bob, 3, QStringLiteral("reject"), true));
        say(c, carla, QStringLiteral("Thanks all, great week 🎉"));
        // The account writes last, so with no unread number given finish() takes this message as
        // last_read.
        say(c, me, QStringLiteral("See you on Monday!"));
        finish(c);
        // kickoff is the fourth draft, index 3; its token exists only after finish().
        pinAt(ch, carla, c, kickoff);
    }

    static QJsonObject withSub(QJsonObject m, int sub)
    {
        m.insert(QStringLiteral("sbt"), sub);
        return m;
    }

    // Points to the record that meetings() keeps under 90002: room, title, start and, as called
    // above, creator are the same.
    QJsonObject meetingNotice(const QString &ch, qint64 sender)
    {
        QJsonObject m = base(ch, sender, kVoiceCall);
        m.insert(QStringLiteral("sbt"), 12);
        m.insert(QStringLiteral("txt"), ch);
        return withExtra(m, {{QStringLiteral("summary_id"), 90002},
                             {QStringLiteral("room_id"), 2},
                             {QStringLiteral("title"), QStringLiteral("Sprint planning")},
                             {QStringLiteral("creator_id"), sender},
                             {QStringLiteral("create_time"), now / 1000 - 2 * 86400}});
    }

    void pinAt(const QString &channel, qint64 by, const Conversation &, int index)
    {
        // Needs finish() to have run for the channel, since at() reads the token list filled
        // there. Adding the index to the time, in milliseconds, gives the pins of one channel
        // different times in message order: those for 12 and 150 are 138 ms apart.
        d.pins[channel].append(QJsonObject{{QStringLiteral("channel"), channel},
                                           {QStringLiteral("_p"), tokens.value(channel).at(index)},
                                           {QStringLiteral("user_id"), by},
                                           {QStringLiteral("is_deleted"), 0},
                                           {QStringLiteral("update_time"), now - 3600000 + index}});
    }

    // A chat between the main account and a friend; `count` lines, alternating mostly.
    void dialogue(qint64 owner, qint64 peer, int count, int unread = 0)
    {
        const QString ch = World::directChannel(owner, peer);
        Conversation c{ch, {}, {}};
        // The peer's name sets the language for both sides.
        const QStringList &lines = linesFor(w.nickOf(peer));
        // The first count - unread lines come from the peer with a chance of 55 percent. For 3016,
        // 110 lines with 99 unread leave 11 mixed ones. The draw is skipped for the tail, and with
        // unread above count each line is the peer's and last_read stays 0.
        for (int i = 0; i < count; ++i) {
            // The last `unread` lines are all the peer's.
            const bool fromPeer = i >= count - unread || rng.chance(55);
            say(c, fromPeer ? peer : owner, lines.at(int(rng.below(lines.size()))));
        }
        finish(c, {{owner, unread}});
    }

    void conversations()
    {
        const qint64 me = World::mainUserId;
        everyKind();
        for (const Person &p : friendsList()) {
            if (p.id == World::echoUserId) {
                Conversation c{World::directChannel(me, p.id), {}, {}};
                say(c, p.id, QStringLiteral("Hi, I'm Echo. Write me anything and I'll answer. Send \"call\" and I'll ring you, "
                                            "\"request\" and someone new will ask to be your friend."));
                finish(c);
                continue;
            }
            // With no history there is no view either, so the account has a relation to this
            // friend and nothing more.
            if (p.id == World::privateUserId)
                continue; // a friend without a conversation
            // Two of these chats have unread messages; the others count as read. 3016 has a fixed
            // length and takes no draw for it, while between() includes both ends, 4 and 24.
            const int unread = p.id == 3016 ? 99 : p.id == 3003 ? 5 : 0;
            const int count = p.id == 3016 ? 110 : int(rng.between(4, 24));
            dialogue(me, p.id, count, unread);
        }
        // A stranger who wrote once, and the service account.
        dialogue(me, 4001, 3, 1);
        {
            const QString ch = w.serviceChannel(me);
            Conversation c{ch, {}, {}};
            QJsonObject follow = base(ch, me, kText);
            follow.insert(QStringLiteral("txt"), QStringLiteral("/init_follow"));
            add(c, follow);
            // The service is no user, so the sender is 0 and its uuid and name, the same as in
            // service(), are set by hand.
            QJsonObject hello = base(ch, 0, kText);
            hello.insert(QStringLiteral("uuid"), QStringLiteral("service-1"));
            hello.insert(QStringLiteral("unn"), QStringLiteral("Tessbon 助手"));
            hello.insert(QStringLiteral("txt"), QStringLiteral("欢迎关注 Tessbon 助手！Send /bind_club to look up your club."));
            add(c, hello);
            QJsonObject bind = base(ch, me, kText);
            bind.insert(QStringLiteral("txt"), QStringLiteral("/bind_club"));
            add(c, bind);
            finish(c);
        }
        groupHistories();
        childConversations();
        oddInputs();
    }

    void groupHistories()
    {
        const qint64 me = World::mainUserId;
        // The big group: 300 messages, 120 unread, 3 pins.
        {
            const QString ch = World::groupChannel(World::communityGroupId);
            Conversation c{ch, {}, {}};
            QList<qint64> people;
            for (const auto &[id, m] : d.members.at(World::communityGroupId))
                people << id;
            for (int i = 0; i < 300; ++i) {
                // The newest 120 are all others': the account has not read them.
                const qint64 who = people.at(int(rng.below(people.size())));
                // Index 180 is where the newest 120 of 300 begin. From there on 3013 speaks in
                // place of the account, because finish() counts only the messages of others: an
                // own message in that part would push the unread ones further back.
                const qint64 sender = i >= 180 && who == me ? 3013 : who;
                say(c, sender, linesFor(w.nickOf(sender)).at(int(rng.below(linesFor(w.nickOf(sender)).size()))));
            }
            finish(c, {{me, 120}});
            // 12 and 150 lie in the part already read, 290 among the unread.
            for (int index : {12, 150, 290})
                pinAt(ch, 3013, c, index);
        }
        // The hikers: the account owns it; a little unread.
        {
            const QString ch = World::groupChannel(World::hikersGroupId);
            Conversation c{ch, {}, {}};
            add(c, system(ch, me, 2, {}, {me, 3002, 3010, 3018, 3023, 3005, 3017}));
            add(c, system(ch, me, 13, {}, {3002}));
            for (int i = 0; i < 26; ++i) {
                const QList<qint64> speakers{me, 3002, 3010, 3018, 3023, 3005, 3017};
                const qint64 s = speakers.at(int(rng.below(speakers.size())));
                // A speaker is drawn for each line, but the last three are sent by 3010. With the
                // photo from 3017 that makes four messages from others at the end, which is the
                // unread number given to finish().
                say(c, i >= 23 ? 3010 : s, linesFor(w.nickOf(s)).at(int(rng.below(linesFor(w.nickOf(s)).size()))));
            }
            add(c, picture(base(ch, 3017, kImage), QStringLiteral("photo-harbour.jpg"), QStringLiteral("Summit! 🏔")));
            finish(c, {{me, 4}});
        }
        // The unnamed group, the muted book club, the disbanded project.
        {
            const QString ch = World::groupChannel(World::unnamedGroupId);
            Conversation c{ch, {}, {}};
            add(c, system(ch, 3004, 2, {}, {3004, me, 3006, 3019}));
            // i % 4 lets the four members speak in turn, twice each in eight lines.
            for (int i = 0; i < 8; ++i)
                say(c, QList<qint64>{3004, me, 3006, 3019}.at(i % 4), linesZh().at(int(rng.below(linesZh().size()))));
            finish(c);
        }
        {
            const QString ch = World::groupChannel(World::bookGroupId);
            Conversation c{ch, {}, {}};
            // The account is a member but never writes here, so its last_read falls on someone
            // else's message.
            for (int i = 0; i < 14; ++i)
                say(c, QList<qint64>{3008, 3003, 3021, 3026}.at(i % 4), linesZh().at(int(rng.below(linesZh().size()))));
            add(c, attachment(base(ch, 3008, kFile), QStringLiteral("budget.csv")));
            finish(c, {{me, 2}});
        }
        {
            const QString ch = World::groupChannel(World::disbandedGroupId);
            Conversation c{ch, {}, {}};
            // Five lines in turn among three members, then the system message that ends the group;
            // nothing follows it.
            for (int i = 0; i < 5; ++i)
                say(c, QList<qint64>{3015, me, 3011}.at(i % 3), linesEn().at(int(rng.below(linesEn().size()))));
            add(c, system(ch, 3015, 8));
            finish(c);
        }
    }

    void childConversations()
    {
        // 3010 and 3003 also chat with the main account. These dialogues are separate, and their
        // unread numbers belong to the child, as dialogue() counts them for the owner.
        dialogue(World::shopChildId, 3010, 6, 2);
        dialogue(World::shopChildId, 3003, 5);
        dialogue(World::supportChildId, 6001, 4, 1);
        dialogue(World::supportChildId, 6002, 3);
    }

    void oddInputs()
    {
        const qint64 me = World::mainUserId;
        const QString ch = World::groupChannel(World::oddGroupId);
        Conversation c{ch, {}, {}};
        // Raw tags and ready-made entities in one text: a reader that treats it as markup loses
        // the tags, and one that decodes once too often turns the entities into brackets.
        say(c, 9001, QStringLiteral("<script>alert('x')</script> <b>not bold</b> &lt;escaped&gt;"));
        say(c, 9002, QStringLiteral("A name of 200 characters said this."));
        say(c, 9003, QStringLiteral("نص من اليمين إلى اليسار mixed with English"));
        say(c, 9004, QStringLiteral("👩‍👩‍👧 🏳️‍🌈 🇺🇳 emoji sequences"));
        {
            // 64 KiB of text.
            QString big;
            const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog 0123456789. ");
            // The line has 56 characters, so 1171 copies give 65576, cut to 65536. Being ASCII,
            // that is as many bytes in UTF-8.
            while (big.size() < 65536)
                big += line;
            say(c, 9001, big.left(65536));
        }
        {
            QJsonObject m = base(ch, 9002, kText);
            m.insert(QStringLiteral("txt"), QStringLiteral("@nobody short"));
            // The text has 13 characters. The first span starts at 40 and ends at 9000, both
            // beyond it; the second starts before 0, has a user id that is no number and has no
            // name.
            m.insert(QStringLiteral("us"), compact(QJsonArray{compact(QJsonObject{{QStringLiteral("start"), 40},
                                                                                  {QStringLiteral("end"), 9000},
                                                                                  {QStringLiteral("userId"), QStringLiteral("9002")},
                                                                                  {QStringLiteral("name"), QStringLiteral("nobody")}}),
                                                              compact(QJsonObject{{QStringLiteral("start"), -5},
                                                                                  {QStringLiteral("end"), 2},
                                                                                  {QStringLiteral("userId"), QStringLiteral("x")}})}));
            add(c, m);
        }
        {
            // Extra information that is no JSON object.
            QJsonObject m = base(ch, 9003, kImage);
            // picture() sets proper extras first, which the next line replaces with an array,
            // valid JSON but no object.
            m = picture(m, QStringLiteral("photo-square.png"));
            m.insert(QStringLiteral("ei"), QStringLiteral("[1, 2, 3]"));
            add(c, m);
            QJsonObject v = base(ch, 9003, kVoiceCall);
            v.insert(QStringLiteral("sbt"), 1);
            v.insert(QStringLiteral("txt"), ch);
            // A JSON string this time. The message is built by hand because callNotice() would
            // write an object.
            v.insert(QStringLiteral("ei"), QStringLiteral("\"just text\""));
            add(c, v);
        }
        {
            // The name climbs two folders up, which matters to a reader that saves a download
            // under "fn". The URL leads to the fixture that everyKind() uses too.
            QJsonObject m = attachment(base(ch, 9004, kFile), QStringLiteral("notes.txt"));
            m.insert(QStringLiteral("fn"), QStringLiteral("../../.bashrc"));
            m.insert(QStringLiteral("url"), file(QStringLiteral("meeting-notes.txt")));
            add(c, m);
        }
        {
            // "localPath" names a file on the reader's own machine, in extras that came from the
            // sender.
            QJsonObject m = attachment(base(ch, 9001, kFile), QStringLiteral("meeting-notes.txt"));
            add(c, withExtra(m, {{QStringLiteral("localPath"), QStringLiteral("/etc/passwd")}}));
        }
        // table() does not ask for this file's size, so the extras say 0 by 0.
        add(c, picture(base(ch, 9005, kImage), QStringLiteral("broken.jpg"), QStringLiteral("A picture that does not decode")));
        say(c, 9005, QStringLiteral("My avatar answers 404."));
        {
            // An order notice from an ordinary member, not the platform.
            add(c, withExtra(base(ch, 9002, kFinanceOrder),
                             {{QStringLiteral("order_no"), QStringLiteral("FAKE-0001")}, {QStringLiteral("amount"), 999999}}));
            // Here "status" is the text "2", where the platform's notice of the same subtype in
            // everyKind() has a number.
            add(c, withSub(withExtra(base(ch, 9002, kPlatformNotify), {{QStringLiteral("status"), QStringLiteral("2")}}), 3));
        }
        say(c, me, QStringLiteral("Everything above should show safely."));
        finish(c);
    }

    // The account's pinned chats: its hiking group and its boss.
    void tops()
    {
        const qint64 me = World::mainUserId;
        for (const QString &channel : {World::groupChannel(World::hikersGroupId), World::directChannel(me, 3002)}) {
            // finish() has created both views by now. A missing one would be made here with the
            // two top keys and nothing else.
            QJsonObject &v = d.views[me][channel];
            v.insert(QStringLiteral("top"), true);
            // Both chats get the same time, so it does not tell which of them comes first.
            v.insert(QStringLiteral("top_time"), now - 7 * 86400000);
        }
    }

    void extras()
    {
        const qint64 me = World::mainUserId;
        const WorldOptions &o = w.m_options;
        // Ids run from 200000 here and from 300000 in the next loop, so more than 100000 extra
        // friends would run into the ids of the others. The friendships are 1 to 300 days old,
        // repeating after 300 people.
        for (int i = 0; i < o.extraFriends; ++i) {
            const qint64 id = 200000 + i;
            addUser(id, syntheticName(rng, i), int(i % 2) + 1, {}, QString());
            befriend(me, id, {}, 1 + i % 300);
        }
        // Synthetic conversations: one message each from a person of their own.
        for (int i = 0; i < o.extraConversations; ++i) {
            const qint64 id = 300000 + i;
            addUser(id, syntheticName(rng, i + 7), int(i % 2) + 1, {}, QString());
            befriend(me, id);
            const QString ch = World::directChannel(me, id);
            QJsonObject m = base(ch, id, kText);
            // The text goes round the English lines in order and takes no draw.
            m.insert(QStringLiteral("txt"), linesEn().at(i % linesEn().size()));
            // These chats skip finish(): one message needs neither spread() nor an index in the
            // token. Chat 0 is an hour old and each further one a second older, so chat 60 is 61
            // minutes old.
            const qint64 token = (now - 3600000 - qint64(i) * 1000) * 10000;
            m.insert(QStringLiteral("_p"), token);
            m.insert(QStringLiteral("p"), token - 20000);
            m.insert(QStringLiteral("s"), ++d.sequences[ch]);
            d.history[ch][token] = m;
            d.views[me][ch] = QJsonObject{{QStringLiteral("join_time"), token},
                                          {QStringLiteral("last_read"), token},
                                          {QStringLiteral("ch_read"), 0},
                                          {QStringLiteral("update_time"), now - 1000}};
        }
    }

    void club()
    {
        auto &members = d.clubs[World::supportClubId];
        // The same 120 ids that people() creates. "user_rid" repeats their random number, as a
        // number where the user record has text: 6001 has 600000.
        for (qint64 i = 0; i < 120; ++i) {
            const qint64 id = 6001 + i;
            members.append(QJsonObject{{QStringLiteral("user_id"), id},
                                       {QStringLiteral("user_rid"), 600000 + i},
                                       {QStringLiteral("nickname"), w.nickOf(id)},
                                       {QStringLiteral("avatar"), QString()}});
        }
    }

    // The room numbers tie in with other data: meetings() puts two meetings in room 1 and one in
    // room 2, and the meeting notice in the product group names room 2.
    void rooms()
    {
        // Two people talk in the big group's room; the product team's room is empty.
        d.rooms[World::groupChannel(World::communityGroupId)] =
            QJsonObject{{QStringLiteral("room_id"), 1},
                        {QStringLiteral("users"), QJsonArray{QJsonObject{{QStringLiteral("user_id"), 3013},
                                                                         {QStringLiteral("status"), 5},
                                                                         {QStringLiteral("voice_status"), 2},
                                                                         {QStringLiteral("share_status"), 0}},
                                                             QJsonObject{{QStringLiteral("user_id"), 3016},
                                                                         {QStringLiteral("status"), 5},
                                                                         {QStringLiteral("voice_status"), 1},
                                                                         {QStringLiteral("share_status"), 0}}}}};
        d.rooms[World::groupChannel(World::productGroupId)] =
            QJsonObject{{QStringLiteral("room_id"), 2}, {QStringLiteral("users"), QJsonArray()}};
    }

    void meetings()
    {
        const qint64 day = 86400;
        const qint64 t = now / 1000;
        // start is in seconds. The record was last updated half an hour in and ends after an hour.
        // People are stored as ids, without their names.
        auto meeting = [&](qint64 id, qint64 room, const QString &title, qint64 creator, qint64 start, QJsonArray users) {
            d.meetings[id] = QJsonObject{{QStringLiteral("summary_id"), id},
                                         {QStringLiteral("room_id"), room},
                                         {QStringLiteral("title"), title},
                                         {QStringLiteral("creator_id"), creator},
                                         {QStringLiteral("create_time"), start},
                                         {QStringLiteral("update_time"), start + 1800},
                                         {QStringLiteral("end_time"), start + 3600},
                                         {QStringLiteral("user_ids"), users}};
        };
        // The name is copied when the item is made, so a later change of nickname does not reach
        // it; creator and operator start out the same.
        auto item = [&](qint64 id, qint64 summary, const QString &content, qint64 creator, qint64 time) {
            d.meetingItems[id] = QJsonObject{{QStringLiteral("item_id"), id},
                                             {QStringLiteral("summary_id"), summary},
                                             {QStringLiteral("content"), content},
                                             {QStringLiteral("creator_id"), creator},
                                             {QStringLiteral("creator_name"), w.nickOf(creator)},
                                             {QStringLiteral("operator_id"), creator},
                                             {QStringLiteral("create_time"), time},
                                             {QStringLiteral("update_time"), time}};
        };
        meeting(90001, 1, QStringLiteral("Community call: spring meetup"), 3013, t - 2 * day + 3600, {3013, 3016, World::mainUserId});
        // The items follow the start of their meeting, at 3600, by 100, 200 and 300 s.
        item(91001, 90001, QStringLiteral("Venue: the riverside park pavilion"), 3013, t - 2 * day + 3700);
        item(91002, 90001, QStringLiteral("每人带一道菜"), 3016, t - 2 * day + 3800);
        item(91003, 90001, QStringLiteral("Volunteers for the photo booth: Tester, Grace"), World::mainUserId, t - 2 * day + 3900);
        // Begins 22 hours before now. The order of these calls has no effect, as the map sorts by
        // id.
        meeting(90003, 1, QStringLiteral("Moderators sync"), 3016, t - day + 7200, {3016, 3013});
        item(91004, 90003, QStringLiteral("New rule: no ads in the main channel"), 3016, t - day + 7300);
        // Starts exactly two days ago, the same second as in the notice from meetingNotice().
        meeting(90002, 2, QStringLiteral("Sprint planning"), 3012, t - 2 * day, {3012, World::mainUserId, 3011});
        item(91005, 90002, QStringLiteral("Scope: chat search and media preview"), 3012, t - 2 * day + 100);
        item(91006, 90002, QStringLiteral("Risks: the release freeze on Friday"), World::mainUserId, t - 2 * day + 200);
    }

    void personal()
    {
        const qint64 me = World::mainUserId;
        const QStringList phrases{QStringLiteral("Thanks, I'll get back to you soon."), QStringLiteral("好的，收到！"),
                                  QStringLiteral("Let's talk after lunch."), QStringLiteral("Спасибо!")};
        for (int i = 0; i < phrases.size(); ++i) {
            // Phrase 0 is ten days old and phrase 3 seven. The product is an int, which has room
            // for 24 days and no more.
            const qint64 time = now - (10 - i) * 86400000;
            // Spellings such as "often_messsage", "message_templte" and "messageg_info" are keys
            // of the wire form, not to be corrected here alone.
            d.phrases[me].append(QJsonObject{{QStringLiteral("id"), 800 + i},
                                             {QStringLiteral("user_id"), me},
                                             {QStringLiteral("often_messsage"), phrases[i]},
                                             {QStringLiteral("msg_type"), 1},
                                             {QStringLiteral("status"), 1},
                                             {QStringLiteral("sort_time"), double(time)},
                                             {QStringLiteral("msg_keyboard"), i == 0 ? QStringLiteral("Cmd+1") : QString()},
                                             {QStringLiteral("create_time"), QDateTime::fromMSecsSinceEpoch(time).toLocalTime().toString(Qt::ISODateWithMs)},
                                             {QStringLiteral("update_time"), QDateTime::fromMSecsSinceEpoch(time).toLocalTime().toString(Qt::ISODateWithMs)},
                                             {QStringLiteral("description"), QString()}});
        }
        // Sticker 1 is four days old and sticker 4 one day, and the ids run from 851 to 854. Width
        // and height come from the fixture, so they follow the file.
        for (int i = 1; i <= 4; ++i) {
            const QString name = QStringLiteral("sticker-%1.png").arg(i);
            const WorldFixture f = worldFixture(name);
            d.emoji[me].append(QJsonObject{{QStringLiteral("id"), 850 + i},
                                           {QStringLiteral("user_id"), me},
                                           {QStringLiteral("url"), file(name)},
                                           {QStringLiteral("thumb_url"), file(name)},
                                           {QStringLiteral("status"), 1},
                                           {QStringLiteral("create_time"), now - (5 - i) * 86400000},
                                           {QStringLiteral("update_time"), now - (5 - i) * 86400000},
                                           {QStringLiteral("width"), f.width},
                                           {QStringLiteral("height"), f.height}});
        }
        // Wallet messages have times in this shape, without milliseconds; phrases and notices use
        // ISO text with them.
        const auto local = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
        // Each row holds code, title, content and the value of "is_read". The loop below singles
        // out rows by their index, so moving one changes its other fields.
        const QList<std::tuple<int, QString, QString, int>> wallet{
            {10001, QStringLiteral("Top-up received"), QStringLiteral("Your top-up of 500 USDT has arrived."), 2},
            {10002, QStringLiteral("Withdrawal approved"), QStringLiteral("120 USDT are on their way to your bank card."), 1},
            {10001, QStringLiteral("充值成功"), QStringLiteral("您的 200 钻石已到账"), 1},
            {10003, QStringLiteral("Order cancelled"), QStringLiteral("Order PO-5530 was cancelled by the seller."), 2},
            {10002, QStringLiteral("Withdrawal on hold"),
             QStringLiteral("The bank asked for the account holder's name again. Open the order to see what is missing and send "
                            "it within three days, or the 80 USDT go back to your wallet."),
             2},
        };
        for (int i = 0; i < wallet.size(); ++i) {
            const auto &[code, title, content, read] = wallet[i];
            // Row 0 is 90 minutes old and row 4 seven and a half hours, so the newest comes first.
            // Rows 1 and 4, the two with code 10002, have "processed" 1 and the others 2.
            d.wallet[me].append(QJsonObject{{QStringLiteral("id"), 900 + i},
                                            {QStringLiteral("message_code"), code},
                                            {QStringLiteral("message_title"), title},
                                            {QStringLiteral("message_content"), content},
                                            {QStringLiteral("create_time"), local(now - (i + 1) * 5400000)},
                                            // The last one goes through a channel that keeps no review.
                                            {QStringLiteral("channel_type"), i == 4 ? 5 : 1},
                                            {QStringLiteral("processed"), i == 1 || i == 4 ? 1 : 2},
                                            {QStringLiteral("extra_id"), 5500 + i},
                                            {QStringLiteral("is_read"), read}});
        }
        const auto iso = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(Qt::ISODateWithMs); };
        // The id doubles as the sort key "psort". The messages are finished records from
        // noticeMessage(), kept inside the notice.
        auto notice = [&](qint64 id, qint64 templte, const QString &title, const QString &code, const QJsonArray &messages) {
            d.notices[me].append(QJsonObject{{QStringLiteral("id"), id},
                                             {QStringLiteral("user_id"), me},
                                             {QStringLiteral("message_templte"), templte},
                                             {QStringLiteral("lang"), QStringLiteral("en")},
                                             {QStringLiteral("group_title"), title},
                                             {QStringLiteral("icon_url"), file(QStringLiteral("notice-icon.png"))},
                                             {QStringLiteral("group_code"), code},
                                             {QStringLiteral("status"), 1},
                                             {QStringLiteral("psort"), id},
                                             {QStringLiteral("description"), QString()},
                                             {QStringLiteral("create_time"), iso(now - 86400000)},
                                             {QStringLiteral("update_time"), iso(now - 3600000)},
                                             {QStringLiteral("messageg_info"), messages}});
        };
        // The id also sets the age, a minute for each unit: message 11 is 11 minutes old and 71 is
        // 71. The ids used below start with the digit of their notice.
        auto noticeMessage = [&](qint64 id, qint64 templte, qint64 status, const QJsonObject &content) {
            return QJsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("user_id"), me},
                               {QStringLiteral("lang"), QStringLiteral("en")},
                               {QStringLiteral("message_templte"), templte},
                               {QStringLiteral("group_id"), 1},
                               {QStringLiteral("message_content"), content},
                               {QStringLiteral("status"), status},
                               {QStringLiteral("reject_button"), 1},
                               {QStringLiteral("agree_button"), 1},
                               {QStringLiteral("create_time"), iso(now - id * 60000)},
                               {QStringLiteral("update_time"), iso(now - id * 60000)}};
        };
        // Message 11 has status 0 and 12 has 1, and 12 lacks the user and club ids, so there is
        // both fuller and sparser content.
        notice(1, 1, QStringLiteral("Club invitations"), QStringLiteral("club_invite"),
               {noticeMessage(11, 1, 0, {{QStringLiteral("user_nickname"), QStringLiteral("Lotus Club")},
                                         {QStringLiteral("user_id"), QStringLiteral("2002")},
                                         {QStringLiteral("club_id"), QStringLiteral("8001")},
                                         {QStringLiteral("club_name"), QStringLiteral("Lotus Club")},
                                         {QStringLiteral("content_a"), QStringLiteral("invites you to join")},
                                         {QStringLiteral("content_b"), QStringLiteral("player top-up")},
                                         {QStringLiteral("content_c"), QStringLiteral("+500")}}),
                noticeMessage(12, 1, 1, {{QStringLiteral("user_nickname"), QStringLiteral("Harbour Club")},
                                         {QStringLiteral("club_name"), QStringLiteral("Harbour Club")},
                                         {QStringLiteral("content_a"), QStringLiteral("invites you to join")},
                                         {QStringLiteral("content_b"), QStringLiteral("player top-up")},
                                         {QStringLiteral("content_c"), QStringLiteral("+1,200")}})});
        notice(3, 3, QStringLiteral("Join requests"), QStringLiteral("join_club"),
               {noticeMessage(31, 3, 0, {{QStringLiteral("user_nickname"), QStringLiteral("Mai Anh")},
                                         {QStringLiteral("user_random_id"), QStringLiteral("5520031")},
                                         {QStringLiteral("user_avatar"), file(QStringLiteral("avatar-3003.png"))},
                                         {QStringLiteral("content_a"), QStringLiteral("wants to join Lotus Club")},
                                         {QStringLiteral("content_b"), QStringLiteral("via invitation link")}}),
                noticeMessage(32, 3, 0, {{QStringLiteral("user_nickname"), QStringLiteral("Олег")},
                                         {QStringLiteral("user_random_id"), QStringLiteral("5520032")},
                                         {QStringLiteral("content_a"), QStringLiteral("wants to join Lotus Club")},
                                         {QStringLiteral("content_b"), QStringLiteral("referred by 陈静")}})});
        notice(5, 5, QStringLiteral("Table requests"), QStringLiteral("drag_in"),
               {noticeMessage(51, 5, 0, {{QStringLiteral("user_nickname"), QStringLiteral("Lucas Silva")},
                                         {QStringLiteral("user_random_id"), QStringLiteral("5520051")},
                                         {QStringLiteral("user_avatar"), file(QStringLiteral("avatar-3005.png"))},
                                         {QStringLiteral("game_type"), QStringLiteral("NLH")},
                                         {QStringLiteral("game_name"), QStringLiteral("Friday Night 1/2")},
                                         {QStringLiteral("game_id"), QStringLiteral("880051")},
                                         {QStringLiteral("content_b"), QStringLiteral("+2,000")},
                                         {QStringLiteral("club_name"), QStringLiteral("Lotus Club")},
                                         {QStringLiteral("club_avatar"), file(QStringLiteral("group-70001.png"))}})});
        // The icon marks in braces stay in the text as they are; nothing here replaces them.
        notice(7, 7, QStringLiteral("Shared tables"), QStringLiteral("share"),
               {noticeMessage(71, 7, 0, {{QStringLiteral("user_nickname"), QStringLiteral("陈静")},
                                         {QStringLiteral("game_type"), QStringLiteral("PLO")},
                                         {QStringLiteral("game_name"), QStringLiteral("Harbour Deep Stack")},
                                         {QStringLiteral("content_a"), QStringLiteral("{icon_0} private {icon_2} 6")},
                                         {QStringLiteral("content_b"), QStringLiteral("Table 3")},
                                         {QStringLiteral("content_c"), QStringLiteral("{icon_1} 45 min")},
                                         {QStringLiteral("club_name"), QStringLiteral("Harbour Club")},
                                         {QStringLiteral("club_avatar"), file(QStringLiteral("group-70003.png"))}})});
        // Appended last though its id is 2, so the order of the list differs from that of "psort".
        notice(2, 2, QStringLiteral("Game results"), QStringLiteral("game"),
               {noticeMessage(21, 2, 1, {{QStringLiteral("user_nickname"), QStringLiteral("Ana Souza")},
                                         {QStringLiteral("content_b"), QStringLiteral("club top-up")},
                                         {QStringLiteral("content_c"), QStringLiteral("+300")},
                                         {QStringLiteral("game_name"), QStringLiteral("Sunday Cup")},
                                         {QStringLiteral("game_id"), QStringLiteral("77")},
                                         {QStringLiteral("content_a"), QStringLiteral("You finished 3rd of 42")}})});
    }

    World &world() { return w; }
};

// The generator lives for this call only; what it leaves is the world's data. It expects that data
// to be empty, since requests, pins, club members and the personal lists are appended and would be
// doubled.
void World::generate() { WorldGenerator(*this).run(); }

} // namespace testkit
