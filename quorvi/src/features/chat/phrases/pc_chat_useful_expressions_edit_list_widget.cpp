/*
 * Shows the page that manages the quick phrases, in three modes: plain with edit buttons, sorting
 * by drag, and capturing a shortcut per phrase. The list controller owns the phrases and the mode;
 * the view subscribes to them and answers a change by throwing the rows away and building them
 * again on a later event-loop turn. Between rebuilds, key presses go to the controller and just
 * the chips are refreshed. Adding and editing are passed to the chat's phrase controller instead.
 * Both controllers are held by guarded pointers, as they may go before the view.
 */
#include "features/chat/phrases/pc_chat_useful_expressions_edit_list_widget.h"

#include "base/base_controller.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/phrases/chat_useful_expressions_controller.h"
#include "features/chat/phrases/phrase_widgets.h"
#include "features/chat/phrases/useful_expressions_list_controller.h"
#include "i18n/translations.h"
#include "im_widgets/custom_reorderable_list_view.h"
#include "im_widgets/settings_items.h"
#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "utils/text_editing.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvi {

using namespace phrase_ui;

namespace {

// The controller keeps two flags, sortMode and shortcutMode; rebuild() folds them into one of
// these values, and makeRow() picks the row's right-hand control by it.
enum Mode { plainMode = 0, sortMode = 1, shortcutMode = 2 };

// The shortcut chip: the capturing one has a white border and cyan text.
class ChipFace : public QWidget {
public:
    ChipFace()
    {
        setFixedSize(PcChatUsefulExpressionsEditListWidget::kChipSize);
        m_label = plainLabel(QString(), style(QColor(Qt::white)), this);
        m_label->setObjectName(QStringLiteral("chipText"));
        m_label->setGeometry(rect().adjusted(4, 0, -4, 0));
    }
    QLabel *label() const { return m_label; }
    // Runs for each chip after every key press on the page, so an unchanged state returns early
    // and saves the restyling. The label's colour has to be applied to the label, while the border
    // is painted here and needs the update().
    void setCapturing(bool capturing)
    {
        if (m_capturing == capturing)
            return;
        m_capturing = capturing;
        style(capturing ? kCaptureColor : QColor(Qt::white)).applyTo(m_label);
        update();
    }
    bool isCapturing() const { return m_capturing; }

protected:
    static TextStyle style(QColor color) { return TextStyle{.color = color, .fontSize = 13, .fontWeight = 500}; }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(m_capturing ? QPen(Qt::white, 1.5) : QPen(AppColors::white(0.2), 1));
        p.setBrush(AppColors::white(m_capturing ? 0.14 : 0.08));
        // Inset by 1 so the border is not clipped: half of the 1.5 wide pen, 0.75, falls outside
        // the rectangle and still fits in the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }

private:
    QLabel *m_label;
    bool m_capturing = false;
};

// The done button of sort and shortcut mode.
class DoneFace : public QWidget {
public:
    // The label comes in without a parent, and adding it to the layout hands it to this widget.
    // The page keeps its own pointer to change the text with the mode.
    explicit DoneFace(QLabel *label)
    {
        setFixedSize(PcChatUsefulExpressionsEditListWidget::kDoneSize);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::accent);
        // A radius of half the height rounds the ends into full semicircles.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

QScrollArea *clearScrollArea()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    // With the viewport unfilled, the page's painted background shows through behind the rows.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace

PcChatUsefulExpressionsEditListWidget::PcChatUsefulExpressionsEditListWidget(ChatUsefulExpressionsController &phrases,
                                                                             const PageContext &pages, QWidget *parent)
    : QWidget(parent), m_phrases(&phrases)
{
    setObjectName(QStringLiteral("PcChatUsefulExpressionsEditListWidget"));
    ControllerRegistry &registry = pages.window.registry();
    // Finds the controller if the page was built before in this chat, and registers a new one
    // otherwise, so the view and the chat's phrase controller reach the same object.
    m_controller = registry.find<UsefulExpressionsListController>();
    if (!m_controller)
        m_controller = registry.put<UsefulExpressionsListController>(std::make_unique<UsefulExpressionsListController>(pages));
    UsefulExpressionsListController &controller = *m_controller;
    const Translations &t = pages.window.translations();
    m_slide = new AnimationController(kSlideMs, this);
    // The whole page takes the keys of a capture.
    setFocusPolicy(Qt::ClickFocus);
    // Attaching the node to the page means that focus requested through it lands here, where
    // keyPressEvent passes the keys on to the controller.
    controller.captureFocusNode->attach(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(14);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    const QPointer<UsefulExpressionsListController> alive = m_controller;
    const QPointer<ChatUsefulExpressionsController> chatPhrases = m_phrases;
    m_back = circleButton(QStringLiteral("icon_left_arrow"), QSizeF(18, 18), QStringLiteral("phraseListBack"), [alive] {
        if (alive)
            alive->closePage();
    });
    top->addWidget(m_back);
    m_title = titleLabel(t.tr(QStringLiteral("useful_expressions")));
    top->addWidget(m_title, 1);
    column->addLayout(top);

    m_plainHeader = new QWidget;
    auto *buttons = new QHBoxLayout(m_plainHeader);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    m_sort = iconTextButton(QStringLiteral("icon_sort"), t.tr(QStringLiteral("sort")), QStringLiteral("phraseSort"), [alive] {
        if (alive)
            alive->onSort();
    });
    m_sort->setFixedHeight(40);
    m_shortcuts = iconTextButton(QStringLiteral("icon_keyboard"), t.tr(QStringLiteral("keyboard_shortcuts")),
                                 QStringLiteral("phraseShortcuts"), [alive] {
                                     if (alive)
                                         alive->onPcEditKey();
                                 });
    m_shortcuts->setFixedHeight(40);
    buttons->addWidget(m_sort, 1);
    buttons->addWidget(m_shortcuts, 1);
    column->addWidget(m_plainHeader);

    // Holds the empty-list notice for good, and beside it whichever list the last rebuild made.
    // Just one of the two has something to show at a time.
    m_listArea = new QWidget;
    m_listColumn = new QVBoxLayout(m_listArea);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(0);
    m_empty = emptyPageUsefull(t);
    m_empty->setObjectName(QStringLiteral("phraseListEmpty"));
    m_listColumn->addWidget(m_empty);
    column->addWidget(m_listArea, 1);

    m_add = iconTextButton(QStringLiteral("icon_single_check"), t.tr(QStringLiteral("add")), QStringLiteral("phraseListAdd"),
                           [chatPhrases] {
                               if (chatPhrases)
                                   chatPhrases->onAddUsefulExpressions();
                           });
    m_add->setFixedHeight(kDoneSize.height());
    column->addWidget(m_add);
    // Made without a parent because DoneFace adopts it through its layout.
    m_doneLabel = plainLabel(QString(), TextStyle{.color = QColor(Qt::white), .fontSize = 16, .fontWeight = 500}, nullptr);
    m_doneLabel->setObjectName(QStringLiteral("doneText"));
    m_done = new ThrottleButton(new DoneFace(m_doneLabel), [alive] {
        if (alive)
            alive->onPcEditComplete();
    });
    m_done->setObjectName(QStringLiteral("phraseListDone"));
    m_done->setFixedSize(kDoneSize);
    m_done->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_done, 0, Qt::AlignLeft);

    connect(&controller, &UsefulExpressionsListController::rebuild, this, [this] {
        // The chips are brought up to date at once, so a captured key shows without waiting for
        // the rebuild that follows.
        followChips();
        scheduleRebuild();
    });
    controller.phrases.subscribe(this, [this](const auto &) { scheduleRebuild(); });
    controller.sortMode.subscribe(this, [this](const bool &) { scheduleRebuild(); });
    controller.shortcutMode.subscribe(this, [this](const bool &) { scheduleRebuild(); });
    controller.pageShown.subscribe(this, [this](const bool &shown) {
        if (shown)
            m_slide->forward();
        else
            m_slide->reverse();
    });
    t.onChange(this, [this, &t] {
        QWidget *empty = emptyPageUsefull(t);
        empty->setObjectName(QStringLiteral("phraseListEmpty"));
        // replaceWidget returns the old layout item, which the caller must delete; the old widget
        // itself is left alone and is deleted separately on the next line.
        delete m_listColumn->replaceWidget(m_empty, empty);
        delete m_empty;
        m_empty = empty;
        m_title->setText(t.tr(QStringLiteral("useful_expressions")));
        setButtonText(m_sort, t.tr(QStringLiteral("sort")));
        setButtonText(m_shortcuts, t.tr(QStringLiteral("keyboard_shortcuts")));
        setButtonText(m_add, t.tr(QStringLiteral("add")));
        // Rebuilt directly rather than later: the new notice needs its visibility set and the done
        // button its text, and no row's button is in the middle of a click here.
        rebuild();
    });
    rebuild();
    // Opened once it has been drawn.
    QTimer::singleShot(0, this, [alive] {
        if (alive)
            alive->openPage();
    });
}

PcChatUsefulExpressionsEditListWidget::~PcChatUsefulExpressionsEditListWidget()
{
    // The children go after this body: the capture field losing the focus then makes the
    // controller ask for a rebuild, which must no longer reach this half-gone view.
    if (UsefulExpressionsListController *controller = m_controller) {
        // These are the sources on the controller that the constructor connects to, and a new
        // subscription there belongs in this list too. Qt would cut the connections itself only in
        // the QObject destructor, which runs after QWidget has deleted the children.
        for (QObject *source : std::initializer_list<QObject *>{controller, &controller->phrases, &controller->sortMode,
                                                                &controller->shortcutMode, &controller->pageShown})
            disconnect(source, nullptr, this, nullptr);
    }
}

void PcChatUsefulExpressionsEditListWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    fillBanded(p, rect(), kPageColor);
    p.setPen(AppColors::white(0.12));
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
}

// Passes the key to the controller, which says whether it used it. An unused key goes to the base
// class, which ignores the event so that it travels on to the parent widget.
void PcChatUsefulExpressionsEditListWidget::keyPressEvent(QKeyEvent *event)
{
    if (!m_controller) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool handled = m_controller->addLogicalKey(LogicalKey::fromKeyEvent(*event));
    // Refreshed whether or not the key was used, so the capturing chip shows the keys currently
    // held.
    followChips();
    if (handled)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void PcChatUsefulExpressionsEditListWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (m_controller) {
        m_controller->removeLogicalKey(LogicalKey::fromKeyEvent(*event));
        followChips();
    }
    // Releases stop here even without a controller, so a parent widget does not see them.
    event->accept();
}

void PcChatUsefulExpressionsEditListWidget::scheduleRebuild()
{
    // Built again on a later turn: the change may come from a tap on a button of the rows.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuilding, so a change raised during the rebuild schedules another one
        // instead of being lost.
        m_rebuildPending = false;
        rebuild();
    });
}

// Builds one row for the phrase at an index, which must be valid in the controller's list. Besides
// returning the row, it records the chip or edit button in the member lists, so these must be
// emptied before a new set of rows is made.
QWidget *PcChatUsefulExpressionsEditListWidget::makeRow(int index, int mode)
{
    const UsefulPhrase &phrase = m_controller->phrases.at(index);
    auto *row = new RowBox;
    row->setObjectName(QStringLiteral("phraseListRow"));
    auto *line = new QHBoxLayout(row);
    // In sort mode the list's drag handle lies over the icon: 18 from the row's right end.
    line->setContentsMargins(14, 10, mode == sortMode ? CustomReorderableListView::kHandleEndInset : 10, 10);
    line->setSpacing(10);
    line->addWidget(phraseLabel(phrase.text()), 1);
    const QPointer<UsefulExpressionsListController> alive = m_controller;
    if (mode == sortMode) {
        const int side = CustomReorderableListView::kHandleSize;
        SvgIconView *icon = IconUtils::assetsSFIcon(QStringLiteral("icon_sort"),
                                                    {.color = AppColors::white(0.7), .height = 20.0, .width = 20.0});
        icon->setObjectName(QStringLiteral("phraseSortIcon"));
        icon->setFixedSize(side, side);
        line->addWidget(icon, 0, Qt::AlignVCenter);
    } else if (mode == shortcutMode) {
        auto *face = new ChipFace;
        // The chip captures its index, not the phrase. That holds because a change of the phrases
        // schedules a rebuild, which replaces the chips along with their indexes.
        auto *chip = new ThrottleButton(face, [alive, index] {
            if (alive)
                alive->onTapEditKeyIndex(index);
        });
        chip->setObjectName(QStringLiteral("phraseChip"));
        chip->setFixedSize(kChipSize);
        chip->setCursor(Qt::PointingHandCursor);
        line->addWidget(chip, 0, Qt::AlignVCenter);
        // Chip and label are appended together and in row order, so entry i of both lists belongs
        // to phrase i; followChips() depends on this.
        m_chips << chip;
        m_chipLabels << face->label();
    } else {
        // The button keeps its own copy, since the reference would dangle once the controller's
        // list is replaced. A tap edits the phrase that the row shows.
        const UsefulPhrase copy = phrase;
        const QPointer<ChatUsefulExpressionsController> chatPhrases = m_phrases;
        ThrottleButton *edit = circleButton(QStringLiteral("icon_remarks"), QSizeF(18, 18), QStringLiteral("phraseEdit"),
                                            [chatPhrases, copy] {
                                                if (chatPhrases)
                                                    chatPhrases->onEditUsefulExpressions(copy);
                                            });
        line->addWidget(edit, 0, Qt::AlignVCenter);
        m_editButtons << edit;
    }
    return row;
}

// Tears down the list and builds it for the current mode. It deletes the rows and their buttons,
// so changes coming from a row must go through scheduleRebuild().
void PcChatUsefulExpressionsEditListWidget::rebuild()
{
    if (!m_controller)
        return;
    UsefulExpressionsListController &controller = *m_controller;
    // Sorting wins should both flags be set.
    const int mode = controller.sortMode.value() ? sortMode : controller.shortcutMode.value() ? shortcutMode : plainMode;
    const Translations &t = controller.window().translations();

    m_back->setVisible(mode == plainMode);
    m_plainHeader->setVisible(mode == plainMode);
    m_add->setVisible(mode == plainMode);
    m_done->setVisible(mode != plainMode);
    m_doneLabel->setText(t.tr(mode == shortcutMode ? QStringLiteral("close") : QStringLiteral("sure")));

    // These hold plain pointers to widgets inside the lists deleted below, so they are emptied
    // first; followChips() would otherwise reach deleted chips.
    m_rows.clear();
    m_chips.clear();
    m_chipLabels.clear();
    m_editButtons.clear();
    delete m_plainList;
    m_plainList = nullptr;
    delete m_sortList;
    m_sortList = nullptr;

    const int count = int(controller.phrases.size());
    m_empty->setVisible(count == 0);
    // With no phrases both list pointers stay null and the notice fills the area; there are no
    // chips to refresh either.
    if (count == 0)
        return;
    if (mode == sortMode) {
        CustomReorderableListView::Options options;
        options.itemCount = count;
        options.itemBuilder = [this, mode](int index) {
            const UsefulPhrase &phrase = m_controller->phrases.at(index);
            auto *gap = new QWidget;
            auto *column = new QVBoxLayout(gap);
            // The gap is part of the item, so it moves along with a dragged row. 5 below one row
            // and 5 above the next make 10, the same distance as the spacing of the plain list.
            column->setContentsMargins(0, 5, 0, 5);
            QWidget *row = makeRow(index, mode);
            column->addWidget(row);
            m_rows << row;
            // Rows are keyed by the phrase's id; one without falls back to its place.
            const QString key = phrase.model.id ? QString::number(*phrase.model.id) : QStringLiteral("at-%1").arg(index);
            return ReorderableItem{key, gap};
        };
        const QPointer<UsefulExpressionsListController> alive = m_controller;
        // The phrase change that follows a drop reaches the view through scheduleRebuild(), so the
        // list is not deleted while its own callback is still running.
        options.onReorder = [alive](int oldIndex, int newIndex) {
            if (alive)
                alive->onReorder(oldIndex, newIndex);
        };
        m_sortList = new CustomReorderableListView(std::move(options));
        m_sortList->setObjectName(QStringLiteral("phraseSortList"));
        m_sortList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_sortList->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
        m_sortList->viewport()->setAutoFillBackground(false);
        m_sortList->widget()->setAutoFillBackground(false);
        m_listColumn->addWidget(m_sortList);
    } else {
        m_plainList = clearScrollArea();
        m_plainList->setObjectName(QStringLiteral("phrasePlainList"));
        auto *host = new QWidget;
        auto *rows = new QVBoxLayout(host);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        for (int i = 0; i < count; ++i) {
            QWidget *row = makeRow(i, mode);
            rows->addWidget(row);
            m_rows << row;
        }
        // Takes up the height left over, so that a few short rows stay at the top instead of
        // spreading over the area.
        rows->addStretch(1);
        m_plainList->setWidget(host);
        // Must come after setWidget, because QScrollArea switches the background fill on for the
        // widget it is given.
        host->setAutoFillBackground(false);
        m_listColumn->addWidget(m_plainList);
    }
    // Fresh chips start without text and not capturing; this gives them their shortcuts and marks
    // the one being edited.
    followChips();
}

void PcChatUsefulExpressionsEditListWidget::followChips()
{
    if (!m_controller)
        return;
    UsefulExpressionsListController &controller = *m_controller;
    for (int i = 0; i < m_chipLabels.size(); ++i) {
        // With editIndex 2, the third chip shows the keys captured so far and the others their
        // phrases' shortcuts. An index outside the rows marks none. In plain and sort mode there
        // are no chips, so the loop does nothing.
        const bool capturing = i == controller.editIndex;
        m_chipLabels[i]->setText(capturing ? controller.currentEditShortcutText() : controller.shortcutTextByIndex(i));
        // The cast holds because makeRow() puts a ChipFace into every button it adds to m_chips.
        static_cast<ChipFace *>(m_chips[i]->child())->setCapturing(capturing);
    }
}

} // namespace quorvi
