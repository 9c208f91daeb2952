#pragma once

#include <QPointer>
#include <QWidget>

namespace quorvi {

class ChatSearchController;
class PcSearchField;
class WindowContext;

// The chat tab's search field (32 high): every change searches at once; the clear button, shown
// while results are, clears the search and the field.
class PcChatSearchWidget : public QWidget {
    Q_OBJECT
public:
    PcChatSearchWidget(WindowContext &window, ChatSearchController &controller, QWidget *parent = nullptr);
    PcSearchField *field() const { return m_field; }

private:
    void retranslate();

    WindowContext &m_window;
    QPointer<ChatSearchController> m_controller;
    PcSearchField *m_field;
};

} // namespace quorvi
