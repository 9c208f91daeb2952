#include "features/conversations/pc_conversation_view.h"

#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "engine/throttle_table.h"
#include "engine/window_context.h"
#include "features/conversations/conversation_controllers.h"
#include "features/conversations/conversation_tool.h"
#include "features/conversations/pc_conversation_list.h"
#include "features/conversations/search/chat_search_controller.h"
#include "features/conversations/search/pc_chat_search_widget.h"
#include "features/conversations/search/search_content_widget.h"
#include "i18n/translations.h"
#include "im_widgets/network_status_source.h"
#include "im_widgets/pc_chat_menu_view.h"
#include "im_widgets/settings_items.h"
#include "im_widgets/throttle_button.h"
#include "manager/chat_navigation.h"
#include "manager/fendal_manager.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// The glass strip of the network state.
class BannerLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        BoxDecorationExtension::adaptiveGlassStyle({.color = AppColors::white(0.16), .radius = 0}).paint(p, QRectF(rect()));
        p.end();
        QLabel::paintEvent(event);
    }
};

// One of the two halves of the list switch: white with dark text while selected.
class SwitchHalf : public QLabel {
public:
    using QLabel::QLabel;
    void setSelected(bool selected)
    {
        m_selected = selected;
        IMTextStyle::textStyle(selected ? QColor(0x22, 0x22, 0x2A) : Qt::white, 13, 500).applyTo(this);
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_selected ? QColor(Qt::white) : AppColors::white(0.08));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        p.end();
        QLabel::paintEvent(event);
    }

private:
    bool m_selected = false;
};

} // namespace

PcConversationView::PcConversationView(WindowContext &window, PcConversationController &controller, ChatNavigation &chats,
                                       FendalManager &instances, NetworkStatusSource &network,
                                       std::function<QWidget *(QWidget *)> clubMembers, QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller), m_chats(chats), m_instances(instances),
      m_network(&network), m_tapKey(ThrottleTable::nextKey())
{
    setObjectName(QStringLiteral("PcConversationView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);
    buildModeSwitch(column);
    ChatSearchController *search = buildSearchRow(column);
    buildBanner(column);
    buildContent(column, search, std::move(clubMembers));
    followSources(controller, network);
    window.translations().follow(this, [this] { retranslate(); });
}

// The account's name over the title bar (the title centred, the create-group button at its right).
void PcConversationView::buildHeader(QVBoxLayout *column)
{
    m_header = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 24, IMFontWeight::semiBold), this, Qt::AlignLeft | Qt::AlignVCenter);
    m_header->setObjectName(QStringLiteral("accountHeader"));
    m_header->setContentsMargins(18, 0, 18, 0);
    m_header->setFixedHeight(60);
    column->addWidget(m_header);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("titleBar"));
    m_titleBar->setFixedHeight(60);
    auto *titleRow = new QHBoxLayout(m_titleBar);
    titleRow->setContentsMargins(18, 0, 18, 0);
    m_title = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 18, IMFontWeight::semiBold), m_titleBar);
    // The title sits centred between the create-group button and a space of the same width.
    m_title->setAlignment(Qt::AlignCenter);
    titleRow->addSpacing(30);
    titleRow->addWidget(m_title, 1);
    m_createGroup = new ThrottleButton(IconUtils::assetsSFIcon(QStringLiteral("icon_plus"), {.height = 30, .width = 30}), [this] {
        if (m_controller)
            fendal::runDetached(m_controller->onCreateGroupAction(), m_controller.data(),
                                QStringLiteral("PcConversationController::onCreateGroupAction"));
    });
    m_createGroup->setObjectName(QStringLiteral("createGroupButton"));
    m_createGroup->setFixedSize(30, 30);
    m_createGroup->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(m_createGroup);
    column->addWidget(m_titleBar);
}

// The two halves that switch the pane between the messages and the club's members.
void PcConversationView::buildModeSwitch(QVBoxLayout *column)
{
    m_switch = new QWidget(this);
    m_switch->setObjectName(QStringLiteral("listSwitch"));
    m_switch->setFixedHeight(44);
    auto *switchRow = new QHBoxLayout(m_switch);
    switchRow->setContentsMargins(12, 4, 12, 8);
    switchRow->setSpacing(8);
    for (int mode = 0; mode < 2; ++mode) {
        auto *half = new SwitchHalf(m_switch);
        half->setAlignment(Qt::AlignCenter);
        half->setTextFormat(Qt::PlainText);
        m_switchLabels[mode] = half;
        auto *button = new ThrottleButton(half, [this, mode] {
            if (m_controller)
                m_controller->paneMode.set(mode);
        });
        button->setObjectName(mode == 0 ? QStringLiteral("messagesMode") : QStringLiteral("membersMode"));
        switchRow->addWidget(button, 1);
    }
    column->addWidget(m_switch);
}

// The search field, when the window has a search; that search, or null.
ChatSearchController *PcConversationView::buildSearchRow(QVBoxLayout *column)
{
    auto *search = m_window.registry().find<ChatSearchController>();
    if (search) {
        auto *searchRow = new QWidget(this);
        auto *searchLayout = new QHBoxLayout(searchRow);
        searchLayout->setContentsMargins(12, 4, 12, 8);
        m_search = new PcChatSearchWidget(m_window, *search, searchRow);
        searchLayout->addWidget(m_search);
        column->addWidget(searchRow);
    }
    return search;
}

void PcConversationView::buildBanner(QVBoxLayout *column)
{
    m_banner = new BannerLabel(this);
    m_banner->setObjectName(QStringLiteral("networkBanner"));
    m_banner->setTextFormat(Qt::PlainText);
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setFixedHeight(kBannerHeight);
    IMTextStyle::textStyle(Qt::white, 12).applyTo(m_banner);
    column->addWidget(m_banner);
}

// The pages under the banner: the rows, the empty page, the club's members and the search results.
void PcConversationView::buildContent(QVBoxLayout *column, ChatSearchController *search,
                                      std::function<QWidget *(QWidget *)> clubMembers)
{
    m_content = new QStackedWidget(this);
    QPointer<PcConversationController> bound(m_controller);
    WindowContext &window = m_window;
    m_list = new PcConversationList(window.translations(), [bound, &window](const fendal::ConversationModel &row) {
        if (!bound)
            return row.content.value_or(QString());
        try {
            return ConversationTool::getMessageContent(row, bound->fendal(), window.translations());
        } catch (...) {
            fendal::dropFailure("PcConversationView row text");
            return row.content.value_or(QString());
        }
    }, m_content);
    m_list->onOpen = [this](const fendal::ConversationModel &row) {
        ThrottleTable &taps = m_window.throttle();
        if (taps.contains(m_tapKey))
            return;
        taps.enter(m_tapKey, ThrottleButton::kDefaultDurationMs);
        m_chats.gotoChatRoom(row.channel, row.name.value_or(QString()), row.fromId.value_or(QString()));
    };
    m_list->onMenu = [this](const fendal::ConversationModel &row, QPoint globalPos) { openRowMenu(row, globalPos); };
    m_empty = emptyPage(m_content);
    m_empty->setObjectName(QStringLiteral("emptyPage"));
    m_clubPane = clubMembers ? clubMembers(m_content) : nullptr;
    if (!m_clubPane)
        m_clubPane = new QWidget(m_content);
    m_content->addWidget(m_list);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_clubPane);
    if (search) {
        m_results = new SearchContentWidget({SearchTab{SearchTabType::all, window.translations().tr(QStringLiteral("tab_all"))}},
                                            *search, window, m_chats, m_content);
        m_content->addWidget(m_results);
        search->searchText.subscribe(this, [this](const QString &) { followPane(); });
    }
    column->addWidget(m_content, 1);
}

// The rows, the pane, the account, the selected chat and the connection, followed from here on.
void PcConversationView::followSources(PcConversationController &controller, NetworkStatusSource &network)
{
    controller.conversationList.subscribe(this, [this](const QList<fendal::ConversationModel> &) { showRows(); });
    controller.paneMode.subscribe(this, [this](const int &) { followPane(); });
    controller.isClubSupport.subscribe(this, [this](const bool &) { followAccount(); });
    m_chats.currentChatChannel.subscribe(this, [this](const QString &channel) { m_list->setSelectedChannel(channel); });
    m_instances.currentChildUserId.subscribe(this, [this](const qint64 &) {
        // Another account's previews are read anew.
        m_list->clearPreviews();
        followAccount();
    });
    m_instances.childAccountList.subscribe(this, [this](const QList<fendal::ChildAccountModel> &) { followAccount(); });
    network.networkStatus().subscribe(this, [this](const NetworkStatus &) { followBanner(); });
    network.imConnectionStatus().subscribe(this, [this](const fendal::IMConnectionStatus &) { followBanner(); });
    network.messageReceivedStatus().subscribe(this, [this](const fendal::IMMessageReceivedStatus &) { followBanner(); });
    m_list->setSelectedChannel(m_chats.currentChatChannel.value());
    showRows();
    followAccount();
}

PCChatMenuView *PcConversationView::rowMenu() const
{
    return m_menu ? qobject_cast<PCChatMenuView *>(m_menu->content()) : nullptr;
}

void PcConversationView::retranslate()
{
    const Translations &t = m_window.translations();
    m_title->setText(t.tr(QStringLiteral("messages")));
    m_switchLabels[0]->setText(t.tr(QStringLiteral("messages")));
    m_switchLabels[1]->setText(t.tr(QStringLiteral("member_list")));
    m_list->clearPreviews();
    followBanner();
}

void PcConversationView::showRows()
{
    if (!m_controller)
        return;
    m_list->setRows(m_controller->conversationList.value());
    followPane();
}

void PcConversationView::followPane()
{
    if (!m_controller)
        return;
    const int mode = m_controller->paneMode.value();
    for (int i = 0; i < 2; ++i)
        static_cast<SwitchHalf *>(m_switchLabels[i])->setSelected(i == mode);
    auto *search = m_window.registry().find<ChatSearchController>();
    if (mode == 1 && m_instances.currentChildUserId.value() != 0)
        m_content->setCurrentWidget(m_clubPane);
    else if (mode == 0 && m_results && search && !search->searchText.value().isEmpty())
        m_content->setCurrentWidget(m_results);
    else
        m_content->setCurrentWidget(m_list->rows().isEmpty() ? m_empty : static_cast<QWidget *>(m_list));
}

void PcConversationView::followAccount()
{
    const qint64 selected = m_instances.currentChildUserId.value();
    QString nickName;
    bool found = false;
    if (selected != 0) {
        for (const fendal::ChildAccountModel &child : m_instances.childAccountList.value()) {
            if (child.userId && *child.userId == selected) {
                nickName = child.nickName.value_or(QString());
                found = true;
                break;
            }
        }
    }
    m_header->setText(nickName);
    m_header->setVisible(found);
    m_titleBar->setVisible(selected == 0);
    m_switch->setVisible(m_controller && m_controller->isClubSupport.value());
    followPane();
}

void PcConversationView::followBanner()
{
    if (!m_network)
        return;
    const Translations &t = m_window.translations();
    QString text;
    if (m_network->networkStatus().value() != NetworkStatus::connected
        || m_network->imConnectionStatus().value() != fendal::IMConnectionStatus::connected)
        text = t.tr(QStringLiteral("connecting"));
    else if (m_network->messageReceivedStatus().value() == fendal::IMMessageReceivedStatus::syncing)
        text = t.tr(QStringLiteral("receiving"));
    m_banner->setText(text);
    m_banner->setVisible(!text.isEmpty());
}

QPoint PcConversationView::menuPosition(QPoint pointer, QSize window, int count)
{
    const int width = count * kMenuItemWidth + 4;
    int x = pointer.x();
    int y = pointer.y();
    if (x + width > window.width())
        x = window.width() - kEdge - width;
    if (x < 0)
        x = kEdge;
    if (y + kMenuHeight > window.height())
        y = pointer.y() - kMenuHeight - kEdge;
    if (y < 0)
        y = kEdge;
    return {x, y};
}

void PcConversationView::openRowMenu(const fendal::ConversationModel &row, QPoint globalPos)
{
    if (m_menu)
        m_menu->close();
    OverlayHost &overlay = m_window.overlay();
    const QList<MenuAction> items{row.isTop.value_or(0) == 1 ? MenuAction::cancelTop : MenuAction::top, MenuAction::delete_};
    m_list->setMarkedChannel(row.channel);
    QPointer<PcConversationController> controller(m_controller);
    QPointer<PcConversationView> self(this);
    auto *grid = new PCChatMenuView(items, m_window.translations(), [self, controller, row](MenuAction action) {
        if (self && self->m_menu)
            self->m_menu->close();
        if (!controller)
            return;
        if (action == MenuAction::delete_)
            fendal::runDetached(controller->deleteAllMessage(row), controller, QStringLiteral("deleteAllMessage"));
        else if (action == MenuAction::top || action == MenuAction::cancelTop)
            fendal::runDetached(controller->setupTopStatus(row), controller, QStringLiteral("setupTopStatus"));
    });
    QPoint at = menuPosition(overlay.mapFromGlobal(globalPos), overlay.size(), int(items.size()));
    // A language whose labels widen the slots keeps the wider menu inside the window too.
    if (grid->width() > PCChatMenuView::sizeFor(int(items.size())).width() && at.x() + grid->width() > overlay.width())
        at.setX(std::max(kEdge, overlay.width() - kEdge - grid->width()));
    m_menu = overlay.showDialog(grid, DialogOptions{.alignment = Qt::AlignLeft | Qt::AlignTop,
                                                   .clickMaskDismiss = true,
                                                   .maskColor = QColor(Qt::transparent),
                                                   .onDismiss = [self] {
                                                       if (self)
                                                           self->m_list->setMarkedChannel(QString());
                                                   },
                                                   .tag = kRowMenuTag,
                                                   .animation = DialogAnimation::none,
                                                   .margins = QMargins(at.x(), at.y(), 0, 0)});
}

} // namespace quorvi
