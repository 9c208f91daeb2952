#pragma once

#include "util/observable.h"

#include <QHash>
#include <QList>

namespace quorvi {

// Observable values of the application: set notifies only on a change, refresh() always,
// close() ends notifications, and subscribe(context, …) ends with the context.
template<typename T>
using Rx = fendal::Observable<T>;

// An observable list: every change below notifies once.
template<typename T>
class RxList : public fendal::Observable<QList<T>> {
public:
    using fendal::Observable<QList<T>>::Observable;

    qsizetype size() const { return this->value().size(); }
    bool isEmpty() const { return this->value().isEmpty(); }
    const T &at(qsizetype i) const { return this->value().at(i); }

    void append(T item)
    {
        this->update([&](QList<T> &list) { list.append(std::move(item)); });
    }
    void insert(qsizetype i, T item)
    {
        this->update([&](QList<T> &list) { list.insert(i, std::move(item)); });
    }
    void removeAt(qsizetype i)
    {
        this->update([&](QList<T> &list) { list.removeAt(i); });
    }
    // Replaces the whole list (notifies even when equal: a reload is news to its views).
    void assign(QList<T> items)
    {
        this->update([&](QList<T> &list) { list = std::move(items); });
    }
    void clear() { assign({}); }
};

// An observable map: every change below notifies once.
template<typename K, typename V>
class RxMap : public fendal::Observable<QHash<K, V>> {
public:
    using fendal::Observable<QHash<K, V>>::Observable;

    qsizetype size() const { return this->value().size(); }
    bool contains(const K &key) const { return this->value().contains(key); }
    V value(const K &key, const V &fallback = V{}) const { return this->value().value(key, fallback); }
    using fendal::Observable<QHash<K, V>>::value;

    void insert(const K &key, V v)
    {
        this->update([&](QHash<K, V> &map) { map.insert(key, std::move(v)); });
    }
    void remove(const K &key)
    {
        if (contains(key))
            this->update([&](QHash<K, V> &map) { map.remove(key); });
    }
    void clear()
    {
        this->update([](QHash<K, V> &map) { map.clear(); });
    }
};

} // namespace quorvi
