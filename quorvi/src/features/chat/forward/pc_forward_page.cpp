/*
 * Lets the user choose conversations and forward a batch of messages to them. The opener registers
 * the controller, puts the page in a dialog and sets three callbacks through which the controller
 * reaches the dialog and the chat. The page mirrors the controller's observable state: search text
 * narrows the offered rows, a tap on a row toggles a choice, and each change redraws rows or
 * tiles. A send passes channels, messages and note to the chat, then closes the dialog and ends
 * multi-select.
 */
#include "features/chat/forward/pc_forward_page.h"

#include "base/overlay/im_smart_dialog.h"
#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "i18n/translations.h"
#include "im_widgets/forward_tool.h"
#include "im_widgets/pc_search_field.h"
#include "im_widgets/throttle_button.h"
#include "manager/fendal_manager.h"
#include "storage/login_user_data.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvi {

// ---- controller ----

PcSelectConvController::PcSelectConvController(const PageContext &context) : BaseController(context) {}

void PcSelectConvController::onReady()
{
    BaseController::onReady();
    // Loaded before the search is connected, so `searchFriend` finds the rows and their keys in
    // place.
    _loadConversationData();
    connect(&state.searchController, &TextEditingController::textChanged, this, [this] { searchFriend(); });
}

QString PcSelectConvController::myUuid()
{
    // When the account can't be reached the result is empty. No conversation then counts as the
    // user's own, as `selectConversation` turns empty ids away before it compares.
    try {
        return fendal().loginUserData().uuid();
    } catch (...) {
        fendal::dropFailure("PcSelectConvController::myUuid");
        return {};
    }
}

void PcSelectConvController::_loadConversationData()
{
    QList<fendal::ConversationModel> rows;
    // Without a conversation list in the registry the dialog opens with no rows.
    if (auto *list = window().registry().find<ConversationListController>())
        rows = list->conversationRows();
    state.allConversations = rows;
    // One lowercased name for each row, at the same index as in `allConversations`. `searchFriend`
    // relies on that match, so the two must be refilled together.
    m_searchKeys.clear();
    m_searchKeys.reserve(rows.size());
    for (const fendal::ConversationModel &row : std::as_const(rows))
        m_searchKeys << row.name.value_or(QString()).toLower();
    state.showConversations.assign(std::move(rows));
}

void PcSelectConvController::searchFriend()
{
    // Case and outer blanks don't count: " Ann " becomes "ann" and finds "Joanna". Text of blanks
    // alone ends up empty and brings the full list back.
    const QString needle = state.searchController.text().trimmed().toLower();
    if (needle.isEmpty()) {
        state.showConversations.assign(state.allConversations);
        return;
    }
    QList<fendal::ConversationModel> found;
    for (qsizetype i = 0; i < state.allConversations.size(); ++i)
        if (m_searchKeys[i].contains(needle))
            found << state.allConversations[i];
    state.showConversations.assign(std::move(found));
}

void PcSelectConvController::selectConversation(const fendal::ConversationModel &conversation)
{
    // The choice is keyed by `fromId`, so a row without one can't be chosen, and neither can the
    // user's own.
    const QString id = conversation.fromId.value_or(QString());
    if (id.isEmpty() || id == myUuid())
        return;
    // `remove` tells whether the id was there, which makes this a toggle. The set changes before
    // the observable lists in both branches, so that a subscriber run by a list change already
    // gets the new answer from `isSelected`.
    if (m_selected.remove(id)) {
        state.selectedConversations.update([&](QList<fendal::ConversationModel> &list) {
            list.removeIf([&](const fendal::ConversationModel &row) { return row.fromId.value_or(QString()) == id; });
        });
        state.selectedIds.update([&](QStringList &ids) { ids.removeAll(id); });
    } else {
        m_selected.insert(id);
        state.selectedConversations.append(conversation);
        state.selectedIds.append(id);
    }
}

void PcSelectConvController::deleteSelectedFriend(const fendal::ConversationModel &conversation)
{
    // Unlike the toggle above this only takes away; an id that isn't chosen leaves the set and
    // both lists with the same content.
    const QString id = conversation.fromId.value_or(QString());
    m_selected.remove(id);
    state.selectedConversations.update([&](QList<fendal::ConversationModel> &list) {
        list.removeIf([&](const fendal::ConversationModel &row) { return row.fromId.value_or(QString()) == id; });
    });
    state.selectedIds.update([&](QStringList &ids) { ids.removeAll(id); });
}

void PcSelectConvController::sortByServerTime(QList<fendal::MessageModelPtr> &messages)
{
    // A null message or one without a server time counts as 0, so times 5, none, 3 come out as
    // none, 3, 5. The stable sort keeps messages of equal time in the order they were given.
    std::stable_sort(messages.begin(), messages.end(), [](const fendal::MessageModelPtr &a, const fendal::MessageModelPtr &b) {
        return (a ? a->pubTimeServer.value_or(0) : 0) < (b ? b->pubTimeServer.value_or(0) : 0);
    });
}

void PcSelectConvController::sendMessage(QList<fendal::MessageModelPtr> messages)
{
    if (state.selectedConversations.isEmpty()) {
        showToastTextCenter(window().overlay(), QStringLiteral("请选择好友或者群聊"));
        return;
    }
    // The list came in by value, so sorting it leaves the page's own messages in their order.
    if (messages.size() > 1)
        sortByServerTime(messages);
    // The chat is given channels, not the `fromId` values that the choice is keyed by.
    QStringList targets;
    for (const fendal::ConversationModel &row : state.selectedConversations.value())
        targets << row.channel;
    if (startForward)
        startForward(targets, messages, state.messageController.text());
    // Comes last because it closes the dialog and clears the chat's checked messages; targets,
    // messages and note have been handed over by then.
    finish();
}

void PcSelectConvController::finish()
{
    // The cancel button calls `close` alone, so the chat stays in multi-select after a cancel,
    // whereas a send goes on to end it.
    if (close)
        close();
    if (endMultiSelect)
        endMultiSelect();
}

// ---- the card ----

QString ForwardInfoView::titleText(const Translations &t, qsizetype count)
{
    // "clause" is the measure word of the count (條); languages without one leave it empty.
    const QString number = count > 1 ? t.joinWords({QString::number(count), t.tr(QStringLiteral("clause"))}) : QString();
    const QString blank(QLatin1Char(' '));
    // With three messages the middle word is "3" joined with the measure word; with one it is
    // empty, though both blanks are still passed.
    return t.joinWords({t.tr(QStringLiteral("pop_transpond")), blank, number, blank, t.tr(QStringLiteral("message"))});
}

ForwardInfoView::ForwardInfoView(WindowContext &window, const QList<fendal::MessageModelPtr> &messages,
                                 fendal::Fendal *instance, std::function<void()> onSend, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ForwardInfoView"));
    const Translations &t = window.translations();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto *iconBox = new QWidget;
    iconBox->setFixedSize(28, 28);
    auto *icon = IconUtils::assetsSFIcon(QStringLiteral("icon_forward"), {.color = QColor(Qt::white), .height = 24, .width = 24}, iconBox);
    icon->setGeometry(2, 2, 24, 24);
    m_icon = new ThrottleButton(iconBox, {});
    m_icon->setObjectName(QStringLiteral("forwardIcon"));
    m_icon->setCursor(Qt::PointingHandCursor);
    m_icon->setFixedSize(28, 28);
    // The pop-up is anchored to the button, so the tap handler holds it through a guarded pointer
    // and does nothing once it is gone.
    const QPointer<ThrottleButton> anchor(m_icon);
    WindowContext *w = &window;
    m_icon->setOnTap([anchor, w, onSend] {
        if (anchor)
            showForwardPopDialog(anchor, onSend, w->translations());
    });
    row->addWidget(m_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = plainLabel(titleText(t, messages.size()), IMTextStyle::textStyle(Qt::white, 14, 500), this, Qt::AlignLeft | Qt::AlignTop);
    m_title->setObjectName(QStringLiteral("forwardTitle"));
    m_title->setWordWrap(true);
    // Room for three wrapped lines and 2 pixels more: a line spacing of 20 gives 62. The preview
    // below is limited in the same way.
    m_title->setMaximumHeight(QFontMetrics(m_title->font()).lineSpacing() * 3 + 2);
    texts->addWidget(m_title);
    QString preview;
    // The preview needs the account. With none, or when building the text throws, the label stays
    // empty and the card can still send.
    if (instance) {
        try {
            preview = ForwardTool::getMessageText(messages, *instance, t);
        } catch (...) {
            fendal::dropFailure("ForwardInfoView preview");
        }
    }
    m_preview = plainLabel(preview, IMTextStyle::textStyle(AppColors::white(0.7), 13), this, Qt::AlignLeft | Qt::AlignTop);
    m_preview->setObjectName(QStringLiteral("forwardPreview"));
    m_preview->setWordWrap(true);
    m_preview->setMaximumHeight(QFontMetrics(m_preview->font()).lineSpacing() * 3 + 2);
    texts->addWidget(m_preview);
    row->addLayout(texts, 1);
}

void ForwardInfoView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::white(0.08));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- the dialog ----

PcForwardPage::PcForwardPage(WindowContext &window, PcSelectConvController &controller, QList<fendal::MessageModelPtr> messages,
                             QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller), m_messages(std::move(messages))
{
    setObjectName(QStringLiteral("PcForwardPage"));
    setFixedSize(kWidth, kHeight);
    const Translations &t = window.translations();
    const PickerColumns columns = buildPickerColumns(this, t, controller.state.searchController, kLeftWidth, 8, 10);
    m_search = columns.search;
    m_recent = translatedLabel(t, QStringLiteral("recent_chat"), IMTextStyle::textStyle(AppColors::white(0.6), 13), columns.left,
                          Qt::AlignLeft | Qt::AlignVCenter);
    m_recent->setObjectName(QStringLiteral("recentTitle"));
    columns.leftColumn->addWidget(m_recent);
    const PickerResults results = addPickerResults(columns, t);
    m_empty = results.empty;
    m_list = results.list;

    QWidget *right = columns.right;
    QVBoxLayout *rightColumn = columns.rightColumn;
    auto *sendTo = translatedLabel(t, QStringLiteral("send_user"), IMTextStyle::textStyle(Qt::white, 16, IMFontWeight::semiBold), right,
                              Qt::AlignLeft | Qt::AlignVCenter);
    rightColumn->addWidget(sendTo);
    m_tiles = new SelectionTileGrid(right);
    rightColumn->addWidget(m_tiles, 1);
    // The opener removes the controller from the registry when the dialog closes, and the page may
    // still exist then. The callbacks below therefore check this pointer, or `m_controller`,
    // before they touch it.
    const QPointer<PcSelectConvController> alive(&controller);
    // Shared by the card's pop-up and the send button, so both take the same route through the
    // controller.
    auto send = [this, alive] {
        if (alive)
            alive->sendMessage(m_messages);
    };
    fendal::Fendal *instance = nullptr;
    // An account that can't be reached costs only the card's preview, not the dialog.
    try {
        instance = &controller.fendal();
    } catch (...) {
        fendal::dropFailure("PcForwardPage instance");
    }
    m_card = new ForwardInfoView(window, m_messages, instance, send, right);
    rightColumn->addWidget(m_card);
    m_note = new QPlainTextEdit(right);
    m_note->setObjectName(QStringLiteral("inputWidget"));
    m_note->setPlaceholderText(t.tr(QStringLiteral("input")));
    m_note->setStyleSheet(QStringLiteral("QPlainTextEdit { background: rgba(255,255,255,0.08); border: 1px solid rgba(255,255,255,0.2);"
                                         " border-radius: 8px; color: white; font-size: 14px; padding: 4px; }"));
    const int lineHeight = QFontMetrics(IMTextStyle::textStyle(Qt::white, 14).font(font())).lineSpacing();
    // Sets both the minimum and the maximum; the next line then raises the maximum alone, so the
    // order matters. With a line spacing of 17 the note may be 50 to 186 pixels high.
    m_note->setFixedHeight(lineHeight * 2 + 16);
    m_note->setMaximumHeight(lineHeight * 10 + 16);
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_controller)
            return;
        // `sendMessage` reads the note from the controller's state, not from this field, so each
        // edit is copied over.
        m_controller->state.messageController.setText(m_note->toPlainText());
        // Keeps the end of the note in sight once it is drawn.
        QTimer::singleShot(0, m_note, [note = QPointer<QPlainTextEdit>(m_note)] {
            if (note)
                note->verticalScrollBar()->setValue(note->verticalScrollBar()->maximum());
        });
    });
    rightColumn->addWidget(m_note);
    auto *foot = new QHBoxLayout;
    foot->setSpacing(16);
    foot->addStretch(1);
    m_cancel = new PickerButton(QStringLiteral("icon_close"), t.tr(QStringLiteral("cancel")), [alive] {
        if (alive && alive->close)
            alive->close();
    }, false, right);
    m_cancel->setObjectName(QStringLiteral("forwardCancel"));
    m_send = new PickerButton(QStringLiteral("icon_send_msg"), t.tr(QStringLiteral("send")), send, true, right);
    m_send->setObjectName(QStringLiteral("forwardSend"));
    foot->addWidget(m_cancel);
    foot->addWidget(m_send);
    rightColumn->addLayout(foot);

    // The index refers to the rows last given to the list, which `m_rows` mirrors; one outside
    // that range is ignored.
    m_list->onRowTap = [this](int index) {
        if (m_controller && index >= 0 && index < m_rows.size())
            m_controller->selectConversation(m_rows[index]);
    };
    controller.state.showConversations.subscribe(this, [this](const auto &) { followList(); });
    // `followList` reads the search text as well as the rows, so a change of either one must
    // redraw.
    connect(&controller.state.searchController, &TextEditingController::textChanged, this, [this] { followList(); });
    controller.state.selectedConversations.subscribe(this, [this](const auto &) { followSelection(); });
    // Draws the state as it stands at opening, before any change is heard.
    followList();
    followSelection();
}

void PcForwardPage::followList()
{
    if (!m_controller)
        return;
    const PcSelectConventionState &state = m_controller->state;
    // Kept in step with the picker rows built below, one for one and in the same order, because a
    // tap comes back as an index only.
    m_rows = state.showConversations.value();
    QList<PickerRow> rows;
    rows.reserve(m_rows.size());
    for (const fendal::ConversationModel &row : std::as_const(m_rows)) {
        // A channel that starts with `g` is drawn with a group avatar here, and the selection
        // tiles use the same test.
        const bool group = row.channel.startsWith(QLatin1Char('g'));
        const QStringList avatars = row.avatarList();
        // The first entry of the avatar list stands in only when the row has no avatar value at
        // all; a value that is present but empty is used as it is.
        rows << PickerRow{.text = row.name.value_or(QString()),
                          .avatar = row.avatar.value_or(avatars.isEmpty() ? QString() : avatars.first()),
                          .groupAvatar = group,
                          .ticked = m_controller->isSelected(row.fromId.value_or(QString()))};
    }
    const bool searching = !state.searchController.text().isEmpty();
    m_recent->setVisible(!m_rows.isEmpty());
    // The empty text belongs to a search without results. With no conversations and no search
    // text, neither it nor the title above the list is shown.
    m_empty->setVisible(searching && m_rows.isEmpty());
    m_list->setRows(std::move(rows));
}

void PcForwardPage::followSelection()
{
    if (!m_controller)
        return;
    const QString me = m_controller->myUuid();
    QList<SelectionTile *> tiles;
    for (const fendal::ConversationModel &row : m_controller->state.selectedConversations.value()) {
        // A tile's callback holds its own copy of the row and a guarded controller, so it doesn't
        // depend on the list being walked here.
        const QPointer<PcSelectConvController> alive(m_controller);
        const QString id = row.fromId.value_or(QString());
        const QStringList avatars = row.avatarList();
        tiles << new ConventionSelectWidget(row.avatar.value_or(avatars.isEmpty() ? QString() : avatars.first()),
                                            row.name.value_or(QString()), row.channel.startsWith(QLatin1Char('g')), id != me,
                                            [alive, row] {
                                                if (alive)
                                                    alive->deleteSelectedFriend(row);
                                            });
    }
    // The tiles are built anew on every change of the choice rather than patched.
    m_tiles->setTiles(tiles);
    // The ticks at the left come from the choice too, so the rows are rebuilt even though the
    // offered conversations are the same.
    followList();
}

// ---- opening ----

PcForwardPageOpener::PcForwardPageOpener(const PageContext &pages) : m_pages(pages) {}

void PcForwardPageOpener::showForwardPage(QList<fendal::MessageModelPtr> messages)
{
    WindowContext &window = m_pages.window;
    // The registry takes ownership; the page and the callbacks below only refer to the controller.
    auto *controller = window.registry().put<PcSelectConvController>(std::make_unique<PcSelectConvController>(m_pages));
    const QPointer<PcSelectConvController> held(controller);
    auto *page = new PcForwardPage(window, *controller, std::move(messages));
    m_page = page;
    // A click beside the dialog closes it too, without passing through the controller, which is
    // why the cleanup hangs on `closed` and not on the buttons.
    OverlayDialog *dialog = ImSmartDialog::open(window.overlay(), page, DialogOptions{.clickMaskDismiss = true});
    const QPointer<OverlayDialog> open(dialog);
    WindowContext *w = &window;
    controller->close = [open] {
        if (open)
            open->close();
    };
    // The chat is looked up when the send happens, not when the dialog opens. The forward runs
    // detached, as the dialog is closed right after it starts.
    controller->startForward = [w](QStringList targets, QList<fendal::MessageModelPtr> picked, QString note) {
        if (auto *chat = PcChatController::find(w->registry()))
            fendal::runDetached(chat->sendBatchedForwardedMessages(targets, picked, note), chat,
                                QStringLiteral("ChatBaseController::sendBatchedForwardedMessages"));
    };
    controller->endMultiSelect = [w] {
        if (auto *chat = PcChatController::find(w->registry())) {
            // The flag, the list and the map describe one selection and are reset together.
            chat->isMultiSelect.set(false);
            chat->checkedMessages.clear();
            chat->checkedMessageMap.clear();
        }
    };
    // The controller leaves with the dialog, whichever way it closes.
    connect(dialog, &OverlayDialog::closed, this, [w, held] {
        // Another opening may have registered a newer controller by now. Only the one made by this
        // call is removed; otherwise closing the old dialog would take the new one's controller
        // away.
        if (held && w->registry().find<PcSelectConvController>() == held.data())
            w->registry().remove<PcSelectConvController>();
    });
}

} // namespace quorvi
