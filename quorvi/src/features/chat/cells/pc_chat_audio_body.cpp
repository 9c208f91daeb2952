/*
 * Shows a voice message as a button, a strip of bars and a duration, and drives its playback. The
 * chat's playingVoiceMessageId says which message plays, while the cell keeps its own position and
 * download flag; refresh() derives the look from both. A change of that id, a new position and a
 * new message all lead there. A click runs onTap(), a coroutine that stops what is playing,
 * fetches the file if needed, and gives the player callbacks that feed the position back. Because
 * it can suspend, it checks the cell, the chat and the message again before it plays.
 */
#include "features/chat/cells/pc_chat_audio_body.h"

#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/chat/cells/medium_progress_view.h"
#include "features/chat/cells/pc_voice_msg_play_manager.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "file/file_service.h"
#include "i18n/translations.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QVariantAnimation>
#include <cmath>
#include <numbers>

namespace quorvi {

using fendal::MessageModelPtr;

// ---- a bar ----

PcWaveBar::PcWaveBar(int height, QColor color, QWidget *parent)
    : QWidget(parent), m_height(height), m_color(color),
      m_phase(QRandomGenerator::global()->generateDouble() * 2 * std::numbers::pi)
{
    // The random phase, between 0 and 2π, keeps the bars from swinging in step with each other.
    setFixedSize(kSlot, kStrip);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PcWaveBar::setColor(QColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void PcWaveBar::setAnimating(bool animating)
{
    if (animating == m_animating)
        return;
    m_animating = animating;
    if (animating) {
        // Created on the first play and then reused, so a cell that never plays carries no
        // animations.
        if (!m_animation) {
            m_animation = new QVariantAnimation(this);
            // One loop lasts 1600 ms, up in the first half and down in the second, and repeats
            // until stop().
            m_animation->setDuration(2 * kHalfPeriodMs);
            m_animation->setKeyValueAt(0, 0.0);
            m_animation->setKeyValueAt(0.5, 1.0);
            m_animation->setKeyValueAt(1, 0.0);
            m_animation->setLoopCount(-1);
            connect(m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        }
        m_animation->start();
    } else if (m_animation) {
        // Stopping comes before the seek. With linear easing, 400 ms of 1600 gives the value 0.5,
        // the same that animationValue() reports for a bar that never moved.
        m_animation->stop();
        // Left at the middle of its swing.
        m_animation->setCurrentTime(kHalfPeriodMs / 2);
    }
    update();
}

double PcWaveBar::animationValue() const
{
    return m_animation ? m_animation->currentValue().toDouble() : 0.5;
}

qreal PcWaveBar::barHeight() const
{
    // At rest the factor is 1; in motion it runs from 0.7 to 1. A table height of 20 swings
    // between 14 and 20, and one of 40 between 28 and 34, because the strip cuts off the rest.
    qreal factor = 1;
    if (m_animating)
        factor = 0.85 + 0.15 * std::sin(2 * std::numbers::pi * animationValue() + m_phase);
    return std::min<qreal>(kStrip, m_height * factor);
}

void PcWaveBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = barHeight();
    // Centred in its slot both ways: 2 px free on each side, and a bar 20 high starts 7 px from
    // the top.
    const QRectF bar((kSlot - kWidth) / 2.0, (kStrip - h) / 2.0, kWidth, h);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawRoundedRect(bar, 2, 2);
}

// ---- the cell ----

PcChatAudioBody::PcChatAudioBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : QWidget(parent), m_context(context), m_chat(context.chat())
{
    setCursor(Qt::PointingHandCursor);
    setMaximumWidth(kMaxWidth);
    setMinimumHeight(kRowHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_buttonArea = new QWidget(this);
    // Child widgets let the mouse through, so press and release both reach the cell and its tap
    // test.
    m_buttonArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_buttonArea, 0, Qt::AlignVCenter);
    row->addSpacing(2);
    auto *strip = new QWidget(this);
    strip->setFixedSize(kBars * PcWaveBar::kSlot, kRowHeight);
    strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (int i = 0; i < kBars; ++i) {
        m_bars[size_t(i)] = new PcWaveBar(kHeights[size_t(i)], kIdleColor, strip);
        // Placed by hand, since the strip has no layout: 22 slots of 8 px make it 176 px wide.
        m_bars[size_t(i)]->move(i * PcWaveBar::kSlot, 0);
    }
    row->addWidget(strip, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    m_duration = plainLabel(QString(), TextStyle{.color = QColor(Qt::white), .fontSize = 12, .fontWeight = 700}, this,
                            Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(m_duration, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The new id is ignored, because refresh() compares the chat's value with this cell's message.
    // That way the cell that stops and the one that starts both update on a single change.
    if (m_chat)
        m_playingSubscription = m_chat->playingVoiceMessageId.subscribe(this, [this](const QString &) { refresh(); });
    setMessage(std::move(message));
}

PcChatAudioBody::~PcChatAudioBody()
{
    // Cut here, while the members refresh() uses still exist; QObject's own disconnect would come
    // only after they are destroyed.
    disconnect(m_playingSubscription);
}

PcVoiceMsgPlayManager *PcChatAudioBody::voicePlayer() const
{
    return m_chat ? m_chat->voicePlayer() : nullptr;
}

int PcChatAudioBody::playedBars(qint64 positionMs, qint64 durationSeconds)
{
    // The result is an index, so 5000 ms of 10 s gives 11 and lights bars 0 to 11. Position 0
    // already lights the first bar, and the full length gives 22, past the last index, which
    // lights them all. An unknown duration counts as position 0.
    const double f = durationSeconds > 0 ? double(std::max<qint64>(0, positionMs)) / (double(durationSeconds) * 1000.0) : 0.0;
    return int(std::floor(f * kBars));
}

void PcChatAudioBody::setMessage(MessageModelPtr message)
{
    if (!message)
        return;
    // A fresh model of the same message keeps the position and the download flag, so an update
    // during playback does not rewind the bars.
    if (m_message && m_message->id != message->id) {
        // Another message: this cell's position and download belong to the previous one.
        m_position = 0;
        m_downloading = false;
    }
    m_message = std::move(message);
    const bool own = m_context.isFromMe(*m_message);
    // m_sized forces the first pass, as m_own starts out false and would otherwise match a
    // received message. Clearing the icon name makes refresh() build the button again.
    if (own != m_own || !m_sized) {
        m_sized = true;
        m_own = own;
        m_buttonArea->setFixedSize(own ? QSize(28, 30) : QSize(34, 34));
        m_icon.clear();
    }
    m_duration->setText(QString::number(std::max<qint64>(0, m_message->duration.value_or(0))) + QStringLiteral("s"));
    refresh();
}

bool PcChatAudioBody::isPlaying() const
{
    // The empty id must be ruled out: the chat's value is empty when nothing plays, and a message
    // without an id would then seem to be playing.
    return m_chat && m_message && !m_message->id.isEmpty() && m_chat->playingVoiceMessageId.value() == m_message->id;
}

void PcChatAudioBody::setPosition(qint64 positionMs)
{
    if (positionMs == m_position)
        return;
    m_position = positionMs;
    refresh();
}

QString PcChatAudioBody::durationText() const
{
    return m_duration->text();
}

QString PcChatAudioBody::buttonIcon() const
{
    return m_downloading ? QString() : m_icon;
}

void PcChatAudioBody::refresh()
{
    if (!m_message)
        return;
    const bool playing = isPlaying();
    // The button: the spinner while the file downloads, else pause or play.
    if (m_downloading) {
        // Made at the first download and only hidden afterwards.
        if (!m_spinner) {
            m_spinner = new SpinningIndicator(20, kSpinnerColor, 2, m_buttonArea);
        }
        m_spinner->move((m_buttonArea->width() - 20) / 2, (m_buttonArea->height() - 20) / 2);
        m_spinner->show();
        if (m_button)
            m_button->hide();
    } else {
        if (m_spinner)
            m_spinner->hide();
        const QString icon = playing ? QStringLiteral("ic_pause_") : QStringLiteral("blue_play_btn");
        // Position updates come through here repeatedly, so the button is replaced only when its
        // icon changes.
        if (icon != m_icon || !m_button) {
            m_icon = icon;
            delete m_button;
            m_button = IconUtils::assetsIcon(icon, {.color = QColor(Qt::white), .height = 28, .width = 28}, m_buttonArea);
        }
        m_button->move((m_buttonArea->width() - 28) / 2, (m_buttonArea->height() - 28) / 2);
        m_button->show();
    }
    const int played = playing ? playedBars(m_position, m_message->duration.value_or(0)) : -1;
    for (int i = 0; i < kBars; ++i) {
        PcWaveBar *bar = m_bars[size_t(i)];
        // Both setters return at once when nothing changes, so going through all the bars on each
        // update is cheap.
        bar->setColor(playing && i <= played ? kPlayedColor : kIdleColor);
        bar->setAnimating(playing);
    }
}

void PcChatAudioBody::mousePressEvent(QMouseEvent *event)
{
    m_tap.press(event);
}

void PcChatAudioBody::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tap.release(event, rect()))
        fendal::runDetached(onTap(), this, QStringLiteral("PcChatAudioBody::onTap"));
}

QCoro::Task<> PcChatAudioBody::onTap()
{
    // These copies live in the coroutine's frame. During the download the cell or the chat may be
    // destroyed, or the cell given another message, and the members could then no longer be relied
    // on.
    const QPointer<PcChatAudioBody> self(this);
    const QPointer<PcChatController> chat = m_chat;
    const MessageModelPtr message = m_message;
    if (!chat || !message || m_downloading)
        co_return;
    PcVoiceMsgPlayManager *voice = voicePlayer();
    const QString playing = chat->playingVoiceMessageId.value();
    // Listening pauses a received self-destructing message's countdown.
    chat->burningVideoMessageClick(message, true);
    // The id was read before the stop because stopping may empty it, and the comparison below
    // needs the old value. If another message was playing, the code goes on and starts this one.
    if (!playing.isEmpty()) {
        setPosition(0);
        if (voice)
            voice->stopAudio();
        else
            chat->playingVoiceMessageId.set(QString());
        // A click on the message that plays only stops it.
        if (playing == message->id)
            co_return;
    }
    QString path = message->localPath();
    // A recorded path is not enough; a file that has since been removed is downloaded again.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        fendal::Fendal *instance = m_context.currentFendal();
        m_downloading = true;
        refresh();
        bool failed = instance == nullptr;
        if (instance) {
            try {
                auto downloading = instance->file().downloadMessageFile(message);
                const QString fetched = co_await downloading;
                if (!fetched.isEmpty())
                    path = fetched;
                else
                    failed = true;
            } catch (...) {
                fendal::dropFailure("PcChatAudioBody::onTap download");
                failed = true;
            }
        }
        // No member may be touched before this test, since the cell can be gone after the wait.
        if (!self)
            co_return;
        m_downloading = false;
        refresh();
        // The disk is asked once more: a file that is there now gets played even though the
        // download reported failure.
        if (failed && (path.isEmpty() || !QFileInfo(path).isFile())) {
            // Nothing to play: the cell goes back to rest and says why.
            const Translations &t = m_context.translations();
            showToastTextCenter(m_context.window().overlay(), t.joinWords({t.tr(QStringLiteral("voice")), t.tr(QStringLiteral("Download_failed"))}));
            if (chat)
                chat->burningVideoMessageClick(message, false);
            setPosition(0);
            co_return;
        }
    }
    // Only while the cell still shows this message.
    if (!self || !isVisible() || m_message != message || !chat)
        co_return;
    if (!voice) {
        chat->burningVideoMessageClick(message, false);
        co_return;
    }
    const QString id = message->id;
    // The callbacks can run long after the cell was destroyed or reused, and then get null here.
    // Ids are compared rather than pointers, so a newer model of the same message still counts.
    const auto mine = [self, id]() -> PcChatAudioBody * {
        return self && self->m_message && self->m_message->id == id ? self.data() : nullptr;
    };
    // The countdown call comes first and does not depend on the cell, so it is made even when the
    // cell has moved on to another message.
    const auto ended = [mine, chat, message] {
        if (chat)
            chat->burningVideoMessageClick(message, false);
        if (PcChatAudioBody *cell = mine())
            cell->setPosition(0);
    };
    VoicePlayCallbacks callbacks;
    callbacks.onCompleted = ended;
    callbacks.onNotReady = ended;
    callbacks.onPaused = [mine] {
        if (PcChatAudioBody *cell = mine())
            cell->setPosition(0);
    };
    callbacks.onStopped = callbacks.onPaused;
    callbacks.onPosition = [mine](qint64 ms) {
        if (PcChatAudioBody *cell = mine())
            cell->setPosition(ms);
    };
    voice->startPlayAudio(path, message, std::move(callbacks));
}

} // namespace quorvi
