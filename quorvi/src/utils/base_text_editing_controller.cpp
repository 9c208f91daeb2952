/*
 * Swaps an input method event that carries text formatting for a plain copy before the field
 * handles it. attach puts the filter on a field; eventFilter then builds the copy through
 * plainAttributes, sends it to the same field and swallows the original. Other events pass on
 * unchanged.
 */
#include "utils/base_text_editing_controller.h"

#include <QCoreApplication>
#include <QTextCharFormat>
#include <QWidget>

namespace quorvi {

void BaseTextEditingController::attach(QWidget *field)
{
    if (field)
        field->installEventFilter(this);
}

QList<QInputMethodEvent::Attribute>
BaseTextEditingController::plainAttributes(const QList<QInputMethodEvent::Attribute> &attributes)
{
    QList<QInputMethodEvent::Attribute> plain;
    for (const QInputMethodEvent::Attribute &a : attributes) {
        if (a.type == QInputMethodEvent::TextFormat)
            plain << QInputMethodEvent::Attribute(a.type, a.start, a.length, QTextCharFormat());
        else
            plain << a;
    }
    return plain;
}

bool BaseTextEditingController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::InputMethod || m_forwarding)
        return QObject::eventFilter(watched, event);
    const auto *composing = static_cast<QInputMethodEvent *>(event);
    bool styled = false;
    for (const QInputMethodEvent::Attribute &a : composing->attributes())
        styled = styled || (a.type == QInputMethodEvent::TextFormat && a.value.value<QTextFormat>() != QTextCharFormat());
    if (!styled)
        return QObject::eventFilter(watched, event);
    QInputMethodEvent plain(composing->preeditString(), plainAttributes(composing->attributes()));
    plain.setCommitString(composing->commitString(), composing->replacementStart(), composing->replacementLength());
    // sendEvent brings the copy through this same filter before it returns; the flag lets that
    // inner pass go straight on to the field.
    m_forwarding = true;
    QCoreApplication::sendEvent(watched, &plain);
    m_forwarding = false;
    // The sender sees just the original event, so the field's answer to the copy is carried back
    // to it.
    event->setAccepted(plain.isAccepted());
    return true;
}

} // namespace quorvi
