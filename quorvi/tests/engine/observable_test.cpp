/*
 * Checks when reactive values call their subscribers, for single values, lists and maps. Each
 * subscriber is a lambda that records or counts its calls. The QObject passed to subscribe()
 * bounds the subscription: once it is destroyed, the calls stop.
 */
#include "engine/observable.h"

#include <QObject>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

TEST(Observable, NotifiesOnChangesOnlyUntilClosedOrTheContextEnds)
{
    Rx<int> value{1};
    QList<int> seen;
    auto context = std::make_unique<QObject>();
    value.subscribe(context.get(), [&](const int &v) { seen << v; });

    // Setting the value already held is silent; set(2) records the first 2 and refresh() repeats
    // it without a change.
    value.set(1);
    value.set(2);
    value.refresh();
    EXPECT_EQ(seen, (QList<int>{2, 2}));

    context.reset();
    value.set(3);
    EXPECT_EQ(seen.size(), 2);

    QObject other;
    value.subscribe(&other, [&](const int &v) { seen << v; });
    // Closing ends the calls but not the storage: 4 is still kept.
    value.close();
    value.set(4);
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(value.value(), 4);
}

TEST(Observable, ListsAndMapsNotifyOncePerChange)
{
    QObject context;
    RxList<QString> list;
    int listChanges = 0;
    list.subscribe(&context, [&](const QList<QString> &) { ++listChanges; });
    list.append(QStringLiteral("a"));
    list.insert(0, QStringLiteral("b"));
    list.removeAt(1);
    EXPECT_EQ(list.value(), QStringList{QStringLiteral("b")});
    // Assigning equal content counts here, unlike Rx::set(), which makes five calls with append,
    // insert, removeAt and clear.
    list.assign({QStringLiteral("b")});
    list.clear();
    EXPECT_EQ(listChanges, 5);
    EXPECT_TRUE(list.isEmpty());

    RxMap<QString, int> map;
    int mapChanges = 0;
    map.subscribe(&context, [&](const QHash<QString, int> &) { ++mapChanges; });
    map.insert(QStringLiteral("k"), 1);
    // An absent key changes nothing, so only the insert and the last removal count.
    map.remove(QStringLiteral("absent"));
    EXPECT_EQ(map.value(QStringLiteral("k")), 1);
    EXPECT_EQ(map.value(QStringLiteral("absent"), -1), -1);
    map.remove(QStringLiteral("k"));
    EXPECT_EQ(mapChanges, 2);
    EXPECT_EQ(map.size(), 0);
}

} // namespace
