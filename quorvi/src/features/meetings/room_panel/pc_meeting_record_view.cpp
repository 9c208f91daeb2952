/*
 * Builds the panel for a room's meetings (tabs, title field, list of notes, input and edit
 * buttons) and ties it to its controller, which holds the data. User actions call the controller;
 * its observable values and two scroll signals come back and rebuild the tabs, fill the list, show
 * the edit row or scroll. The name dialog and the delete popup live in the window's overlay
 * instead, and hand back their result by closing or through a callback. makeMeetingRecordPanel
 * registers the controller before it makes the view, and the view's destructor takes it out again.
 * Delayed callbacks and those of the overlay can run after the view is gone, so they hold guarded
 * pointers and test them first.
 */
#include "features/meetings/room_panel/pc_meeting_record_view.h"

#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "engine/window_context.h"
#include "features/meetings/meeting_texts.h"
#include "features/meetings/pc_meeting_record_content_item.h"
#include "features/meetings/room_panel/meeting_record_controller.h"
#include "i18n/translations.h"
#include "im_widgets/buttons.h"
#include "manager/fendal_manager.h"
#include "im_widgets/im_text_field.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace quorvi {

namespace {

// Climbs from the view itself through its parents. Null means the view is not inside an overlay
// dialog.
OverlayDialog *enclosingDialog(QWidget *view)
{
    for (QWidget *w = view; w; w = w->parentWidget())
        if (auto *dialog = qobject_cast<OverlayDialog *>(w))
            return dialog;
    return nullptr;
}

// A box that paints no background, so the glass behind it shows. Made without a parent, it has to
// be handed to a layout or container that adopts it.
QWidget *transparentBox(QWidget *parent = nullptr)
{
    auto *box = new QWidget(parent);
    box->setAttribute(Qt::WA_TranslucentBackground);
    return box;
}

} // namespace

// ---- MeetingTab ----

MeetingTab::MeetingTab(QString label, int width, bool selected, QWidget *parent)
    : QWidget(parent), m_label(std::move(label)), m_selected(selected)
{
    setObjectName(QStringLiteral("meetingTab"));
    setFixedSize(width, PcMeetingRecordView::kTabHeight);
    setCursor(Qt::PointingHandCursor);
    // Gives the whole label, which paintEvent may have to cut.
    setToolTip(m_label);
}

QColor MeetingTab::fill() const { return m_selected ? MeetingLook::selectedTab : AppColors::white(0.16); }

void MeetingTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill());
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    // The label shrinks (down to 9 px) before it is cut: "Meeting01" must fit 75 px.
    const QRect text = rect().adjusted(4, 0, -4, 0);
    QFont font = TextStyle{.fontSize = 12, .fontWeight = m_selected ? 600 : 500}.font();
    // Tries 12, 11 and 10 px and ends at 9 without measuring again; a label still too wide at 9 px
    // is cut by elidedText below.
    for (int size = 12; size > 9 && QFontMetrics(font).horizontalAdvance(m_label) > text.width(); --size)
        font.setPixelSize(size - 1);
    p.setFont(font);
    p.setPen(Qt::white);
    // Limiting the label to 200 characters bounds the work of eliding a very long one.
    p.drawText(text, Qt::AlignCenter, QFontMetrics(font).elidedText(m_label.left(200), Qt::ElideRight, text.width()));
}

// The right button acts on the press; the left one is only remembered here and acts on the
// release.
void MeetingTab::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        Q_EMIT secondaryClicked();
        return;
    }
    m_down = event->button() == Qt::LeftButton;
}

// A click counts if the left button went down on the tab and comes up inside it, so dragging off
// the tab cancels it.
void MeetingTab::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = m_down && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Reset before the signal, because a click makes the view rebuild the strip and schedule this
    // tab for deletion. Touch nothing of the tab after the emit.
    m_down = false;
    if (tap)
        Q_EMIT clicked();
}

// ---- PressableDeleteButton ----

PressableDeleteButton::PressableDeleteButton(std::function<void()> onTap, int width, QString text, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_text(std::move(text)), m_fill(MeetingLook::deleteFill),
      m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("PressableDeleteButton"));
    setFixedSize(width, kHeight);
    setCursor(Qt::PointingHandCursor);
    m_animation->setDuration(80);
    // Each step is stored in m_fill, so the next fade can start from the colour now on screen.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fill = v.value<QColor>();
        update();
    });
}

void PressableDeleteButton::setPressed(bool pressed)
{
    // Without this test, a release that follows no press would start a fade between two equal
    // colours.
    if (pressed == m_isPressed)
        return;
    m_isPressed = pressed;
    m_animation->stop();
    // Starts from the current colour and not from an end colour: a button released halfway through
    // its 80 ms fade turns back without a jump.
    m_animation->setStartValue(m_fill);
    m_animation->setEndValue(pressed ? MeetingLook::deletePressed : MeetingLook::deleteFill);
    m_animation->start();
}

void PressableDeleteButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    const QFont font = TextStyle{.fontSize = 14, .fontWeight = 500}.font();
    p.setFont(font);
    p.setPen(Qt::white);
    // The 16 px taken off the width are the 8 px margins on both sides.
    p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter,
               QFontMetrics(font).elidedText(m_text, Qt::ElideRight, width() - 16));
}

void PressableDeleteButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        setPressed(true);
}

void PressableDeleteButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before setPressed(false), which clears m_isPressed.
    const bool tap = m_isPressed && rect().contains(event->position().toPoint());
    setPressed(false);
    // The callback comes last because it may close the popup that holds this button.
    if (tap && m_onTap)
        m_onTap();
}

// ---- PcMeetingRecordCreateDialog ----

PcMeetingRecordCreateDialog::PcMeetingRecordCreateDialog(const Translations &translations, QWidget *parent)
    : QWidget(parent), m_translations(translations)
{
    setObjectName(QStringLiteral("PcMeetingRecordCreateDialog"));
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 22, 20, 20);
    column->setSpacing(12);
    m_heading = plainLabel(translations.joinWords({translations.tr(QStringLiteral("create")), translations.tr(QStringLiteral("meeting_notes"))}),
                           IMTextStyle::textStyle(Qt::white, 17, 600), this);
    m_heading->setObjectName(QStringLiteral("createHeading"));
    m_heading->setWordWrap(true);
    column->addWidget(m_heading);

    auto *label = translatedLabel(translations, QStringLiteral("meeting_name"), IMTextStyle::textStyle(AppColors::white(0.85), 13),
                             this, Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(label);
    IMTextField::Params params;
    params.focusNode = &nameFocusNode;
    params.decoration.hintText = translations.tr(QStringLiteral("enter_meeting_name"));
    params.decoration.hintStyle = IMTextStyle::textStyle(AppColors::white(0.45), 14);
    params.decoration.fillColor = AppColors::white(0.12);
    params.decoration.radius = 10;
    params.decoration.contentPadding = QMargins(12, 8, 12, 8);
    params.style = IMTextStyle::textStyle(Qt::white, 14);
    params.textInputAction = TextInputAction::done;
    // A change of the text can also reach rebuildCreate through the textChanged connection below.
    // The second call finds the button in the right state and returns.
    params.onChanged = [this](const QString &) { rebuildCreate(); };
    m_field = new IMTextField(nameController, params, this);
    m_field->setObjectName(QStringLiteral("meetingNameField"));
    column->addWidget(m_field);

    m_buttons = transparentBox(this);
    auto *row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(16);
    // One stretch on each side keeps the buttons centred. rebuildCreate relies on the closing
    // stretch being the last item of the row.
    row->addStretch(1);
    m_cancel = new MyLiquidButton(translations.tr(QStringLiteral("cancel")), [this] { close(std::nullopt); },
                                  {.width = 110, .height = 42, .enabled = true, .backgroundColor = AppColors::white(0.16)},
                                  m_buttons);
    m_cancel->setObjectName(QStringLiteral("createCancel"));
    row->addWidget(m_cancel);
    row->addStretch(1);
    column->addWidget(m_buttons);
    // Makes the first create button, disabled while the name is empty. It needs m_buttons and its
    // layout, so it comes after them.
    rebuildCreate();
    connect(&nameController, &TextEditingController::textChanged, this, [this](const QString &) { rebuildCreate(); });
    // Waits for the event loop because askName makes the dialog without a parent and hands it to
    // the overlay afterwards; in the constructor it is not on screen yet.
    QTimer::singleShot(0, this, [this] { nameFocusNode.requestFocus(); });
}

// Replaces the create button when the name turns from empty to filled or back, since its enabled
// state is given on construction. Typing "a" makes a new button; going on to "ab" finds `ready`
// unchanged and returns.
void PcMeetingRecordCreateDialog::rebuildCreate()
{
    const bool ready = !nameController.text().isEmpty();
    if (m_create && m_create->property("ready").toBool() == ready)
        return;
    // The cast holds because the constructor gives m_buttons a QHBoxLayout; change both together.
    auto *row = static_cast<QHBoxLayout *>(m_buttons->layout());
    if (m_create) {
        row->removeWidget(m_create);
        m_create->deleteLater();
    }
    m_create = new MyLiquidButton(m_translations.tr(QStringLiteral("create")),
                                  [this] {
                                      // Returned as typed; the caller drops a name of blanks.
                                      const QString name = nameController.text();
                                      if (!name.isEmpty())
                                          close(name);
                                  },
                                  {.width = 110, .height = 42, .enabled = ready, .backgroundColor = MeetingLook::selectedTab},
                                  m_buttons);
    m_create->setObjectName(QStringLiteral("createConfirm"));
    m_create->setProperty("ready", ready);
    // Puts the button before the closing stretch. The row holds stretch, cancel, stretch, so the
    // count is 3 and index 2 gives stretch, cancel, create, stretch.
    row->insertWidget(row->count() - 1, m_create);
}

// No result becomes an invalid QVariant, which askName reads as cancelled. Outside an overlay
// dialog the call does nothing.
void PcMeetingRecordCreateDialog::close(std::optional<QString> result)
{
    if (OverlayDialog *dialog = enclosingDialog(this))
        dialog->close(result ? QVariant(*result) : QVariant());
}

void PcMeetingRecordCreateDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::white(0.3), 1));
    p.setBrush(QColor(0x2A, 0x2F, 0x4A, 235));
    // The inset of half a pixel keeps the 1 px outline wholly inside the widget; on the edge
    // itself half of it would be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

// ---- PcMeetingRecordView ----

PcMeetingRecordView::PcMeetingRecordView(WindowContext &window, PcMeetingRecordController &controller, QWidget *parent)
    : QWidget(parent), m_window(window), m_controller(&controller)
{
    setObjectName(QStringLiteral("PcMeetingRecordView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 12, 12, 12);
    auto *panel = transparentBox();
    outer->addWidget(new Glassmorphism(20, panel, AppColors::white(0.08), AppColors::white(0.2)));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 16, 14, 14);
    column->setSpacing(10);

    buildTabStrip(column, panel);
    buildTitle(column, panel, controller);
    // The notes.
    m_list = new MeetingContentList(&controller, true, panel);
    column->addWidget(m_list, 1);
    buildInput(column, controller);
    buildEditRow(column, panel, controller);
    // Comes after the build methods because it fills the list and the tab strip at once and so
    // needs their widgets.
    followController(controller);
    // The build methods leave the title label, the hints and the texts of the edit buttons empty;
    // retranslate sets them and runs again for a new language.
    window.translations().follow(this, [this] { retranslate(); });
}

// The strip of tabs with the add button after them.
void PcMeetingRecordView::buildTabStrip(QVBoxLayout *column, QWidget *panel)
{
    m_strip = new QScrollArea(panel);
    m_strip->setObjectName(QStringLiteral("meetingTabStrip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    // With both bars hidden, the strip is moved by the wheel through eventFilter and by
    // scrollTabs.
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps its own width and may be wider than the strip. _meetingTabs therefore has
    // to size it itself.
    m_strip->setWidgetResizable(false);
    m_strip->setFixedHeight(kTabHeight);
    m_strip->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_strip->viewport()->setAutoFillBackground(false);
    m_strip->viewport()->installEventFilter(this);
    column->addWidget(m_strip);
}

// The title: its label with the required mark, the field and its edit icon.
void PcMeetingRecordView::buildTitle(QVBoxLayout *column, QWidget *panel, PcMeetingRecordController &controller)
{
    m_nameLabel = new QLabel(panel);
    // Rich text because the name and the required mark have different colours in one label;
    // retranslate escapes the translated part for it.
    m_nameLabel->setTextFormat(Qt::RichText);
    column->addWidget(m_nameLabel);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    IMTextField::Params title;
    title.focusNode = &controller.titleFocusNode;
    title.decoration.hintStyle = IMTextStyle::textStyle(AppColors::white(0.45), 14);
    title.decoration.fillColor = AppColors::white(0.1);
    title.decoration.radius = 10;
    title.decoration.contentPadding = QMargins(12, 8, 12, 8);
    title.style = IMTextStyle::textStyle(Qt::white, 15, 600);
    // isCreateNew stays false: the controller renames the selected meeting, or creates one if none
    // is selected.
    title.onSubmitted = [this](const QString &text) {
        if (m_controller)
            m_controller->onTitleSubmitted(text);
    };
    m_titleField = new IMTextField(controller.titleController, title, panel);
    m_titleField->setObjectName(QStringLiteral("meetingTitleField"));
    titleRow->addWidget(m_titleField, 1);
    auto *editIcon = IconUtils::assetsSFIcon(QStringLiteral("ic_edit"), {.color = AppColors::white(0.8), .height = 20, .width = 20});
    auto *titleEdit = new ThrottleButton(
        editIcon,
        [this] {
            // The icon only puts the cursor into the field. The title is saved on submit, and
            // leaving the field without it restores the old one.
            if (m_controller)
                ImFocnsNodeManager::requestFocus(m_controller->titleFocusNode);
        },
        ThrottleButton::kDefaultDurationMs, ThrottleButton::HitTestBehavior::opaque, true, panel);
    titleEdit->setObjectName(QStringLiteral("meetingTitleEdit"));
    titleEdit->setFixedSize(24, 24);
    titleRow->addWidget(titleEdit);
    column->addLayout(titleRow);
}

// The input of a note.
void PcMeetingRecordView::buildInput(QVBoxLayout *column, PcMeetingRecordController &controller)
{
    IMTextField::Params input;
    input.focusNode = &controller.contentFocusNode;
    input.decoration.hintStyle = IMTextStyle::textStyle(AppColors::white(0.45), 14);
    input.decoration.contentPadding = QMargins(12, 8, 12, 8);
    input.style = IMTextStyle::textStyle(Qt::white, 14);
    input.maxLines = 4;
    input.minLines = 2;
    input.keyboardType = TextInputType::multiline;
    auto *inputBox = transparentBox();
    auto *inputColumn = new QVBoxLayout(inputBox);
    inputColumn->setContentsMargins(0, 0, 0, 0);
    m_contentField = new IMTextField(controller.contentController, input, inputBox);
    m_contentField->setObjectName(QStringLiteral("meetingContentField"));
    inputColumn->addWidget(m_contentField);
    // Enter would break the line in a multi-line field, so eventFilter has to see the key before
    // the editor does.
    if (m_contentField->textEdit())
        m_contentField->textEdit()->installEventFilter(this);
    column->addWidget(new Glassmorphism(14, inputBox));
}

// The edit's buttons, shown under the input while a note is edited.
void PcMeetingRecordView::buildEditRow(QVBoxLayout *column, QWidget *panel, PcMeetingRecordController &controller)
{
    m_editRow = transparentBox(panel);
    m_editRow->setObjectName(QStringLiteral("meetingEditRow"));
    auto *editRow = new QHBoxLayout(m_editRow);
    editRow->setContentsMargins(0, 0, 0, 0);
    editRow->setSpacing(10);
    editRow->addStretch(1);
    m_cancelEdit = new MyLiquidButton(QString(),
                                      [this] {
                                          // Takes the focus from whatever widget has it, so the
                                          // cursor does not stay in the input once the edit is
                                          // cancelled.
                                          if (QWidget *focused = QApplication::focusWidget())
                                              focused->clearFocus();
                                          if (m_controller)
                                              m_controller->cancelEditContent();
                                      },
                                      {.width = 84, .height = 36, .enabled = true, .backgroundColor = AppColors::white(0.16)},
                                      m_editRow);
    m_cancelEdit->setObjectName(QStringLiteral("meetingEditCancel"));
    m_saveEdit = new MyLiquidButton(QString(),
                                    [this] {
                                        if (m_controller)
                                            m_controller->submitEditContent();
                                    },
                                    {.width = 84, .height = 36, .enabled = true, .backgroundColor = MeetingLook::selectedTab},
                                    m_editRow);
    m_saveEdit->setObjectName(QStringLiteral("meetingEditSave"));
    editRow->addWidget(m_cancelEdit);
    editRow->addWidget(m_saveEdit);
    // Sets the state the row starts with; the subscription in followController handles later
    // changes.
    m_editRow->setVisible(controller.editContentId.value() > 0);
    column->addWidget(m_editRow);
}

void PcMeetingRecordView::followController(PcMeetingRecordController &controller)
{
    // The count and the index both rebuild the whole strip, as the width, the label and the colour
    // of a tab depend on them.
    controller.meetingCount.subscribe(this, [this](const int &) { _meetingTabs(); });
    controller.selectedIndex.subscribe(this, [this](const int &) { _meetingTabs(); });
    controller.editContentId.subscribe(this, [this](const qint64 &id) { m_editRow->setVisible(id > 0); });
    controller.contentList.subscribe(this, [this](const QList<fendal::MeetingRecordContentModel> &items) { m_list->setItems(items); });
    connect(&controller, &MeetingRecordController::scrollContentToBottom, this, &PcMeetingRecordView::scrollNotes);
    connect(&controller, &MeetingRecordController::scrollTabsToEnd, this, &PcMeetingRecordView::scrollTabs);
    // The controller exists before the view, so what it already holds is taken over here and not
    // left to a later change.
    m_list->setItems(controller.contentList.value());
    _meetingTabs();
}

// The delete popup belongs to the overlay and not to this view, so it has to be closed here. The
// registry entry is removed only while it is still this view's controller: a new panel may have
// registered its own before the old one is destroyed.
PcMeetingRecordView::~PcMeetingRecordView()
{
    _hide();
    // The controller lives exactly as long as the panel.
    if (m_controller && m_window.registry().find<PcMeetingRecordController>() == m_controller.data())
        m_window.registry().remove<PcMeetingRecordController>();
}

void PcMeetingRecordView::retranslate()
{
    const Translations &t = m_window.translations();
    // The translated name is escaped because the label reads its text as HTML; a "<" in it would
    // otherwise be taken for a tag.
    m_nameLabel->setText(QStringLiteral("<span style=\"color:rgba(255,255,255,217);font-size:13px\">%1</span>"
                                        "<span style=\"color:%2;font-size:13px\"> *</span>")
                             .arg(t.tr(QStringLiteral("meeting_name")).toHtmlEscaped(), MeetingLook::required.name()));
    // A field is edited by a line edit or a text edit, so the pointer is tested before the hint is
    // set.
    if (auto *line = m_titleField->lineEdit())
        line->setPlaceholderText(t.tr(QStringLiteral("enter_meeting_name")));
    if (auto *edit = m_contentField->textEdit())
        edit->setPlaceholderText(t.tr(QStringLiteral("input")));
    m_cancelEdit->label()->setText(t.tr(QStringLiteral("cancel")));
    m_saveEdit->label()->setText(t.tr(QStringLiteral("pop_save")));
    // The tab labels are translated when the tabs are made, so a new language needs new tabs.
    _meetingTabs();
}

// Throws the strip's content away and builds it anew from the count and the index: one tab per
// meeting, then the add button. m_tabs holds the new tabs in the order of their indices, which
// _showDeleteButton relies on.
void PcMeetingRecordView::_meetingTabs()
{
    if (!m_controller)
        return;
    const int count = m_controller->meetingCount.value();
    const int selected = m_controller->selectedIndex.value();
    // Kept so that the rebuilt strip can return to the same place, for example when a click only
    // changes the selection.
    const int scroll = m_strip->horizontalScrollBar()->value();
    // Later: the change may come from a click of one of the old tabs.
    if (m_stripContent) {
        // takeWidget gives the old content back to the view. If it stayed in the scroll area,
        // setWidget below would delete it at once, along with the tab whose click may still be
        // running.
        m_strip->takeWidget();
        m_stripContent->hide();
        m_stripContent->deleteLater();
    }
    m_tabs.clear();
    m_stripContent = transparentBox();
    auto *row = new QHBoxLayout(m_stripContent);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // A lone tab has a width of its own; from two meetings on they share kTabWidth.
    const int width = count <= 1 ? kSingleTabWidth : kTabWidth;
    for (int i = 0; i < count; ++i) {
        auto *tab = new MeetingTab(meetingTabLabel(m_window.translations(), i, count), width, i == selected, m_stripContent);
        // The tab carries its position, not an id. That holds because a changed count or selection
        // rebuilds the tabs.
        connect(tab, &MeetingTab::clicked, this, [this, i] {
            if (m_controller)
                m_controller->selectedMeeting(i);
        });
        connect(tab, &MeetingTab::secondaryClicked, this, [this, i] { _showDeleteButton(i); });
        row->addWidget(tab);
        m_tabs << tab;
    }
    auto *addIcon = IconUtils::assetsSFIcon(QStringLiteral("circle_add"), {.color = QColor(Qt::white), .height = 26, .width = 26});
    m_add = new ThrottleButton(
        addIcon,
        [this] {
            if (m_controller)
                fendal::runDetached(m_controller->onTapAddMeeting(), m_controller, QStringLiteral("onTapAddMeeting"));
        },
        ThrottleButton::kDefaultDurationMs, ThrottleButton::HitTestBehavior::opaque, true, m_stripContent);
    m_add->setObjectName(QStringLiteral("meetingAdd"));
    m_add->setFixedSize(kTabHeight, kTabHeight);
    row->addWidget(m_add);
    // The scroll area does not resize its widget, so the content must have its full width before
    // it goes in.
    m_stripContent->adjustSize();
    m_strip->setWidget(m_stripContent);
    // The strip shows the panel through it (the scroll area fills its widget by default).
    m_stripContent->setAutoFillBackground(false);
    // Set after setWidget, when the range belongs to the new content. If the strip has become
    // shorter, the scroll bar limits the value to its new maximum.
    m_strip->horizontalScrollBar()->setValue(scroll);
}

// Moves the notes to their end in up to two steps. The first time they jump there in the next turn
// of the event loop and animate 100 ms later, which picks up rows added since; after that they
// only animate.
void PcMeetingRecordView::scrollNotes(bool jump)
{
    // After the next frame, when the new rows are measured.
    const QPointer<PcMeetingRecordView> self(this);
    QTimer::singleShot(0, this, [self, jump] {
        if (!self)
            return;
        if (jump)
            self->m_list->scrollToBottom(false);
        QTimer::singleShot(100, self, [self] {
            if (self)
                self->m_list->scrollToBottom(true);
        });
    });
}

void PcMeetingRecordView::scrollTabs()
{
    const QPointer<PcMeetingRecordView> self(this);
    // The delay lets the rebuilt strip be laid out, so that maximum() below is that of the new
    // tabs. A strip that is hidden by then is left alone.
    QTimer::singleShot(100, this, [self] {
        if (!self || !self->m_strip->isVisible())
            return;
        QScrollBar *bar = self->m_strip->horizontalScrollBar();
        // Made once and used again. Holding `bar` is sound because it belongs to the scroll area,
        // which stays when its content is replaced.
        if (!self->m_tabScroll) {
            self->m_tabScroll = new QVariantAnimation(self);
            self->m_tabScroll->setDuration(200);
            self->m_tabScroll->setEasingCurve(QEasingCurve::InOutQuad);
            connect(self->m_tabScroll, &QVariantAnimation::valueChanged, self,
                    [bar](const QVariant &v) { bar->setValue(v.toInt()); });
        }
        // A scroll still running is stopped, and the new one starts from where the strip is now,
        // so calls in quick succession do not make it jump back.
        self->m_tabScroll->stop();
        self->m_tabScroll->setStartValue(bar->value());
        self->m_tabScroll->setEndValue(bar->maximum());
        self->m_tabScroll->start();
    });
}

// Opens the delete popup under the tab with this index. While one popup is open a further request
// is ignored, as is an index without a tab.
void PcMeetingRecordView::_showDeleteButton(int index)
{
    if (m_overlayEntry || index < 0 || index >= m_tabs.size())
        return;
    MeetingTab *tab = m_tabs.at(index);
    QWidget *root = window();
    const QPoint corner = tab->mapTo(root, QPoint());
    // Keeps the popup inside the window. With a window of 1000 px, a popup of 100 px and a tab at
    // 950, it moves left to 900; in a window narrower than the popup, the max below holds it at 0.
    int left = corner.x();
    if (left + kPopupWidth > root->width())
        left = root->width() - kPopupWidth;
    const QPoint at(std::max(0, left), corner.y() + tab->height() + kPopupGap);

    OverlayHost &overlay = m_window.overlay();
    const QPointer<PcMeetingRecordView> self(this);
    auto *button = new PressableDeleteButton(
        [self, index] {
            if (!self)
                return;
            // The popup goes before the question appears, so the two are not on screen together.
            self->_hide();
            const Translations &t = self->m_window.translations();
            // The alert holds the controller on its own because it can stay open after the view is
            // gone.
            const QPointer<PcMeetingRecordController> controller = self->m_controller;
            AlertDialogOptions alert;
            alert.title = t.tr(QStringLiteral("delete_meeting"));
            alert.content = t.tr(QStringLiteral("delete_meeting_confirm_msg"));
            alert.button2Text = t.tr(QStringLiteral("delete"));
            alert.button2Color = MeetingLook::deleteFill;
            // The meeting is deleted only on this button. deleteMeeting checks the index again,
            // because the list may have become shorter while the question was open.
            alert.button2OnPressed = [controller, index] {
                if (controller)
                    controller->deleteMeeting(index);
            };
            CommonDialog::showAlertDialog(self->m_window.overlay(), t.tr(QStringLiteral("cancel")), alert);
        },
        kPopupWidth, m_window.translations().tr(QStringLiteral("delete")));
    DialogOptions options;
    // The mask is invisible but still takes clicks, so a click elsewhere closes the popup.
    options.maskColor = QColor(Qt::transparent);
    options.clickMaskDismiss = true;
    options.position = at;
    options.animationMs = 200;
    options.animation = DialogAnimation::fadeSlideDown;
    options.tag = QStringLiteral("meeting_delete_popup");
    // Runs when the popup is dismissed without _hide, such as by a click beside it. If the pointer
    // stayed set, _showDeleteButton would refuse to open another.
    options.onDismiss = [self] {
        if (self)
            self->m_overlayEntry = nullptr;
    };
    m_overlayEntry = overlay.showDialog(button, options);
}

void PcMeetingRecordView::_hide()
{
    if (m_overlayEntry) {
        OverlayDialog *entry = m_overlayEntry;
        // Cleared before close(), because closing may run onDismiss; a call of _hide from there
        // then finds nothing left to close.
        m_overlayEntry = nullptr;
        entry->close();
    }
}

void PcMeetingRecordView::submitContent()
{
    if (m_controller && m_controller->editContentId.value() == 0)
        m_controller->sendNewContent();
}

bool PcMeetingRecordView::eventFilter(QObject *watched, QEvent *event)
{
    // The strip's filter is installed before the input is made, so m_contentField is tested first.
    if (m_contentField && watched == m_contentField->textEdit() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Shift with Enter is let through to the editor, which breaks the line.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            // Enter sends; while a note is edited it does nothing (the buttons save or cancel).
            submitContent();
            // Taken in either case, so Enter adds no line break while a note is edited either.
            return true;
        }
    }
    if (m_strip && watched == m_strip->viewport() && event->type() == QEvent::Wheel) {
        // A vertical wheel moves the strip sideways.
        auto *wheel = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = m_strip->horizontalScrollBar();
        // A usual wheel notch is 120 units, so it moves the strip 60 px. Turning down gives -120,
        // and value - (-120 / 2) moves it to the right. Sideways movement is added to it.
        bar->setValue(bar->value() - (wheel->angleDelta().y() + wheel->angleDelta().x()) / 2);
        // Keeps the scroll area from handling the same wheel turn again.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Makes the controller and then the view that shows it. The registry owns the controller, and the
// view gets a reference and removes the entry when it is destroyed.
QWidget *makeMeetingRecordPanel(const PageContext &pages, std::optional<qint64> roomId, QWidget *parent)
{
    ControllerRegistry &registry = pages.window.registry();
    // Held by a unique_ptr until put() takes it over. The account is set in between, so the
    // controller already has it when the registry and the view get to use it.
    auto made = std::make_unique<PcMeetingRecordController>(pages, roomId);
    // The room is the main account's call, whichever account the main window shows.
    if (pages.instances && pages.instances->main())
        made->setFendal(pages.instances->main());
    auto *controller = registry.put<PcMeetingRecordController>(std::move(made));
    // Makes the controller available under the shell's interface as well. A message handed to that
    // link goes on to handleSystemMessage of this controller.
    registry.alias<MeetingRecordPanelController, PcMeetingRecordController>(
        [](PcMeetingRecordController &c) { return &c.panelLink(); });
    return new PcMeetingRecordView(pages.window, *controller, parent);
}

} // namespace quorvi
