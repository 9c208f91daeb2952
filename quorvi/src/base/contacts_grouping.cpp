#include "base/contacts_grouping.h"

#include <QCoroFuture>
#include <QtConcurrent>
#include <algorithm>
#include <vector>

namespace quorvi {

namespace {

// 0 for "@…", 2 for "#…", 1 for the rest: the comparator's three bands.
int bandOf(const QString &key)
{
    if (key.startsWith(QLatin1Char('@')))
        return 0;
    if (key.startsWith(QLatin1Char('#')))
        return 2;
    return 1;
}

// A user's sort key, index letter ('#' or 'A' to 'Z') and place in the list it was made from:
// the sorts move these small records, never the users.
struct Keyed {
    QString key;
    char16_t letter;
    qsizetype index;
};

std::vector<Keyed> keyed(const QList<fendal::UserModel> &users)
{
    std::vector<Keyed> out;
    out.reserve(size_t(users.size()));
    for (qsizetype i = 0; i < users.size(); ++i) {
        QString key = users.at(i).userNamePinyin();
        const char16_t letter = ContactsGrouping::letterOf(key).at(0).unicode();
        out.push_back(Keyed{std::move(key), letter, i});
    }
    return out;
}

void sortByKey(std::vector<Keyed> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const Keyed &a, const Keyed &b) { return ContactsGrouping::pinyinBefore(a.key, b.key); });
}

// `users` in the order of `list`, moved; `list` then points at the new places.
QList<fendal::UserModel> inOrder(std::vector<Keyed> &list, QList<fendal::UserModel> &users)
{
    QList<fendal::UserModel> out;
    out.reserve(qsizetype(list.size()));
    for (Keyed &item : list) {
        out.append(std::move(users[item.index]));
        item.index = out.size() - 1;
    }
    users.clear();
    return out;
}

// Stable by letter, "#" after "A" to "Z"; each group holds copies of `users` (which `list`
// points into).
ContactGroups groupKeyed(std::vector<Keyed> &list, const QList<fendal::UserModel> &users)
{
    std::stable_sort(list.begin(), list.end(), [](const Keyed &a, const Keyed &b) {
        const bool ha = a.letter == u'#';
        const bool hb = b.letter == u'#';
        if (ha != hb)
            return hb;
        return a.letter < b.letter;
    });
    ContactGroups groups;
    for (const Keyed &item : list) {
        if (groups.isEmpty() || groups.last().first.at(0) != QChar(item.letter))
            groups.append({QString(QChar(item.letter)), {}});
        groups.last().second.append(users.at(item.index));
    }
    return groups;
}

} // namespace

bool ContactsGrouping::pinyinBefore(const QString &ka, const QString &kb)
{
    const int a = bandOf(ka);
    const int b = bandOf(kb);
    if (a != b)
        return a < b;
    return ka < kb; // by UTF-16 code unit
}

QString ContactsGrouping::letterOf(const QString &key)
{
    if (key.isEmpty())
        return QStringLiteral("#");
    const QChar first = key.at(0).toUpper();
    if (first >= QLatin1Char('A') && first <= QLatin1Char('Z'))
        return QString(first);
    return QStringLiteral("#");
}

void ContactsGrouping::sortListBySuspensionTag(QList<fendal::UserModel> &users)
{
    if (users.isEmpty())
        return;
    std::vector<Keyed> list = keyed(users);
    sortByKey(list);
    users = inOrder(list, users);
}

ContactGroups ContactsGrouping::groupUsers(QList<fendal::UserModel> &users)
{
    std::vector<Keyed> list = keyed(users);
    // The groups' order (by letter, stable) is also the order `users` comes back in.
    QList<fendal::UserModel> all = std::move(users);
    ContactGroups groups = groupKeyed(list, all);
    users = inOrder(list, all);
    return groups;
}

QCoro::Task<ContactGroups> ContactsGrouping::groupingOfContacts(QList<fendal::UserModel> users)
{
    QFuture<ContactGroups> future = QtConcurrent::run([users = std::move(users)]() mutable { return groupUsers(users); });
    co_return co_await future;
}

ContactsGrouping::Sorted ContactsGrouping::sortAndGroup(QList<fendal::UserModel> users)
{
    Sorted out;
    std::vector<Keyed> list = keyed(users);
    sortByKey(list);
    out.users = inOrder(list, users);
    out.groups = groupKeyed(list, out.users);
    return out;
}

QCoro::Task<ContactsGrouping::Sorted> ContactsGrouping::sortAndGroupAsync(QList<fendal::UserModel> users)
{
    QFuture<Sorted> future = QtConcurrent::run([users = std::move(users)]() mutable { return sortAndGroup(std::move(users)); });
    co_return co_await future;
}

} // namespace quorvi
