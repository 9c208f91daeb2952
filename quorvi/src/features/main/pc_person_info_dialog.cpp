/*
 * Paints the own-profile card and places it near a tap. show() maps the global tap into the
 * overlay, cardPosition() turns it into a corner, and that corner becomes the dialog's left and
 * top margins. The person's data is handed over once and has no setter, so changed data needs a
 * new card.
 */
#include "features/main/pc_person_info_dialog.h"

#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "im_widgets/avatar_painter.h"
#include "theme/styles.h"

#include <QPainter>

namespace quorvi {

PcPersonInfoDialog::PcPersonInfoDialog(PcPersonInfo person, const QString &accountLabel, QWidget *parent)
    : QWidget(parent), m_person(std::move(person)), m_avatars(new AvatarPainter(this))
{
    setObjectName(kTag);
    setFixedSize(kWidth, kHeight);
    m_accountText = accountLabel + QStringLiteral(":  ") + m_person.randomNo;
    connect(m_avatars, &AvatarPainter::changed, this, qOverload<>(&QWidget::update));
}

QPoint PcPersonInfoDialog::cardPosition(QPoint tap, QSize window)
{
    // The outer max keeps the upper bound from falling below kEdge, which std::clamp requires; a
    // window under 320 wide pins the card at x 10.
    const int maxX = std::max(kEdge, window.width() - kEdge - kWidth);
    const int maxY = std::max(kEdge, window.height() - kEdge - kHeight);
    // In a 980 by 800 window a tap at (40, 100) gives x = -260, raised to 10, and y = 50.
    return {std::clamp(tap.x() - kLeftOfTap, kEdge, maxX), std::clamp(tap.y() - kAboveTap, kEdge, maxY)};
}

OverlayDialog *PcPersonInfoDialog::show(OverlayHost &overlay, PcPersonInfo person, QPoint globalTap)
{
    auto *card = new PcPersonInfoDialog(std::move(person), overlayText(overlay, QStringLiteral("user_im")));
    const QPoint at = cardPosition(overlay.mapFromGlobal(globalTap), overlay.size());
    // Top-left alignment makes the margins below act as the card's coordinates.
    return overlay.showDialog(card, DialogOptions{.alignment = Qt::AlignLeft | Qt::AlignTop,
                                                  .clickMaskDismiss = true,
                                                  .maskColor = QColor(Qt::transparent),
                                                  .tag = kTag,
                                                  .animation = DialogAnimation::fadeSlideDown,
                                                  .animationMs = 200,
                                                  .margins = QMargins(at.x(), at.y(), 0, 0)});
}

void PcPersonInfoDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Opaque: the list rows under the card do not read through it.
    BoxDecorationExtension::adaptiveGlassStyle({.color = QColor(40, 44, 60), .radius = 20}).paint(p, QRectF(rect()));
    const QRectF avatar(width() - 20 - kAvatarSize, (height() - kAvatarSize) / 2.0, kAvatarSize, kAvatarSize);
    m_avatars->paint(p, avatar, m_person.avatar, 16, false, devicePixelRatioF());
    // The avatar starts at 300 - 20 - 80 = 200, so the text gets 200 - 20 - 12 = 168: 20 of left
    // margin and a gap of 12 before the avatar. Longer text is elided.
    const int textWidth = int(avatar.left()) - 20 - 12;
    QFont name = font();
    name.setPixelSize(20);
    name.setWeight(QFont::DemiBold);
    p.setFont(name);
    p.setPen(Qt::white);
    p.drawText(QRect(20, 38, textWidth, 28), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(name).elidedText(m_person.nickName, Qt::ElideRight, textWidth));
    QFont account = font();
    account.setPixelSize(13);
    p.setFont(account);
    p.setPen(AppColors::white(0.7));
    p.drawText(QRect(20, 74, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(account).elidedText(m_accountText, Qt::ElideRight, textWidth));
}

} // namespace quorvi
