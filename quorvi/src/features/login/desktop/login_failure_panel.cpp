/*
 * Shows a failed login as a fixed square with a painted warning mark, a wrapped title and a
 * throttled retry button. The labels sit in a layout whose top margin leaves room for the mark
 * that paintEvent draws, so both rely on the same mark constants. The texts stay empty until
 * setTexts is called.
 */
#include "features/login/desktop/login_failure_panel.h"

#include "im_widgets/throttle_button.h"
#include "theme/styles.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

namespace {
constexpr int kMarkSize = 40;
constexpr int kMarkTop = 30;
constexpr QSize kRetrySize(120, 36);
} // namespace

LoginFailurePanel::LoginFailurePanel(std::function<void()> onRetry, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginFailure"));
    setFixedSize(kSize, kSize);
    auto *layout = new QVBoxLayout(this);
    // The top margin is 30 + 40 + 12 = 82, which puts the title 12 px below the mark.
    layout->setContentsMargins(12, kMarkTop + kMarkSize + 12, 12, 22);
    layout->setSpacing(0);

    m_title = new QLabel(this);
    // Plain text keeps a title with angle brackets from being read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    IMTextStyle::textStyle(QColor(0x1F, 0x1F, 0x1F), 16, IMFontWeight::semiBold).applyTo(m_title);
    layout->addWidget(m_title);
    // The stretch takes up the spare height and holds the button at the bottom, however many lines
    // the title wraps to.
    layout->addStretch(1);

    m_retryLabel = new QLabel;
    m_retryLabel->setTextFormat(Qt::PlainText);
    m_retryLabel->setAlignment(Qt::AlignCenter);
    m_retryLabel->setFixedSize(kRetrySize);
    // The radius is half the label's height of 36, which rounds its ends fully.
    m_retryLabel->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 18px; }").arg(AppColors::accent.name()));
    IMTextStyle::textStyle(Qt::white, 14, 500).applyTo(m_retryLabel);
    m_retry = new ThrottleButton(m_retryLabel, std::move(onRetry));
    m_retry->setObjectName(QStringLiteral("retryLogin"));
    m_retry->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);
}

void LoginFailurePanel::setTexts(const QString &title, const QString &retry)
{
    m_title->setText(title);
    m_retryLabel->setText(retry);
}

QString LoginFailurePanel::title() const { return m_title->text(); }

void LoginFailurePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::white(0.85));
    p.drawRoundedRect(QRectF(rect()), 12, 12);

    // A round warning mark with an exclamation point, drawn so it needs no picture.
    const QRectF mark((width() - kMarkSize) / 2.0, kMarkTop, kMarkSize, kMarkSize);
    p.setBrush(AppColors::warning);
    p.drawEllipse(mark);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    const qreal x = mark.center().x();
    // With the mark from 30 to 70, the stroke runs from 40 to 53 and the dot sits at 61; the round
    // cap makes that point a disc.
    p.drawLine(QPointF(x, mark.top() + 10), QPointF(x, mark.top() + 23));
    p.drawPoint(QPointF(x, mark.top() + 31));
}

} // namespace quorvi
