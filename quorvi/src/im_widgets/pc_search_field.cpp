/*
 * Keeps a line editor and a text controller in step, and paints the rounded background behind
 * them. What the user types is written to the controller first and then reported through
 * onChanged, so a handler that reads the controller is not behind. Text the controller announces
 * is put back into the editor without a call to onChanged. Presses and focus changes go to the
 * child editor, so an event filter picks them up for onTap and for repainting.
 */
#include "im_widgets/pc_search_field.h"

#include "im_widgets/buttons.h"
#include "im_widgets/rgba_image.h"
#include "theme/styles.h"
#include "utils/text_editing.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace quorvi {

PcSearchField::PcSearchField(TextEditingController &text, FocusNode *focus, QWidget *parent)
    : QWidget(parent), m_text(&text)
{
    setObjectName(QStringLiteral("PcSearchField"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(6);
    row->addWidget(new PcCommonSearchIcon(this), 0, Qt::AlignVCenter);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("searchEdit"));
    m_edit->setFrame(false);
    m_edit->setText(text.text());
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; font-size: 12px; border: none; }"));
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::PlaceholderText, AppColors::white(0.5));
    palette.setColor(QPalette::Text, Qt::white);
    m_edit->setPalette(palette);
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    m_clear = new PcCommonDeleteWidget([this] {
        if (onClear)
            onClear();
    }, this);
    m_clear->setObjectName(QStringLiteral("searchClear"));
    m_clear->setVisible(false);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    if (focus)
        focus->attach(m_edit);

    // textEdited is sent for the user's edits but not for setText, so text copied in from the
    // controller does not travel back.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &value) {
        if (m_text)
            m_text->setText(value);
        if (onChanged)
            onChanged(value);
    });
    connect(&text, &TextEditingController::textChanged, this, [this](const QString &value) {
        // Equal text is skipped because setText would move the cursor to the end and drop the undo
        // history in the middle of typing.
        if (m_edit->text() != value)
            m_edit->setText(value);
    });
}

void PcSearchField::setHint(const QString &hint) { m_edit->setPlaceholderText(hint); }

void PcSearchField::setClearVisible(bool visible) { m_clear->setVisible(visible); }

bool PcSearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::MouseButtonPress && onTap)
        onTap();
    // The fill in paintEvent depends on the editor's focus, which does not by itself repaint this
    // widget.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void PcSearchField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::white(m_edit->hasFocus() ? 0.16 : 0.1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

} // namespace quorvi
