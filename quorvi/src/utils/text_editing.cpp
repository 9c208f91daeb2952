/*
 * Carries keyboard focus between a controller's FocusNode and the editor attached to it, and lets
 * a FocusScope take it back from widgets inside. A node learns of focus through an event filter on
 * its editor, a scope through the application's focus changes. ImFocnsNodeManager opens the
 * enclosing scopes before it asks the node, since a closed scope would clear the new focus at
 * once.
 */
#include "utils/text_editing.h"

#include <QApplication>
#include <QEvent>

namespace quorvi {

void FocusNode::attach(QWidget *editor)
{
    // The filter leaves the former editor first, or its focus events would still call this node's
    // filter.
    if (m_widget)
        m_widget->removeEventFilter(this);
    m_widget = editor;
    if (editor)
        editor->installEventFilter(this);
}

void FocusNode::requestFocus()
{
    if (m_widget)
        m_widget->setFocus(Qt::OtherFocusReason);
}

void FocusNode::unfocus()
{
    if (m_widget)
        m_widget->clearFocus();
}

bool FocusNode::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        Q_EMIT focusChanged(event->type() == QEvent::FocusIn);
    return QObject::eventFilter(watched, event);
}

FocusScope::FocusScope(QWidget *parent)
    : QWidget(parent)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (!m_descendantsAreFocusable && now && now != this && isAncestorOf(now))
            now->clearFocus();
    });
}

void FocusScope::setDescendantsAreFocusable(bool focusable)
{
    if (focusable == m_descendantsAreFocusable)
        return;
    m_descendantsAreFocusable = focusable;
    if (!focusable) {
        if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
    }
    // Sent last, so listeners find the flag set and the inner focus cleared.
    Q_EMIT descendantsAreFocusableChanged(focusable);
}

void ImFocnsNodeManager::requestFocus(FocusNode &node)
{
    QWidget *widget = node.widget();
    if (!widget)
        return;
    for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *scope = qobject_cast<FocusScope *>(ancestor); scope && !scope->descendantsAreFocusable())
            scope->setDescendantsAreFocusable(true);
    }
    node.requestFocus();
}

} // namespace quorvi
