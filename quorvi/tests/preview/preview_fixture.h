/*
 * Sets up the main window's side of the media preview for tests, with preview windows running in
 * the same process. Opening a message goes through the registered preview object, which asks the
 * multi-window host for a window, and the host starts it through appMain. The chat and the forward
 * dialog are replaced by recorders that write to one shared journal, so a test can check the order
 * of actions across both. Helpers build messages and files, find the window that is open now, and
 * call the main window from the preview's side.
 */
#pragma once

#include "../desktop/desktop_fixture.h"
#include "channel/multi_window.h"
#include "channel/multi_window_host.h"
#include "features/preview/main_side/preview_statue_singleton.h"
#include "features/preview/main_side/preview_util.h"
#include "base/chat_pane_controller.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "features/preview/window/pc_preview_controller.h"
#include "features/preview/window/pc_preview_view.h"
#include "util/safe_path.h"
#include "file/file_utils.h"
#include "main/app_main.h"
#include "sub_window/sub_window.h"
#include "sub_window/sub_window_app.h"

#include <QFile>
#include <QLabel>

namespace previewtest {

using namespace quorvi;
using fendal::MessageModel;
using fendal::MessageModelPtr;

// What the chat and the forward dialog were asked to do, in order.
struct ActionJournal {
    // Each line is a verb with its values, such as "jump 1700" or "forward 2 m1", so a test can
    // compare plain text.
    QStringList lines;
};

// Records saving, jumping and deleting, while the channel, voice, focus and pin calls do nothing.
// The journal is held by reference and must outlive this object.
class RecordingChat : public ChatPaneController {
public:
    RecordingChat(ActionJournal &journal, const PageContext &pages) : ChatPaneController(pages), m_journal(journal) {}
    void setupChannel(QString, QString, QString, qint64) override {}
    void requestVoiceUserList() override {}
    void focusInput() override {}
    void getPinList() override {}
    void setVoiceCallPermission(bool) override {}
    QString currentChannelId() const override { return {}; }
    // Finishes at once without writing a file, and the optional second argument does not appear in
    // the journal.
    QCoro::Task<> handleFileSave(MessageModelPtr message, std::optional<QString>) override
    {
        m_journal.lines << QStringLiteral("save ") + message->id;
        co_return;
    }
    void jumpToMessageByTime(qint64 timeToken) override { m_journal.lines << QStringLiteral("jump %1").arg(timeToken); }
    QCoro::Task<DeleteOutcome> handleMsgDeleteConfirm(QList<MessageModelPtr> messages) override
    {
        // Written before the possible failure, so a refused delete still leaves its line. Only the
        // first message is named, and the list must not be empty because its first entry is
        // dereferenced.
        m_journal.lines << QStringLiteral("delete ") + messages.value(0)->id;
        if (failDelete)
            throw fendal::Exception(QStringLiteral("the server refused"));
        co_return DeleteOutcome::deleted;
    }
    // Makes the next deletes throw instead of reporting success. The fixture's chat pointer has
    // the base type, so a test needs a cast to reach this.
    bool failDelete = false;

private:
    ActionJournal &m_journal;
};

class RecordingForward : public ForwardPageController {
public:
    explicit RecordingForward(ActionJournal &journal) : m_journal(journal) {}
    void showForwardPage(QList<MessageModelPtr> messages) override
    {
        // Notes how many messages were passed but only the first one's id, so the list needs at
        // least one entry.
        m_journal.lines << QStringLiteral("forward %1 %2").arg(messages.size()).arg(messages.value(0)->id);
    }

private:
    ActionJournal &m_journal;
};

// A message of the chat: type, server time, address, file name and sender.
inline MessageModelPtr media(const QString &id, qint64 type, qint64 time, const QString &url = {},
                             const QString &fileName = {}, const QString &sender = QStringLiteral("peer-uuid"))
{
    fendal::MessageFields fields;
    fields.channel = QStringLiteral("g70002");
    fields.type = type;
    fields.pubTimeServer = time;
    fields.url = url;
    // An empty name leaves the field at its default, so a message without a file name can be told
    // from one that has it.
    if (!fileName.isEmpty())
        fields.fileName = fileName;
    fields.userUUID = sender;
    fields.sendStatus = 1;
    return MessageModel::create(id, fields);
}

inline QString fileFolder()
{
    // Each test has its own documents folder.
    fendal::FileUtils::resetForTests();
    testkit::await(fendal::FileUtils::setup());
    return fendal::FileUtils::fileDir();
}

// Replaces whatever the file held. Returning the path lets a call stand directly where a path is
// needed, and the file is closed by then.
inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The main window's owner with its registered preview, an in-process multi-window service whose
// later windows run App's entry, and a recording chat and forward dialog.
class PreviewTest : public desktoptest::DesktopTest {
protected:
    // The base goes first because the owner, the engine and the messenger used below come from it.
    void SetUp() override
    {
        DesktopTest::SetUp();
        owner->window()->resize(900, 640);
        host = std::make_unique<MultiWindowHost>(messenger, [this](const QStringList &args, ChannelMessenger *m) {
            QObject *o = appMain(args, m);
            windows << o;
            return o != nullptr;
        });
        // Registered under the base type, so code that looks up the chat pane gets the recorder.
        // The registry takes ownership, and the fixture keeps a plain pointer.
        chat = engine->registry().put<ChatPaneController>(std::make_unique<RecordingChat>(journal, owner->pageContext()));
        engine->registry().put<ForwardPageController>(std::make_unique<RecordingForward>(journal));
        // The cast is unchecked and relies on the registered preview being a PreviewUtil.
        util = static_cast<PreviewUtil *>(engine->registry().find<MediaPreviewController>());
    }
    void TearDown() override
    {
        // Preview windows end first, then the host whose messengers they use, and last the main
        // window's side in the base.
        for (const QPointer<QObject> &w : std::as_const(windows))
            delete w.data();
        windows.clear();
        host.reset();
        DesktopTest::TearDown();
    }

    void open(const MessageModelPtr &clicked, const QList<MessageModelPtr> &chatMessages)
    {
        run(util->openPreview(clicked, chatMessages));
    }
    PreviewStatueSingleton &state() const { return *util->state(); }
    // The open preview window's owner and page.
    SubWindowApp *previewWindow() const
    {
        // Searches from the newest window back. Owners already deleted are null here and fail the
        // cast, so windows closed earlier in the test are skipped.
        for (auto it = windows.crbegin(); it != windows.crend(); ++it)
            if (auto *sub = qobject_cast<SubWindowApp *>(it->data()))
                return sub;
        return nullptr;
    }
    // Null when no preview window is open, so a test can also use it to check that the preview is
    // gone.
    PcPreviewView *page() const { return previewWindow() ? previewWindow()->page()->preview() : nullptr; }
    // Calls window 0 as the preview window does.
    QVariant callMain(const QString &method)
    {
        // Speaks through the preview window's own messenger, so the call arrives as if sent from
        // there. If no window number is stored, it uses 1, the first number a host gives out.
        MultiWindow fromPreview(host->messenger(state().previewWindowId.value_or(1)));
        return run(fromPreview.invokeMethod(0, method));
    }

    std::unique_ptr<MultiWindowHost> host;
    QList<QPointer<QObject>> windows;
    ActionJournal journal;
    ChatPaneController *chat = nullptr;
    PreviewUtil *util = nullptr;
};

} // namespace previewtest
