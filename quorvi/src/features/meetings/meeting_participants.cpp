/*
 * Lays out and paints a meeting's participants without a widget for each. Columns follow from the
 * width and rows from the number of users; heightFor() and paintEvent() share columns() and
 * cellHeight(), so the height reported to the layout matches what is painted. An avatar painter
 * signals when a picture changes, and the grid then repaints.
 */
#include "features/meetings/meeting_participants.h"

#include "im_widgets/avatar_painter.h"
#include "theme/styles.h"

#include <QPaintEvent>
#include <QPainter>

namespace quorvi {

namespace {
constexpr int kNameHeight = 16;
constexpr int kNameGap = 4;
} // namespace

MeetingParticipantGrid::MeetingParticipantGrid(int cellWidth, int avatarSize, QWidget *parent)
    : QWidget(parent), m_cellWidth(cellWidth), m_avatarSize(avatarSize), m_avatars(new AvatarPainter(this))
{
    setObjectName(QStringLiteral("MeetingParticipantGrid"));
    setAttribute(Qt::WA_TranslucentBackground);
    connect(m_avatars, &AvatarPainter::changed, this, qOverload<>(&QWidget::update));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MeetingParticipantGrid::setUsers(QList<fendal::VoiceRoomUserModel> users)
{
    m_users = std::move(users);
    // The height depends on the number of users, so the layout has to ask again.
    updateGeometry();
    update();
}

// The last column needs no gap after it, hence the added spacing: 40-wide cells in 636 give 644 /
// 48 = 13 columns. At least one column keeps the divisions by this value valid.
int MeetingParticipantGrid::columns(int width) const { return std::max(1, (width + kSpacing) / (m_cellWidth + kSpacing)); }

int MeetingParticipantGrid::cellHeight() const { return m_avatarSize + kNameGap + kNameHeight; }

int MeetingParticipantGrid::heightFor(int width) const
{
    if (m_users.isEmpty())
        return 0;
    // Rounds up: 14 users in 13 columns make 2 rows.
    const int rows = int((m_users.size() + columns(width) - 1) / columns(width));
    return rows * cellHeight() + (rows - 1) * kSpacing;
}

void MeetingParticipantGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = TextStyle{.fontSize = 11}.font();
    p.setFont(font);
    const QFontMetrics metrics(font);
    const int cols = columns(width());
    for (int i = 0; i < m_users.size(); ++i) {
        const int x = (i % cols) * (m_cellWidth + kSpacing);
        const int y = (i / cols) * (cellHeight() + kSpacing);
        const QRect cell(x, y, m_cellWidth, cellHeight());
        if (!cell.intersects(event->rect()))
            continue;
        const fendal::VoiceRoomUserModel &user = m_users.at(i);
        const QRectF avatar(x + (m_cellWidth - m_avatarSize) / 2.0, y, m_avatarSize, m_avatarSize);
        m_avatars->paint(p, avatar, user.avatar.value_or(QString()), m_avatarSize / 2.0, false, devicePixelRatioF());
        p.setPen(AppColors::white(0.85));
        // The name may reach 2 pixels past the cell on both sides, which leaves 4 of the 8 between
        // neighbours.
        const QRect name(x - 2, y + m_avatarSize + kNameGap, m_cellWidth + 4, kNameHeight);
        p.drawText(name, Qt::AlignHCenter | Qt::AlignVCenter, metrics.elidedText(nameOf(user), Qt::ElideRight, name.width()));
    }
}

} // namespace quorvi
