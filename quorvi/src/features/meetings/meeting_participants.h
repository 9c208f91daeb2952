#pragma once

#include "model/voice_room_models.h"

#include <QList>
#include <QWidget>

namespace quorvi {

class AvatarPainter;

// The participants of a meeting as a grid of cells at most `cellWidth` wide: each a circular
// avatar above the nickname on one line, cut with "…". Painted, so that a long list costs only
// what is on screen.
class MeetingParticipantGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;

    MeetingParticipantGrid(int cellWidth, int avatarSize, QWidget *parent = nullptr);

    void setUsers(QList<fendal::VoiceRoomUserModel> users);
    const QList<fendal::VoiceRoomUserModel> &users() const { return m_users; }
    int columns(int width) const;
    int cellHeight() const;
    // The grid's full height at `width`.
    int heightFor(int width) const;
    // The name a cell shows ("" without a nickname).
    static QString nameOf(const fendal::VoiceRoomUserModel &user) { return user.nickName.value_or(QString()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(width); }
    QSize sizeHint() const override { return {400, heightFor(400)}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_cellWidth;
    int m_avatarSize;
    QList<fendal::VoiceRoomUserModel> m_users;
    AvatarPainter *m_avatars;
};

} // namespace quorvi
