/*
 * Builds and runs the popup menu of a chat message: a strip of quick reactions above a grid of
 * actions, inside a layer that also catches presses outside them. showPcChatMenuDialog joins strip
 * and grid into one column, wraps it in a widget that scales and fades it, and gives the layer to
 * the overlay. A tap closes the dialog first and then runs a callback, while a press outside plays
 * the animation back before closing. The flag that blocks a second menu is set before anything is
 * built and cleared when the dialog is dismissed.
 */
#include "features/chat/menu/pop_menu_widget.h"

#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/menu/pc_emoji_reply_picker.h"
#include "file/file_service.h"
#include "i18n/translations.h"
#include "theme/animation.h"
#include "theme/styles.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QUrl>
#include <utility>

namespace quorvi {

using fendal::MessageModelPtr;
using fendal::MessageType;

namespace {

const QString kMenuTag = QStringLiteral("chat_message_menu");
constexpr qreal kBackdropBlur = 12;

// The evdev key code of the Q key on X11: the key's place on the keyboard, whatever the layout.
constexpr quint32 kX11KeycodeQ = 24;

// A strip cell with its emoji drawn in the middle. Colour emoji are bitmaps that are costly to
// scale: each is drawn once per font and kept, and every menu's strip copies it.
QPixmap emojiCell(const QString &emoji, const QFont &font, qreal dpr)
{
    // Font and pixel ratio are part of the key, so a window on a screen with another scale gets
    // its own sharp pixmap.
    const QString key = QStringLiteral("chat-menu-emoji:%1:%2:").arg(font.key()).arg(dpr) + emoji;
    QPixmap cell;
    if (QPixmapCache::find(key, &cell))
        return cell;
    // The pixmap is allocated in device pixels but painted in logical ones: a cell of 36 by 40 at
    // ratio 2 takes 72 by 80 pixels, and the drawing code below stays the same.
    cell = QPixmap(QSize(PopMenuEmojiStrip::kCell, PopMenuEmojiStrip::kHeight) * dpr);
    cell.setDevicePixelRatio(dpr);
    cell.fill(Qt::transparent);
    QPainter p(&cell);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, PopMenuEmojiStrip::kCell, PopMenuEmojiStrip::kHeight), Qt::AlignCenter, emoji);
    // Painting has to end before the pixmap is shared with the cache.
    p.end();
    QPixmapCache::insert(key, cell);
    return cell;
}

void copyFileToClipboard(const QString &path)
{
    auto *data = new QMimeData;
    // The clipboard gets a file URL, not the file's contents, so the file has to stay on disk
    // until it is pasted. The clipboard takes ownership of the mime data.
    data->setUrls({QUrl::fromLocalFile(path)});
    QApplication::clipboard()->setMimeData(data);
}

} // namespace

// ---- callbacks ----

ChatMenuCallbacks chatMenuCallbacks(PcChatController &chat, MessageModelPtr message)
{
    // The callbacks can outlive the chat, so each holds a guarded pointer and does nothing once
    // the controller is gone.
    const QPointer<PcChatController> alive(&chat);
    // Turns a controller method into a callback with that guard built in. Delete and reaction are
    // written out by hand because they take other arguments.
    const auto call = [alive](void (PcChatController::*action)(const MessageModelPtr &)) {
        return [alive, action](const MessageModelPtr &m) {
            if (alive)
                (alive.data()->*action)(m);
        };
    };
    ChatMenuCallbacks callbacks;
    callbacks.onDelete = [alive](const MessageModelPtr &m, bool unpin) {
        if (!alive)
            return;
        if (unpin)
            alive->_onMenuDeletePinned(m);
        else
            alive->_onMenuDelete(m);
    };
    callbacks.onForward = call(&PcChatController::onMenuResend);
    callbacks.onReply = call(&PcChatController::_onMenuReply);
    callbacks.onSave = call(&PcChatController::_onMenuSave);
    callbacks.onSaveAs = call(&PcChatController::_onMenuSaveToOther);
    callbacks.onShowInFinder = call(&PcChatController::_onMenuShowInFinder);
    callbacks.onTop = call(&PcChatController::_onMenuTop);
    callbacks.onCancelTop = call(&PcChatController::_onMenuCancelTop);
    callbacks.onEdit = call(&PcChatController::_onMenuEdit);
    callbacks.onMultiSelect = call(&PcChatController::_onMenuMultiSelect);
    callbacks.onCollectEmoji = call(&PcChatController::_collectEmojiback);
    callbacks.onReaction = [alive, message](const MenuEmoji &emoji, const MessageModelPtr &own) {
        if (!alive || !message)
            return;
        // The add cell is told apart by its name and opens the full picker. The own reaction isn't
        // passed on, because the picker looks it up itself.
        if (emoji.name == MenuEmoji::kAddCellName) {
            PcEmojiReplyPicker::show(*alive, message);
        } else if (!emoji.emoji.isEmpty()) {
            fendal::runDetached(alive->handleEmojiMsg(emoji.emoji, message->pubTimeServer, own), alive.data(),
                                QStringLiteral("PcChatController::handleEmojiMsg"));
        }
    };
    return callbacks;
}

// ---- the strip ----

PopMenuEmojiStrip::PopMenuEmojiStrip(QList<MenuEmoji> emoji, QString ownEmoji,
                                     std::function<void(const MenuEmoji &)> onTap, QWidget *parent)
    : QWidget(parent), m_emoji(std::move(emoji)), m_own(std::move(ownEmoji)), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("PopMenuEmojiStrip"));
    // The strip is exactly as wide as its cells, the add cell included: eight entries of 36 pixels
    // make 288.
    setFixedSize(kCell * int(m_emoji.size()), kHeight);
    setCursor(Qt::PointingHandCursor);
}

QRect PopMenuEmojiStrip::cellRect(int index) const
{
    return {index * kCell, 0, kCell, kHeight};
}

int PopMenuEmojiStrip::ownIndex() const
{
    if (m_own.isEmpty())
        return -1;
    // The last entry is the add cell, so the search stops before it. Writing the test as i + 1
    // also keeps an empty list out of the loop.
    for (int i = 0; i + 1 < m_emoji.size(); ++i) {
        if (m_emoji.at(i).emoji == m_own)
            return i;
    }
    return -1;
}

int PopMenuEmojiStrip::indexAt(QPoint point) const
{
    // This test must come before the division: x = -5 divided by 36 truncates to 0 and would hit
    // the first cell. Inside the bar, x = 75 gives cell 2.
    if (!rect().contains(point))
        return -1;
    const int index = point.x() / kCell;
    return index < m_emoji.size() ? index : -1;
}

void PopMenuEmojiStrip::tap(int index)
{
    if (index < 0 || index >= m_emoji.size() || !m_onTap)
        return;
    // The entry and the callback are copied first, since the callback closes the dialog and the
    // strip, with its members, may go with it.
    const MenuEmoji chosen = m_emoji.at(index);
    auto onTap = m_onTap;
    onTap(chosen);
}

void PopMenuEmojiStrip::mousePressEvent(QMouseEvent *event)
{
    // A press with another button resets the remembered cell, so a later release can't complete an
    // earlier press.
    m_pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
    event->accept();
}

void PopMenuEmojiStrip::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const int index = indexAt(event->position().toPoint());
    // The pressed cell is cleared before tap runs, so no member is touched after the callback. A
    // tap counts only when press and release fall in the same cell; sliding to another one cancels
    // it.
    const int pressed = std::exchange(m_pressed, -1);
    if (event->button() == Qt::LeftButton && index >= 0 && index == pressed)
        tap(index);
}

void PopMenuEmojiStrip::setBackdrop(QImage backdrop)
{
    // Until an image arrives, or if none does, paintEvent falls back to a nearly opaque fill.
    m_backdrop = std::move(backdrop);
    update();
}

void PopMenuEmojiStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    // A radius of half the height, 20 pixels, makes the ends full half circles.
    bar.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kHeight / 2.0, kHeight / 2.0);
    if (m_backdrop.isNull()) {
        p.fillPath(bar, QColor(28, 30, 38, 235));
    } else {
        p.save();
        p.setClipPath(bar);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is stretched over the whole bar, so it may be smaller than the widget; the
        // clip keeps it within the rounded ends.
        p.drawImage(QRectF(rect()), m_backdrop);
        p.restore();
        // The tint is thinner here than without a backdrop, 200 against 235, to let the blur show
        // through.
        p.fillPath(bar, QColor(28, 30, 38, 200));
    }
    p.setPen(QPen(AppColors::white(0.12), 1));
    p.drawPath(bar);

    const int lit = ownIndex();
    QFont glyphs = font();
    glyphs.setPixelSize(kGlyph);
    for (int i = 0; i < m_emoji.size(); ++i) {
        const QRectF cell = cellRect(i);
        const QPointF centre = cell.center();
        // The plus is drawn by position, whatever the last entry holds, which matches ownIndex
        // leaving that entry out.
        if (i + 1 == m_emoji.size()) {
            // The add cell: a plus in a white circle.
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawEllipse(centre, 11, 11);
            p.setPen(QPen(QColor(28, 30, 38), 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(centre + QPointF(-5, 0), centre + QPointF(5, 0));
            p.drawLine(centre + QPointF(0, -5), centre + QPointF(0, 5));
            continue;
        }
        // The highlight is painted before the emoji so that it lies beneath it.
        if (i == lit) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::white(0.22));
            p.drawEllipse(centre, 16, 16);
        }
        p.drawPixmap(cell.topLeft(), emojiCell(m_emoji.at(i).emoji, glyphs, devicePixelRatioF()));
    }
}

// ---- the grid ----

PopMenuWidget::PopMenuWidget(QList<MenuAction> items, MessageModelPtr message, const Translations &translations,
                             std::function<void(MenuAction)> onTap, std::function<void()> onCopyHotKey,
                             std::function<void()> onGone, QWidget *parent)
    : QWidget(parent)
    , m_grid(new PCChatMenuView(std::move(items), translations, std::move(onTap), this))
    , m_message(std::move(message))
    , m_onCopyHotKey(std::move(onCopyHotKey))
    , m_onGone(std::move(onGone))
{
    setObjectName(QStringLiteral("PopMenuWidget"));
    setFixedSize(m_grid->size());
    setFocusPolicy(Qt::StrongFocus);
}

PopMenuWidget::~PopMenuWidget()
{
    // Running m_onGone from the destructor covers every way the menu can end: an item, a reaction,
    // a press outside or the window closing.
    m_hotKey = false;
    if (m_onGone)
        m_onGone();
}

void PopMenuWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Holding the focus is what makes the hot key this grid's while it is on screen.
    setFocus(Qt::PopupFocusReason);
    m_hotKey = true;
}

bool PopMenuWidget::isCopyHotKey(const QKeyEvent &event)
{
    if (!(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    if (event.key() == Qt::Key_Q)
        return true;
    // With a layout such as Cyrillic, key() reports another letter for this key, so on X11 its
    // position is compared too. Other platforms rely on key() alone.
    return QGuiApplication::platformName() == QLatin1String("xcb") && event.nativeScanCode() == kX11KeycodeQ;
}

bool PopMenuWidget::event(QEvent *event)
{
    // Ctrl+Q is the window's quit elsewhere; while the grid is up it is only this copy.
    if (event->type() == QEvent::ShortcutOverride && m_hotKey && isCopyHotKey(*static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt deliver the combination as an ordinary key press instead
        // of firing a shortcut. keyPressEvent then does the copying, so both must use the same
        // test.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void PopMenuWidget::keyPressEvent(QKeyEvent *event)
{
    if (m_hotKey && isCopyHotKey(*event)) {
        event->accept();
        if (m_onCopyHotKey)
            m_onCopyHotKey();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- the animation ----

class ScaleFadeEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    qreal scale = 1;
    qreal opacity = 1;

protected:
    void draw(QPainter *painter) override
    {
        QPoint at;
        // The child is rendered to a pixmap and that picture is scaled, so its layout and geometry
        // don't change during the animation. The offset says where the picture's top-left corner
        // belongs.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &at);
        painter->save();
        painter->setOpacity(opacity);
        // About the top-left corner.
        painter->translate(at);
        painter->scale(scale, scale);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(0, 0, pixmap);
        painter->restore();
    }
};

PopMenuScaleFade::PopMenuScaleFade(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child), m_animation(new AnimationController(kInMs, this))
{
    m_child->setParent(this);
    m_child->move(0, 0);
    // A plain widget without a layout has an invalid size hint, so the larger of hint and current
    // size is taken. The child should therefore have its size before it is passed in.
    setFixedSize(m_child->sizeHint().expandedTo(m_child->size()));
    m_effect = new ScaleFadeEffect;   // owned by the child
    m_child->setGraphicsEffect(m_effect);
    connect(m_animation, &AnimationController::valueChanged, this, [this] { apply(); });
    connect(m_animation, &AnimationController::statusChanged, this, [this](AnimationController::Status status) {
        if (status == AnimationController::Status::completed && m_effect) {
            // At rest the child draws itself, sharp.
            m_child->setGraphicsEffect(nullptr);
            // Removing the effect from the child deletes it, so the pointer is cleared to keep
            // apply from using it.
            m_effect = nullptr;
        } else if (status == AnimationController::Status::dismissed && m_afterReverse) {
            // The callback is moved out and the member cleared before the call, because it may
            // close the dialog this widget lives in. It also makes sure the callback runs once.
            auto done = std::move(m_afterReverse);
            m_afterReverse = nullptr;
            done();
        }
    });
    // Sets the starting look, half size at 0.6 opacity, so the first frame doesn't flash the full
    // menu.
    apply();
}

QSize PopMenuScaleFade::sizeHint() const { return size(); }

qreal PopMenuScaleFade::scale() const
{
    const double t = m_animation->value();
    // On the way out the curve is fed the elapsed share, 1 - t, and its result is flipped. At the
    // start of the exit t is 1, the curve gives 0 and the scale is 1; at the end t is 0 and the
    // scale is 0.5.
    const double curved = m_animation->status() == AnimationController::Status::reverse
                              ? 1 - cubicCurve(0.0, 0.41, 0.18, 0.99, 1 - t)
                              : cubicCurve(0.03, 0.49, 0.19, 0.99, t);
    return 0.5 + 0.5 * curved;
}

// Opacity follows the value linearly, without a curve: halfway, at 0.5, it is 0.8.
qreal PopMenuScaleFade::opacity() const { return 0.6 + 0.4 * m_animation->value(); }

void PopMenuScaleFade::apply()
{
    // The effect is dropped once the entrance completes, so the exit needs a new one. At value 1
    // there is nothing to change and the child goes on drawing itself.
    if (!m_effect) {
        if (m_animation->value() >= 1)
            return;
        m_effect = new ScaleFadeEffect;
        m_child->setGraphicsEffect(m_effect);
    }
    m_effect->scale = scale();
    m_effect->opacity = opacity();
    m_effect->update();
}

void PopMenuScaleFade::paintEvent(QPaintEvent *)
{
    // The entrance starts once the first frame is on screen.
    if (!m_started) {
        m_started = true;
        // The start is queued so that the animation doesn't change the widget while it is being
        // painted. By the time it runs a reversal may already be pending, and then the entrance is
        // skipped.
        QMetaObject::invokeMethod(this, [this] {
            if (m_animation->status() == AnimationController::Status::dismissed && !m_afterReverse)
                m_animation->forward();
        }, Qt::QueuedConnection);
    }
}

void PopMenuScaleFade::reverseThen(std::function<void()> done)
{
    // During the entrance the callback runs at once, so the menu closes without an exit animation.
    // If an exit is already pending, the new callback is dropped and the first one still runs at
    // its end.
    if (m_animation->isAnimating() || m_afterReverse) {
        if (!m_afterReverse && done)
            done();
        return;
    }
    // Stored before reverse() is called, because the status handler looks for it when the
    // animation reaches its start.
    m_afterReverse = std::move(done);
    m_animation->setDuration(kOutMs);
    m_animation->reverse();
}

// ---- the layer ----

ChatMenuLayer::ChatMenuLayer(QPoint corner, PopMenuScaleFade *column, std::function<void()> onOutside)
    : m_corner(corner), m_column(column), m_onOutside(std::move(onOutside))
{
    setObjectName(QStringLiteral("ChatMenuLayer"));
    m_column->setParent(this);
    m_column->move(m_corner);
}

void ChatMenuLayer::resizeEvent(QResizeEvent *)
{
    // The corner was worked out for the window's size at opening; a resize puts the column back
    // there without placing it anew.
    m_column->move(m_corner);
}

void ChatMenuLayer::mousePressEvent(QMouseEvent *event)
{
    // Presses are accepted wherever they land, so they don't travel on to the parent widget. The
    // test uses the column's whole rectangle, so the empty space beside the narrower of strip and
    // grid counts as inside.
    event->accept();
    if (!m_column->geometry().contains(event->position().toPoint()) && m_onOutside)
        m_onOutside();
}

// ---- opening ----

OverlayDialog *openChatMenu(PcChatController &chat)
{
    // The tag is the one showPcChatMenuDialog gives its dialog, so both must keep using the same
    // constant.
    return chat.window().overlay().findDialog(kMenuTag);
}

QCoro::Task<> _handleCopyAction(PcChatController &chat, MessageModelPtr message)
{
    if (!message)
        co_return;
    // The chat and its overlay can go away while the download is awaited, so both are held by
    // guarded pointers and tested again after it.
    const QPointer<PcChatController> alive(&chat);
    const QPointer<OverlayHost> overlay(&chat.window().overlay());
    QClipboard *clipboard = QApplication::clipboard();
    // Selected text wins over the message's type, so with a selection even an image message copies
    // text.
    if (!chat.selectedText.isEmpty()) {
        clipboard->setText(chat.selectedText);
    } else {
        switch (message->messageType()) {
        case MessageType::text:
        case MessageType::reply:
            clipboard->setText(message->text.value_or(QString()));
            break;
        case MessageType::image:
        case MessageType::video:
        case MessageType::file: {
            QString path = message->localPath();
            if (path.isEmpty()) {
                overlay->showLoading();
                // A failed download ends as an empty path. The loading mask is then still taken
                // down, and the coroutine stops before the clipboard or the toast is touched.
                try {
                    auto downloading = chat.fendal().file().downloadMessageFile(message);
                    path = co_await downloading;
                } catch (...) {
                    fendal::dropFailure("_handleCopyAction");
                    path.clear();
                }
                if (overlay)
                    overlay->dismissLoading();
                if (!alive || path.isEmpty())
                    co_return;
            }
            copyFileToClipboard(path);
            break;
        }
        default:
            // Other message types leave the clipboard alone and show no toast.
            co_return;
        }
    }
    if (alive && overlay)
        showToastTextCenter(*overlay, chat.window().translations().tr(QStringLiteral("copy")));
}

namespace {

// A tapped grid item: the menu goes at once, then the item's action runs.
void _executeMenuAction(PcChatController &chat, OverlayDialog *dialog, MenuAction action, const MessageModelPtr &message,
                        const ChatMenuCallbacks &callbacks, bool unpinFirst)
{
    if (dialog)
        dialog->close();
    // A callback that was not set is skipped, so a caller may fill in only some of them.
    const auto run = [&message](const ChatMenuCallbacks::Action &callback) {
        if (callback)
            callback(message);
    };
    switch (action) {
    case MenuAction::edit: run(callbacks.onEdit); break;
    case MenuAction::reply: run(callbacks.onReply); break;
    case MenuAction::reSend: run(callbacks.onForward); break;
    case MenuAction::delete_:
        // Delete has its own branch because it also passes whether the message must be unpinned.
        if (callbacks.onDelete)
            callbacks.onDelete(message, unpinFirst);
        break;
    case MenuAction::multiple: run(callbacks.onMultiSelect); break;
    case MenuAction::copy:
        // The copy may have to wait for a download, so it runs detached and the tap handler
        // returns right away.
        fendal::runDetached(_handleCopyAction(chat, message), &chat, QStringLiteral("_handleCopyAction"));
        break;
    case MenuAction::top: run(callbacks.onTop); break;
    case MenuAction::cancelTop: run(callbacks.onCancelTop); break;
    case MenuAction::saveToOther: run(callbacks.onSaveAs); break;
    case MenuAction::showInFinder: run(callbacks.onShowInFinder); break;
    case MenuAction::collectEmoji: run(callbacks.onCollectEmoji); break;
    default:
        // save, locate and findFileLocation belong to the history's menu.
        break;
    }
}

} // namespace

OverlayDialog *showPcChatMenuDialog(PcChatController &chat, QPoint windowPosition, MessageModelPtr message,
                                    ChatMenuCallbacks callbacks, MessageModelPtr ownReaction, bool overlayOpen)
{
    // These checks come before any state changes, so a refused call leaves the menu flag as it
    // was.
    if (!message || chat.isClosed() || chat.isMenuShown())
        return nullptr;
    // From here on a second right click opens nothing.
    chat.setMenuShown(true);
    chat.menuMessageTimeToken.set(message->showTime());

    const bool pinned = chat.isMessagePinned(*message);
    const QList<MenuAction> items =
        _buildMenuItems(ChatMenuInputs::of(*message, chat.myUuid(), chat.isGroupChat(), pinned, overlayOpen));
    const QList<MenuEmoji> strip = getEmojiMenuList();

    OverlayHost &overlay = chat.window().overlay();
    const QPointer<PcChatController> alive(&chat);
    // The handlers are made before showDialog returns the dialog, so they share a holder that is
    // filled in afterwards. The guarded pointer inside it turns null when the dialog is deleted.
    auto dialogHolder = std::make_shared<QPointer<OverlayDialog>>();
    auto shared = std::make_shared<ChatMenuCallbacks>(std::move(callbacks));
    // Opening from a row of the pinned list is enough to ask for the unpin, even if
    // isMessagePinned says no.
    const bool unpinFirst = overlayOpen || pinned;

    auto onItem = [alive, dialogHolder, message, shared, unpinFirst](MenuAction action) {
        if (alive)
            _executeMenuAction(*alive, *dialogHolder, action, message, *shared, unpinFirst);
    };
    auto onHotKey = [alive, message] {
        // Unlike the copy item, the hot key neither downloads nor closes the menu: without a local
        // file it does nothing, not even show the toast.
        const QString path = message->localPath();
        if (!alive || path.isEmpty())
            return;
        showToastTextCenter(alive->window().overlay(), alive->window().translations().tr(QStringLiteral("copy")));
        copyFileToClipboard(path);
    };
    auto onGone = [alive] {
        if (alive)
            alive->clearSelection();
    };
    auto *grid = new PopMenuWidget(items, message, chat.window().translations(), onItem, onHotKey, onGone);
    auto onEmoji = [dialogHolder, shared, ownReaction](const MenuEmoji &emoji) {
        // The menu closes before the reaction is handled, so the full picker opened by the add
        // cell doesn't come up over it.
        if (*dialogHolder)
            (*dialogHolder)->close();
        if (shared->onReaction)
            shared->onReaction(emoji, ownReaction);
    };
    auto *stripView = new PopMenuEmojiStrip(strip, ownReaction ? ownReaction->text.value_or(QString()) : QString(), onEmoji);

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("chatMenuColumn"));
    column->setAttribute(Qt::WA_TranslucentBackground);
    stripView->setParent(column);
    grid->setParent(column);
    stripView->move(0, 0);
    grid->move(0, stripView->height() + ChatMenuGeometry::kStripGap);
    // The column has no layout, so its size is set by hand from the wider of the two parts and
    // their stacked heights. PopMenuScaleFade takes its own size from this, so it must be set
    // before the wrapping.
    column->setFixedSize(std::max(stripView->width(), grid->width()),
                         stripView->height() + ChatMenuGeometry::kStripGap + grid->height());
    auto *scaleFade = new PopMenuScaleFade(column);

    const QSize windowSize = overlay.size();
    // The position is worked out from the numbers of reactions and items, not from the finished
    // widgets, so the geometry constants must agree with the sizes these really take.
    const QPoint corner = ChatMenuGeometry::place(windowSize, windowPosition, int(strip.size()), int(items.size()));
    auto *layer = new ChatMenuLayer(corner, scaleFade, [dialogHolder, scaleFade] {
        // The dialog can be closed some other way during the exit animation, so the callback keeps
        // a guarded pointer and tests it at the end.
        const QPointer<OverlayDialog> dialog = *dialogHolder;
        scaleFade->reverseThen([dialog] {
            if (dialog)
                dialog->close();
        });
    });

    DialogOptions options;
    // The mask is invisible and the overlay's own animation is off, since PopMenuScaleFade does
    // the entrance and the exit.
    options.maskColor = QColor(Qt::transparent);
    options.animation = DialogAnimation::none;
    options.tag = kMenuTag;
    options.margins = QMargins(0, ChatMenuGeometry::kAnchorGap, 0, 0);
    // This is where the flag set at the top is released; until it runs, the chat opens no other
    // menu.
    options.onDismiss = [alive] {
        if (alive)
            alive->setMenuShown(false);
    };
    *dialogHolder = overlay.showDialog(layer, options);
    // Once the first frame is out: the strip and the grid blur what lies behind them.
    QMetaObject::invokeMethod(layer, [dialogHolder, column, stripView, grid] {
        // The call is queued with the layer as its context, so Qt drops it if the layer is
        // destroyed first. A dialog that is closed but not yet deleted is caught by the test
        // below.
        OverlayDialog *dialog = *dialogHolder;
        if (!dialog || dialog->isClosed())
            return;
        const QRect area(column->mapTo(dialog, QPoint()), column->size());
        const QImage behind = dialog->backdropOf(area, kBackdropBlur);
        if (behind.isNull())
            return;
        const auto part = [&](QWidget *piece) {
            // Positions and sizes are halved, as the backdrop is treated as a half-scale image: a
            // strip of 288 by 40 is cut out as 144 by 20, and its paintEvent stretches that back
            // to full size.
            const QRect at(piece->mapTo(column, QPoint()) / 2, piece->size() / 2);
            return behind.copy(at);
        };
        stripView->setBackdrop(part(stripView));
        grid->grid()->setBackdrop(part(grid));
    }, Qt::QueuedConnection);
    return *dialogHolder;
}

} // namespace quorvi
