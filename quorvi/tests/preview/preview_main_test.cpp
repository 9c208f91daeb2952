// The main window's side of the media preview: the list, the data of an item and the protocol
// through the in-process multi-window service.
#include "features/preview/main_side/im_preview_action_controller.h"
#include "features/preview/main_side/im_preview_data.h"
#include "preview_fixture.h"
#include "util/safe_path.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMimeData>

using namespace previewtest;

namespace {

// These are message types, numbered apart from the item types PreviewData::picture and
// PreviewData::video that reach the window: messages are built with these, descriptions are
// compared with those.
constexpr qint64 kPicture = 2, kVideo = 3, kText = 1, kReply = 7;
const QString kOwn = QStringLiteral("own-uuid");

PreviewList build(const MessageModelPtr &clicked, const QList<MessageModelPtr> &chat)
{
    return testkit::await(ImPreviewData::loadAllMediaMessage(clicked, chat, kOwn));
}

QStringList ids(const QList<MessageModelPtr> &messages)
{
    QStringList out;
    for (const auto &m : messages)
        out << m->id;
    return out;
}

// The address ends in .jpg whatever subType says, so a reply that stays out of the list does so
// because of its subType and not because of its address.
MessageModelPtr reply(const QString &id, qint64 time, qint64 subType)
{
    MessageModelPtr m = media(id, kReply, time, QStringLiteral("https://files.example/") + id + QStringLiteral(".jpg"));
    m->subType = subType;
    return m;
}

} // namespace

TEST(PreviewList, ASelfDestructingPictureIsPreviewedAlone)
{
    MessageModelPtr burn = media(QStringLiteral("b"), kPicture, 500, QStringLiteral("https://files.example/b.jpg"));
    burn->isBurn = 1;
    // The neighbours lie on both sides of it in time, at 100 and 900, so an ordinary picture at
    // 500 would be second of three, with index 1. The self-destructing one gets a list of its own
    // and index 0.
    const PreviewList list = build(burn, {media(QStringLiteral("a"), kPicture, 100), burn, media(QStringLiteral("c"), kVideo, 900)});
    EXPECT_EQ(ids(list.messages), QStringList{QStringLiteral("b")});
    EXPECT_EQ(list.index, 0);
}

TEST(PreviewList, PicturesVideosAndMediaRepliesInTimeOrderOpenedAtTheClickedOne)
{
    const MessageModelPtr clicked = media(QStringLiteral("p2"), kPicture, 400);
    // The chat comes unsorted. By time the media are p1 100, v1 300, p2 400, p3 700, r-pic 800 and
    // v2 900; t at 150 is text and r-text at 450 has a text subType, so both drop out and p2 lands
    // at index 2.
    const QList<MessageModelPtr> chat{
        media(QStringLiteral("v2"), kVideo, 900),      media(QStringLiteral("t"), kText, 150),
        clicked,                                       media(QStringLiteral("p1"), kPicture, 100),
        reply(QStringLiteral("r-text"), 450, kText),   media(QStringLiteral("v1"), kVideo, 300),
        media(QStringLiteral("p3"), kPicture, 700),    reply(QStringLiteral("r-pic"), 800, kPicture),
    };
    const PreviewList list = build(clicked, chat);
    EXPECT_EQ(ids(list.messages), (QStringList{"p1", "v1", "p2", "p3", "r-pic", "v2"}));
    EXPECT_EQ(list.index, 2);
    ASSERT_EQ(list.models.size(), 6);
    EXPECT_NE(dynamic_cast<MediumPreviewVideoModel *>(list.models.at(1).get()), nullptr);
    EXPECT_NE(dynamic_cast<MediumPreviewImageModel *>(list.models.at(4).get()), nullptr);
    // Not among them: opened at the first.
    EXPECT_EQ(build(media(QStringLiteral("x"), kPicture, 1), chat).index, 0);
}

TEST(PreviewList, APictureOfOnesOwnMessagePreviewsFromTheFileItNames)
{
    const QString folder = fileFolder();
    writeFile(folder + QStringLiteral("/holiday.jpg"), "bytes");
    // The sender is kOwn and the test records no local path, so the name alone leads to the file
    // in the folder. For other senders the name is not enough, as the next test shows.
    const MessageModelPtr own = media(QStringLiteral("o"), kPicture, 1, QStringLiteral("https://files.example/x/holiday.jpg"),
                                      QStringLiteral("holiday.jpg"), kOwn);
    const PreviewList list = build(own, {own});
    EXPECT_TRUE(list.models.at(0)->isLocal);
    EXPECT_EQ(list.models.at(0)->url, folder + QStringLiteral("/holiday.jpg"));
}

TEST(PreviewList, TwoPicturesOfOneNameNeverShowEachOther)
{
    // Someone else's "photo.jpg" lies in the file folder by name: it is not this message's picture.
    const QString folder = fileFolder();
    writeFile(folder + QStringLiteral("/photo.jpg"), "somebody else's");
    const QString url = QStringLiteral("https://files.example/b/photo.jpg");
    // No sender is given here, so the message is not kOwn's and the file of the same name is
    // passed over: the item stays remote with its address.
    const MessageModelPtr received = media(QStringLiteral("r"), kPicture, 1, url, QStringLiteral("photo.jpg"));
    PreviewList list = build(received, {received});
    EXPECT_FALSE(list.models.at(0)->isLocal);
    EXPECT_EQ(list.models.at(0)->url, url);

    // Its own download (keyed by its address) is.
    const QString downloaded = writeFile(fendal::FileUtils::getDownloadPathByUrl(url), "this one");
    list = build(received, {received});
    EXPECT_TRUE(list.models.at(0)->isLocal);
    // Canonical paths are compared because one file can be reached by two spellings, through a
    // link for instance.
    EXPECT_EQ(QFileInfo(list.models.at(0)->url).canonicalFilePath(), QFileInfo(downloaded).canonicalFilePath());
}

TEST(PreviewList, AVideoOnDiskIsLocalWithItsThumbnailElseRemoteWithTheSendersThumbnail)
{
    const QString folder = fileFolder();
    const MessageModelPtr remote = media(QStringLiteral("v"), kVideo, 1, QStringLiteral("https://files.example/clip.mp4"));
    remote->extraInfo = QStringLiteral(R"({"videoThumbUrl":"https://files.example/clip.jpg"})");
    PreviewList list = build(remote, {remote});
    // This raw pointer belongs to the first list's model, so it must not be used once list is
    // assigned again further down.
    auto *video = dynamic_cast<MediumPreviewVideoModel *>(list.models.at(0).get());
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(video->isLocal);
    EXPECT_EQ(video->url, QStringLiteral("https://files.example/clip.mp4"));
    EXPECT_EQ(video->placeholder(), QStringLiteral("https://files.example/clip.jpg"));

    remote->recordedLocalPath = writeFile(folder + QStringLiteral("/clip.mp4"), "video");
    remote->recordedVideoThumbLocalPath = writeFile(folder + QStringLiteral("/clipimage.png"), "thumb");
    list = build(remote, {remote});
    EXPECT_TRUE(list.models.at(0)->isLocal);
    EXPECT_TRUE(list.models.at(0)->url.endsWith(QStringLiteral("/clip.mp4")));
    EXPECT_TRUE(list.models.at(0)->placeholder().endsWith(QStringLiteral("/clipimage.png")));

    // Extra information that is no object leaves the thumbnail empty.
    remote->recordedLocalPath.reset();
    // The recorded thumbnail path is still set, but without the video on disk the placeholder
    // comes from extraInfo alone, and this text does not parse as JSON.
    remote->extraInfo = QStringLiteral("[1,2");
    EXPECT_EQ(build(remote, {remote}).models.at(0)->placeholder(), QString());
}

TEST(PreviewActions, AVideosCopyKeepsTheExtensionOfItsAddressElseOfItsName)
{
    const QDateTime now(QDate(2024, 5, 3), QTime(14, 7, 9));
    struct Case {
        QString url, fileName, expected;
    };
    // The first address has an extension, so .MOV is kept in its own case, the query after it is
    // dropped and x.mp4 is ignored. The second has none and falls back to .mp4 from the name. The
    // third finds none in either, and nothing else of the name gets into the result, so its ../
    // cannot lead the copy into another folder.
    for (const Case &c : {Case{"https://f.example/a/clip.MOV?sig=1", "x.mp4", "video_20240503_140709.MOV"},
                          Case{"https://f.example/a/stream", "holiday.mp4", "video_20240503_140709.mp4"},
                          Case{"https://f.example/a/stream", "../../evil", "video_20240503_140709"}}) {
        const MessageModelPtr m = media(QStringLiteral("v"), kVideo, 1, c.url, c.fileName);
        EXPECT_EQ(ImPreviewActionController::videoCopyName(*m, now), c.expected) << c.url.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// The protocol

TEST_F(PreviewTest, OpeningCreatesOneWindowAtTheMainWindowsSizeWithTheItemsDescription)
{
    const QList<MessageModelPtr> chat{media(QStringLiteral("p1"), kPicture, 100, QStringLiteral("https://files.example/1.jpg")),
                                      media(QStringLiteral("p2"), kPicture, 200, QStringLiteral("https://files.example/2.jpg"))};
    open(chat.at(1), chat);
    ASSERT_NE(util->state(), nullptr);
    EXPECT_EQ(state().previewWindowId, 1);
    EXPECT_EQ(state().currentIndex, 1);
    SubWindowApp *window = previewWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("Preview Window"));
    EXPECT_EQ(window->window()->size(), QSize(900, 640));
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->engine().translations().locale()->name(), QStringLiteral("en_US"));
    const PreviewData &data = page()->controller().data;
    EXPECT_EQ(data.url, QStringLiteral("https://files.example/2.jpg"));
    EXPECT_EQ(data.type, PreviewData::picture);
    EXPECT_TRUE(data.previous);
    EXPECT_FALSE(data.next);
    EXPECT_EQ(data.index, 1);
    EXPECT_EQ(data.copyStr, engine->translations().tr(QStringLiteral("copy")));

    // A second preview closes the first window before the new one shows.
    open(chat.at(0), chat);
    // Window numbers are not used again: 0 is the main window, the first preview was 1 and the
    // second gets 2.
    EXPECT_EQ(state().previewWindowId, 2);
    EXPECT_EQ(host->windowIds(), (QList<int>{0, 2}));
    EXPECT_TRUE(testkit::waitUntil([&] { return windows.value(0).isNull(); }));
    EXPECT_FALSE(page()->controller().data.previous);
    EXPECT_TRUE(page()->controller().data.next);
}

TEST_F(PreviewTest, EachActionReachesTheChatAndAnswersResult)
{
    const QList<MessageModelPtr> chat{media(QStringLiteral("p1"), kPicture, 100), media(QStringLiteral("v1"), kVideo, 200)};
    // Without a server time the jump falls back to the local one, which gives "jump 777" below; p1
    // keeps its server time and gives "jump 100".
    chat.at(1)->pubTimeServer.reset();
    chat.at(1)->pubTimeLocal = 777;
    open(chat.at(0), chat);
    const QString result = PreviewStatueSingleton::kResult;

    // The answer is the same for an action and for a name the main window does not know, so it
    // tells nothing about the effect; that is read from the journal.
    EXPECT_EQ(callMain(QStringLiteral("onClickForwardContent")).toString(), result);
    EXPECT_EQ(callMain(QStringLiteral("onClickDownloadImage")).toString(), result);
    EXPECT_EQ(callMain(QStringLiteral("onLocationMessaged")).toString(), result);
    EXPECT_EQ(callMain(QStringLiteral("onSomethingElse")).toString(), result);
    // Stepping moves the item the actions work on.
    const QVariantMap next = callMain(QStringLiteral("getNext")).toMap();
    EXPECT_EQ(next.value(QStringLiteral("index")).toInt(), 1);
    EXPECT_EQ(next.value(QStringLiteral("type")).toInt(), PreviewData::video);
    EXPECT_TRUE(next.value(QStringLiteral("previous")).toBool());
    EXPECT_EQ(callMain(QStringLiteral("onLocationMessaged")).toString(), result);
    EXPECT_EQ(callMain(QStringLiteral("onClickDeleted")).toString(), result);
    // Seven calls leave five lines, since the unknown method and getNext write none. The wait is
    // there because an action may finish after its answer has been given.
    ASSERT_TRUE(testkit::waitUntil([&] { return journal.lines.size() == 5; }));
    EXPECT_EQ(journal.lines, (QStringList{"forward 1 p1", "save p1", "jump 100", "jump 777", "delete v1"}));
    // Every action brought the main window forward.
    EXPECT_TRUE(owner->window()->isVisible());

    // Past the end: null, and the index stays moved.
    EXPECT_TRUE(callMain(QStringLiteral("getNext")).isNull());
    // With two messages the index is now 2, one past the last. Code that reads the message at
    // currentIndex has to check the range first.
    EXPECT_EQ(state().currentIndex, 2);
}

TEST_F(PreviewTest, SaveAsOnlyBringsTheMainWindowForward)
{
    const QList<MessageModelPtr> chat{media(QStringLiteral("p1"), kPicture, 100)};
    open(chat.at(0), chat);
    owner->window()->hide();
    EXPECT_EQ(callMain(QStringLiteral("onImageSaveAs")).toString(), PreviewStatueSingleton::kResult);
    EXPECT_TRUE(testkit::waitUntil([&] { return owner->window()->isVisible(); }));
    // Gives a late action time to reach the journal; without it an empty journal would prove
    // little.
    testkit::settle(20);
    EXPECT_TRUE(journal.lines.isEmpty());
}

TEST_F(PreviewTest, AFailingDeleteIsToldAndCloseForgetsThePreview)
{
    // Must stand before the next line, whose local chat hides the fixture's chat.
    static_cast<RecordingChat *>(chat)->failDelete = true;
    const QList<MessageModelPtr> chat{media(QStringLiteral("p1"), kPicture, 100)};
    open(chat.at(0), chat);
    callMain(QStringLiteral("onClickDeleted"));
    ASSERT_TRUE(testkit::waitUntil([&] { return engine->overlay().toasts().current() != nullptr; }));
    const auto labels = engine->overlay().toasts().current()->findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.first()->text(), engine->translations().tr(QStringLiteral("delete_failure")));

    EXPECT_EQ(callMain(QStringLiteral("onClose")).toString(), PreviewStatueSingleton::kResult);
    // The number, the index and the messages are emptied together, so no part of an old preview is
    // left to be acted on.
    ASSERT_TRUE(testkit::waitUntil([&] { return !state().previewWindowId.has_value(); }));
    EXPECT_FALSE(state().currentIndex.has_value());
    EXPECT_FALSE(state().previewMessages.has_value());
    EXPECT_FALSE(host->isOpen(1));
    EXPECT_TRUE(testkit::waitUntil([&] { return windows.value(0).isNull(); }));
    // No preview: the protocol answers "result" and does nothing.
    MultiWindow fromNowhere(&messenger);
    // With a preview open getNext answers a map or null, but with none it answers "result", so a
    // caller has to check that it got a map.
    EXPECT_EQ(run(fromNowhere.invokeMethod(0, QStringLiteral("getNext"))).toString(), PreviewStatueSingleton::kResult);
    EXPECT_EQ(run(fromNowhere.invokeMethod(0, QStringLiteral("onCopied"))).toString(), PreviewStatueSingleton::kResult);
    // Closing the dead number again is harmless.
    run(state().multiWindow().close(1));
}

TEST_F(PreviewTest, NoPictureOrVideoOpensNothing)
{
    open(media(QStringLiteral("t"), kText, 1), {media(QStringLiteral("t"), kText, 1)});
    EXPECT_EQ(host->windowIds(), QList<int>{0});
}

TEST_F(PreviewTest, CopyPutsTheLocalFileOnTheClipboardAndReadsNoPathTheSenderNamed)
{
    const QString folder = fileFolder();
    // The sender chooses this address, and here it is a path on the reader's own disk. It must not
    // be taken for the picture's local file.
    const MessageModelPtr picture = media(QStringLiteral("p"), kPicture, 1, QStringLiteral("/etc/passwd"));
    open(picture, {picture});
    auto clipboardFile = [] {
        const QMimeData *data = QApplication::clipboard()->mimeData();
        return data && data->hasUrls() ? data->urls().value(0).toLocalFile() : QString();
    };
    QApplication::clipboard()->clear();
    callMain(QStringLiteral("onCopied"));
    // Nothing is expected to happen, so there is no condition to wait for, only time to let pass.
    testkit::settle(50);
    EXPECT_EQ(clipboardFile(), QString());

    // The preview is not opened again: the action reads the path at the moment of the call, from
    // the message it shares with the test.
    picture->recordedLocalPath = writeFile(folder + QStringLiteral("/mine.png"), "png");
    callMain(QStringLiteral("onCopied"));
    ASSERT_TRUE(testkit::waitUntil([&] { return !clipboardFile().isEmpty(); }));
    EXPECT_EQ(clipboardFile(), QFileInfo(folder + QStringLiteral("/mine.png")).canonicalFilePath());
}
