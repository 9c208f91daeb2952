#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace quorvi {

// The text of a field, owned by the page's controller rather than by the view: the view shows
// and edits it, the controller reads, sets and clears it.
class TextEditingController : public QObject {
    Q_OBJECT
public:
    explicit TextEditingController(QString text = {}, QObject *parent = nullptr)
        : QObject(parent), m_text(std::move(text)) {}

    QString text() const { return m_text; }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        Q_EMIT textChanged(m_text);
    }
    void clear() { setText(QString()); }

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QString m_text;
};

// The focus of one field, owned by the page's controller: the field attaches its editor, the
// controller asks whether it has the focus or requests it.
class FocusNode : public QObject {
    Q_OBJECT
public:
    explicit FocusNode(QObject *parent = nullptr) : QObject(parent) {}

    void attach(QWidget *editor);
    QWidget *widget() const { return m_widget; }
    bool hasFocus() const { return m_widget && m_widget->hasFocus(); }
    void requestFocus();
    void unfocus();

Q_SIGNALS:
    void focusChanged(bool hasFocus);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_widget;
};

// A region that can keep the focus away from everything inside it (while
// `descendantsAreFocusable` is false, a view inside that takes the focus loses it at once).
class FocusScope : public QWidget {
    Q_OBJECT
public:
    explicit FocusScope(QWidget *parent = nullptr);

    bool descendantsAreFocusable() const { return m_descendantsAreFocusable; }
    void setDescendantsAreFocusable(bool focusable);

Q_SIGNALS:
    void descendantsAreFocusableChanged(bool focusable);

private:
    bool m_descendantsAreFocusable = true;
};

// Gives a tapped field the focus even inside a region that keeps it away from its children.
class ImFocnsNodeManager {
public:
    // Lets every enclosing region (nearest first) hand the focus to its children, then focuses
    // the node.
    static void requestFocus(FocusNode &node);
};

} // namespace quorvi
