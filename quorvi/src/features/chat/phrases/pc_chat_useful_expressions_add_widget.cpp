/*
 * Builds the page on which a quick phrase is typed or edited, and keeps its text field and the add
 * controller's text equal in both directions. Typing goes from the field to the controller, whose
 * change signals lead back to a refresh of title, counter and OK button; a text set by the
 * controller flows into the field the same way. A syncing flag stops the page's own writes from
 * counting as typing. The controller is shared through the window's registry and may go before the
 * widget, so it is held by a guarded pointer.
 */
#include "features/chat/phrases/pc_chat_useful_expressions_add_widget.h"

#include "base/base_controller.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/phrases/phrase_widgets.h"
#include "features/chat/phrases/useful_expressions_add_controller.h"
#include "i18n/translations.h"
#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/styles.h"
#include "utils/text_editing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvi {

using namespace phrase_ui;

PhraseTextField::PhraseTextField(int maxLength, QWidget *parent)
    : QPlainTextEdit(parent), m_maxLength(maxLength)
{
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void PhraseTextField::insertFromMimeData(const QMimeData *source)
{
    // Content without text, such as an image, is ignored, and rich text goes in as plain text.
    if (!source || !source->hasText())
        return;
    // A paste fills what room is left and no more.
    const int selected = int(textCursor().selectedText().size());
    // The selection is about to be replaced, so its length counts as free. With a limit of 100, 95
    // characters present and 10 of them selected, the room is 100 - 95 + 10 = 15. A full field
    // with no selection gives 0 and nothing is inserted.
    const int room = std::max(0, m_maxLength - int(toPlainText().size()) + selected);
    insertPlainText(source->text().left(room));
}

PcChatUsefulExpressionsAddWidget::PcChatUsefulExpressionsAddWidget(const PageContext &pages, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PcChatUsefulExpressionsAddWidget"));
    ControllerRegistry &registry = pages.window.registry();
    // A registered controller is reused because it may already hold the phrase to edit, loaded
    // before this page was built.
    m_controller = registry.find<UsefulExpressionsAddController>();
    if (!m_controller)
        m_controller = registry.put<UsefulExpressionsAddController>(std::make_unique<UsefulExpressionsAddController>(pages));
    UsefulExpressionsAddController &controller = *m_controller;
    const Translations &t = pages.window.translations();
    m_slide = new AnimationController(kSlideMs, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    // The buttons capture a guarded pointer: closing the chat's phrase controller removes the add
    // controller from the registry, possibly while this page still exists.
    const QPointer<UsefulExpressionsAddController> alive = m_controller;
    m_back = circleButton(QStringLiteral("icon_left_arrow"), QSizeF(18, 18), QStringLiteral("phraseAddBack"), [alive] {
        if (alive)
            alive->closePage([] {});
    });
    top->addWidget(m_back);
    top->addStretch(1);
    m_ok = circleButton(QStringLiteral("icon_double_check"), QSizeF(20, 11.5), QStringLiteral("phraseAddOk"), [alive] {
        if (alive)
            alive->onOk();
    });
    // The cast is unchecked, so it relies on circleButton wrapping a CircleFace.
    m_okFace = static_cast<CircleFace *>(m_ok->child());
    top->addWidget(m_ok);
    column->addLayout(top);
    m_title = titleLabel(QString());
    column->addWidget(m_title);

    m_field = new PhraseTextField(controller.maxLength);
    m_field->setObjectName(QStringLiteral("phraseField"));
    m_field->setFixedHeight(kFieldHeight);
    m_field->setPlaceholderText(t.tr(QStringLiteral("add_useful_expressions_tip")));
    m_field->setFont(TextStyle{.fontSize = 14}.font(m_field->font()));
    m_field->setStyleSheet(QStringLiteral("QPlainTextEdit{background:rgba(255,255,255,20);border-radius:12px;color:white;}"));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::PlaceholderText, AppColors::white(0.45));
    m_field->setPalette(palette);
    m_field->document()->setDocumentMargin(10);
    column->addWidget(m_field);
    m_counter = plainLabel(QString(), TextStyle{.color = AppColors::white(0.6), .fontSize = 12}, nullptr,
                           Qt::AlignRight | Qt::AlignVCenter);
    m_counter->setObjectName(QStringLiteral("phraseCounter"));
    column->addWidget(m_counter);
    column->addStretch(1);

    connect(m_field, &QPlainTextEdit::textChanged, this, &PcChatUsefulExpressionsAddWidget::fieldEdited);
    // Text and length are separate notifications and may come in either order, so both lead to the
    // refresh; the later one leaves the counter right.
    connect(controller.textController, &TextEditingController::textChanged, this, [this] { follow(); });
    controller.textLength.subscribe(this, [this](const int &) { follow(); });
    controller.pageShown.subscribe(this, [this](const bool &shown) {
        // Nothing here subscribes to isEdit, so the refresh on showing picks up whether the title
        // should say add or edit.
        follow();
        if (shown) {
            m_slide->forward();
            m_field->setFocus(Qt::OtherFocusReason);
        } else {
            m_slide->reverse();
        }
    });
    t.onChange(this, [this, &t] {
        m_field->setPlaceholderText(t.tr(QStringLiteral("add_useful_expressions_tip")));
        follow();
    });
    follow();
    // Opened once it has been drawn.
    QTimer::singleShot(0, this, [alive] {
        if (alive)
            alive->openPage();
    });
}

PcChatUsefulExpressionsAddWidget::~PcChatUsefulExpressionsAddWidget() = default;

bool PcChatUsefulExpressionsAddWidget::isOkDimmed() const
{
    return m_okFace->isDimmed();
}

void PcChatUsefulExpressionsAddWidget::fieldEdited()
{
    // Text written by this class also fires textChanged; without the flag it would be sent back to
    // the controller as if typed.
    if (m_syncing || !m_controller)
        return;
    const QString text = m_field->toPlainText();
    if (text.size() > m_controller->maxLength) {
        // A character beyond the limit is refused: the text stays as it was.
        const int position = std::max(0, m_field->textCursor().position() - int(text.size() - m_accepted.size()));
        m_syncing = true;
        m_field->setPlainText(m_accepted);
        QTextCursor cursor = m_field->textCursor();
        cursor.setPosition(std::min(position, int(m_accepted.size())));
        m_field->setTextCursor(cursor);
        m_syncing = false;
        return;
    }
    m_accepted = text;
    m_controller->textController->setText(text);
}

void PcChatUsefulExpressionsAddWidget::follow()
{
    if (!m_controller)
        return;
    UsefulExpressionsAddController &controller = *m_controller;
    const QString text = controller.textController->text();
    // Written only when different: setPlainText resets the cursor and the undo history, which
    // would disturb every keystroke, as typing comes back through here too.
    if (m_field->toPlainText() != text) {
        m_syncing = true;
        m_field->setPlainText(text);
        m_field->moveCursor(QTextCursor::End);
        m_syncing = false;
    }
    // Text that came from the controller becomes the state a later refused character falls back
    // to.
    m_accepted = text;
    const Translations &t = controller.window().translations();
    m_title->setText(t.tr(controller.isEdit ? QStringLiteral("edit_useful_expressions") : QStringLiteral("add_useful_expressions")));
    m_counter->setText(QStringLiteral("%1/%2").arg(controller.textLength.value()).arg(controller.maxLength));
    m_okFace->setDimmed(controller.textLength.value() <= 0);
}

void PcChatUsefulExpressionsAddWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    fillBanded(p, rect(), kPageColor);
    // The half-pixel offset centres the one-pixel line on the leftmost pixel column.
    p.setPen(AppColors::white(0.12));
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
}

} // namespace quorvi
