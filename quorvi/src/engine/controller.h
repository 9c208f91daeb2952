#pragma once

#include <QObject>
#include <QPointer>

namespace quorvi {

// Base of every controller kept in a ControllerRegistry. The registry calls onInit when the
// controller is registered, onReady on the next loop turn and onClose when it is removed; after
// that it is deleted on a later loop turn.
class Controller : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False once removed. Coroutines of a controller check it after every co_await:
    //     const auto alive = liveness();
    //     auto data = co_await fetch();
    //     if (!alive) co_return;
    class Liveness {
    public:
        explicit Liveness(const Controller *controller) : m_controller(controller) {}
        explicit operator bool() const { return m_controller && !m_controller->m_closed; }

    private:
        QPointer<const Controller> m_controller;
    };

    Liveness liveness() const { return Liveness(this); }
    bool isClosed() const { return m_closed; }

protected:
    virtual void onInit() {}
    virtual void onReady() {}
    virtual void onClose() {}

private:
    friend class ControllerRegistry;
    bool m_closed = false;
};

} // namespace quorvi
