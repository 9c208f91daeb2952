#include "base/contacts_grouping.h"

#include <QCoroFuture>
#include <QtConcurrent>
#include <algorithm>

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

struct Keyed {
    QString key;
    QString letter;
    fendal::UserModel user;
};

QList<Keyed> keyed(QList<fendal::UserModel> users)
{
    QList<Keyed> out;
    out.reserve(users.size());
    for (fendal::UserModel &user : users) {
        QString key = user.userNamePinyin();
        QString letter = ContactsGrouping::letterOf(key);
        out.append(Keyed{std::move(key), std::move(letter), std::move(user)});
    }
    return out;
}

void sortByKey(QList<Keyed> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const Keyed &a, const Keyed &b) { return ContactsGrouping::pinyinBefore(a.key, b.key); });
}

// Stable by letter, "#" after "A" to "Z".
ContactGroups groupKeyed(QList<Keyed> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const Keyed &a, const Keyed &b) {
        const bool ha = a.letter == QLatin1String("#");
        const bool hb = b.letter == QLatin1String("#");
        if (ha != hb)
            return hb;
        return a.letter < b.letter;
    });
    ContactGroups groups;
    for (const Keyed &item : std::as_const(list)) {
        if (groups.isEmpty() || groups.last().first != item.letter)
            groups.append({item.letter, {}});
        groups.last().second.append(item.user);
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
    QList<Keyed> list = keyed(std::move(users));
    sortByKey(list);
    users.clear();
    users.reserve(list.size());
    for (Keyed &item : list)
        users.append(std::move(item.user));
}

ContactGroups ContactsGrouping::groupUsers(QList<fendal::UserModel> &users)
{
    QList<Keyed> list = keyed(std::move(users));
    ContactGroups groups = groupKeyed(list);
    users.clear();
    users.reserve(list.size());
    for (Keyed &item : list)
        users.append(std::move(item.user));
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
    QList<Keyed> list = keyed(std::move(users));
    sortByKey(list);
    out.users.reserve(list.size());
    for (const Keyed &item : std::as_const(list))
        out.users.append(item.user);
    out.groups = groupKeyed(list);
    return out;
}

QCoro::Task<ContactsGrouping::Sorted> ContactsGrouping::sortAndGroupAsync(QList<fendal::UserModel> users)
{
    QFuture<Sorted> future = QtConcurrent::run([users = std::move(users)]() mutable { return sortAndGroup(std::move(users)); });
    co_return co_await future;
}

} // namespace quorvi
