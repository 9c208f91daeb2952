#pragma once

#include "model/message_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

namespace quorvi {

class ChatPaneController;
class WindowContext;

// Carries out the preview window's actions on one message of the previewed list, in the main
// window and with its chat controller (looked up at its first use). Each action starts and
// returns at once; it ends on its own.
class ImPreviewActionController : public QObject {
    Q_OBJECT
public:
    ImPreviewActionController(WindowContext &window, QList<fendal::MessageModelPtr> messages, QObject *parent = nullptr);

    const QList<fendal::MessageModelPtr> &messages() const { return m_messages; }

    // Runs `action` with the message at `index`; false (nothing run) outside the list.
    bool getMessageAtIndex(int index, const std::function<void(fendal::MessageModelPtr)> &action) const;

    void handleForwardingAtIndex(int index);
    void handleSaveAtIndex(int index);
    void handleGoToLocationAtIndex(int index);
    void handleCopyAtIndex(int index);
    void handleSaveAsAtIndex(int index);
    void handleDeleteAtIndex(int index);

    // Puts the message's file on the clipboard (as a file) and tells "copied"; a picture's bytes are
    // written to a new PNG of the file folder, a video's file keeps its own extension. Nothing when
    // no file results.
    QCoro::Task<> copyMessageFile(fendal::MessageModelPtr message);
    // The video file copied for the clipboard: "video_<yyyyMMdd_HHmmss>" plus the extension of its
    // address, else of its file name.
    static QString videoCopyName(const fendal::MessageModel &message, const QDateTime &now);

private:
    ChatPaneController *chatController();
    QCoro::Task<> deleteMessage(fendal::MessageModelPtr message);
    QCoro::Task<> saveMessage(fendal::MessageModelPtr message);

    WindowContext &m_window;
    QList<fendal::MessageModelPtr> m_messages;
    QPointer<ChatPaneController> m_chatController;
};

} // namespace quorvi
