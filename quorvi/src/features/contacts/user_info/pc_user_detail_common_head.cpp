/*
 * Draws the head of a contact's pane: a large avatar above a centred row holding a small avatar
 * and two lines of text. The text comes from outside, so OneLineText keeps it twice, whole for
 * reading back and as a shortened single line that measuring and painting use. The ellipsis is
 * worked out from the current width at each paint, so a resize leaves nothing stale.
 * PcUserDetailCommonHead assembles its widgets once, in the constructor, and has no setter for the
 * avatar.
 */
#include "features/contacts/user_info/pc_user_detail_common_head.h"

#include "i18n/translations.h"
#include "im_widgets/image_load.h"
#include "theme/styles.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace quorvi {

namespace {

QString singleLine(const QString &text)
{
    // Cutting comes first, so the loop and the font measuring never see more than kMaxShown
    // characters, however long the text is.
    QString line = text.left(OneLineText::kMaxShown);
    // Characters are replaced one for one: "a\r\nb" becomes "a", two blanks and "b".
    for (QChar &c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
            || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return line;
}

} // namespace

OneLineText::OneLineText(const QString &text, QFont font, QColor color, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), m_color(color), m_alignment(alignment)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(text);
}

void OneLineText::setText(const QString &text)
{
    m_text = text;
    m_line = singleLine(text);
    // The size hint depends on m_line, so the layout has to ask again; update() alone would
    // repaint at the old width.
    updateGeometry();
    update();
}

QString OneLineText::shownText() const { return fontMetrics().elidedText(m_line, Qt::ElideRight, width()); }

QSize OneLineText::sizeHint() const
{
    // Rounded up: a width rounded to the nearest pixel can fall short of the text's real advance,
    // and the ellipsis would then cut a text that had room.
    const QFontMetricsF metrics(font());
    // An advance of 80.2 gives 81 + 1 = 82. The cap of 600 keeps a long line from asking for its
    // full width.
    return {std::min(int(std::ceil(metrics.horizontalAdvance(m_line))) + 1, 600), fontMetrics().height()};
}

// A minimum width of 0 lets a layout squeeze the line below its hint; the ellipsis then takes up
// the loss.
QSize OneLineText::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void OneLineText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(rect(), int(m_alignment) | Qt::TextSingleLine, shownText());
}

PcUserDetailCommonHead::PcUserDetailCommonHead(const Translations &translations, const QString &avatar, const QString &name,
                                               const QString &accountNumber, QWidget *parent)
    : QWidget(parent), m_avatar(avatar)
{
    setObjectName(QStringLiteral("PcUserDetailCommonHead"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The avatar whole in the middle of its box: covering the box would cut it flat at two sides
    // (a round avatar at all four).
    auto *pictureBox = new QWidget(this);
    pictureBox->setObjectName(QStringLiteral("headPictureBox"));
    pictureBox->setFixedSize(kPictureWidth, kPictureHeight);
    const int side = std::min(kPictureWidth, kPictureHeight);
    m_picture = new ImageLoad(avatar, 20, side, side, {}, pictureBox);
    m_picture->setObjectName(QStringLiteral("headPicture"));
    // With 310 x 290 the side is 290, so the picture sits at x = 10, y = 0.
    m_picture->setGeometry((kPictureWidth - side) / 2, (kPictureHeight - side) / 2, side, side);
    column->addWidget(pictureBox, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    auto *small = new ImageLoad(avatar, kSmallAvatar / 2.0, kSmallAvatar, kSmallAvatar, {}, this);
    small->setObjectName(QStringLiteral("headAvatar"));
    small->setFixedSize(kSmallAvatar, kSmallAvatar);
    row->addWidget(small, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = new OneLineText(name, IMTextStyle::textStyle(Qt::white, 16, 600).font(font()), Qt::white);
    m_name->setObjectName(QStringLiteral("headName"));
    m_account = new OneLineText(translations.tr(QStringLiteral("user_im")) + QStringLiteral(": ") + accountNumber,
                                IMTextStyle::textStyle(Qt::white, 13).font(font()), AppColors::white(0.6));
    m_account->setObjectName(QStringLiteral("headAccount"));
    texts->addWidget(m_name);
    texts->addWidget(m_account);
    // The two texts were made without a parent; setLayout() hands them to this box, which then
    // owns them.
    auto *textBox = new QWidget(this);
    textBox->setLayout(texts);
    texts->setContentsMargins(0, 0, 0, 0);
    // The name never pushes the row wider than the picture.
    textBox->setMaximumWidth(kPictureWidth - kSmallAvatar - 10);
    row->addWidget(textBox, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);
}

} // namespace quorvi
