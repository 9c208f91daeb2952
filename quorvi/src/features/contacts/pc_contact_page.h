#pragma once

#include "base/base_controller.h"
#include "utils/text_editing.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QStackedWidget;

namespace quorvi {

class ChatNavigation;
class ContactPanesController;
class ConversationSearchController;
class DesktopIntegration;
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

// What the contacts tab's left pane makes its pages with: the contact page's controller (a new
// one for every page) and the search it shows.
struct ContactPageParts {
    PageContext pages;
    DesktopIntegration &desktop;
    ChatNavigation &chats;
    ContactSearchParts search;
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

// The contact page of the contacts tab's left pane: the "Address Book" title with the add button,
// the search head and, below, the contact list or (in search mode) the search results. It
// registers a new PcContactController (which loads everything) when it is made and removes it
// when it goes.
class PcContactPage : public QWidget {
    Q_OBJECT
public:
    PcContactPage(WindowContext &window, const ContactPageParts &parts, QWidget *parent = nullptr);
    ~PcContactPage() override;

    QLabel *title() const { return m_title; }
    ThrottleButton *addButton() const { return m_add; }
    PcContactSearchHead *searchHead() const { return m_head; }
    PcContactList *list() const { return m_list; }
    PcContactSearchResultView *results() const { return m_results; }
    PcContactController *controller() const;
    void retranslate();
    // Removes the page's controller from the registry, while it is still the registered one.
    void releaseController();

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
};

// The contacts tab's left pane: the add-friend search while the left pane type is addFriend, else
// the contact page. Each switch disposes of the one shown, so coming back from the search builds
// a new contact page, whose new controller reloads everything.
class PcContactLeftPane : public QWidget {
    Q_OBJECT
public:
    PcContactLeftPane(WindowContext &window, ContactPageParts parts, QWidget *parent = nullptr);

    // The one shown; null while the other is.
    PcContactPage *contactPage() const;
    PcAddFriendView *addFriendView() const;

private:
    void followType();
    // Hidden at once, deleted later: the switch may come from code of the one going.
    void dispose(QWidget *shown);

    WindowContext &m_window;
    ContactPageParts m_parts;
    QPointer<PcContactPage> m_page;
    QPointer<PcAddFriendView> m_addFriend;
};

} // namespace quorvi
