/*
 * Builds the modal card that shows a call's meetings and ties its life to a controller kept in the
 * window's registry. show() registers the controller, builds the card on it and hands the card to
 * the overlay. The constructor makes the fixed widgets once and subscribes to the controller: a
 * change of meetings, selection or language goes through rebuild(), while notes go straight to the
 * list. A tab click calls the controller rather than changing the card, which follows through its
 * subscriptions. Destroying the card takes its controller out of the registry.
 */
#include "features/meetings/detail/pc_meeting_record_detail_view.h"

#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "engine/window_context.h"
#include "features/meetings/detail/meeting_record_detail_controller.h"
#include "features/meetings/elided_label.h"
#include "features/meetings/meeting_participants.h"
#include "features/meetings/meeting_texts.h"
#include "features/meetings/pc_meeting_record_content_item.h"
#include "features/meetings/room_panel/pc_meeting_record_view.h"
#include "i18n/translations.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvi {

namespace {

constexpr int kHeaderHeight = 44;
constexpr int kCloseSize = 28;

// Keeps the card at its share of the window's height while the window changes.
class HeightFollower : public QObject {
public:
    // The card is the QObject parent, so the follower dies with it and Qt then drops the event
    // filter from the window.
    HeightFollower(QWidget *card, QWidget *window) : QObject(card), m_card(card), m_window(window)
    {
        window->installEventFilter(this);
        apply();
    }
    void apply()
    {
        // A window 900 high gives a card 720 high; one 200 high would give 160, so the floor of
        // 200 applies.
        if (m_card && m_window)
            m_card->setFixedSize(PcMeetingRecordDetailView::kWidth,
                                 std::max(200, int(m_window->height() * PcMeetingRecordDetailView::kHeightShare)));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Resize)
            apply();
        // Returning false lets the window handle its own resize as usual.
        return false;
    }

private:
    QPointer<QWidget> m_card;
    QPointer<QWidget> m_window;
};

} // namespace

PcMeetingRecordDetailView::PcMeetingRecordDetailView(WindowContext &window, MeetingRecordDetailController &controller,
                                                     QList<fendal::VoiceRoomUserModel> meetingUsers, QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller)
{
    setObjectName(QStringLiteral("PcMeetingRecordDetailView"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 20, 20);
    column->setSpacing(12);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("detailHeader"));
    m_header->setFixedHeight(kHeaderHeight);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    m_tabRow = new QWidget(m_header);
    auto *tabs = new QHBoxLayout(m_tabRow);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(8);
    // The tab row takes the spare width, which pushes the close button to the right edge.
    headerRow->addWidget(m_tabRow, 1);

    m_titleBlock = new QWidget(this);
    m_titleBlock->setObjectName(QStringLiteral("detailTitleBlock"));
    auto *titleColumn = new QVBoxLayout(m_titleBlock);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(2);
    m_title = new ElidedLabel(IMTextStyle::textStyle(Qt::white, 17, 600), Qt::AlignCenter, m_titleBlock);
    m_title->setObjectName(QStringLiteral("detailTitle"));
    m_time = plainLabel(QString(), IMTextStyle::textStyle(AppColors::white(0.6), 12), m_titleBlock);
    m_time->setObjectName(QStringLiteral("detailTime"));
    titleColumn->addWidget(m_title);
    titleColumn->addWidget(m_time);

    auto *closeIcon = IconUtils::assetsSFIcon(QStringLiteral("icon_close"), {.height = kCloseSize, .width = kCloseSize});
    const QPointer<PcMeetingRecordDetailView> self(this);
    m_close = new ThrottleButton(
        closeIcon,
        [self] {
            // The card doesn't know its dialog when the button is made, so the click walks up the
            // parents until it meets one. Without a dialog above, the click does nothing.
            for (QWidget *w = self; w; w = w->parentWidget())
                if (auto *dialog = qobject_cast<OverlayDialog *>(w)) {
                    dialog->close();
                    return;
                }
        },
        ThrottleButton::kDefaultDurationMs, ThrottleButton::HitTestBehavior::opaque, true, m_header);
    m_close->setObjectName(QStringLiteral("detailClose"));
    m_close->setFixedSize(kCloseSize, kCloseSize);
    headerRow->addWidget(m_close, 0, Qt::AlignTop | Qt::AlignRight);
    column->addWidget(m_header);
    column->addWidget(m_titleBlock);

    // The participants the message carries, never reloaded.
    m_grid = new MeetingParticipantGrid(kGridCell, 32, this);
    m_grid->setUsers(std::move(meetingUsers));
    m_gridArea = new QScrollArea(this);
    m_gridArea->setObjectName(QStringLiteral("detailParticipants"));
    m_gridArea->setFrameShape(QFrame::NoFrame);
    m_gridArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_gridArea->setWidgetResizable(true);
    m_gridArea->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_gridArea->viewport()->setAutoFillBackground(false);
    m_gridArea->setWidget(m_grid);
    m_grid->setAutoFillBackground(false);
    // Read after setUsers(), since the grid's own list decides. A row is 32 + 4 + 16 = 52 high and
    // fits in 65; two rows need 2 * 52 + 8 = 112 and scroll inside 98. The number of participants
    // decides, not the number of rows: seven get the taller area even where they fit on one row.
    const bool scrolls = m_grid->users().size() > kGridColumnsWithoutScroll;
    m_gridArea->setFixedHeight(scrolls ? int(std::ceil(kScrollingGridHeight)) : kGridHeight);
    m_gridArea->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    column->addWidget(m_gridArea);

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, AppColors::white(0.15));
    divider->setPalette(line);
    column->addWidget(divider);

    // No controller and not editable: the rows get no edit button.
    m_list = new MeetingContentList(nullptr, false, this);
    column->addWidget(m_list, 1);

    controller.meetingList.subscribe(this, [this](const auto &) { rebuild(); });
    controller.selectedIndex.subscribe(this, [this](const int &) { rebuild(); });
    controller.contentList.subscribe(this, [this](const QList<fendal::MeetingRecordContentModel> &items) { m_list->setItems(items); });
    // Shows the notes the controller already holds, so the list doesn't depend on a later change
    // to be filled.
    m_list->setItems(controller.contentList.value());
    window.translations().follow(this, [this] { rebuild(); });
    if (QWidget *root = window.root())
        new HeightFollower(this, root);
}

// The registry is searched by type, so the pointer is compared first: a card must not remove a
// controller that another show() has put there. The guarded pointer is null when the controller
// has already gone, and then nothing is removed.
PcMeetingRecordDetailView::~PcMeetingRecordDetailView()
{
    // Closing the dialog ends the controller and its requests.
    if (m_controller && m_window.registry().find<MeetingRecordDetailController>() == m_controller.data())
        m_window.registry().remove<MeetingRecordDetailController>();
}

// Makes the tabs anew and moves the one title block between the header and the column, then fills
// in the selected meeting. It may run any number of times, so it first undoes the layout of the
// previous run.
void PcMeetingRecordDetailView::rebuild()
{
    if (!m_controller)
        return;
    const QList<fendal::MeetingRecordModel> &meetings = m_controller->meetingList.value();
    const int count = int(meetings.size());
    const int selected = m_controller->selectedIndex.value();

    // Later: the change may come from a click of one of the old tabs.
    for (MeetingTab *tab : std::as_const(m_tabs)) {
        // Hidden at once because the deletion waits for the event loop; the old tabs would
        // otherwise stay visible beside the new ones.
        tab->hide();
        tab->deleteLater();
    }
    m_tabs.clear();
    auto *tabRow = static_cast<QHBoxLayout *>(m_tabRow->layout());
    // Deleting a layout item leaves its widget alone. This also removes the stretch added by the
    // previous run, which would otherwise pile up.
    while (QLayoutItem *item = tabRow->takeAt(0))
        delete item;
    auto *headerRow = static_cast<QHBoxLayout *>(m_header->layout());
    auto *column = static_cast<QVBoxLayout *>(layout());
    // The block sits in one of the two layouts, depending on the previous count; removing it from
    // the other has no effect.
    headerRow->removeWidget(m_titleBlock);
    column->removeWidget(m_titleBlock);
    if (count >= 2) {
        for (int i = 0; i < count; ++i) {
            auto *tab = new MeetingTab(meetingTabLabel(m_window.translations(), i, count), PcMeetingRecordView::kTabWidth, i == selected,
                                       m_tabRow);
            // The captured index stays right because a change of the meeting list replaces all
            // tabs.
            connect(tab, &MeetingTab::clicked, this, [this, i] {
                if (m_controller)
                    m_controller->selectedMeeting(i);
            });
            tabRow->addWidget(tab);
            m_tabs << tab;
        }
        tabRow->addStretch(1);
        m_tabRow->show();
        // Position 1 is just below the header and above the participants.
        column->insertWidget(1, m_titleBlock);
        m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_time->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        // The title block takes the header's middle; a spacer as wide as the close icon keeps it centred.
        m_tabRow->hide();
        // Goes before the close button and takes the stretch, now that the tab row is hidden. The
        // left margin set below is 28 + 8 = 36, the icon plus the row's spacing.
        headerRow->insertWidget(0, m_titleBlock, 1);
        m_title->setAlignment(Qt::AlignCenter);
        m_time->setAlignment(Qt::AlignCenter);
        m_titleBlock->setContentsMargins(kCloseSize + 8, 0, 0, 0);
    }
    // Clears the 36 left over from a run with fewer than two meetings, so that the title lines up
    // with the tabs.
    if (count >= 2)
        m_titleBlock->setContentsMargins(0, 0, 0, 0);
    // Changing layouts can give the block a new parent, and Qt hides a widget when its parent
    // changes.
    m_titleBlock->show();

    // Without a selected meeting both labels are emptied, so no text of an earlier one remains.
    const fendal::MeetingRecordModel *meeting = m_controller->selected();
    m_title->setFullText(meeting ? meeting->title.value_or(QString()) : QString());
    m_time->setText(meeting ? meetingTimeLine(*meeting) : QString());
}

void PcMeetingRecordDetailView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::white(0.25), 1));
    p.setBrush(QColor(0x26, 0x2B, 0x48, 238));
    // The half-pixel inset centres the 1-pixel border on whole pixels and keeps it inside the
    // widget. Outside the rounded corners nothing is painted, so the window shows through.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
}

OverlayDialog *PcMeetingRecordDetailView::show(const PageContext &pages, QList<fendal::MeetingRecordModel> summaries,
                                               QList<fendal::VoiceRoomUserModel> meetingUsers, std::optional<qint64> roomId)
{
    if (roomId && *roomId <= 0)
        roomId.reset();
    WindowContext &window = pages.window;
    // The controller must exist before the view, which takes it by reference and subscribes in its
    // constructor.
    auto *controller = window.registry().put<MeetingRecordDetailController>(
        std::make_unique<MeetingRecordDetailController>(pages, std::move(summaries), roomId));
    auto *view = new PcMeetingRecordDetailView(window, *controller, std::move(meetingUsers));
    DialogOptions options;
    // A click on the mask leaves the card open.
    options.clickMaskDismiss = false;
    options.tag = QStringLiteral("meeting_record_detail");
    return window.overlay().showDialog(view, options);
}

std::function<void(QList<fendal::MeetingRecordModel>, QList<fendal::VoiceRoomUserModel>, qint64)>
meetingRecordDetailOpener(PageContext pages)
{
    // The context is captured by value, so the function may outlive the caller's copy; the window
    // it refers to must still exist when the function is called.
    return [pages](QList<fendal::MeetingRecordModel> summaries, QList<fendal::VoiceRoomUserModel> users, qint64 extraId) {
        PcMeetingRecordDetailView::show(pages, std::move(summaries), std::move(users),
                                        extraId > 0 ? std::optional<qint64>(extraId) : std::nullopt);
    };
}

} // namespace quorvi
