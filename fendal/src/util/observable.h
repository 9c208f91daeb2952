#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

namespace fendal {

// Non-template half of Observable: Qt signals cannot live in a template class.
class ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isClosed() const { return m_closed; }

    // Stops all notifications for good.
    void close()
    {
        m_closed = true;
        disconnect(this, &ObservableBase::changed, nullptr, nullptr);
    }

Q_SIGNALS:
    void changed();

protected:
    void notify()
    {
        if (!m_closed)
            Q_EMIT changed();
    }

private:
    bool m_closed = false;
};

// One value with change notification. Setting an equal value notifies nobody;
// refresh() notifies regardless.
template<typename T>
class Observable : public ObservableBase {
public:
    explicit Observable(T initial = T{}, QObject *parent = nullptr)
        : ObservableBase(parent), m_value(std::move(initial)) {}

    const T &value() const { return m_value; }
    const T &operator()() const { return m_value; }

    void set(T v)
    {
        if (m_value == v)
            return;
        m_value = std::move(v);
        notify();
    }

    void refresh() { notify(); }

    // Mutates in place and notifies (for lists and maps).
    template<typename F>
    void update(F &&mutate)
    {
        mutate(m_value);
        notify();
    }

    // The subscription ends when `context` is destroyed.
    QMetaObject::Connection subscribe(QObject *context, std::function<void(const T &)> listener)
    {
        return QObject::connect(this, &ObservableBase::changed, context,
                                [this, listener = std::move(listener)] { listener(m_value); });
    }

private:
    T m_value;
};

} // namespace fendal
