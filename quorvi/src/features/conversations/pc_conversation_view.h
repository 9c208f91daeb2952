#pragma once

#include "model/conversation_model.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace quorvi {

class ChatNavigation;
class ChatSearchController;
class FendalManager;
class NetworkStatusSource;
class OverlayDialog;
class PCChatMenuView;
class PcConversationController;
class PcChatSearchWidget;
class PcConversationList;
class SearchContentWidget;
class ThrottleButton;
class WindowContext;

// The left pane of the chat tab: the selected child account's name or the "messages" title, the
// switch to a club's member list for a support account, the network banner and the rows of the
// bound account (or the empty page). A row opens its chat; a right press opens its menu (pin or
// unpin, delete) at the pointer.
class PcConversationView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBannerHeight = 26;
    static constexpr int kMenuItemWidth = 50;
    static constexpr int kMenuHeight = 54;
    static constexpr int kEdge = 10;
    static inline const QString kRowMenuTag = QStringLiteral("conversationRowMenu");

    // `clubMembers` makes the club's member list shown for pane mode 1; none: an empty pane.
    PcConversationView(WindowContext &window, PcConversationController &controller, ChatNavigation &chats,
                       FendalManager &instances, NetworkStatusSource &network,
                       std::function<QWidget *(QWidget *parent)> clubMembers = {}, QWidget *parent = nullptr);

    PcConversationList *list() const { return m_list; }
    QLabel *accountHeader() const { return m_header; }
    QWidget *titleBar() const { return m_titleBar; }
    ThrottleButton *createGroupButton() const { return m_createGroup; }
    QWidget *listSwitch() const { return m_switch; }
    QLabel *banner() const { return m_banner; }
    // The search field and its results (when a ChatSearchController is registered).
    PcChatSearchWidget *searchField() const { return m_search; }
    SearchContentWidget *searchResults() const { return m_results; }
    // The empty page while there are no rows.
    QWidget *emptyState() const { return m_empty; }
    // The row menu's grid while it is open.
    PCChatMenuView *rowMenu() const;

    // Where the row menu of `count` items goes for a press at `pointer` in a window of `window`.
    static QPoint menuPosition(QPoint pointer, QSize window, int count);
    // Opens the row's menu for a press at `globalPos`.
    void openRowMenu(const fendal::ConversationModel &row, QPoint globalPos);

    void retranslate();

private:
    void buildHeader(QVBoxLayout *column);
    void buildModeSwitch(QVBoxLayout *column);
    ChatSearchController *buildSearchRow(QVBoxLayout *column);
    void buildBanner(QVBoxLayout *column);
    void buildContent(QVBoxLayout *column, ChatSearchController *search, std::function<QWidget *(QWidget *)> clubMembers);
    void followSources(PcConversationController &controller, NetworkStatusSource &network);
    void showRows();
    void followAccount();
    void followBanner();
    void followPane();

    WindowContext &m_window;
    QPointer<PcConversationController> m_controller;
    ChatNavigation &m_chats;
    FendalManager &m_instances;
    QPointer<NetworkStatusSource> m_network;
    QLabel *m_header = nullptr;
    QWidget *m_titleBar = nullptr;
    QLabel *m_title = nullptr;
    ThrottleButton *m_createGroup = nullptr;
    QWidget *m_switch = nullptr;
    QLabel *m_switchLabels[2] = {nullptr, nullptr};
    QLabel *m_banner = nullptr;
    QStackedWidget *m_content = nullptr;
    PcConversationList *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_clubPane = nullptr;
    PcChatSearchWidget *m_search = nullptr;
    SearchContentWidget *m_results = nullptr;
    quint64 m_tapKey;
    QPointer<OverlayDialog> m_menu;
};

} // namespace quorvi
