/*
 * Draws the one-line texts of the chat header and of two kinds of separator row. Whatever changes
 * in the network source, the chat controller or the language ends in ChatTitle::refresh(), which
 * reads all the state again and sets the label's style and text and the mute icon. The label cuts
 * its text to the current width only when painting, so the full text stays available. The
 * separator rows paint themselves: one keeps a text made when it is filled, the other looks its
 * text up at each paint.
 */
#include "features/chat/desktop/chat_title.h"

#include "features/chat/chat_base_controller.h"
#include "i18n/translations.h"
#include "im_widgets/network_status_source.h"
#include "theme/icon_utils.h"
#include "utils/time_format.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quorvi {

ElidedText::ElidedText(QWidget *parent) : QWidget(parent)
{
    // The height stays at the hint's, one line of the font; the width may shrink to the zero of
    // minimumSizeHint().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedText::setText(const QString &text)
{
    // refresh() sets the text on every notification, so an unchanged one must not cost a layout
    // and a repaint.
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ElidedText::setStyle(const TextStyle &style)
{
    setFont(style.font(font()));
    // A style without a colour draws in white, whatever colour was set before.
    m_color = style.color.value_or(Qt::white);
    updateGeometry();
    update();
}

QString ElidedText::shownText() const
{
    // One line: breaks in outside text would make the header grow.
    QString line = m_text;
    // Works on a copy: text() still returns the line breaks.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, Qt::ElideRight, width());
}

QSize ElidedText::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Measuring 10,000 characters on every layout is waste: past a screen's width it is cut anyway.
    return {std::min(fm.horizontalAdvance(m_text.left(400)) + 2, 4000), fm.height()};
}

QSize ElidedText::minimumSizeHint() const
{
    // Zero width lets the layout squeeze the label below its text, which shownText() then cuts.
    return {0, fontMetrics().height()};
}

void ElidedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

ChatTitle::ChatTitle(ChatBaseController &controller, NetworkStatusSource &network, const Translations &translations,
                     TextStyle style, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_network(&network), m_translations(translations),
      m_style(std::move(style))
{
    setObjectName(QStringLiteral("ChatTitle"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_label = new ElidedText(this);
    m_mute = IconUtils::assetsSFIcon(QStringLiteral("icon_mute"), {.height = kMuteIconSize, .width = kMuteIconSize}, this);
    m_mute->setFixedSize(kMuteIconSize, kMuteIconSize);
    row->addStretch(0);
    // The only item with a stretch factor takes the spare width, and the text is centred within
    // it. While the mute icon is hidden the layout gives its room to the label too.
    row->addWidget(m_label, 1);
    row->addWidget(m_mute, 0, Qt::AlignVCenter);
    row->addStretch(0);

    // The value passed in is ignored: refresh() reads every source itself, so the order of
    // notifications does not matter.
    auto follow = [this](const auto &) { refresh(); };
    network.networkStatus().subscribe(this, follow);
    network.imConnectionStatus().subscribe(this, follow);
    controller.title.subscribe(this, follow);
    controller.isMute.subscribe(this, follow);
    controller.isMultiSelect.subscribe(this, follow);
    controller.checkedMessageMap.subscribe(this, follow);
    translations.follow(this, [this] { refresh(); });
}

QString ChatTitle::text() const
{
    return m_label->text();
}

void ChatTitle::refresh()
{
    // Either connection being down is enough for the notice. Once the network source is destroyed
    // the pointer is null, which counts as connected, and the chat's own title shows.
    m_connecting = m_network && (m_network->networkStatus().value() != NetworkStatus::connected ||
                                 m_network->imConnectionStatus().value() != fendal::IMConnectionStatus::connected);
    if (m_connecting) {
        // The notice has a style of its own, in scaled units.
        const qreal size = ScreenUtil::sp(this, isTablet(this) ? 12 : 20);
        m_label->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = size, .fontWeight = 500});
        m_label->setText(m_translations.tr(QStringLiteral("connecting")));
    } else {
        m_label->setStyle(m_style);
        if (m_controller.isMultiSelect.value()) {
            m_label->setText(m_translations.tr(QStringLiteral("select")) + QStringLiteral(" (") +
                             QString::number(m_controller.checkedMessageMap.size()) + QLatin1Char(')'));
        } else {
            m_label->setText(m_controller.title.value());
        }
    }
    // Outside the branches, so a muted chat keeps its icon during the notice and in multi-select.
    m_mute->setVisible(m_controller.isMute.value());
}

TimeMessage::TimeMessage(const Translations &translations, QWidget *parent)
    : QWidget(parent), m_translations(translations)
{
    setObjectName(QStringLiteral("TimeMessage"));
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(true);
    setFont(f);
}

void TimeMessage::setMessage(const fendal::MessageModelPtr &message)
{
    // A null message empties the text, so a recycled row does not keep its former day. The text is
    // translated here, once: a language switch needs another call or a new row.
    m_text = message ? getMessageTimeViewDay(message->showTime(), m_translations) : QString();
    update();
}

void TimeMessage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(AppColors::white(0.6));
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

UnreadMessage::UnreadMessage(const Translations &translations, QWidget *parent)
    : QWidget(parent), m_translations(translations)
{
    setObjectName(QStringLiteral("UnreadMessage"));
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
}

QString UnreadMessage::text() const
{
    return m_translations.tr(QStringLiteral("unread_message"));
}

void UnreadMessage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the full height of 40 the bar is 28 high, with 6 free above and below.
    const QRectF bar = QRectF(rect()).adjusted(0, 6, 0, -6);
    BoxDecorationExtension::glassStyle().paint(p, bar);
    p.setPen(kTextColor);
    p.drawText(bar, Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace quorvi
