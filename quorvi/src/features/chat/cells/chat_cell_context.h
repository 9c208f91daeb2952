#pragma once

#include "model/message_model.h"
#include "model/voice_room_models.h"

#include <QList>
#include <QString>
#include <functional>
#include <vector>

namespace fendal {
class Fendal;
}

namespace quorvi {

class FendalManager;
class IMFileUtil;
class PcChatController;
class Translations;
class WindowContext;

// The reactions of one emoji under a message, in the order they came.
struct EmojiReplyGroup {
    QString emoji;
    QList<fendal::MessageModelPtr> replies;
};
using EmojiReplyGroups = QList<EmojiReplyGroup>;

// Screens of other features that the cells open; one left empty opens nothing.
struct ChatCellPopups {
    // The information popup of another user (`fromGroup`: opened from a group's member).
    std::function<void(QString uuid, bool fromGroup)> userInfo;
    // The detail dialog of a call's meeting records.
    std::function<void(QList<fendal::MeetingRecordModel> summaries, QList<fendal::VoiceRoomUserModel> users,
                       qint64 extraId)>
        meetingRecordDetail;
    // The reaction details of a message: its groups, every reaction, the user's own one (or
    // null) and the message's server token as text ("" before it has one).
    std::function<void(PcChatController &chat, EmojiReplyGroups groups, std::vector<fendal::MessageModelPtr> all,
                       fendal::MessageModelPtr own, QString parentToken)>
        emojiReplyDetail;
};

// What every message cell is made with: its window (the registered chat controller, the
// translations, toasts), the library instances (the selected one decides which messages are
// own), the opener of web links and the popups of other features.
class ChatCellContext {
public:
    ChatCellContext(WindowContext &window, FendalManager &instances, IMFileUtil &files, ChatCellPopups popups = {});

    WindowContext &window() const { return m_window; }
    const Translations &translations() const;
    QString tr(const QString &key) const;
    QString trArgs(const QString &key, const QStringList &args) const;
    // The selected account's instance; null when there is none.
    fendal::Fendal *currentFendal() const;
    // The signed-in user of the selected instance; "" when there is none.
    QString myUuid() const;
    bool isFromMe(const fendal::MessageModel &message) const;
    // The registered desktop chat controller; null when none is registered (callers skip).
    PcChatController *chat() const;
    IMFileUtil &files() const { return m_files; }
    const ChatCellPopups &popups() const { return m_popups; }

private:
    WindowContext &m_window;
    FendalManager &m_instances;
    IMFileUtil &m_files;
    ChatCellPopups m_popups;
};

} // namespace quorvi
