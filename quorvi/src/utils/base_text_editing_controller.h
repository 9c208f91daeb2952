#pragma once

#include <QInputMethodEvent>
#include <QObject>

class QWidget;

namespace quorvi {

// The text-editing controller of the application's plain text fields: text being composed by an
// input method is drawn in the field's own style, without the underline the platform gives it.
// Attach it to a QLineEdit, QTextEdit or QPlainTextEdit; it keeps no state of its own.
class BaseTextEditingController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void attach(QWidget *field);

    // The composition's attributes with every text format reset to the field's plain style.
    static QList<QInputMethodEvent::Attribute> plainAttributes(const QList<QInputMethodEvent::Attribute> &attributes);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_forwarding = false;
};

} // namespace quorvi
