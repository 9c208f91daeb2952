/*
 * Sets up a desktop chat whose audio output and media preview record calls instead of playing or
 * showing anything, so tests can check what the cells asked for. SetUp chains the parts by pointer
 * and reference: the recording audio goes into the sound service, that into the voice player, and
 * that into the services of the chat controller. A test then builds a message with media(), turns
 * it into a cell with make(), and reads the journal or the preview's lists. TearDown takes the
 * chain apart from the using end, cells first.
 */
#pragma once

#include "chat_actions_fixture.h"

#include "desktop/audio_output.h"
#include "desktop/sound_service.h"
#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/cells/pc_download_file_view.h"
#include "features/chat/cells/pc_voice_msg_play_manager.h"
#include "file/file_progress_manager.h"
#include "file/file_utils.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>

namespace chattest {

// What the voice player was told, in order ("file <path>", "stop").
class RecordingPlayer : public AudioPlayer {
public:
    // The journal is held by reference, so it has to outlive the player. Volume and mode calls
    // leave no entry in it.
    explicit RecordingPlayer(QStringList &journal) : m_journal(journal) {}
    void setVolume(double) override {}
    void setMode(Mode) override {}
    void setReleaseMode(ReleaseMode) override {}
    void playAsset(const QString &asset) override { m_journal << QStringLiteral("asset ") + asset; }
    // Starting playback emits no state by itself; a test calls report() and position() to act as
    // the device.
    void playFile(const QString &path) override { m_journal << QStringLiteral("file ") + path; }
    void stop() override
    {
        m_journal << QStringLiteral("stop");
        emit stateChanged(State::stopped);
    }
    void report(State state) { emit stateChanged(state); }
    void position(qint64 ms) { emit positionChanged(ms); }

private:
    QStringList &m_journal;
};

class RecordingAudio : public AudioOutput {
public:
    std::unique_ptr<AudioPlayer> createPlayer() override
    {
        auto made = std::make_unique<RecordingPlayer>(journal);
        // Ownership goes to the caller, so this pointer tracks the latest player made and is valid
        // only while its owner keeps it.
        player = made.get();
        return made;
    }
    QStringList journal;
    RecordingPlayer *player = nullptr;
};

// The media preview as the cells see it: what it was asked to show.
class RecordingPreview : public MediaPreviewController {
public:
    void showPreview(fendal::MessageModelPtr message, QList<fendal::MessageModelPtr> chatMessages) override
    {
        // Both lists grow by one per call, so equal indexes describe the same call.
        shown << message;
        lists << chatMessages.size();
    }
    QList<fendal::MessageModelPtr> shown;
    QList<qsizetype> lists;
};

// The desktop chat with the real download card, the window's voice player on a recording audio
// output and a recording media preview; the cells are made with the chat's cell context.
class MediaTest : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        fendal::FileUtils::resetForTests();
        sounds = std::make_unique<SoundService>(audio);
        voice = std::make_unique<PcVoiceMsgPlayManager>(sounds.get(), engine->registry());
        preview = engine->registry().put<MediaPreviewController>(std::make_unique<RecordingPreview>());
        ChatServices s = services();
        s.downloadCard = [this](ChatBaseController &chat, MessageModelPtr message) -> QWidget * {
            return new PcDownloadFileView(chat.window(), *instances, *downloads, std::move(message));
        };
        s.voicePlayer = voice.get();
        pc = engine->registry().put<ChatPaneController>(std::make_unique<PcChatController>(pages(), s));
        pc->setListPositions(&list);
        openPc(kChannel);
        cells = std::make_unique<ChatCellContext>(*engine, *instances, *files);
        host = std::make_unique<QWidget>();
        host->resize(600, 800);
        host->show();
    }
    void TearDown() override
    {
        // Widgets go before the cell context they were built with, screens close while the voice
        // player in their services still exists, and that player goes before the sound service it
        // was given.
        host.reset();
        cells.reset();
        engine->closeScreens();
        voice.reset();
        sounds.reset();
        ActionsTest::TearDown();
    }

    // A message with a fresh local id (progress values are kept per id for the process).
    MessageModelPtr media(qint64 type, const QString &sender, fendal::MessageFields f = {})
    {
        static int next = 0;
        ++next;
        // Five fixed characters plus the counter padded to 19 digits make 24; the first id ends in
        // eighteen zeros and a 1.
        const QString id = QStringLiteral("ced1a%1").arg(next, 19, 10, QLatin1Char('0'));
        f.channel = kChannel;
        f.type = type;
        // Unset text becomes a present but empty string; text given by the test is kept.
        if (!f.text)
            f.text = QString();
        return message(id, sender, 5000 + next, std::move(f));
    }
    static QString extra(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }
    QString served(const QString &name) const { return server.baseUrl() + QStringLiteral("files/") + name; }
    // A picture file in the installation's file folder.
    QString ownPicture(const QString &name, QSize size, const char *format = "PNG")
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(0x33, 0x99, 0xCC));
        QByteArray bytes;
        // The image is encoded into memory first, so ownFile() receives the finished bytes.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return ownFile(name, bytes);
    }
    template<typename Cell>
    Cell *make(MessageModelPtr m)
    {
        auto *cell = new Cell(*cells, std::move(m), host.get());
        // A child added to a host that is already visible stays hidden until it is shown itself.
        cell->show();
        return cell;
    }
    fendal::FileProgressManager &progress() { return fendal::FileProgressManager::instance(); }

    static inline const QString kChannel = QStringLiteral("c-media");
    // Declared before sounds so that it is destroyed after the service that refers to it.
    RecordingAudio audio;
    std::unique_ptr<SoundService> sounds;
    std::unique_ptr<PcVoiceMsgPlayManager> voice;
    QPointer<RecordingPreview> preview;
    std::unique_ptr<ChatCellContext> cells;
    std::unique_ptr<QWidget> host;
};

} // namespace chattest
