#pragma once

#include "utils/text_editing.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QStackedWidget;

namespace quorvi {

class ContactPanesController;
class ConversationSearchController;
class PcAddFriendView;
class PcContactController;
class PcContactList;
class PcSearchField;
class ThrottleButton;
class WindowContext;

// What the contacts tab takes of the shared search (kept by the chat tab's feature).
struct ContactSearchParts {
    // Makes the search's result view with the contacts tab's one tab (friends and groups).
    std::function<QWidget *(QWidget *parent)> results;
    // The text of the contacts tab's field, kept with the search; none: the head keeps its own.
    TextEditingController *input = nullptr;
};

// The contacts tab's search head: the box searches as the user types (through the shared search);
// pressing it turns the left pane to search mode; the clear button stands while results are
// shown; "cancel", while in search mode, returns to the list and clears the search.
class PcContactSearchHead : public QWidget {
    Q_OBJECT
public:
    PcContactSearchHead(WindowContext &window, TextEditingController *input, QWidget *parent = nullptr);
    PcSearchField *field() const { return m_field; }
    ThrottleButton *cancelButton() const { return m_cancel; }
    void retranslate();

private:
    void search(const QString &text);
    void followMode();

    WindowContext &m_window;
    TextEditingController m_ownInput;
    QPointer<TextEditingController> m_input;
    PcSearchField *m_field;
    QLabel *m_cancelLabel;
    ThrottleButton *m_cancel;
};

// The search results in the contacts tab: the shared result view with friends and groups.
class PcContactSearchResultView : public QWidget {
    Q_OBJECT
public:
    PcContactSearchResultView(const std::function<QWidget *(QWidget *parent)> &results, QWidget *parent = nullptr);
    QWidget *content() const { return m_content; }

private:
    QWidget *m_content = nullptr;
};

// The left pane of the contacts tab: the "Address Book" title with the add button, the search
// head and, below, the contact list or (in search mode) the search results.
class PcContactPage : public QWidget {
    Q_OBJECT
public:
    PcContactPage(WindowContext &window, PcContactController &controller, const ContactSearchParts &search,
                  QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    ThrottleButton *addButton() const { return m_add; }
    PcContactSearchHead *searchHead() const { return m_head; }
    PcContactList *list() const { return m_list; }
    PcContactSearchResultView *results() const { return m_results; }
    // The add-friend search while the left pane shows it.
    PcAddFriendView *addFriendView() const;
    void retranslate();

private:
    void followMode();

    WindowContext &m_window;
    QPointer<PcContactController> m_controller;
    QLabel *m_title;
    ThrottleButton *m_add;
    PcContactSearchHead *m_head;
    QStackedWidget *m_stack;
    PcContactList *m_list;
    PcContactSearchResultView *m_results;
    QWidget *m_titleBar = nullptr;
    QPointer<PcAddFriendView> m_addFriend;
};

} // namespace quorvi
