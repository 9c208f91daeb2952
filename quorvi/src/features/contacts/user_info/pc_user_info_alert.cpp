/*
 * Shows a user popup with a banner, names, a message or add button, the remark and, for friends, a
 * blacklist switch. PCUserInfoAlert::show() reads the user before opening; the constructor then
 * asks for the server's latest copy, which setServerUser() draws. m_user is the popup's own copy,
 * and rebuild() replaces the whole card from it. Remark and blacklist changes run as coroutines of
 * PcUserInfoAlertController, which report back through a refresh callback that updates m_user. The
 * popup can close during a wait, so coroutines and callbacks hold guarded pointers and test them
 * before going on.
 */
#include "features/contacts/user_info/pc_user_info_alert.h"

#include "base/chat_pane_controller.h"
#include "base/overlay/common_dialog.h"
#include "base/overlay/im_smart_dialog.h"
#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/contacts/user_info/pc_add_friend_alert.h"
#include "features/contacts/user_info/pc_user_detail_common_head.h"
#include "i18n/translations.h"
#include "im_widgets/avatar_painter.h"
#include "im_widgets/buttons.h"
#include "im_widgets/im_text_field.h"
#include "im_widgets/image_load.h"
#include "im_widgets/settings_items.h"
#include "manager/chat_navigation.h"
#include "manager/fendal_manager.h"
#include "system/system_service.h"
#include "theme/styles.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// The popup's card: a rounded glass panel.
class UserInfoCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An alpha of 235 out of 255 leaves the card about 92 percent opaque.
        BoxDecorationExtension::adaptiveGlassStyle({.color = QColor(0x2A, 0x2D, 0x3E, 235), .radius = 20}).paint(p, QRectF(rect()));
    }
};

QWidget *rule(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget does not fill itself with its palette colour unless this is on; without it
    // the line would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, AppColors::white(0.15));
    line->setPalette(palette);
    return line;
}

} // namespace

// ---- controller ----

PcUserInfoAlertController::~PcUserInfoAlertController() = default;

void PcUserInfoAlertController::dispose()
{
    if (m_disposed)
        return;
    // Set before onClose(), so a call that comes back here during closing returns at once and
    // onClose() runs a single time.
    m_disposed = true;
    onClose();
}

// Stores the remark on the server and calls `refresh` only after the answer true. The parameters
// are taken by value because the coroutine outlives the call that started it, and references could
// dangle after the first suspension.
QCoro::Task<> PcUserInfoAlertController::changeRemark(fendal::UserModel user, QString text, std::function<void()> refresh)
{
    const auto alive = liveness();
    const QPointer<PcUserInfoAlertController> self(this);
    showLoading();
    // Failures show their text here: the request wrapper's own toast would close the popup.
    QString failure;
    auto request = fendal().user().updateFriendRemark(user.userId, text, cancelToken());
    CallOptions<bool> options;
    options.showError = false;
    // Capturing the local by reference works because it lives in the coroutine's frame, which
    // lasts across the await.
    options.onError = [&failure](const fendal::IMError &error) { failure = error.message; };
    auto call = callDataService<bool>(std::move(request), std::move(options));
    const CallResult<bool> done = co_await std::move(call);
    // The pointer is tested first, since isClosed() is itself a call on this object.
    if (!self || !alive || isClosed())
        co_return;
    // There are three outcomes: no result means failure and shows its text, except for "cancel"; a
    // result of false ends silently; true goes on to the refresh.
    if (!done) {
        if (!failure.isEmpty() && failure != QLatin1String("cancel"))
            showToastTextCenter(window().overlay(), failure);
        co_return;
    }
    if (!*done)
        co_return;
    // The callback must leave this controller alive, because window() is still read after it.
    if (refresh)
        refresh();
    // A chat pane, if one is registered, is told to reload its peer, since the change was made
    // outside it.
    if (auto *chat = window().registry().find<ChatPaneController>())
        chat->reloadPeer();
}

// Adds the user to the blacklist once the dialog was confirmed. The switch already stands at on by
// then, so this either settles it there or moves it back.
QCoro::Task<> PcUserInfoAlertController::onSurePullBlack(fendal::UserModel user, std::function<void()> refresh)
{
    const QPointer<PcUserInfoAlertController> self(this);
    QString failure;
    auto request = fendal().user().addUserToBlackList(user.userId, cancelToken());
    CallOptions<bool> options;
    options.showError = false;
    options.onError = [&failure](const fendal::IMError &error) { failure = error.message; };
    auto call = callDataService<bool>(std::move(request), std::move(options));
    const CallResult<bool> done = co_await std::move(call);
    if (!self || isClosed())
        co_return;
    if (!done) {
        // The press moved the switch without writing isBlacked. The subscriber in the popup
        // compares this false with the switch's value, finds it on and sets it back to off.
        isBlacked.update([](bool &on) { on = false; });
        if (!failure.isEmpty())
            showToastTextCenter(window().overlay(), failure);
        co_return;
    }
    // Every answer is news to the switch, which showed the new position already.
    isBlacked.update([](bool &on) { on = true; });
    showToastTextCenter(window().overlay(), window().translations().tr(QStringLiteral("submit_black_success")));
    // Called after isBlacked is written, because the popup's callback rebuilds the card and the
    // new switch starts from that value.
    if (refresh)
        refresh();
}

// The reverse of onSurePullBlack(): the switch already stands at off, a failure moves it back to
// on, and success confirms off.
QCoro::Task<> PcUserInfoAlertController::onCancelPullBlack(fendal::UserModel user, std::function<void()> refresh)
{
    const QPointer<PcUserInfoAlertController> self(this);
    QString failure;
    auto request = fendal().user().removeUserFromBlackList(user.userId, cancelToken());
    CallOptions<bool> options;
    options.showError = false;
    options.onError = [&failure](const fendal::IMError &error) { failure = error.message; };
    auto call = callDataService<bool>(std::move(request), std::move(options));
    const CallResult<bool> done = co_await std::move(call);
    if (!self || isClosed())
        co_return;
    if (!done) {
        // The user is still on the blacklist after a failure, so the switch has to show that
        // again.
        isBlacked.update([](bool &on) { on = true; });
        if (!failure.isEmpty())
            showToastTextCenter(window().overlay(), failure);
        co_return;
    }
    isBlacked.update([](bool &on) { on = false; });
    showToastTextCenter(window().overlay(), window().translations().tr(QStringLiteral("submit_black_removed")));
    if (refresh)
        refresh();
}

// ---- backdrop ----

UserInfoBackdrop::UserInfoBackdrop(const QString &avatar, QWidget *parent)
    : QWidget(parent), m_avatar(avatar), m_painter(new AvatarPainter(this))
{
    // m_blurred caches what the painter drew. It has to be dropped when the picture changes, as
    // update() alone would draw the old one again.
    connect(m_painter, &AvatarPainter::changed, this, [this] {
        m_blurred = QImage();
        update();
    });
}

void UserInfoBackdrop::resizeEvent(QResizeEvent *)
{
    // The cache is sized from the widget, so a new size makes it stale; the next paint builds it
    // again.
    m_blurred = QImage();
}

void UserInfoBackdrop::paintEvent(QPaintEvent *)
{
    // Built on demand and kept, so ordinary repaints skip the blur. An empty widget is left out,
    // as it has nothing to draw.
    if (m_blurred.isNull() && !size().isEmpty()) {
        // Drawn small and blurred: only the colours of the picture are left.
        const QSize small(std::max(1, width() / 4), std::max(1, height() / 4));
        QImage picture(small, QImage::Format_ARGB32_Premultiplied);
        // Whatever the painter leaves uncovered, such as transparent parts of an avatar, keeps
        // this dark blue.
        picture.fill(QColor(0x30, 0x33, 0x48));
        {
            // The inner block ends this painter before the image is read for blurring; a QPainter
            // has to be finished before its image is used elsewhere.
            QPainter p(&picture);
            // The longer side makes a square that covers the whole area. A 300 x 120 widget gives
            // a 75 x 30 image, so the avatar is 75 square at y = (30 - 75) / 2 = -22.5 and its
            // middle strip shows.
            const int side = std::max(small.width(), small.height());
            m_painter->paint(p, QRectF((small.width() - side) / 2.0, (small.height() - side) / 2.0, side, side), m_avatar, 0);
        }
        m_blurred = blurred(picture, 6);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // The card's top corners.
    clip.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 20), 20, 20);
    // The path reaches 20 below the widget, as far as the corner radius, so the lower curves fall
    // outside and the bottom edge stays straight.
    p.setClipPath(clip);
    // The image is a quarter of the widget's size each way, so drawing it scales it up; smoothing
    // avoids visible blocks.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), m_blurred);
    p.fillRect(rect(), AppColors::black(0.45));
}

// ---- popup ----

QCoro::Task<> PCUserInfoAlert::show(WindowContext &window, FendalManager &instances, ChatNavigation &chats, QString uuid,
                                    bool fromGroup)
{
    fendal::Fendal *instance = nullptr;
    // Getting the current instance can throw; no popup opens then.
    try {
        instance = &instances.currentFendal();
    } catch (...) {
        fendal::dropFailure("PCUserInfoAlert::show");
        co_return;
    }
    if (instance->isChild())
        co_return;
    // Both guards are taken before the await, since the window and the instance can each go away
    // while the user is being read.
    const QPointer<fendal::Fendal> guard(instance);
    const QPointer<WindowContext> alive(&window);
    std::optional<fendal::UserModel> found;
    try {
        auto reading = instance->user().fetchUserInfoByUUID(uuid);
        found = co_await std::move(reading);
    } catch (...) {
        // A failed read is not the end: `found` stays empty and the popup still opens below.
        fendal::dropFailure("PCUserInfoAlert::show");
    }
    if (!alive || !guard)
        co_return;
    fendal::UserModel user;
    if (found) {
        user = *found;
    } else {
        // The uuid is what the constructor's second read needs, so an otherwise empty user can
        // still be filled in later.
        user.userUUid = uuid;
    }
    auto *popup = new PCUserInfoAlert(window, instances, chats, user, fromGroup);
    // The tag is how pressAction() and showAddFriendAlert() find the popup again to close it.
    ImSmartDialog::open(window.overlay(), popup, DialogOptions{.clickMaskDismiss = true, .tag = kTag});
}

PCUserInfoAlert::PCUserInfoAlert(WindowContext &window, FendalManager &instances, ChatNavigation &chats, fendal::UserModel user,
                                 bool fromGroup, QWidget *parent)
    : QWidget(parent), m_window(window), m_instances(instances), m_chats(chats), m_user(std::move(user)), m_fromGroup(fromGroup),
      m_controller(new PcUserInfoAlertController(PageContext{window, &instances, nullptr}, this))
{
    setObjectName(QStringLiteral("PCUserInfoAlert"));
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Set before rebuild(), because the switch takes its starting position from isBlacked.
    m_controller->isBlacked.set(m_user.blacked.value_or(false));
    m_controller->isBlacked.subscribe(this, [this](const bool &on) {
        // The switch exists only for friends, and one that already stands right is left alone.
        if (m_blacklist && m_blacklist->value() != on)
            m_blacklist->setValue(on);
    });
    // Has to come before rebuild(), which reads m_showAccountNumber when it lays out the names.
    updateFriendState();
    rebuild();
    // The server's copy replaces the shown user once; a failure leaves what is shown.
    QPointer<PCUserInfoAlert> self(this);
    try {
        fendal::Fendal &instance = m_controller->fendal();
        // The lambda must capture nothing: the closure object dies with this block while its
        // coroutine may still be suspended, and captures would dangle. Everything it needs is
        // passed by value and kept in the coroutine's frame.
        auto latest = [](QPointer<PCUserInfoAlert> popup, QPointer<fendal::Fendal> at, QString uuid) -> QCoro::Task<> {
            if (!at)
                co_return;
            std::optional<fendal::UserModel> fresh;
            try {
                auto reading = at->user().fetchUserInfoByUUIDLatest(uuid);
                fresh = co_await std::move(reading);
            } catch (...) {
                fendal::dropFailure("PCUserInfoAlert fetchUserInfoByUUIDLatest");
                co_return;
            }
            // The popup may have been closed during the read, and the server may have returned no
            // user.
            if (popup && fresh)
                popup->setServerUser(*fresh);
        };
        fendal::runDetached(latest(self, &instance, m_user.userUUid), this, QStringLiteral("PCUserInfoAlert latest"));
    } catch (...) {
        fendal::dropFailure("PCUserInfoAlert");
    }
}

PCUserInfoAlert::~PCUserInfoAlert()
{
    // The confirmation belongs to the overlay and would outlive the popup.
    if (m_confirm)
        m_confirm->close();
    // The controller is a child and is destroyed only later, by the base class. Closing it here
    // happens while the popup's own members still exist.
    m_controller->dispose();
}

void PCUserInfoAlert::setServerUser(const fendal::UserModel &user)
{
    // The new copy replaces m_user whole. The switch value and the account flag follow from it, so
    // both are worked out before the card is rebuilt.
    m_user = user;
    m_controller->isBlacked.set(m_user.blacked.value_or(false));
    updateFriendState();
    rebuild();
}

void PCUserInfoAlert::updateFriendState()
{
    // A friendType of 1 marks a friend, and an unset one counts as 0. So a user opened from a
    // group with no friendType set gets no account number line.
    if (m_user.friendType.value_or(0) != 1 && m_fromGroup)
        m_showAccountNumber = false;
}

void PCUserInfoAlert::rebuild()
{
    delete m_content;
    // These three are not made on every rebuild, so they are cleared here or they would point into
    // the deleted card. The name, the action button and the remark field are always made anew.
    m_blacklist = nullptr;
    m_nickname = nullptr;
    m_account = nullptr;
    const bool isFriend = m_user.friendType.value_or(0) == 1;

    m_content = new UserInfoCard(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    buildHeader(column);
    buildNames(column);
    column->addSpacing(18);
    buildAction(column, isFriend);
    column->addSpacing(18);
    buildRemark(column);
    if (isFriend)
        buildBlacklist(column);
    layout()->addWidget(m_content);
    // Shown now, so that its height counts at once; the dialog keeps the popup centred.
    m_content->show();
    adjustSize();
    // In a holder 600 high, a popup of 500 lands at y = 50. One of 700 would land at -50 and is
    // held at 0, so its top stays in view.
    if (QWidget *holder = parentWidget())
        move((holder->width() - width()) / 2, std::max(0, (holder->height() - height()) / 2));
}

// The band with the avatar on its lower edge.
void PCUserInfoAlert::buildHeader(QVBoxLayout *column)
{
    const QString avatar = m_user.avatar.value_or(QString());
    auto *header = new QWidget(m_content);
    // Half of the avatar hangs below the band; without the extra height the header would clip it.
    header->setFixedHeight(kBandHeight + kAvatarSize / 2);
    auto *band = new UserInfoBackdrop(avatar, header);
    band->setGeometry(0, 0, kWidth, kBandHeight);
    auto *picture = new ImageLoad(avatar, kAvatarSize / 2.0, kAvatarSize, kAvatarSize, {}, header);
    picture->setObjectName(QStringLiteral("popupAvatar"));
    // The top lies half an avatar above the band's lower edge, which puts the avatar's centre
    // right on that edge.
    picture->move((kWidth - kAvatarSize) / 2, kBandHeight - kAvatarSize / 2);
    column->addWidget(header);
}

// The name (the remark when there is one), then the nickname and the account number.
void PCUserInfoAlert::buildNames(QVBoxLayout *column)
{
    const Translations &t = m_window.translations();
    const QString remark = m_user.remark.value_or(QString());
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(24, 12, 24, 0);
    texts->setSpacing(4);
    m_name = new OneLineText(remark.isEmpty() ? m_user.nickName : remark,
                             IMTextStyle::textStyle(Qt::white, 18, IMFontWeight::semiBold).font(font()), Qt::white,
                             Qt::AlignCenter, m_content);
    m_name->setObjectName(QStringLiteral("popupName"));
    texts->addWidget(m_name);
    // Without a remark the nickname already stands as the name, so no second line is made and
    // m_nickname stays null.
    if (!remark.isEmpty()) {
        m_nickname = new OneLineText(t.tr(QStringLiteral("info_name")) + QStringLiteral(": ") + m_user.nickName,
                                     IMTextStyle::textStyle(Qt::white, 13).font(font()), AppColors::white(0.7), Qt::AlignCenter,
                                     m_content);
        m_nickname->setObjectName(QStringLiteral("popupNickname"));
        texts->addWidget(m_nickname);
    }
    if (m_showAccountNumber) {
        auto *account = plainLabel(t.tr(QStringLiteral("user_im")) + QStringLiteral(": ") + m_user.randomNo,
                                   IMTextStyle::textStyle(AppColors::white(0.7), 13), m_content, Qt::AlignCenter);
        // Lets the number be selected with the mouse and copied.
        account->setTextInteractionFlags(Qt::TextSelectableByMouse);
        account->setObjectName(QStringLiteral("popupAccount"));
        m_account = account;
        texts->addWidget(account);
    }
    column->addLayout(texts);
}

// Message for a friend, add for anyone else.
void PCUserInfoAlert::buildAction(QVBoxLayout *column, bool isFriend)
{
    const Translations &t = m_window.translations();
    QPointer<PCUserInfoAlert> self(this);
    // pressAction() goes by this flag and does not look at friendType again, so a press does what
    // the label on the button says.
    m_offersMessage = isFriend;
    m_action = new ImLiquidIconTextButton(isFriend ? QStringLiteral("icon_message") : QStringLiteral("add_contact_new"),
                                          t.tr(isFriend ? QStringLiteral("message") : QStringLiteral("add")),
                                          [self] {
                                              if (self)
                                                  self->pressAction();
                                          },
                                          {.textStyle = IMTextStyle::textStyle(Qt::white, 15, 600),
                                           .width = kWidth - 48,
                                           .height = 44,
                                           .backgroundColor = AppColors::white(0.16),
                                           .iconColor = QColor(Qt::white)},
                                          m_content);
    m_action->setObjectName(QStringLiteral("popupAction"));
    column->addWidget(m_action, 0, Qt::AlignHCenter);
}

void PCUserInfoAlert::buildRemark(QVBoxLayout *column)
{
    const Translations &t = m_window.translations();
    const QString remark = m_user.remark.value_or(QString());
    QPointer<PCUserInfoAlert> self(this);
    auto *remarkArea = new QVBoxLayout;
    remarkArea->setContentsMargins(24, 0, 24, 0);
    remarkArea->setSpacing(8);
    remarkArea->addWidget(translatedLabel(t, QStringLiteral("user_remark"), IMTextStyle::textStyle(AppColors::white(0.7), 13),
                                     m_content, Qt::AlignLeft | Qt::AlignVCenter));
    remarkArea->addWidget(rule(m_content));
    // The text belongs to the popup and outlives the field, so it is emptied before a new field
    // uses it. Text typed but not submitted is lost at a rebuild.
    m_remarkText.clear();
    TextFormField::Options field;
    // The current remark appears as a hint and not as content, so the field starts empty and what
    // is typed replaces the remark whole.
    field.decoration.hintText = remark.isEmpty() ? t.tr(QStringLiteral("edit_mark_hit_tip")) : remark;
    field.decoration.hintStyle = IMTextStyle::textStyle(AppColors::white(0.45), 14);
    field.style = IMTextStyle::textStyle(Qt::white, 14);
    field.onSubmitted = [self](const QString &text) {
        if (self)
            self->submitRemark(text);
    };
    m_remarkField = new TextFormField(m_remarkText, std::move(field), m_content);
    m_remarkField->setObjectName(QStringLiteral("popupRemark"));
    remarkArea->addWidget(m_remarkField);
    column->addLayout(remarkArea);
}

void PCUserInfoAlert::buildBlacklist(QVBoxLayout *column)
{
    const Translations &t = m_window.translations();
    QPointer<PCUserInfoAlert> self(this);
    column->addSpacing(10);
    // The starting value comes from isBlacked and not from m_user, because isBlacked is what the
    // server calls write their outcome to.
    m_blacklist = new CommonSettingsItem(t.tr(QStringLiteral("goto_black_list")),
                                         [] {
                                             QTextCharFormat format;
                                             format.setForeground(QColor(Qt::white));
                                             return format;
                                         }(),
                                         m_controller->isBlacked.value(),
                                         [self](bool on) {
                                             if (self)
                                                 self->toggleBlacklist(on);
                                         },
                                         m_content);
    m_blacklist->setObjectName(QStringLiteral("popupBlacklist"));
    m_blacklist->setContentsMargins(24, 0, 24, 0);
    column->addWidget(m_blacklist);
}

void PCUserInfoAlert::pressAction()
{
    if (m_offersMessage) {
        m_window.overlay().dismiss({.tag = kTag});
        m_chats.gotoChatRoom(m_user.channel.value_or(QString()), m_user.showName(), m_user.userUUid);
        return;
    }
    // The check may have to wait for the server, so it runs as a detached coroutine and the press
    // returns at once.
    fendal::runDetached(showAddFriendAlert(), this, QStringLiteral("PcUserInfoAlertState showAddFriendAlert"));
}

QCoro::Task<> PCUserInfoAlert::showAddFriendAlert()
{
    const QPointer<PCUserInfoAlert> self(this);
    WindowContext &window = m_window;
    const Translations &t = window.translations();
    // Only a popup opened from a group asks whether the user may be added that way; otherwise the
    // dialog opens directly.
    if (m_fromGroup) {
        fendal::Fendal *instance = &m_controller->fendal();
        const QPointer<fendal::Fendal> guard(instance);
        bool forbids = false;
        try {
            auto asking = instance->system().fetchIsForbidAddFriendFromGroup(m_user.userUUid);
            forbids = co_await std::move(asking);
        } catch (...) {
            // The text is taken first, while the exception is still being handled; outside the
            // handler std::current_exception() would give null.
            const QString error = fendal::describeException(std::current_exception());
            if (!self)
                co_return;
            // A failed check does not count as permission: the user sees the outage text and no
            // dialog opens.
            showToastTextCenter(window.overlay(), t.tr(QStringLiteral("network_outage")));
            // C++ forbids co_await inside a catch handler, so the log is written by a detached
            // task. It needs the instance, which may have gone during the wait.
            if (guard)
                fendal::runDetached(guard->logFile().writeToLogFile(QStringLiteral("PcUserInfoAlertState showAddFriendAlert error: ") + error),
                                    guard, QStringLiteral("PCUserInfoAlert log"));
            co_return;
        }
        // The popup may have been closed during the check; its members are read from here on.
        if (!self)
            co_return;
        if (forbids) {
            showToastTextCenter(window.overlay(), t.tr(QStringLiteral("set_forbid_add_friend")));
            co_return;
        }
    }
    // Copied before the popup is dismissed, as that can destroy it together with m_user. The two
    // calls after it work with locals.
    const fendal::UserModel user = m_user;
    FendalManager &instances = m_instances;
    // The add-friend dialog takes the popup's place.
    window.overlay().dismiss({.tag = kTag});
    PcAddFriendAlert::show(window, instances, user);
}

// Sends the text as typed, even when it is empty. Once accepted, an empty remark makes
// buildNames() fall back to the nickname.
void PCUserInfoAlert::submitRemark(const QString &text)
{
    QPointer<PCUserInfoAlert> self(this);
    const QString remark = text;
    fendal::runDetached(m_controller->changeRemark(m_user, text,
                                                   [self, remark] {
                                                       if (!self)
                                                           return;
                                                       // Reached only after the server accepted the remark,
                                                       // so the card never shows one that was refused.
                                                       self->m_user.remark = remark;
                                                       self->rebuild();
                                                   }),
                        m_controller, QStringLiteral("PcUserInfoAlertController::changeRemark"));
}

void PCUserInfoAlert::toggleBlacklist(bool on)
{
    QPointer<PCUserInfoAlert> self(this);
    // Taking a user off the blacklist goes straight to the server, while putting one on waits for
    // the confirmation below.
    if (!on) {
        fendal::runDetached(m_controller->onCancelPullBlack(m_user,
                                                            [self] {
                                                                // No rebuild is needed here: isBlacked has already
                                                                // brought the switch into place, and m_user just has
                                                                // to agree for the next one.
                                                                if (self)
                                                                    self->m_user.blacked = false;
                                                            }),
                            m_controller, QStringLiteral("PcUserInfoAlertController::onCancelPullBlack"));
        return;
    }
    const Translations &t = m_window.translations();
    PcAlterDialogOptions options;
    options.msg = t.tr(QStringLiteral("submit_black_alert"));
    options.cancelBtnText = t.tr(QStringLiteral("cancel"));
    // The switch already shows on while the question is open, so backing out has to put it back.
    options.onDismiss = [self] {
        if (self)
            self->cancelBlacklist();
    };
    m_confirm = showPcAlterDialog(m_window.overlay(), t.tr(QStringLiteral("pull_black")),
                                  [self] {
                                      if (self)
                                          self->confirmBlacklist();
                                  },
                                  std::move(options));
}

void PCUserInfoAlert::cancelBlacklist()
{
    if (m_confirm)
        m_confirm->close();
    m_controller->isBlacked.set(false);
    m_user.blacked = false;
    // The press moved the switch itself. Rebuilding makes a new one from isBlacked, now false, so
    // it stands at off whether or not set() reported a change.
    rebuild();
}

void PCUserInfoAlert::confirmBlacklist()
{
    // Closed before the request starts, so the question does not stay open while the server
    // answers.
    if (m_confirm)
        m_confirm->close();
    QPointer<PCUserInfoAlert> self(this);
    fendal::runDetached(m_controller->onSurePullBlack(m_user,
                                                      [self] {
                                                          if (!self)
                                                              return;
                                                          // onSurePullBlack() writes true to isBlacked before
                                                          // calling back, so the rebuilt switch starts at on
                                                          // and agrees with m_user. After a failure this
                                                          // callback is not run and m_user stays as it was.
                                                          self->m_user.blacked = true;
                                                          self->rebuild();
                                                      }),
                        m_controller, QStringLiteral("PcUserInfoAlertController::onSurePullBlack"));
}

OverlayDialog *PCUserInfoAlert::blacklistConfirmation() const { return m_confirm; }

} // namespace quorvi
