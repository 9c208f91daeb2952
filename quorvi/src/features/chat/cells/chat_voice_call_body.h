#pragma once

#include "features/chat/cells/chat_cell_context.h"

#include <QWidget>
#include <optional>

namespace quorvi {

class AssetImageView;
class CellText;

// The meeting records a call produced, read from a voice-call message's extra information.
struct EIMeetingRecordInfo {
    std::optional<QList<fendal::MeetingRecordModel>> summaries;
    std::optional<QList<fendal::VoiceRoomUserModel>> meetingUsers;

    // Values of the wrong kind count as absent; items of the lists that cannot be read are left out.
    static EIMeetingRecordInfo fromJson(const QJsonObject &map);
};

// One meeting of the card: its title and the call's participants, overlapping.
class MeetingRecordItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr int kAvatar = 24;
    static constexpr int kOverlap = 8;
    static constexpr int kMaxAvatars = 5;

    MeetingRecordItem(const QString &title, const QList<fendal::VoiceRoomUserModel> &users, QWidget *parent = nullptr);
    QString title() const;
    int avatarCount() const { return m_avatars; }

private:
    CellText *m_title = nullptr;
    int m_avatars = 0;
};

// A call record in a bubble: the call icon and what happened, and under it the newest meetings
// of the call when it produced meeting records. A click on the line calls the peer again in a
// one-to-one chat; a click on the meetings opens their details.
class ChatVoiceCallBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClickThrottleMs = 300;

    ChatVoiceCallBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);
    void setMessage(fendal::MessageModelPtr message);

    // The line's text; `groupCall`: the call carries a group name.
    static QString getVoiceCallDisplayContent(const ChatCellContext &context, const fendal::MessageModel &message,
                                              bool mine, bool groupCall);
    // "01:15" below an hour, "01:02:03" from an hour on.
    static QString formatDuration(qint64 seconds);
    static bool isGroupCall(const fendal::MessageModel &message);

    bool isFromMe() const { return m_isFromMe; }
    const EIMeetingRecordInfo &meetingInfo() const { return m_meetingInfo; }
    QString callText() const;
    QWidget *callLine() const { return m_line; }
    AssetImageView *icon() const { return m_icon; }
    // The meeting card; null when the call has no meeting records.
    QWidget *meetingCard() const { return m_card; }
    QList<MeetingRecordItem *> meetingItems() const { return m_items; }
    // "meeting_count +N" under the items; null with at most two meetings.
    CellText *moreLine() const { return m_more; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuild();
    void openMeetings();

    const ChatCellContext &m_context;
    fendal::MessageModelPtr m_message;
    bool m_isFromMe = false;
    EIMeetingRecordInfo m_meetingInfo;
    QWidget *m_line = nullptr;
    AssetImageView *m_icon = nullptr;
    CellText *m_text = nullptr;
    QWidget *m_card = nullptr;
    QList<MeetingRecordItem *> m_items;
    CellText *m_more = nullptr;
    quint64 m_throttleKey;
};

} // namespace quorvi
