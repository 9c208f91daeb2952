/*
 * Turns the phrase controller's observable state into a sliding stack of widgets and sends taps
 * back to that controller. State flows one way: a tap calls the controller or sets its selected
 * index, and the subscriptions made in the constructor then rebuild the rows, recolour them, mount
 * a page or move the stack. Geometry, input mask and visibility are all worked out in place(),
 * which runs on each animation step, resize and mount. The rows carry their list index, so they
 * are built anew when the phrase list changes.
 */
#include "features/chat/phrases/pc_chat_useful_expressions_view.h"

#include "engine/window_context.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/phrases/chat_useful_expressions_controller.h"
#include "features/chat/phrases/pc_chat_useful_expressions_add_widget.h"
#include "features/chat/phrases/pc_chat_useful_expressions_edit_list_widget.h"
#include "features/chat/phrases/phrase_widgets.h"
#include "i18n/translations.h"
#include "im_widgets/settings_items.h"
#include "im_widgets/throttle_button.h"
#include "theme/animation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegion>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace quorvi {

using namespace phrase_ui;

// Without a registered phrase controller the view stays a hidden, empty widget: no child is made,
// and the other methods test `m_phrases` before they touch one.
PcChatUsefulExpressionsView::PcChatUsefulExpressionsView(PcChatController &chat, QWidget *parent)
    : QWidget(parent), m_phrases(ChatUsefulExpressionsController::ofChat(chat.window().registry())), m_chat(chat)
{
    setObjectName(QStringLiteral("PcChatUsefulExpressionsView"));
    hide();
    if (!m_phrases)
        return;
    const Translations &t = chat.window().translations();

    m_slider = new QWidget(this);
    m_surface = new Surface(kPanelColor, m_slider);
    m_surface->setObjectName(QStringLiteral("phrasePanel"));
    auto *column = new QVBoxLayout(m_surface);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(12);
    m_title = titleLabel(t.tr(QStringLiteral("useful_expressions")));
    m_title->setContentsMargins(20, 0, 20, 0);
    column->addWidget(m_title);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("phraseScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsHost = new QWidget;
    m_rowsColumn = new QVBoxLayout(m_rowsHost);
    m_rowsColumn->setContentsMargins(16, 0, 16, 12);
    m_rowsColumn->setSpacing(10);
    // Qt turns on the background fill of a widget handed to setWidget, so the fill can be turned
    // off only after this call.
    m_scroll->setWidget(m_rowsHost);
    // The scroll area fills what it is given; the panel's surface shows through instead.
    m_rowsHost->setAutoFillBackground(false);
    // The scroll area and the empty view have the same stretch and are shown in turn, so whichever
    // is visible takes the height left between the title and the bottom bar.
    column->addWidget(m_scroll, 1);
    m_empty = emptyPageUsefull(t);
    m_empty->setObjectName(QStringLiteral("phraseEmpty"));
    column->addWidget(m_empty, 1);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("phraseBottomBar"));
    bar->setFixedHeight(kBottomBarHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 16, 10);
    barRow->setSpacing(12);
    // The button callbacks hold a guarded pointer by value, so a tap that comes after the
    // controller is gone does nothing.
    const QPointer<ChatUsefulExpressionsController> phrases = m_phrases;
    m_add = iconTextButton(QStringLiteral("icon_single_check"), t.tr(QStringLiteral("add")), QStringLiteral("phraseAdd"), [phrases] {
        if (phrases)
            phrases->onAddUsefulExpressions();
    });
    m_amend = iconTextButton(QStringLiteral("icon_remarks"), t.tr(QStringLiteral("amend")), QStringLiteral("phraseAmend"), [phrases] {
        if (phrases)
            phrases->onEditListUsefulExpressions();
    });
    barRow->addWidget(m_add, 1);
    barRow->addWidget(m_amend, 1);
    column->addWidget(bar);

    m_phrases->phrases.subscribe(this, [this](const auto &) { scheduleRebuild(); });
    m_phrases->selectedIndex.subscribe(this, [this](const int &) { followSelection(); });
    m_phrases->panelShown.subscribe(this, [this](const bool &) { place(); });
    m_phrases->addPageMounted.subscribe(this, [this](const bool &) { mountPages(); });
    m_phrases->listPageMounted.subscribe(this, [this](const bool &) { mountPages(); });
    connect(m_phrases->aniCtrl, &AnimationController::valueChanged, this, [this] { place(); });
    connect(m_phrases->aniCtrl, &AnimationController::statusChanged, this, [this] { place(); });
    // A language switch: the panel's texts, the empty state's with them.
    t.onChange(this, [this, &t] {
        QWidget *empty = emptyPageUsefull(t);
        empty->setObjectName(QStringLiteral("phraseEmpty"));
        // replaceWidget puts the new view in the old one's place and hands back the old layout
        // item, which is the caller's to delete; the old widget is not deleted with it and goes on
        // the next line.
        delete m_surface->layout()->replaceWidget(m_empty, empty);
        delete m_empty;
        m_empty = empty;
        m_empty->setVisible(m_phrases && m_phrases->phrases.isEmpty());
        m_title->setText(t.tr(QStringLiteral("useful_expressions")));
        setButtonText(m_add, t.tr(QStringLiteral("add")));
        setButtonText(m_amend, t.tr(QStringLiteral("amend")));
    });
    rebuildRows();
    mountPages();
    place();
}

PcChatUsefulExpressionsView::~PcChatUsefulExpressionsView() = default;

QWidget *PcChatUsefulExpressionsView::panel() const
{
    return m_surface;
}

void PcChatUsefulExpressionsView::resizeEvent(QResizeEvent *)
{
    place();
}

// Lays out everything from the current animation values. With a width of 340 and an animation
// value of 0.25, the slider moves 85 pixels to the right; inside it the 320 wide panel starts at x
// = 20, and a 340 wide page that has fully slid in starts at 0.
void PcChatUsefulExpressionsView::place()
{
    if (!m_phrases || !m_slider)
        return;
    const int w = width();
    const int h = height();
    const int shift = int(std::lround(m_phrases->animation() * w));
    m_slider->setGeometry(shift, 0, w, h);
    m_surface->setGeometry(w - kPanelWidth, 0, kPanelWidth, h);
    // The covered region is gathered in the slider's coordinates, so it has to be moved by `shift`
    // before it can serve as this widget's mask.
    QRegion covered(m_surface->geometry());
    if (m_listPage) {
        const int pw = PcChatUsefulExpressionsEditListWidget::kWidth;
        const int x = w - pw + int(std::lround(easeInOutOffset(*m_listPage->slide()) * pw));
        m_listPage->setGeometry(x, 0, pw, h);
        // At an eased offset of 1 the page starts exactly at the right edge (x == w) and is
        // hidden; one pixel further in, it shows again.
        m_listPage->setVisible(x < w);
        // Asking about visibility relative to the slider gives the page's own state even while the
        // whole view is still hidden, so the mask is right before the view appears.
        if (m_listPage->isVisibleTo(m_slider))
            covered += m_listPage->geometry();
    }
    if (m_addPage) {
        const int pw = PcChatUsefulExpressionsAddWidget::kWidth;
        const int x = w - pw + int(std::lround(easeInOutOffset(*m_addPage->slide()) * pw));
        m_addPage->setGeometry(x, 0, pw, h);
        m_addPage->setVisible(x < w);
        if (m_addPage->isVisibleTo(m_slider))
            covered += m_addPage->geometry();
    }
    // Only what is drawn takes the mouse: the chat stays usable beside a narrower surface.
    setMask(covered.translated(shift, 0) & QRegion(rect()));
    // While the panel slides out `panelShown` may already be false, so a running animation keeps
    // the view visible. The status subscription runs this once more when the animation's status
    // changes, which lets the view hide at the end.
    setVisible(m_phrases->panelShown.value() || m_phrases->aniCtrl->isAnimating());
}

void PcChatUsefulExpressionsView::scheduleRebuild()
{
    // Rows are rebuilt on a later turn: the change may come from a tap inside one of them.
    if (m_rebuildPending)
        return;
    // Further changes before the timer fires share the one rebuild.
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change made during it can schedule another.
        m_rebuildPending = false;
        rebuildRows();
    });
}

void PcChatUsefulExpressionsView::rebuildRows()
{
    if (!m_phrases)
        return;
    // Deleting a row also takes its item out of the layout. The loop below removes what is left,
    // such as the stretch of the last build, which would otherwise pile up above the new rows.
    for (RowBox *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    while (QLayoutItem *item = m_rowsColumn->takeAt(0))
        delete item;
    const QList<UsefulPhrase> &all = m_phrases->phrases.value();
    const QPointer<ChatUsefulExpressionsController> phrases = m_phrases;
    for (int i = 0; i < all.size(); ++i) {
        auto *row = new RowBox(m_rowsHost);
        row->setObjectName(QStringLiteral("phraseRow"));
        row->setCursor(Qt::PointingHandCursor);
        // The index is fixed when the row is built, so it matches the phrase only as long as the
        // list keeps its order; a changed list needs new rows.
        row->onTap = [phrases, i] {
            if (phrases)
                phrases->selectedIndex.set(i);
        };
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(14, 10, 10, 10);
        line->setSpacing(10);
        line->addWidget(phraseLabel(all[i].text()), 1);
        ThrottleButton *send = circleButton(QStringLiteral("icon_send_msg"), QSizeF(18, 18), QStringLiteral("phraseSend"), [phrases, i] {
            if (phrases)
                phrases->onSendUsefulExpressionsMessageByIndex(i);
        });
        line->addWidget(send, 0, Qt::AlignVCenter);
        m_rowsColumn->addWidget(row);
        m_rows << row;
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading over the
    // panel.
    m_rowsColumn->addStretch(1);
    m_scroll->setVisible(!all.isEmpty());
    m_empty->setVisible(all.isEmpty());
    // New rows start unselected, so the current selection is put on them again.
    followSelection();
}

// With no controller the index is -1, which matches no row and clears the highlight everywhere.
void PcChatUsefulExpressionsView::followSelection()
{
    const int selected = m_phrases ? m_phrases->selectedIndex.value() : -1;
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setSelected(i == selected);
}

// Makes each page the first time its flag is seen set and then keeps it: a flag that goes back to
// false does not remove the page, which is hidden by its slide position in place().
void PcChatUsefulExpressionsView::mountPages()
{
    if (!m_phrases)
        return;
    // The list page lies below the add page: editing from the list shows the add page over it.
    if (m_phrases->listPageMounted.value() && !m_listPage) {
        m_listPage = new PcChatUsefulExpressionsEditListWidget(*m_phrases, m_chat.pageContext(), m_slider);
        connect(m_listPage->slide(), &AnimationController::valueChanged, this, [this] { place(); });
        // A child made after its parent was shown stays hidden until told otherwise; place() then
        // decides from the slide whether it really is in sight.
        m_listPage->show();
    }
    if (m_phrases->addPageMounted.value() && !m_addPage) {
        m_addPage = new PcChatUsefulExpressionsAddWidget(m_chat.pageContext(), m_slider);
        connect(m_addPage->slide(), &AnimationController::valueChanged, this, [this] { place(); });
        m_addPage->show();
    }
    // Raised in this order whichever page was made first, so the add page ends on top.
    if (m_listPage)
        m_listPage->raise();
    if (m_addPage)
        m_addPage->raise();
    place();
}

} // namespace quorvi
