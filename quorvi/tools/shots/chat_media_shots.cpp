// The media cells of the chat with the stand-in world's pictures, video, documents and voice
// clip: pictures (landscape, portrait, of unknown size, self-destructing, uploading), videos (to
// download, on disk, downloading, self-destructing), files (plain, self-destructing, uploading,
// failed), the download card in its three states, and voice messages at rest and playing.
#include "shots.h"

#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/cells/pc_chat_audio_body.h"
#include "features/chat/cells/pc_chat_file_body.h"
#include "features/chat/cells/pc_chat_image_body.h"
#include "features/chat/cells/pc_chat_video_body.h"
#include "features/chat/cells/pc_download_file_view.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "file/file_progress_manager.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/fendal_manager.h"
#include "manager/file_download_manager.h"
#include "model/message_enums.h"
#include "testkit/await.h"
#include "testkit/chat_fixture.h"
#include "testkit/world/world.h"
#include "testkit/world/world_fixtures.h"
#include "theme/styles.h"
#include "util/safe_path.h"
#include "utils/image_views.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <stdexcept>

namespace shots {

namespace {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;

// Every picture of the page decoded (or failed).
void waitForPicturesIn(Stage &stage, QWidget *page)
{
    // The pictures are collected afresh on each poll, so one created during the wait is waited for
    // too. A page without pictures passes at once.
    stage.waitUntil([page] {
        for (const quorvi::CachedImage *image : page->findChildren<quorvi::CachedImage *>()) {
            if (image->state() == quorvi::CachedImage::State::loading)
                return false;
        }
        return true;
    });
    // A decoded picture can change the size of its cell, so the layout is given time to come to
    // rest.
    stage.settle();
}

// Selects the page that media() builds. The view inside the real chat has no value here, as
// mediaInChat makes it from the main window.
enum class MediaState { pictures, videos, files, card, voice };

// The chat pane of the main window with the chat of every kind scrolled to its media rows.
QWidget *mediaInChat(Stage &stage)
{
    quorvi::PcChatController &chat = openEveryKindInMainWindow(stage);
    // The first video: the pictures above it, the file and voice rows below.
    int index = 0;
    const auto &list = chat.messageList.value();
    // The loop has no break, so the match with the highest index stays: with videos at 4 and 9 the
    // view goes to 9. Self-destructing videos are passed over, and without a match the index
    // remains 0.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i)->messageType() == MessageType::video && list.at(i)->isBurn != 1)
            index = int(i);
    }
    // The list knows the heights of the rows it has shown only: a few jumps settle on the row.
    for (int i = 0; i < 3; ++i) {
        chat.listViewScroll(index, 0.5, false);
        stage.settle();
    }
    // Lets the date bubble that scrolling brings up disappear before the picture is taken.
    stage.advance(1200);
    waitForPicturesIn(stage, stage.app()->window());
    return stage.app()->window();
}

// A message bubble as the rows draw it: white at 20 % for received messages, the accent for own.
class MediaBubble : public QWidget {
public:
    // The layout makes the content a child of the bubble, so the bubble deletes it. The margins
    // leave 12 pixels at the sides and 8 above and below for the painted background to show.
    MediaBubble(QWidget *content, bool own, QWidget *parent = nullptr) : QWidget(parent), m_own(own)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 8, 12, 8);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // An alpha of 51 out of 255 is the 20 % of a received bubble. The box covers the whole
        // widget, and the content paints over it as a child.
        quorvi::fillRoundedBox(p, rect(), 18, m_own ? QColor::fromRgba(0xFF0197F3) : QColor(255, 255, 255, 51));
    }

private:
    bool m_own;
};

// Columns of labelled cells over the window's backdrop; it owns the cells' context and ends
// before the main window's owner.
class MediaGallery : public QWidget {
public:
    // The context is built from the app's own engine, manager and file utility, so the app has to
    // outlive the gallery. The columns start empty; add() fills them and finish() closes them.
    MediaGallery(quorvi::MainWindowApp &app, QSize size, int columns)
        : m_context(std::make_unique<quorvi::ChatCellContext>(app.engine(), app.fendalManager(), app.fileUtil()))
    {
        quorvi::AppTheme::applyTo(this);
        resize(size);
        m_page = new QWidget;
        auto *row = new QHBoxLayout(m_page);
        row->setContentsMargins(28, 24, 28, 24);
        row->setSpacing(28);
        for (int i = 0; i < columns; ++i) {
            auto *column = new QVBoxLayout;
            column->setSpacing(10);
            // Equal stretch shares the width evenly. At 1199 pixels with two columns, 56 go to the
            // margins and 28 to the gap, which leaves 1115, or about 557 for each.
            row->addLayout(column, 1);
            m_columns << column;
        }
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(new quorvi::BackgroundWidget(m_page));
    }
    // Members are destroyed before the QWidget base class deletes its children, so without this
    // the cells would outlive the context they were built with. Deleting the direct children here
    // takes the whole tree down while m_context still exists.
    ~MediaGallery() override
    {
        delete layout();
        qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    }

    // The reference stays valid as long as the gallery does; the cells are constructed with it.
    const quorvi::ChatCellContext &context() const { return *m_context; }

    // A cell under its caption in column `column`, in a bubble unless `bare`.
    void add(int column, const QString &caption, QWidget *cell, bool own, bool bare = false)
    {
        // The column must be below the count given to the constructor, as at() does not accept an
        // index outside the list.
        QVBoxLayout *at = m_columns.at(column);
        QLabel *label = quorvi::plainLabel(caption, quorvi::TextStyle{.color = quorvi::AppColors::white(0.7), .fontSize = 12},
                                           nullptr, Qt::AlignLeft);
        at->addWidget(label);
        // The alignment keeps a cell at its own size instead of stretching it over the column, and
        // puts own messages on the right as in a chat.
        at->addWidget(bare ? cell : new MediaBubble(cell, own), 0, own ? Qt::AlignRight : Qt::AlignLeft);
    }
    // Has to come after the last add(): the stretch takes up the free height below the cells, and
    // a cell added later would land beneath it at the bottom.
    void finish()
    {
        for (QVBoxLayout *column : std::as_const(m_columns))
            column->addStretch(1);
    }

private:
    std::unique_ptr<quorvi::ChatCellContext> m_context;
    QWidget *m_page = nullptr;
    QList<QVBoxLayout *> m_columns;
};

// The two references point at objects that belong to the running app, so the struct is only good
// while the stage keeps that app. The field `me` is the uuid of the signed-in account and decides
// which messages count as own.
struct OpenedChat {
    quorvi::MainWindowApp &app;
    quorvi::PcChatController &chat;
    QList<MessageModelPtr> messages;
    QString me;
};

// The order matters: the account is stored before the app starts, and the chat's controller is
// looked up in the registry only after gotoChatRoom has opened the chat. The messages come from
// the fixture and not from the chat's list.
OpenedChat openEveryKind(Stage &stage)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    const testkit::ChatFixture fixture(stage.world());
    const QString channel = fixture.everyKindChannel();
    app.chats().gotoChatRoom(channel, QStringLiteral("Product Team"), QString::number(testkit::World::productGroupId));
    auto *chat = quorvi::PcChatController::find(app.engine().registry());
    if (!chat)
        throw std::runtime_error("the chat did not open");
    return {app, *chat, fixture.messages(channel), app.fendalManager().currentFendal().uuid()};
}

// The burn flag has to match in both directions, so the default call never returns a
// self-destructing message. It throws when nothing fits, which is why callers use the result
// without a null check.
MessageModelPtr firstMedia(const QList<MessageModelPtr> &messages, MessageType type, bool burn = false)
{
    for (const MessageModelPtr &m : messages) {
        if (m->messageType() == type && (m->isBurn == 1) == burn)
            return m;
    }
    throw std::runtime_error("the chat holds no message of a kind the gallery shows");
}

// A copy of `message` under an id of its own, sent by `sender`.
MessageModelPtr copyOf(const MessageModelPtr &message, const QString &suffix, const QString &sender)
{
    // Changes to the copy, such as a new caption or isBurn, leave the message it was taken from as
    // it is, so one message can serve for several cells.
    MessageModelPtr copy = MessageModel::create(*message);
    // Sixteen characters of the old id plus the suffix: "0123456789abcdef0123" with "portrait"
    // becomes "0123456789abcdefportrait". Progress and playback are looked up by id, so two copies
    // of one message need different suffixes.
    copy->id = message->id.left(16) + suffix;
    copy->userUUID = sender;
    return copy;
}

// A world fixture copied into the installation's file folder: the message's own file.
QString onDisk(const QString &fixture, const QString &as)
{
    // Creates the folder if it is missing. Opening with WriteOnly empties an existing file, so a
    // repeated run replaces the file under that name instead of adding to it.
    QDir().mkpath(fendal::fileFolderPath());
    const QString path = QDir(fendal::fileFolderPath()).filePath(as);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(testkit::worldFixtureBytes(fixture));
    file.close();
    // Resolves symbolic links in the path. This works only for a file that exists and gives an
    // empty string otherwise, so it comes after the writing.
    return QFileInfo(path).canonicalFilePath();
}

// extraInfo is stored as JSON text, so the change is applied to a parsed object which is then
// written back. Keys that the callback leaves alone are kept.
void setExtra(const MessageModelPtr &m, const std::function<void(QJsonObject &)> &change)
{
    QJsonObject extra = m->extraInfoMap();
    change(extra);
    m->extraInfo = QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact));
}


// Builds one page of cells from copies of the fixture's messages. Each copy gets its flags, paths
// and progress before its cell is created, so the cell finds its state ready; the playing voice
// clip is the exception, as it is started on the finished cell.
QWidget *media(Stage &stage, MediaState state)
{
    OpenedChat o = openEveryKind(stage);
    // An id that differs from the account's own is enough to make a copy count as received.
    const QString peer = QStringLiteral("someone-else");
    auto &progress = fendal::FileProgressManager::instance();
    // The three download states get a column each; the other pages put received messages on the
    // left and own ones on the right.
    MediaGallery *gallery = &stage.keep(std::make_unique<MediaGallery>(o.app, stage.size(), state == MediaState::card ? 3 : 2));
    const quorvi::ChatCellContext &c = gallery->context();
    switch (state) {
    case MediaState::pictures: {
        const MessageModelPtr harbour = firstMedia(o.messages, MessageType::image);
        gallery->add(0, QStringLiteral("landscape, caption"), new quorvi::PcChatImageBody(c, harbour), false);
        MessageModelPtr lanterns;
        // Runs through the whole list, so the last own picture is the one used. Unlike firstMedia
        // it does not look at the burn flag.
        for (const MessageModelPtr &m : o.messages) {
            if (m->messageType() == MessageType::image && m->isFromMe(o.me))
                lanterns = m;
        }
        if (!lanterns)
            throw std::runtime_error("no own picture");
        // Sent from this installation: its own copy is on disk.
        MessageModelPtr portrait = copyOf(lanterns, QStringLiteral("portrait"), o.me);
        portrait->recordedLocalPath = onDisk(QStringLiteral("photo-lanterns.jpg"), QStringLiteral("gallery-lanterns.jpg"));
        gallery->add(1, QStringLiteral("portrait, local file"), new quorvi::PcChatImageBody(c, portrait), true);
        MessageModelPtr unknown = copyOf(harbour, QStringLiteral("unknownsize"), peer);
        unknown->text = QString();
        // Without width and height in the extra data, the cell has no dimensions to reserve space
        // from before the picture is decoded.
        setExtra(unknown, [](QJsonObject &e) {
            e.remove(QStringLiteral("width"));
            e.remove(QStringLiteral("height"));
        });
        gallery->add(0, QStringLiteral("no size"), new quorvi::PcChatImageBody(c, unknown), false);
        const MessageModelPtr burn = firstMedia(o.messages, MessageType::image, true);
        gallery->add(0, QStringLiteral("self-destructing, received"), new quorvi::PcChatImageBody(c, burn), false);
        // The same self-destructing picture under the account's own id shows the sender's side of
        // it.
        gallery->add(1, QStringLiteral("self-destructing, own"), new quorvi::PcChatImageBody(c, copyOf(burn, QStringLiteral("ownburn"), o.me)),
                     true);
        MessageModelPtr uploading = copyOf(harbour, QStringLiteral("uploading"), o.me);
        uploading->text = QString();
        uploading->recordedLocalPath = onDisk(QStringLiteral("photo-harbour.jpg"), QStringLiteral("gallery-harbour.jpg"));
        // The status marks the message as being sent, and the progress stored under the copy's id
        // supplies the 35 %. The id must be final by then, or the cell would look under another
        // key.
        uploading->sendStatus = qint64(fendal::MessageSendStatus::sending);
        progress.updateProgress(uploading->id, 0.35);
        gallery->add(1, QStringLiteral("uploading"), new quorvi::PcChatImageBody(c, uploading), true);
        break;
    }
    case MediaState::videos: {
        const MessageModelPtr video = firstMedia(o.messages, MessageType::video);
        gallery->add(0, QStringLiteral("not on disk"), new quorvi::PcChatVideoBody(c, video), false);
        MessageModelPtr downloading = copyOf(video, QStringLiteral("downloading"), peer);
        // The flag says that a download is running and the manager holds how far it has come, here
        // 45 %; the copy gets both before its cell is built.
        downloading->isDownloading().set(true);
        progress.updateProgress(downloading->id, 0.45);
        gallery->add(0, QStringLiteral("downloading"), new quorvi::PcChatVideoBody(c, downloading), false);
        // Made from the plain video by setting isBurn on a copy, so the fixture needs no
        // self-destructing video, whereas the picture and voice pages take a real one from the
        // chat.
        MessageModelPtr burn = copyOf(video, QStringLiteral("burnvideo"), peer);
        burn->isBurn = 1;
        burn->isDownloading().set(true);
        progress.updateProgress(burn->id, 0.6);
        gallery->add(0, QStringLiteral("self-destructing, received, downloading"), new quorvi::PcChatVideoBody(c, burn), false);
        MessageModelPtr local = copyOf(video, QStringLiteral("ondisk"), o.me);
        local->recordedLocalPath = onDisk(QStringLiteral("clip-sunrise.avi"), QStringLiteral("gallery-clip.avi"));
        gallery->add(1, QStringLiteral("on disk"), new quorvi::PcChatVideoBody(c, local), true);
        MessageModelPtr ownBurn = copyOf(video, QStringLiteral("ownburnvideo"), o.me);
        ownBurn->isBurn = 1;
        gallery->add(1, QStringLiteral("self-destructing, own"), new quorvi::PcChatVideoBody(c, ownBurn), true);
        // Its thumbnail not there yet: the waiting box alone, the caption waits with it.
        MessageModelPtr waiting = copyOf(video, QStringLiteral("nothumb"), o.me);
        waiting->text = QStringLiteral("Sunrise from the ridge");
        setExtra(waiting, [](QJsonObject &e) { e.remove(QStringLiteral("videoThumbUrl")); });
        gallery->add(1, QStringLiteral("no thumbnail yet, with a caption"), new quorvi::PcChatVideoBody(c, waiting), true);
        break;
    }
    case MediaState::files: {
        const MessageModelPtr report = firstMedia(o.messages, MessageType::file);
        gallery->add(0, QStringLiteral("received"), new quorvi::PcChatFileBody(c, report), false);
        MessageModelPtr captioned = copyOf(report, QStringLiteral("captioned"), peer);
        captioned->text = QStringLiteral("The numbers for Q3, page 4 has the summary");
        gallery->add(0, QStringLiteral("with a caption"), new quorvi::PcChatFileBody(c, captioned), false);
        MessageModelPtr burn = copyOf(report, QStringLiteral("burnfile"), peer);
        burn->isBurn = 1;
        gallery->add(0, QStringLiteral("self-destructing, received"), new quorvi::PcChatFileBody(c, burn), false);
        MessageModelPtr nameless = copyOf(report, QStringLiteral("nameless"), peer);
        // The name is optional: reset() leaves it absent, which is not the same as an empty name.
        // With the size at 0 as well, the cell has neither detail to show.
        nameless->fileName.reset();
        nameless->fileSize = 0;
        gallery->add(0, QStringLiteral("no name"), new quorvi::PcChatFileBody(c, nameless), false);
        MessageModelPtr own = copyOf(report, QStringLiteral("ownfile"), o.me);
        // A name of 37 characters shows how the cell deals with one that is long for its width.
        own->fileName = QStringLiteral("a-very-long-file-name-for-testing.txt");
        // The status is set outright, because the copy would otherwise carry over whatever the
        // original message had.
        own->sendStatus = qint64(fendal::MessageSendStatus::sendSuccess);
        gallery->add(1, QStringLiteral("own"), new quorvi::PcChatFileBody(c, own), true);
        MessageModelPtr uploading = copyOf(report, QStringLiteral("uploadfile"), o.me);
        uploading->sendStatus = qint64(fendal::MessageSendStatus::sending);
        progress.updateProgress(uploading->id, 0.4);
        gallery->add(1, QStringLiteral("uploading"), new quorvi::PcChatFileBody(c, uploading), true);
        MessageModelPtr failed = copyOf(report, QStringLiteral("failedfile"), o.me);
        failed->sendStatus = qint64(fendal::MessageSendStatus::sendFailed);
        gallery->add(1, QStringLiteral("failed"), new quorvi::PcChatFileBody(c, failed), true);
        MessageModelPtr ownBurn = copyOf(report, QStringLiteral("ownburnfile"), o.me);
        ownBurn->isBurn = 1;
        gallery->add(1, QStringLiteral("self-destructing, own"), new quorvi::PcChatFileBody(c, ownBurn), true);
        break;
    }
    case MediaState::card: {
        const MessageModelPtr report = firstMedia(o.messages, MessageType::file);
        quorvi::FendalManager &instances = o.app.fendalManager();
        quorvi::FileDownloadManager &downloads = o.app.fileDownloads();
        // Each card registers its controller; the states come from the progress it finds.
        const QStringList captions{QStringLiteral("state 0: not downloaded"), QStringLiteral("state 1: downloading"),
                                   QStringLiteral("state 2: downloaded")};
        // One fraction per card, in the order of the captions; the index also picks the column and
        // forms the id, from card0 to card2.
        const double fractions[] = {0.0, 0.42, 1.0};
        for (int i = 0; i < 3; ++i) {
            MessageModelPtr m = copyOf(report, QStringLiteral("card%1").arg(i), peer);
            if (i == 1)
                m->fileName = QStringLiteral("quarterly-results-final-version-2026.pdf");
            // For the first card nothing is stored at all, so it finds no progress under its id,
            // while 0.42 and 1.0 lead to the downloading and the downloaded state.
            if (fractions[i] > 0)
                progress.updateProgress(m->id, fractions[i]);
            // The last argument leaves out the bubble, as the card is shown on its own.
            gallery->add(i, captions.at(i), new quorvi::PcDownloadFileView(o.app.engine(), instances, downloads, m), false, true);
        }
        break;
    }
    case MediaState::voice: {
        const MessageModelPtr voice = firstMedia(o.messages, MessageType::audio);
        gallery->add(0, QStringLiteral("received, at rest"), new quorvi::PcChatAudioBody(c, voice), false);
        MessageModelPtr own = copyOf(voice, QStringLiteral("ownvoice"), o.me);
        own->duration = 12;
        gallery->add(1, QStringLiteral("own, at rest"), new quorvi::PcChatAudioBody(c, own), true);
        MessageModelPtr playing = copyOf(voice, QStringLiteral("playingvoice"), peer);
        playing->duration = 8;
        auto *cell = new quorvi::PcChatAudioBody(c, playing);
        gallery->add(0, QStringLiteral("playing, 2 s of 8 s"), cell, false);
        // The chat knows the playing message by its id. The copy has an id of its own, so this
        // cell alone turns to playing and the others stay at rest.
        o.chat.playingVoiceMessageId.set(playing->id);
        // The position is in milliseconds: 2000 of the 8 seconds set above puts the clip at a
        // quarter.
        cell->setPosition(2000);
        const MessageModelPtr burn = firstMedia(o.messages, MessageType::audio, true);
        gallery->add(0, QStringLiteral("self-destructing, received"), new quorvi::PcChatAudioBody(c, burn), false);
        break;
    }
    }
    gallery->finish();
    gallery->show();
    stage.settle();
    // The wait comes after show() and a first settle, so that the cells are laid out and have
    // begun to load their pictures.
    waitForPicturesIn(stage, gallery);
    // The bars' breathing (each bar at a random phase) stands still, so every run draws the same.
    for (quorvi::PcWaveBar *bar : gallery->findChildren<quorvi::PcWaveBar *>())
        bar->setAnimating(false);
    return gallery;
}

} // namespace

QList<Shot> chatMediaShots()
{
    const QList<QSize> size{QSize(1199, 857)};
    // Size and state are captured by value, since the shots are run after this function has
    // returned. All the gallery pages share the one size, while the last entry below passes
    // mediaInChat directly and keeps the defaults of Shot.
    auto shot = [size](const char *state, MediaState which) {
        return Shot{QStringLiteral("cells-media"), QString::fromLatin1(state), [which](Stage &s) { return media(s, which); },
                    QStringLiteral("en_US"), size};
    };
    return {
        shot("pictures", MediaState::pictures),
        shot("videos", MediaState::videos),
        shot("files", MediaState::files),
        shot("download_card", MediaState::card),
        shot("voice", MediaState::voice),
        Shot{QStringLiteral("cells-media"), QStringLiteral("in_chat"), mediaInChat},
    };
}

} // namespace shots
