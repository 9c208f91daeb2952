#pragma once

#include <QCoroTask>
#include <QList>
#include <QSize>
#include <QString>
#include <QPointF>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QWidget;

namespace fendal {
class ManualClock;
}

namespace testkit {
class FakeApiServer;
class FakeRealtimeServer;
class World;
class WorldServer;
} // namespace testkit

class FakeConnectivity;

namespace quorvi {
class PcChatController;
class MainWindowApp;
}

namespace shots {

// What a screen's builder is given: the stand-in world served in this process (its API and
// realtime servers), a fresh documents folder, the library's clock (manual: time moves only by
// advance(), so every picture is the same at every run) and the main window's owner to start.
class Stage {
public:
    // The world's "now": its history ends here and the clock starts here.
    static constexpr qint64 kNowMs = 1'781'690'400'000; // 2026-06-17 10:00 UTC

    Stage(QSize size, QString locale);
    ~Stage();
    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;

    QSize size() const { return m_size; }
    // The language of the picture ("en_US", "zh_TW", "ru_RU", "vi_VN").
    QString locale() const { return m_locale; }
    testkit::World &world() const;
    testkit::WorldServer &worldServer() const;
    testkit::FakeApiServer &api() const;
    testkit::FakeRealtimeServer &realtime() const { return *m_realtime; }

    // Stores the main account as a login leaves it: signed in (`signedIn`, with a token the world
    // accepts) or remembered after a logout; in the stage's language.
    void storeAccount(bool signedIn);
    // Stores only the stage's language (no account is remembered).
    void storeLanguage();
    // Starts the main window's owner against the world and waits for its first page.
    quorvi::MainWindowApp &startApp();
    // The device's network as the window sees it: online unless the screen changes it (before
    // startApp for the first answer). The machine's own network never shows in a picture.
    FakeConnectivity &connectivity() const { return *m_connectivity; }
    quorvi::MainWindowApp *app() const { return m_app.get(); }

    // Moves the clock on by `ms` in frames, letting the event loop run between them.
    void advance(int ms);
    // Moves the clock on in steps of `stepMs` until `condition` holds, at most `maxMs` of clock
    // time (work a timer starts may need a moment of real time first).
    bool advanceUntil(const std::function<bool()> &condition, int maxMs, int stepMs = 500);
    // Runs the event loop until `condition` holds (at most `timeoutMs` of real time).
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
    // Lets queued work and layouts run out.
    void settle();
    // Lets the main account's realtime link come up and the catch-up it starts end, then the
    // lists' throttled reloads run: what the window shows of the world is the same at every run.
    void awaitCatchUp();
    // Runs `task` to its end (at most `timeoutMs` of real time); its failure is thrown here.
    void run(QCoro::Task<> task, int timeoutMs = 5000);
    // Keeps a part of the screen (a window of its own, what it talks to) until the stage ends;
    // the parts end in reverse, before the main window's owner.
    template<typename T>
    T &keep(std::unique_ptr<T> part)
    {
        T &kept = *part;
        m_kept.push_back(std::shared_ptr<T>(std::move(part)));
        return kept;
    }

private:
    QSize m_size;
    QString m_locale;
    std::unique_ptr<fendal::ManualClock> m_clock;
    std::unique_ptr<testkit::FakeApiServer> m_api;
    std::unique_ptr<testkit::FakeRealtimeServer> m_realtime;
    std::unique_ptr<testkit::World> m_world;
    std::unique_ptr<testkit::WorldServer> m_server;
    std::unique_ptr<FakeConnectivity> m_pendingConnectivity;
    FakeConnectivity *m_connectivity = nullptr;
    std::unique_ptr<quorvi::MainWindowApp> m_app;
    QString m_filesFolder;
    std::vector<std::shared_ptr<void>> m_kept;
};

// One picture of one screen in one state: `build` sets the screen up on the stage and returns
// the widget to picture (a window). The picture is "<screen>-<state>-<width>x<height>.png", at
// each of `sizes` (the two gallery sizes unless given).
struct Shot {
    QString screen;
    QString state;
    std::function<QWidget *(Stage &)> build;
    QString locale = QStringLiteral("en_US");
    QList<QSize> sizes;
};

// The gallery sizes: the design size and a smaller main window.
QList<QSize> gallerySizes();

// The signed-in main window with the stand-in world's chats stored and `channel` opened in the
// chat tab, its messages shown (a service chat's may be none) and the connection up.
quorvi::PcChatController &openStoredChat(Stage &stage, const QString &channel, const QString &target, const QString &name);

// The signed-in main window with the stand-in world's chats stored and the chat of every kind
// opened, more than ten of its rows loaded, the connection up and the window at the picture's size
// already (the rows a jump brings on screen stay there).
quorvi::PcChatController &openEveryKindInMainWindow(Stage &stage);
// A left click on `widget` at `at` (its own coordinates; its centre without one).
void click(QWidget *widget, std::optional<QPointF> at = std::nullopt);
// Types `text` into the field as keystrokes.
void type(QLineEdit *edit, const QString &text);

// The table of every built screen's states. A screen adds its rows in a file of its own here and
// one line in allShots().
QList<Shot> allShots();
QList<Shot> loginShots();
QList<Shot> shellShots();
QList<Shot> mainShots();
QList<Shot> settingsShots();
QList<Shot> previewShots();
QList<Shot> accountShots();
QList<Shot> noticesShots();
QList<Shot> voiceRoomShots();
QList<Shot> chatShots();
QList<Shot> chatInputShots();
QList<Shot> chatCellsShots();
QList<Shot> chatMediaShots();
QList<Shot> chatRowsShots();
QList<Shot> contactsShots();
QList<Shot> meetingsShots();
QList<Shot> historyShots();
QList<Shot> usersShots();
QList<Shot> phraseShots();
QList<Shot> chatBannersShots();
QList<Shot> groupsShots();
QList<Shot> chatPanelsShots();
QList<Shot> chatMenuShots();

} // namespace shots
