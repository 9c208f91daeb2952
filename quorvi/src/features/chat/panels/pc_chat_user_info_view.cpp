/*
 * Builds the settings panel of a one-to-one chat and keeps it in step with a
 * PCChatUserInfoController that it creates and puts in the window's registry. Changes of the peer,
 * the conversation row, the chat's mute flag or the language all lead to follow(), which sets the
 * widgets again from the current values. Clicks and edits go the other way, into the controller's
 * methods. The remark text travels in both directions. PanelLine draws the header's single lines,
 * cut with an ellipsis to the width they have.
 */
#include "features/chat/panels/pc_chat_user_info_view.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "i18n/translations.h"
#include "im_widgets/common_avatar_widget.h"
#include "im_widgets/picker_widgets.h"
#include "im_widgets/side_panel_rows.h"
#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <limits>

namespace quorvi {

// ---- one line of text ----

PanelLine::PanelLine(QColor color, int fontSize, int fontWeight, QWidget *parent) : QWidget(parent), m_color(color)
{
    QFont f = font();
    f.setPixelSize(fontSize);
    f.setWeight(QFont::Weight(fontWeight));
    setFont(f);
    // The height stays at the size hint while the width takes what the layout gives; the text is
    // elided to that width when painted.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PanelLine::setText(const QString &text)
{
    // follow() sets every line again on any change, so equal text returns here without a repaint.
    if (text == m_text)
        return;
    m_text = text;
    update();
}

QString PanelLine::shownText() const
{
    // Only as much as a line can show is measured: a very long name costs nothing more.
    return fontMetrics().elidedText(m_text.left(1000), Qt::ElideRight, width());
}

QSize PanelLine::sizeHint() const
{
    // The width is nominal, since the line expands. The height is the font's plus 4 pixels: a font
    // 21 high gives a line of 25.
    return {100, fontMetrics().height() + 4};
}

void PanelLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

// ---- the panel ----

PcChatUserInfoView::PcChatUserInfoView(WindowContext &window, PcChatController &chat,
                                       std::function<void(QString, QStringList, QString)> openHistory, QWidget *parent)
    : QWidget(parent), m_window(window)
{
    setObjectName(QStringLiteral("PcChatUserInfoView"));
    auto made = std::make_unique<PCChatUserInfoController>(chat.pageContext(), chat);
    made->openHistory = std::move(openHistory);
    // The registry takes the controller over, so `made` is empty from here on and openHistory had
    // to be set before. The callbacks below test m_controller because the controller can go before
    // the view.
    m_controller = window.registry().put<PCChatUserInfoController>(std::move(made));
    PCChatUserInfoController &c = *m_controller;
    const Translations &t = window.translations();

    m_frame = new PickerCard(this, 24);
    m_frame->setObjectName(QStringLiteral("userPanelFrame"));
    auto *column = new QVBoxLayout(m_frame);
    column->setContentsMargins(20, 0, 20, 20);
    column->setSpacing(8);

    // The header: the avatar and, beside it, the nickname and the account number.
    auto *header = new QWidget(m_frame);
    header->setFixedHeight(kHeaderHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(16);
    // A box of fixed size stands in the layout, so follow() can replace the avatar inside it
    // without moving the names.
    m_avatarBox = new QWidget(header);
    m_avatarBox->setFixedSize(kAvatarSide, kAvatarSide);
    headerRow->addWidget(m_avatarBox, 0, Qt::AlignVCenter);
    auto *names = new QWidget(header);
    auto *namesColumn = new QVBoxLayout(names);
    namesColumn->setContentsMargins(0, 0, 0, 0);
    namesColumn->setSpacing(8);
    // This stretch and its twin below the account line keep the two lines centred in the header's
    // height.
    namesColumn->addStretch(1);
    m_name = new PanelLine(QColor(Qt::white), 18, 500, names);
    m_name->setObjectName(QStringLiteral("userPanelName"));
    namesColumn->addWidget(m_name);
    m_account = new PanelLine(AppColors::white(0.6), 14, 400, names);
    m_account->setObjectName(QStringLiteral("userPanelAccount"));
    namesColumn->addWidget(m_account);
    namesColumn->addStretch(1);
    headerRow->addWidget(names, 1);
    column->addWidget(header);

    auto *remarkLabel = plainLabel(QString(), IMTextStyle::textStyle(AppColors::white(0.7), 13), m_frame, Qt::AlignLeft | Qt::AlignVCenter);
    t.followText(remarkLabel, QStringLiteral("user_remark"));
    column->addWidget(remarkLabel);
    m_remark = new QLineEdit(m_frame);
    m_remark->setObjectName(QStringLiteral("remarkField"));
    t.followPlaceholder(m_remark, QStringLiteral("edit_mark_hit_tip"));
    m_remark->setFixedHeight(36);
    // A remark is sent as typed, however long.
    m_remark->setMaxLength(std::numeric_limits<int>::max());
    m_remark->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,0.08); border: 1px solid rgba(255,255,255,0.2);"
                                           " border-radius: 8px; color: white; padding: 0 10px; font-size: 14px; }"));
    m_remark->setText(c.remarkController.text());
    // From here the field's focus reaches the controller, which saves the remark when the focus
    // leaves and spares the text from reloads while it stays.
    c.textFieldFocusNode.attach(m_remark);
    // textEdited is emitted for the user's typing but not for setText, so text written by the
    // controller does not come back through here.
    connect(m_remark, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_controller)
            m_controller->remarkController.setText(text);
    });
    connect(&c.remarkController, &TextEditingController::textChanged, this, [this](const QString &text) {
        // Typing "a" goes to the controller and returns here with the field already at "a".
        // Setting it again would throw the cursor to the end in the middle of an edit.
        if (m_remark->text() != text)
            m_remark->setText(text);
    });
    // Enter saves while the field keeps the focus; leaving the field later calls modifyName once
    // more through the focus node.
    connect(m_remark, &QLineEdit::returnPressed, this, [this] {
        if (m_controller)
            fendal::runDetached(m_controller->modifyName(), m_controller.data(), QStringLiteral("PCChatUserInfoController::modifyName"));
    });
    column->addWidget(m_remark);
    column->addSpacing(8);

    auto *muteRow = new QWidget(m_frame);
    muteRow->setFixedHeight(44);
    auto *muteLayout = new QHBoxLayout(muteRow);
    muteLayout->setContentsMargins(0, 0, 0, 0);
    muteLayout->setSpacing(10);
    muteLayout->addWidget(IconUtils::assetsSFIcon(QStringLiteral("icon_mute"), {.color = QColor(Qt::white), .height = 20, .width = 20}));
    auto *muteLabel = plainLabel(QString(), IMTextStyle::textStyle(Qt::white, 14), muteRow, Qt::AlignLeft | Qt::AlignVCenter);
    t.followText(muteLabel, QStringLiteral("mute"));
    muteLayout->addWidget(muteLabel, 1);
    // The controller updates the conversation row, and that change brings follow() round to set
    // the switch from the row.
    m_mute = new PanelSwitch([this](bool on) {
        if (m_controller)
            m_controller->modifyFriendVoice(on);
    }, muteRow);
    m_mute->setObjectName(QStringLiteral("muteSwitch"));
    muteLayout->addWidget(m_mute);
    column->addWidget(muteRow);
    column->addWidget(sidePanelSeparator(m_frame));
    // sidePanelRow hands its label back through the last argument, so the row must be made before
    // followText can use the label. The row is created with empty text for that reason.
    QLabel *historyLabel = nullptr;
    m_historyRow = sidePanelRow(QStringLiteral("icon_chat_history"), QString(), [this] {
        if (m_controller)
            m_controller->showChatHistoryDialog();
    }, &historyLabel);
    t.followText(historyLabel, QStringLiteral("search_chat_record"));
    m_historyRow->setObjectName(QStringLiteral("historyRow"));
    column->addWidget(m_historyRow);
    column->addWidget(sidePanelSeparator(m_frame));
    QLabel *clearLabel = nullptr;
    m_clearRow = sidePanelRow(QStringLiteral("icon_delete2"), QString(), [this] {
        if (m_controller)
            m_controller->clearChatHistory();
    }, &clearLabel);
    t.followText(clearLabel, QStringLiteral("clear_chat_record"));
    m_clearRow->setObjectName(QStringLiteral("clearRow"));
    column->addWidget(m_clearRow);
    column->addStretch(1);

    // These subscriptions share one handler that reads everything afresh, so the order in which
    // the row, the peer and the mute flag arrive does not matter.
    c.user.subscribe(this, [this](const auto &) { follow(); });
    c.conversation.subscribe(this, [this](const auto &) { follow(); });
    chat.isMute.subscribe(this, [this](const bool &) { follow(); });
    t.onChange(this, [this] { follow(); });
    // The slide controller is made in the controller's onInit, so this depends on the registration
    // above having run it.
    m_slide.attach(c.slideController, m_frame);
    // The chat re-targeted to another one-to-one chat: the panel follows the open chat (opening a
    // chat empties its list first, with the new channel set).
    chat.messageList.subscribe(this, [this](const auto &) {
        // The list also changes with ordinary messages, so the channel decides. With "a" loaded, a
        // message in "a" does nothing; after a move to "b" the channels differ and a load starts.
        // That load records "b" at once, and further changes in "b" pass by.
        if (m_controller && m_controller->chatController && m_controller->chatController->channel != m_controller->loadedChannel())
            load();
    });
    // Fills the widgets from what is held now, without waiting for the first change.
    follow();
}

// The registry is asked by type, so by now it may hold the controller of another panel. Only a
// match with this view's own controller is removed; otherwise a newer panel would lose its state.
PcChatUserInfoView::~PcChatUserInfoView()
{
    // The field's focus going with it saves nothing: the controller is closed first.
    if (m_controller && m_window.registry().find<PCChatUserInfoController>() == m_controller.data())
        m_window.registry().remove<PCChatUserInfoController>();
}

void PcChatUserInfoView::load()
{
    if (m_controller)
        fendal::runDetached(m_controller->loadData(), m_controller.data(), QStringLiteral("PCChatUserInfoController::loadData"));
}

void PcChatUserInfoView::setVisible(bool visible)
{
    // The call goes to m_slide instead of QWidget::setVisible, so that hiding can run through the
    // slide.
    m_slide.setVisible(visible);
}

void PcChatUserInfoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The frame is in no layout of this widget, so a new size reaches it through this call alone.
    m_slide.placeFrame();
}

void PcChatUserInfoView::follow()
{
    if (!m_controller)
        return;
    PCChatUserInfoController &c = *m_controller;
    const Translations &t = m_window.translations();
    const std::optional<fendal::UserModel> &peer = c.user.value();
    m_name->setText(peer ? peer->nickName : QString());
    // Joined from a translation and the account number, so it cannot follow a key as the plain
    // labels do; the language subscription rebuilds it here.
    m_account->setText(t.tr(QStringLiteral("user_im")) + QStringLiteral("：") + (peer ? peer->randomNo : QString()));
    const QString url = peer ? peer->avatar.value_or(QString()) : QString();
    // The avatar is remade for a new address only, since follow() also runs for mute and language
    // changes. The null test covers the first call: with no peer the address equals the empty
    // m_avatarUrl, and the default picture still has to be made.
    if (!m_avatar || url != m_avatarUrl) {
        delete m_avatar;
        m_avatarUrl = url;
        m_avatar = new AvatarView(url, CommonAvatarWidget::kDefaultAsset, kAvatarSide / 2.0, m_avatarBox);
        m_avatar->setObjectName(QStringLiteral("userPanelAvatar"));
        m_avatar->setGeometry(0, 0, kAvatarSide, kAvatarSide);
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_avatar->show();
    }
    // The switch shows the conversation row; a chat without one shows the chat's own mark.
    const std::optional<fendal::ConversationModel> &row = c.conversation.value();
    const bool chatMuted = c.chatController && c.chatController->isMute.value();
    // A row wins over the chat's flag even when it has no mute value: that counts as 0 and shows
    // off, though the chat's flag may be set. With no row, the chat's flag is shown.
    m_mute->setOn(row ? row->isMute.value_or(0) == 1 : chatMuted);
}

} // namespace quorvi
