// The program on a real desktop, used as a person uses it: an X server (Xvfb) with a window
// manager and a session bus of the test's own, the stand-in world served by this process, and
// the real program driven by synthesised clicks and keys. After each step the screen is grabbed as
// the server shows it and checked for what a person would see there.
//
// TESSBON_SMOKE_SHOTS=<folder> keeps every grab there.
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/private_session_bus.h"
#include "testkit/private_system_bus.h"
#include "testkit/await.h"
#include "testkit/test_env.h"
#include "testkit/world/world.h"
#include "testkit/world/world_fixtures.h"
#include "testkit/world/world_server.h"
#include "testkit/x11/x_desktop.h"
#include "testkit/x11/x_display.h"

#include "base/overlay/overlay_dialog.h"
#include "desktop/window_config.h"
#include "features/chat/input/pc_send_file_dialog.h"
#include "features/preview/main_side/preview_statue_singleton.h"
#include "model/message_model.h"
#include "testkit/signed_in.h"
#include "util/settings.h"
#include "message/message_service.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using testkit::XClientWindow;

const QString kPublishKey = QStringLiteral("pub-c-smoke");
const QString kSubscribeKey = QStringLiteral("sub-c-smoke");
const QString kCipherKey = QStringLiteral("0123456789abcdef");
const QString kTitle = QStringLiteral("Tessbon");
const QString kText = QStringLiteral("Hello from a real desktop");
const QString kFileDialog = QStringLiteral("Open");
// A step's own wait: long enough for a loaded machine, polled so that a quick one is quick.
constexpr int kWaitMs = 30000;

// Where the main window, at the size it opens with, shows what the steps click (its own
// coordinates; the conversation list's rows, the input box at the bottom of the chat pane).
namespace mainWindow {
constexpr QPoint kFirstRow(252, 154);
constexpr int kRowPitch = 65;
constexpr QPoint kInputField(688, 620);
constexpr QPoint kAttachment(494, 558);
// The open chat's messages: at their newest, they may or may not show the little space below the
// last one.
constexpr QRect kMessages(410, 92, 570, 442);
} // namespace mainWindow

// Colours a person would pick out: the picture the test sends, the ground of the video it sends,
// the preview window's white tool icons and the send-file dialog's buttons.
bool isPictureMagenta(QRgb c) { return qRed(c) > 215 && qGreen(c) < 60 && qBlue(c) > 160; }
bool isClipGround(QRgb c)
{
    return qGreen(c) >= 55 && qGreen(c) <= 95 && qRed(c) < qGreen(c) - 18 && qBlue(c) < qGreen(c) - 12;
}
bool isIconWhite(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }
bool isSendBlue(QRgb c)
{
    const QColor send = quorvi::PcSendFileDialog::kSendColor;
    return std::abs(qRed(c) - send.red()) < 14 && std::abs(qGreen(c) - send.green()) < 14 && std::abs(qBlue(c) - send.blue()) < 14;
}

// The bounding box of the pixels that `match` (empty when fewer than `least`).
QRect areaOf(const QImage &image, const std::function<bool(QRgb)> &match, int least = 40)
{
    QRect box;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (match(line[x])) {
                box |= QRect(x, y, 1, 1);
                ++count;
            }
    }
    return count >= least ? box : QRect();
}

// Pixels that differ clearly (not by a rounding) between two pictures of one size, outside `ignored`.
int changedPixels(const QImage &a, const QImage &b, QRect ignored = {})
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (!ignored.contains(x, y) && std::abs(qRed(la[x]) - qRed(lb[x])) + std::abs(qGreen(la[x]) - qGreen(lb[x])) + std::abs(qBlue(la[x]) - qBlue(lb[x])) > 48)
                ++changed;
    }
    return changed;
}

// What a window that painted shows: not black, not one colour.
bool painted(const QImage &image) { return testkit::meanBrightness(image) > 0.02 && testkit::oneColourShare(image) < 0.97; }

class DesktopSmoke : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.isRunning()) << desktop.failure().toStdString();
        ASSERT_TRUE(sessionBus.isRunning() && systemBus.isRunning()) << "dbus-daemon did not start";
        x = std::make_unique<testkit::XDisplay>(desktop.display());
        ASSERT_TRUE(x->isOpen());
        ASSERT_TRUE(files.isValid());

        api.setKeepRequests(false);
        ASSERT_TRUE(api.start());
        realtime.setKeys(kPublishKey, kSubscribeKey, kCipherKey);
        ASSERT_TRUE(realtime.listen());
        testkit::WorldOptions options;
        options.nowMs = QDateTime::currentMSecsSinceEpoch();
        options.filesBase = api.baseUrl() + QStringLiteral("files/");
        world = std::make_unique<testkit::World>(options);
        // An instance of this process (the store's check) talks to these servers only.
        fendal::Settings::current().pubnubOrigin = realtime.origin();
        // The chat the test opens is the newest: the first row after the pinned ones.
        QJsonObject hello = world->newMessage(chatChannel(), testkit::World::echoUserId, 1);
        hello.insert(QStringLiteral("txt"), QStringLiteral("Are you there?"));
        world->storeMessage(hello);
        // The stand-in phone scans the code after a moment, so the login window is seen first.
        server = std::make_unique<testkit::WorldServer>(*world, api, &realtime,
                                                        testkit::WorldServer::Options{2500, files.filePath(QStringLiteral("served"))});
        QObject::connect(server.get(), &testkit::WorldServer::messageSent, [this](qint64 account, const QJsonObject &message) {
            if (account == testkit::World::mainUserId)
                sent.append(message);
        });
        QObject::connect(&api, &testkit::FakeApiServer::requestReceived, [this] { lastRequest.restart(); });
        shotsFolder = qEnvironmentVariable("TESSBON_SMOKE_SHOTS");
        if (!shotsFolder.isEmpty())
            QDir().mkpath(shotsFolder);
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(10000))
                program.kill();
            program.waitForFinished(5000);
        }
        if (!shotsFolder.isEmpty())
            QFile::copy(files.filePath(QStringLiteral("program.log")), QDir(shotsFolder).filePath(QStringLiteral("program.log")));
        if (HasFailure()) {
            QFile log(files.filePath(QStringLiteral("program.log")));
            if (log.open(QIODevice::ReadOnly))
                std::cerr << "--- the program's console ---\n" << log.readAll().right(6000).toStdString() << "\n";
        }
    }

    QString chatChannel() const { return testkit::World::directChannel(testkit::World::mainUserId, testkit::World::echoUserId); }

    void startProgram()
    {
        QProcessEnvironment env = desktop.environment();
        // The test's own documents folder: the account's stores are read here once the program ends.
        env.insert(QStringLiteral("TESSBON_HOME"), testkit::home());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
        env.insert(QStringLiteral("TESSBON_API_BASE_URL"), api.baseUrl());
        env.insert(QStringLiteral("TESSBON_PUBNUB_ORIGIN"), realtime.origin());
        env.insert(QStringLiteral("TESSBON_PUBNUB_PUBLISH_KEY"), kPublishKey);
        env.insert(QStringLiteral("TESSBON_PUBNUB_SUBSCRIBE_KEY"), kSubscribeKey);
        env.insert(QStringLiteral("TESSBON_PUBNUB_CIPHER_KEY"), kCipherKey);
        env.insert(QStringLiteral("TESSBON_AGORA_APP_ID"), QStringLiteral("stand-in"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en_US"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        // The media backend the other tests use: it decodes the test's video on any machine.
        if (!env.contains(QStringLiteral("QT_MEDIA_BACKEND")))
            env.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("ffmpeg"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(files.path());
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setStandardOutputFile(files.filePath(QStringLiteral("program.log")));
        testkit::XDesktop::endWithParent(program);
        program.start(QStringLiteral(TESSBON_HOST_PROGRAM), {});
        ASSERT_TRUE(program.waitForStarted(kWaitMs));
    }

    bool waitFor(const std::function<bool()> &condition, int timeoutMs = kWaitMs)
    {
        return testkit::waitUntil([&] { return condition() || program.state() == QProcess::NotRunning; }, timeoutMs)
            && program.state() != QProcess::NotRunning;
    }

    // The program's viewable window of this title (and of this size, when given).
    std::optional<XClientWindow> window(const QString &title, QSize size = {}) const
    {
        for (const XClientWindow &w : x->clientWindows())
            if (w.viewable && w.title == title && (size.isEmpty() || w.geometry.size() == size))
                return w;
        return std::nullopt;
    }

    // What the server shows of `area` now, kept when grabs are wanted.
    QImage grab(const QString &name, QRect area)
    {
        const QImage image = desktop.screen(area);
        if (!shotsFolder.isEmpty())
            image.save(QDir(shotsFolder).filePath(QStringLiteral("%1-%2.png").arg(++shots, 2, 10, QLatin1Char('0')).arg(name)));
        return image;
    }

    // Waits until `area` shows the same picture twice in a row (animations and paints are over).
    QImage settled(QRect area, int timeoutMs = 10000)
    {
        QImage last;
        waitFor([&] {
            testkit::settle(150);
            QImage now = desktop.screen(area);
            const bool same = !now.isNull() && changedPixels(now, last) == 0;
            last = std::move(now);
            return same;
        }, timeoutMs);
        return last;
    }

    void click(const XClientWindow &w, QPoint at) { x->click(w.geometry.topLeft() + at); }
    // The pointer goes where it changes nothing (hover marks stay out of the pictures).
    void pointerAway() { x->moveTo(QPoint(2, 2)); }

    std::optional<QJsonObject> sentOfType(int type) const
    {
        for (const QJsonObject &m : sent)
            if (m.value(QLatin1String("c")).toString() == chatChannel() && m.value(QLatin1String("t")).toInt() == type)
                return m;
        return std::nullopt;
    }

    // A picture a person cannot mistake: magenta with a green band.
    QString writePicture()
    {
        QImage picture(480, 320, QImage::Format_RGB32);
        picture.fill(QColor(255, 0, 200));
        QPainter(&picture).fillRect(QRect(0, 200, 480, 60), QColor(0, 200, 90));
        const QString path = files.filePath(QStringLiteral("harbour-sign.png"));
        picture.save(path, "PNG");
        return path;
    }

    // A short video (a sunrise over a dark green ground).
    QString writeClip()
    {
        const QString path = files.filePath(QStringLiteral("sunrise.avi"));
        QFile clip(path);
        if (!clip.open(QIODevice::WriteOnly) || clip.write(testkit::worldFixtureBytes(QStringLiteral("clip-sunrise.avi"))) <= 0)
            return {};
        return path;
    }

    // The window of this title once the window manager has placed it (its geometry holds still).
    std::optional<XClientWindow> placed(const QString &title)
    {
        std::optional<XClientWindow> last;
        waitFor([&] {
            testkit::settle(200);
            const std::optional<XClientWindow> now = window(title);
            const bool still = now && last && now->geometry == last->geometry;
            last = now;
            return still;
        }, 10000);
        return last;
    }

    // Clicks the file button and waits for the file dialog to show painted.
    std::optional<XClientWindow> openFileDialog(const XClientWindow &main, const QString &name)
    {
        pointerAway();
        // The button takes one tap in 300 ms.
        testkit::settle(350);
        click(main, mainWindow::kAttachment);
        if (!waitFor([&] { return window(kFileDialog).has_value(); })) {
            ADD_FAILURE() << "the file button opened no file dialog (" << name.toStdString() << ")";
            return std::nullopt;
        }
        const std::optional<XClientWindow> dialog = placed(kFileDialog);
        if (!dialog)
            return std::nullopt;
        QImage shown;
        const bool paints = waitFor([&] { return painted(shown = desktop.screen(dialog->geometry)); }, 10000);
        grab(name, dialog->geometry);
        EXPECT_TRUE(paints) << "the file dialog stays black: mean brightness " << testkit::meanBrightness(shown);
        return dialog;
    }

    // Types the file's path into the open file dialog and confirms it, as a person does: Return
    // takes the completion first when one is offered, then the file.
    bool chooseInFileDialog(const QString &path)
    {
        x->type(path);
        testkit::settle(400);
        for (int i = 0; i < 3 && window(kFileDialog); ++i) {
            x->key(QStringLiteral("Return"));
            testkit::waitUntil([&] { return !window(kFileDialog); }, 1500);
        }
        return closed(kFileDialog);
    }

    // Chooses `path` with the file button and waits for the send-file dialog: its send button on
    // screen (empty when it did not come).
    QRect fileChosen(const XClientWindow &main, const QString &path, const QString &name, double unmaskedSide)
    {
        if (!openFileDialog(main, name + QStringLiteral("-file-dialog")))
            return {};
        if (!chooseInFileDialog(path)) {
            ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
            return {};
        }
        QRect send;
        if (!waitFor([&] { return !(send = sendButton(main, unmaskedSide)).isEmpty(); })) {
            ADD_FAILURE() << "no send-file dialog for " << path.toStdString();
            return {};
        }
        pointerAway();
        settled(main.geometry);
        grab(name + QStringLiteral("-send-file-dialog"), main.geometry);
        return send;
    }

    // Clicks what the chat shows at `at` and waits for the preview window, placed.
    std::optional<XClientWindow> previewOf(const XClientWindow &main, QPoint at)
    {
        x->click(main.geometry.topLeft() + at);
        pointerAway();
        if (!waitFor([&] { return window(quorvi::PreviewStatueSingleton::kWindowTitle).has_value(); })) {
            grab(QStringLiteral("no-preview"), main.geometry);
            ADD_FAILURE() << "no preview window after a click at " << at.x() << ", " << at.y();
            return std::nullopt;
        }
        return placed(quorvi::PreviewStatueSingleton::kWindowTitle);
    }

    bool closed(const QString &title)
    {
        return waitFor([&] {
            if (window(title))
                return false;
            testkit::settle(300);
            return !window(title);
        });
    }

    // The window manager makes the window larger and gives it back its size: it is laid out and
    // painted afresh.
    bool resizedAndBack(const XClientWindow &w)
    {
        const QSize larger = w.geometry.size() + QSize(60, 40);
        x->resize(w.id, larger);
        if (!waitFor([&] { return window(w.title, larger).has_value(); }))
            return false;
        x->resize(w.id, w.geometry.size());
        return waitFor([&] { return window(w.title, w.geometry.size()).has_value(); });
    }

    // How bright the side menu is: a dialog's mask darkens it.
    double sideBrightness(const XClientWindow &main) const
    {
        return testkit::meanBrightness(desktop.screen(QRect(main.geometry.topLeft(), QSize(100, main.geometry.height()))));
    }

    // The send-file dialog's send button on screen (empty while no such dialog shows): blue over
    // the darkened window.
    QRect sendButton(const XClientWindow &main, double unmaskedSide) const
    {
        if (sideBrightness(main) > unmaskedSide * 0.6)
            return {};
        return areaOf(desktop.screen(main.geometry), isSendBlue);
    }

    // Waits until the program has asked the server nothing for a while (its catch-up is done).
    bool quiet(int forMs = 1500)
    {
        return waitFor([&] { return lastRequest.isValid() && lastRequest.elapsed() >= forMs; });
    }

    testkit::XDesktop desktop;
    testkit::PrivateSessionBus sessionBus;
    testkit::PrivateSystemBus systemBus;
    std::unique_ptr<testkit::XDisplay> x;
    QTemporaryDir files;
    testkit::FakeApiServer api;
    testkit::FakeRealtimeServer realtime;
    std::unique_ptr<testkit::World> world;
    std::unique_ptr<testkit::WorldServer> server;
    QList<QJsonObject> sent;
    QProcess program;
    QString shotsFolder;
    int shots = 0;
    QElapsedTimer lastRequest;
};

TEST_F(DesktopSmoke, LoginChatSendAFilePreviewAPictureAndADialogLeavesNothingBehind)
{
    startProgram();

    // The login window: the QR code on a painted window.
    std::optional<XClientWindow> login;
    ASSERT_TRUE(waitFor([&] { return (login = window(kTitle, quorvi::WindowConfig::kLoginSize)).has_value(); }))
        << "no login window";
    EXPECT_TRUE(waitFor([&] { return painted(desktop.screen(login->geometry)); }, 10000)) << "the login window is not painted";
    settled(login->geometry, 2000);
    grab(QStringLiteral("login"), login->geometry);

    // The phone confirms: the main window.
    std::optional<XClientWindow> main;
    ASSERT_TRUE(waitFor([&] { return (main = window(kTitle, quorvi::WindowConfig::kMainSize)).has_value(); }))
        << "no main window after the login";
    ASSERT_TRUE(waitFor([&] { return painted(desktop.screen(main->geometry)); }, 10000)) << "the main window is not painted";
    // The conversations arrive: the list is complete once the program has stopped asking.
    ASSERT_TRUE(quiet()) << "the program never finished catching up";
    settled(main->geometry);
    grab(QStringLiteral("main"), main->geometry);

    // A one-to-one chat (the newest conversation, after the pinned ones) and a text.
    int pinned = 0;
    for (const QJsonValue top : world->tops(testkit::World::mainUserId, 0))
        pinned += top.toObject().value(QLatin1String("is_deleted")).toInt() == 0;
    const QImage before = settled(main->geometry);
    click(*main, mainWindow::kFirstRow + QPoint(0, pinned * mainWindow::kRowPitch));
    ASSERT_TRUE(waitFor([&] { return changedPixels(desktop.screen(main->geometry), before) > 20000; })) << "no chat opened";
    settled(main->geometry);
    click(*main, mainWindow::kInputField);
    testkit::settle(200);
    x->type(kText);
    x->key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return sentOfType(1).has_value(); })) << "the text never reached the server";
    EXPECT_EQ(sentOfType(1)->value(QLatin1String("txt")).toString(), kText);
    grab(QStringLiteral("text-sent"), main->geometry);

    // A file through the file dialog, confirmed in the send-file dialog.
    const QString picture = writePicture();
    const double unmaskedSide = sideBrightness(*main);
    QRect send = fileChosen(*main, picture, QStringLiteral("picture"), unmaskedSide);
    ASSERT_FALSE(send.isEmpty());
    x->click(main->geometry.topLeft() + send.center());
    ASSERT_TRUE(waitFor([&] { return sentOfType(2).has_value(); })) << "the picture never reached the server";

    // Cancelled, the file dialog sends nothing and opens again.
    const qsizetype sentBefore = sent.size();
    std::optional<XClientWindow> dialog = openFileDialog(*main, QStringLiteral("file-dialog-again"));
    ASSERT_TRUE(dialog);
    x->key(QStringLiteral("Escape"));
    ASSERT_TRUE(closed(kFileDialog)) << "Escape did not close the file dialog";
    dialog = openFileDialog(*main, QStringLiteral("file-dialog-after-cancel"));
    ASSERT_TRUE(dialog) << "the file button does not work after a cancel";
    x->key(QStringLiteral("Escape"));
    ASSERT_TRUE(closed(kFileDialog));
    testkit::settle(500);
    EXPECT_EQ(sent.size(), sentBefore) << "a cancelled choice sent something";

    // The sent picture in the preview window, large on black: shown without a resize.
    QRect cell;
    ASSERT_TRUE(waitFor([&] { return !(cell = areaOf(desktop.screen(main->geometry), isPictureMagenta, 400)).isEmpty(); }))
        << "the sent picture is not in the chat";
    const std::optional<XClientWindow> preview = previewOf(*main, cell.center());
    ASSERT_TRUE(preview);
    // The picture fills most of the window (in the chat it is a small part of it).
    const auto magentaShare = [](const QImage &image) {
        const QRect area = areaOf(image, isPictureMagenta, 1);
        return image.isNull() ? 0.0 : double(area.width()) * area.height() / (double(image.width()) * image.height());
    };
    QImage previewShown;
    EXPECT_TRUE(waitFor([&] { return magentaShare(previewShown = desktop.screen(preview->geometry)) > 0.4; }, 8000))
        << "the preview window does not show the picture: mean brightness " << testkit::meanBrightness(previewShown);
    grab(QStringLiteral("preview"), preview->geometry);
    x->close(preview->id);
    ASSERT_TRUE(closed(quorvi::PreviewStatueSingleton::kWindowTitle)) << "the preview window does not close";

    // A video through the file dialog, played in the preview window: its frames show, and so do the
    // window's tool bar and the player's controls over them (a video in a native window of its own
    // would cover them, or stay black).
    const QString clip = writeClip();
    ASSERT_FALSE(clip.isEmpty());
    send = fileChosen(*main, clip, QStringLiteral("video"), unmaskedSide);
    ASSERT_FALSE(send.isEmpty());
    x->click(main->geometry.topLeft() + send.center());
    ASSERT_TRUE(waitFor([&] { return sentOfType(3).has_value(); })) << "the video never reached the server";
    pointerAway();
    settled(main->geometry);
    grab(QStringLiteral("video-sent"), main->geometry);
    QRect clipCell;
    const QRect messages = mainWindow::kMessages.translated(main->geometry.topLeft());
    ASSERT_TRUE(waitFor([&] { return !(clipCell = areaOf(desktop.screen(messages), isClipGround, 400)).isEmpty(); }))
        << "the sent video is not in the chat";
    const std::optional<XClientWindow> player = previewOf(*main, mainWindow::kMessages.topLeft() + clipCell.center());
    ASSERT_TRUE(player);
    const QRect toolBar(player->geometry.left(), player->geometry.bottom() - 40, player->geometry.width(), 40);
    QImage playerShown;
    EXPECT_TRUE(waitFor([&] {
        playerShown = desktop.screen(player->geometry);
        return !areaOf(playerShown, isClipGround, 2000).isEmpty() && !areaOf(desktop.screen(toolBar), isIconWhite, 60).isEmpty();
    }, 10000)) << "the preview window does not show the video with its tool bar: mean brightness "
               << testkit::meanBrightness(playerShown);
    grab(QStringLiteral("preview-video"), player->geometry);
    x->close(player->id);
    ASSERT_TRUE(closed(quorvi::PreviewStatueSingleton::kWindowTitle)) << "the preview window does not close";

    // A dialog with the entrance animation: when it has settled it shows exactly what a full
    // repaint shows (no outlines of earlier frames), and once it is closed the window is as before
    // (the messages aside: the space below the last may show or not; the card's edges lie outside).
    pointerAway();
    const QImage untouched = settled(main->geometry);
    grab(QStringLiteral("before-dialog"), main->geometry);
    ASSERT_FALSE(fileChosen(*main, picture, QStringLiteral("entrance"), unmaskedSide).isEmpty());
    const QImage entered = settled(main->geometry);
    // Everything painted afresh.
    ASSERT_TRUE(resizedAndBack(*main));
    const QImage repainted = settled(main->geometry);
    grab(QStringLiteral("dialog-repainted"), main->geometry);
    EXPECT_LT(changedPixels(entered, repainted, mainWindow::kMessages), 60) << "the entrance left outlines of its frames on screen";
    // Cancel: the button across from send on the centred card.
    const QRect sendNow = areaOf(entered, isSendBlue);
    ASSERT_FALSE(sendNow.isEmpty());
    x->click(main->geometry.topLeft() + QPoint(main->geometry.width() - sendNow.center().x(), sendNow.center().y()));
    ASSERT_TRUE(waitFor([&] { return sendButton(*main, unmaskedSide).isEmpty(); })) << "the dialog did not close";
    pointerAway();
    const QImage after = settled(main->geometry);
    grab(QStringLiteral("after-dialog"), main->geometry);
    EXPECT_LT(changedPixels(untouched, after, mainWindow::kMessages), 60) << "the window is not as it was before the dialog";

    // Fifty messages arrive in another chat, on a desktop without a notification server or sound:
    // the console says each missing service once.
    constexpr qint64 kFriend = testkit::World::echoUserId + 1;
    const QString other = testkit::World::directChannel(testkit::World::mainUserId, kFriend);
    const qint64 sentAt = QDateTime::currentMSecsSinceEpoch() * 10000;
    for (int i = 1; i <= 50; ++i) {
        QJsonObject ping = world->newMessage(other, kFriend, 1);
        ping.insert(QStringLiteral("txt"), QStringLiteral("Ping %1").arg(i));
        // Each its own time of sending: the client tells messages apart by it.
        ping.insert(QStringLiteral("p"), sentAt + i * 10000);
        server->deliver({{testkit::World::Announcement::Kind::message, other, kFriend, ping}});
    }
    ASSERT_TRUE(quiet(3000));
    settled(main->geometry);
    grab(QStringLiteral("fifty-received"), main->geometry);
    const QByteArray console = [&] {
        QFile log(files.filePath(QStringLiteral("program.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }();
    EXPECT_EQ(console.count("notification not shown"), 1) << console.toStdString();
    EXPECT_EQ(console.count("no audio output device"), 1) << console.toStdString();

    // Ctrl+Q quits.
    x->key(QStringLiteral("q"), Qt::ControlModifier);
    ASSERT_TRUE(testkit::waitUntil([&] { return program.state() == QProcess::NotRunning; }, kWaitMs)) << "Ctrl+Q did not quit";

    // The account's own store holds the text and the picture, both sent.
    std::unique_ptr<fendal::Fendal> account =
        testkit::signedInInstance({.userId = testkit::World::mainUserId, .uuid = world->uuidOf(testkit::World::mainUserId)},
                                  {.apiBaseUrl = api.baseUrl(), .pubNubConfig = fendal::PubNubConfig{kPublishKey, kSubscribeKey, kCipherKey}});
    const QList<fendal::MessageModelPtr> stored =
        testkit::await(account->message().fetchChannelMessages(chatChannel(), std::nullopt, 50));
    testkit::destroyInstance(account);
    const auto storedSent = [&](fendal::MessageType type) {
        return std::count_if(stored.cbegin(), stored.cend(), [&](const fendal::MessageModelPtr &m) {
            return m->messageType() == type && m->messageSendStatus() == fendal::MessageSendStatus::sendSuccess;
        });
    };
    EXPECT_EQ(storedSent(fendal::MessageType::text), 1);
    EXPECT_EQ(storedSent(fendal::MessageType::image), 1);
    EXPECT_EQ(storedSent(fendal::MessageType::video), 1);
}

} // namespace
