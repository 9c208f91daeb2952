/*
 * Gives the chat cell tests a window to show a cell in, a context to build it with and recorders
 * for what it sets off. A test creates a message and a cell, passes the cell to show, acts on it
 * with click or drag, then reads toasts, opened links or the popup journal. The chat controller is
 * not made in SetUp: pc is null until a test calls registerChat. SetUp and TearDown keep a fixed
 * order, because the context is built on the engine and the file helper.
 */
#pragma once

#include "../chat/chat_test.h"

#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "engine/screen_controllers.h"
#include "routing/router.h"
#include "utils/image_views.h"
#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "utils/im_file_util.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QTest>

namespace cellstest {

using namespace quorvi;
using chattest::kMe;
using fendal::MessageFields;
using fendal::MessageModel;
using fendal::MessageModelPtr;

class RecordingLauncher : public UrlLauncher {
public:
    // Opens nothing and reports success, so the caller carries on as if the link had opened.
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// Never reports a call in progress and ignores everything except callOut, which writes down whom
// it was asked to call.
class RecordingCall : public CallController {
public:
    bool isCalling() const override { return false; }
    QCoro::Task<> requestLeaveRoom() override { co_return; }
    void onHangUpCall() override {}
    void getUserList() override {}
    void handleMessage(fendal::MessageModelPtr, bool) override {}
    void changeToMiniFloat() override {}
    void joinFromChat(QString, QString, qint64, bool, std::optional<fendal::UserModel>) override {}
    QCoro::Task<> callOut(QString channel, QString title, qint64 groupId, bool isGroup,
                          std::optional<fendal::UserModel> userInfo) override
    {
        // The four lists grow together, so the same index in each describes one call. A call
        // without user information adds an empty peer to keep them in step.
        calls << channel;
        titles << title;
        groups << isGroup;
        (void)groupId;
        peers << (userInfo ? userInfo->userUUid : QString());
        co_return;
    }
    QStringList calls;
    QStringList titles;
    QList<bool> groups;
    QStringList peers;
    bool isGroup() const override { return false; }
    qint64 groupId() const override { return 0; }
    QStringList userListUuids() const override { return {}; }
};

// What the popups of other features were asked for.
struct PopupJournal {
    QStringList userInfo;
    // The counters tell a popup that was never requested from one requested with empty data. The
    // fields next to them hold the latest request only, while userInfo keeps them all.
    int meetingDetails = 0;
    qint64 meetingExtraId = 0;
    int reactionDetails = 0;
    std::vector<MessageModelPtr> reactionAll;
    EmojiReplyGroups reactionGroups;
    MessageModelPtr reactionOwn;
    QString reactionParent;
};

// The cells on the offscreen platform in a window of the design size, with the desktop chat
// controller registered (a one-to-one chat unless told), a recording link opener and popups.
class CellsTest : public chattest::ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        auto launcher = std::make_unique<RecordingLauncher>();
        // Taken before the launcher moves into the file helper, which then owns it. The pointer
        // must not be used once files is reset in TearDown.
        links = launcher.get();
        files = std::make_unique<IMFileUtil>(std::move(launcher));
        ChatCellPopups popups;
        // The handlers write to this fixture's journal, so they must not be called after the
        // fixture is gone.
        popups.userInfo = [this](QString uuid, bool) { journal.userInfo << uuid; };
        popups.meetingRecordDetail = [this](QList<fendal::MeetingRecordModel>, QList<fendal::VoiceRoomUserModel>, qint64 id) {
            ++journal.meetingDetails;
            journal.meetingExtraId = id;
        };
        popups.emojiReplyDetail = [this](PcChatController &, EmojiReplyGroups groups, std::vector<MessageModelPtr> all,
                                         MessageModelPtr own, QString parent) {
            ++journal.reactionDetails;
            journal.reactionGroups = groups;
            journal.reactionAll = all;
            journal.reactionOwn = own;
            journal.reactionParent = parent;
        };
        // The base SetUp has to run first, as the engine used here comes from it; the handlers and
        // the file helper must be ready as well.
        context = std::make_unique<ChatCellContext>(*engine, *instances, *files, popups);
        host = std::make_unique<QWidget>();
        host->resize(1199, 857);
        host->show();
    }
    void TearDown() override
    {
        // The window goes first and deletes the cells inside it while the engine and the context
        // still exist. The context is released before the file helper it was given.
        host.reset();
        ChatTest::TearDown();
        context.reset();
        files.reset();
    }

    // The desktop chat controller, registered as the pane registers it, on `channel`.
    PcChatController &registerChat(const QString &channel = QStringLiteral("peer-channel"))
    {
        // Stored under the type ChatPaneController, with ownership passed to the registry. Since
        // pc is a QPointer, it turns null when the controller is deleted.
        pc = engine->registry().put<ChatPaneController>(
            std::make_unique<PcChatController>(pages(), ChatServices{*timers, *users}));
        pc->channel = channel;
        pc->title.set(QStringLiteral("Chat"));
        return *pc;
    }

    // A cell shown in the window at `width`, laid out.
    template<typename Cell>
    Cell *show(Cell *cell, int width = 400)
    {
        // The window becomes the owner, so tests create cells with new and never delete them.
        cell->setParent(host.get());
        const int height = cell->hasHeightForWidth() ? cell->heightForWidth(width) : cell->sizeHint().height();
        // Takes the larger of the two heights: if the height for a width of 400 is 120 and the
        // size hint is 150, the cell gets 150.
        cell->setGeometry(0, 0, width, std::max(height, cell->sizeHint().height()));
        cell->show();
        // Handles the pending layout events, so that sizes and positions can be read as soon as
        // this returns.
        QCoreApplication::processEvents();
        return cell;
    }

    static MessageModelPtr message(MessageFields fields, const QString &id = QStringLiteral("m1"))
    {
        return MessageModel::create(id, std::move(fields));
    }
    static QString json(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
    QString tr(const char *key) const { return engine->translations().tr(QString::fromLatin1(key)); }

    // The texts of every toast shown or waiting, oldest first.
    QStringList toasts() const
    {
        QStringList texts;
        for (TextToast *toast : engine->overlay().findChildren<TextToast *>())
            texts << toast->text();
        return texts;
    }

    static void click(QWidget *widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(widget, button, Qt::NoModifier, at);
    }
    // A drag with the primary button from `from` to `to`.
    static void drag(QWidget *widget, QPointF from, QPointF to)
    {
        // Each event is delivered before the next one is built, and goes straight to the widget
        // even when the pointer has left its area.
        const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(widget, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        // Stops halfway, so the widget sees movement before the end point: a drag from 0 to 40
        // moves to 20 and then to 40.
        send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        // No button is listed as held, because the release has already let go of the only one.
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }

    RecordingLauncher *links = nullptr;
    std::unique_ptr<IMFileUtil> files;
    PopupJournal journal;
    std::unique_ptr<ChatCellContext> context;
    std::unique_ptr<QWidget> host;
    QPointer<PcChatController> pc;
};

} // namespace cellstest
