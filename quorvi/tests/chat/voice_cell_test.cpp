/*
 * Drives voice message cells and their wave bars against a player that writes each request into a
 * journal and changes state when the test reports it. A test builds a message, puts it in a cell
 * and clicks; the journal shows what the click asked for, and the reports that follow move the
 * cell. The cell, its bars and the playing id on the pane controller must agree after every
 * report. A click alone therefore does not make a cell play: the playing report has to come before
 * the position reports.
 */
#include "media_fixture.h"

#include "features/chat/cells/pc_chat_audio_body.h"

namespace chattest {
namespace {

class VoiceCellTest : public MediaTest {
protected:
    MessageModelPtr voiceMessage(qint64 seconds, const QString &sender = kPeer, bool onDisk = true)
    {
        const MessageModelPtr m = media(11, sender, {.url = served(QStringLiteral("voice.wav")), .fileName = QStringLiteral("voice.wav"),
                                                     .duration = seconds});
        // Without a recorded path the message has only its served address, so a click has to
        // download first. The file is named after the message id, which lets the journal tell
        // messages with different ids apart.
        if (onDisk)
            m->recordedLocalPath = ownFile(m->id + QStringLiteral(".wav"), "RIFF voice");
        return m;
    }
    PcChatAudioBody *voiceCell(const MessageModelPtr &m) { return make<PcChatAudioBody>(m); }
    void click(PcChatAudioBody *cell)
    {
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        testkit::settle(5);
    }
    RecordingPlayer &player() { return *audio.player; }
    QString white(const PcChatAudioBody *cell) const
    {
        QString s;
        // One letter per bar, in order: w for played, g for idle. A third colour gives ?, so it
        // fails the comparison instead of passing as idle.
        for (PcWaveBar *bar : cell->bars())
            s += bar->color() == PcChatAudioBody::kPlayedColor ? QLatin1Char('w') : bar->color() == PcChatAudioBody::kIdleColor ? QLatin1Char('g') : QLatin1Char('?');
        return s;
    }
};

TEST(WaveBars, FillWithThePlayedFraction)
{
    // The position is in milliseconds and the length in seconds: 2000 of 8000 is a quarter, a
    // quarter of 22 bars is 5.5, and the part bar is dropped.
    EXPECT_EQ(PcChatAudioBody::playedBars(2000, 8), 5);
    EXPECT_EQ(PcChatAudioBody::playedBars(0, 8), 0);
    // A length of zero gives no bars instead of a division by zero.
    EXPECT_EQ(PcChatAudioBody::playedBars(1500, 0), 0);
    EXPECT_EQ(PcChatAudioBody::playedBars(8000, 8), 22);
}

TEST_F(VoiceCellTest, PlaysFillsItsBarsAndAClickOnThePlayingMessageStopsIt)
{
    const MessageModelPtr m = voiceMessage(8);
    auto *cell = voiceCell(m);
    EXPECT_EQ(cell->durationText(), QStringLiteral("8s"));
    EXPECT_EQ(cell->buttonIcon(), QStringLiteral("blue_play_btn"));
    EXPECT_EQ(cell->buttonArea()->size(), QSize(34, 34));
    EXPECT_EQ(white(cell), QString(22, QLatin1Char('g')));

    click(cell);
    ASSERT_EQ(audio.journal.last(), QStringLiteral("file ") + *m->recordedLocalPath);
    // Playing only once the player says so.
    EXPECT_EQ(pc->playingVoiceMessageId.value(), QString());
    player().report(AudioPlayer::State::playing);
    EXPECT_EQ(pc->playingVoiceMessageId.value(), m->id);
    EXPECT_EQ(cell->buttonIcon(), QStringLiteral("ic_pause_"));
    // At the very start the first bar is white.
    EXPECT_EQ(white(cell), QStringLiteral("w") + QString(21, QLatin1Char('g')));
    player().position(2000);
    // While playing, the bar being played is white too: playedBars gives 5 here, so 6 bars are
    // white. At position 0 the same rule gives the single white bar above.
    EXPECT_EQ(white(cell), QString(6, QLatin1Char('w')) + QString(16, QLatin1Char('g')));
    EXPECT_TRUE(cell->bars().front()->isAnimating());
    EXPECT_LE(cell->bars()[3]->barHeight(), 34.0);

    click(cell);
    EXPECT_EQ(audio.journal.last(), QStringLiteral("stop"));
    EXPECT_EQ(pc->playingVoiceMessageId.value(), QString());
    EXPECT_EQ(cell->buttonIcon(), QStringLiteral("blue_play_btn"));
    EXPECT_EQ(white(cell), QString(22, QLatin1Char('g')));
    EXPECT_FALSE(cell->bars().front()->isAnimating());
    EXPECT_EQ(cell->position(), 0);
    // It was only stopped, not played again.
    EXPECT_EQ(audio.journal.count(QStringLiteral("file ") + *m->recordedLocalPath), 1);
}

TEST_F(VoiceCellTest, ClickingBWhileAPlaysStopsAThenPlaysB)
{
    const MessageModelPtr a = voiceMessage(4);
    const MessageModelPtr b = voiceMessage(6, kMe);
    auto *cellA = voiceCell(a);
    auto *cellB = voiceCell(b);
    // The user's own voice message has a smaller button area than the received one, which is 34 by
    // 34.
    EXPECT_EQ(cellB->buttonArea()->size(), QSize(28, 30));
    click(cellA);
    player().report(AudioPlayer::State::playing);
    player().position(1000);
    ASSERT_TRUE(cellA->isPlaying());

    click(cellB);
    EXPECT_FALSE(cellA->isPlaying());
    EXPECT_EQ(cellA->position(), 0);
    EXPECT_EQ(white(cellA), QString(22, QLatin1Char('g')));
    // The last two entries are compared together because the order counts: the first voice is
    // stopped before the second file is requested.
    EXPECT_EQ(audio.journal.mid(audio.journal.size() - 2),
              (QStringList{QStringLiteral("stop"), QStringLiteral("file ") + *b->recordedLocalPath}));
    player().report(AudioPlayer::State::playing);
    EXPECT_TRUE(cellB->isPlaying());
    // Reaching the end puts the cell back to rest without a click, with its position at zero
    // again.
    player().report(AudioPlayer::State::completed);
    EXPECT_FALSE(cellB->isPlaying());
    EXPECT_EQ(cellB->position(), 0);
}

TEST_F(VoiceCellTest, AFileNotOnDiskShowsTheSpinnerThenPlays)
{
    // The delayed reply keeps the download open past the short wait inside click, so the
    // downloading state can be observed.
    server.on(QStringLiteral("files/voice.wav"), testkit::ApiReply::text("RIFF downloaded voice", "audio/wav").after(200));
    const MessageModelPtr m = voiceMessage(3, kPeer, false);
    auto *cell = voiceCell(m);
    click(cell);
    EXPECT_TRUE(cell->isDownloading());
    // An empty icon name means the button draws no icon while the spinner is shown.
    EXPECT_EQ(cell->buttonIcon(), QString());
    ASSERT_TRUE(testkit::waitUntil([&] { return !cell->isDownloading(); }));
    ASSERT_FALSE(m->localPath().isEmpty());
    madeFiles << m->localPath();
    EXPECT_EQ(audio.journal.last(), QStringLiteral("file ") + m->localPath());
}

TEST_F(VoiceCellTest, AFailedDownloadPlaysNothingAndSaysSo)
{
    server.on(QStringLiteral("files/voice.wav"), testkit::ApiReply::text("gone", "text/plain", 404));
    const MessageModelPtr m = voiceMessage(3, kPeer, false);
    auto *cell = voiceCell(m);
    click(cell);
    ASSERT_TRUE(testkit::waitUntil([&] { return !cell->isDownloading(); }));
    // Leaves time for a late play request to arrive; otherwise the check that nothing was played
    // could pass too early.
    testkit::settle(20);
    EXPECT_FALSE(audio.journal.join('|').contains(QStringLiteral("file ")));
    EXPECT_EQ(cell->buttonIcon(), QStringLiteral("blue_play_btn"));
    EXPECT_EQ(pc->playingVoiceMessageId.value(), QString());
    EXPECT_TRUE(toasts().contains(tr("voice") + tr("Download_failed"))) << toasts().join('|').toStdString();
}

TEST_F(VoiceCellTest, AVoiceThatDoesNotPlayReturnsToRest)
{
    const MessageModelPtr m = voiceMessage(5);
    auto *cell = voiceCell(m);
    click(cell);
    player().report(AudioPlayer::State::playing);
    // Moves off zero first, so that the zero expected below proves a reset.
    player().position(1200);
    // The player gives up on the file.
    player().report(AudioPlayer::State::stopped);
    EXPECT_FALSE(cell->isPlaying());
    EXPECT_EQ(cell->position(), 0);
    EXPECT_EQ(cell->buttonIcon(), QStringLiteral("blue_play_btn"));
}

TEST_F(VoiceCellTest, AReceivedBurnVoicePausesItsCountdownWhilePlayingAndCountsAtTheEnd)
{
    const MessageModelPtr m = voiceMessage(2);
    m->isBurn = 1;
    auto *cell = voiceCell(m);
    click(cell);
    player().report(AudioPlayer::State::playing);
    // Starting to play must not start the countdown. Only the completed report does, and it also
    // leaves an expiry time in the extra information.
    EXPECT_FALSE(m->isBurnStarted);
    player().report(AudioPlayer::State::completed);
    EXPECT_TRUE(m->isBurnStarted);
    EXPECT_GT(m->extraInfoMap().value(QLatin1String("burnExpireTime")).toInteger(), 0);
}

TEST_F(VoiceCellTest, ADurationOfZeroReadsZeroSecondsAndFillsOnlyTheFirstBar)
{
    const MessageModelPtr m = voiceMessage(0);
    // Removes the value altogether, which is a different case from a stored 0; the cell must still
    // read it as zero seconds.
    m->duration.reset();
    auto *cell = voiceCell(m);
    EXPECT_EQ(cell->durationText(), QStringLiteral("0s"));
    click(cell);
    player().report(AudioPlayer::State::playing);
    player().position(3000);
    // With no length, playedBars stays at 0 however far the position moves, so only the bar being
    // played is white.
    EXPECT_EQ(white(cell), QStringLiteral("w") + QString(21, QLatin1Char('g')));
}

TEST_F(VoiceCellTest, SwitchingTheChatStopsPlayback)
{
    const MessageModelPtr m = voiceMessage(4);
    auto *cell = voiceCell(m);
    click(cell);
    player().report(AudioPlayer::State::playing);
    ASSERT_TRUE(cell->isPlaying());
    pc->setupChannel(QStringLiteral("c-other"), QStringLiteral("Other"), kPeer, 0);
    EXPECT_EQ(audio.journal.last(), QStringLiteral("stop"));
    EXPECT_EQ(pc->playingVoiceMessageId.value(), QString());
    EXPECT_FALSE(cell->isPlaying());
}

TEST(WaveBar, NeverTallerThanItsStripAndRestsInTheMiddleOfItsSwing)
{
    // Asks for 40 and is held to 34, while the bar of 8 below keeps its own height.
    PcWaveBar bar(40, PcChatAudioBody::kIdleColor);
    EXPECT_DOUBLE_EQ(bar.barHeight(), 34.0);
    bar.setAnimating(true);
    EXPECT_TRUE(bar.isAnimating());
    bar.setAnimating(false);
    EXPECT_DOUBLE_EQ(bar.animationValue(), 0.5);
    PcWaveBar small(8, PcChatAudioBody::kIdleColor);
    EXPECT_DOUBLE_EQ(small.barHeight(), 8.0);
}

} // namespace
} // namespace chattest
