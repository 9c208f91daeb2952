// The banners above the chat's input (reply to a picture or a card, edit of a video), the pinned
// bar above the list (the big group's three pins, a picture just pinned) and the emoji picker of the
// reaction dialogs (everything, a search with the own reaction marked, no result).
#include "shots.h"

#include "config/fendal.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/emoji/emoji_picker_widget.h"
#include "i18n/translations.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "message/message_service.h"
#include "manager/chat_navigation.h"
#include "manager/check_network.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "testkit/chat_fixture.h"
#include "testkit/world/world.h"
#include "theme/styles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QVBoxLayout>
#include <stdexcept>

namespace shots {

namespace {

// Brings a chat or an emoji picker into one chosen state and returns the window to be captured.
// banners() opens a stored chat through the fixture, drives its controller's reply, edit and pin
// paths, and throws when the expected pins or message are not there. picker() needs no chat: it
// fills the store of recent emoji, then hosts the picker in a window of its own that the stage
// keeps. chatBannersShots() ties each enum value to a screen and state name and wraps it in a
// builder to be run later with a Stage.
enum class BannerState { replyPicture, editVideo, replyCard, threePins, picturePin };

// The newest message of the list of `type` (a reply's content type when `content`).
fendal::MessageModelPtr newestOf(const quorvi::PcChatController &chat, fendal::MessageType type, bool content = false)
{
    // The first match is returned, so this gives the newest message only as long as the list runs
    // from newest to oldest.
    for (const fendal::MessageModelPtr &m : chat.messageList.value()) {
        const bool matches = content ? m->messageType() == fendal::MessageType::reply && m->replyMessageType() == type
                                     : m->messageType() == type;
        if (matches)
            return m;
    }
    // Throwing here means callers can hand the result straight to the menu handlers without a null
    // check.
    throw std::runtime_error("the chat holds no message of the kind asked for");
}

QWidget *banners(Stage &stage, BannerState state)
{
    const testkit::ChatFixture fixture(stage.world());
    using fendal::MessageType;
    // This state needs another chat, the big group, so it is handled and returned before the
    // every-kind chat is opened.
    if (state == BannerState::threePins) {
        const QString group = fixture.groupChannel();
        quorvi::PcChatController &chat = openStoredChat(stage, group, QString::number(testkit::World::communityGroupId),
                                                  fixture.conversation(group).name.value_or(QString()));
        // The count must be exactly three; a group with two or four pins ends in the error below.
        if (!stage.waitUntil([&] { return chat.pinList.size() == 3; }))
            throw std::runtime_error("the group shows no pins");
        stage.settle();
        return stage.app()->window();
    }
    const QString channel = fixture.everyKindChannel();
    quorvi::PcChatController &chat = openStoredChat(stage, channel, QString::number(testkit::World::productGroupId),
                                              fixture.conversation(channel).name.value_or(QString()));
    switch (state) {
    case BannerState::replyPicture: chat._onMenuReply(newestOf(chat, MessageType::image)); break;
    case BannerState::editVideo: chat._onMenuEdit(newestOf(chat, MessageType::video)); break;
    case BannerState::replyCard: chat._onMenuReply(newestOf(chat, MessageType::card)); break;
    case BannerState::picturePin: {
        // The user pins a picture as the server is asked to: the newest pin, the one shown.
        if (!stage.waitUntil([&] { return !chat.pinList.isEmpty(); }))
            throw std::runtime_error("the chat's pins never came");
        const fendal::MessageModelPtr picture = newestOf(chat, MessageType::image);
        // The server's publish time identifies the message in the pin call, and is compared again
        // below to recognise the picture's pin.
        const qint64 token = picture->pubTimeServer.value_or(0);
        testkit::await(stage.app()->fendalManager().main()->message().pinMessage(channel, token, fendal::ImCancelToken(), true));
        const auto shown = [&] {
            const QList<fendal::PinMessageModel> &pins = chat.pinList.value();
            // The size is tested first, so the current index is looked up only once the list has
            // its two entries. Comparing the token proves that the bar shows the picture and not
            // the older pin.
            return pins.size() == 2 && pins.at(chat.currentPinIndex.value()).pubTimeServer == token;
        };
        if (!stage.advanceUntil(shown, 5000, 100))
            throw std::runtime_error("the picture's pin is not the one shown");
        break;
    }
    // Already returned above; the case is listed so that the switch names every value of the enum.
    case BannerState::threePins: break;
    }
    // The network pictures of the world arrive over loopback.
    stage.advance(300);
    stage.settle();
    return stage.app()->window();
}

enum class PickerState { all, searchMarked, noResult };

// The picker as the reaction dialog holds it: on a glass panel over the page background, with a
// few emoji already in the "recent" store.
QWidget *picker(Stage &stage, PickerState state)
{
    // The storage has to be ready before the recent emoji are written to it.
    testkit::await(fendal::Storage::getInstance());
    QJsonArray recent;
    const QStringList used{QStringLiteral("👍"), QStringLiteral("😂"), QStringLiteral("❤️"), QStringLiteral("🎉"),
                           QStringLiteral("🙏"), QStringLiteral("😮"), QStringLiteral("😢"), QStringLiteral("🔥"),
                           QStringLiteral("👏"), QStringLiteral("😅")};
    // The ten emoji get counters from 20 down to 11. No two are equal, so ranking them by use
    // leaves no ties and keeps the order of the list.
    for (qsizetype i = 0; i < used.size(); ++i)
        recent.append(QJsonObject{{QStringLiteral("emoji"), QJsonObject{{QStringLiteral("emoji"), used.at(i)},
                                                                       {QStringLiteral("name"), QString()},
                                                                       {QStringLiteral("hasSkinTone"), false}}},
                                  {QStringLiteral("counter"), int(20 - i)}});
    // Written before the picker is built, so that the entries are in place when it loads.
    fendal::Storage::putString(quorvi::EmojiPickerWidget::kRecentKey,
                               QString::fromUtf8(QJsonDocument(recent).toJson(QJsonDocument::Compact)));

    // The stage takes ownership because the picker is built with this engine's translations and is
    // still on screen after the function returns.
    auto &engine = stage.keep(std::make_unique<quorvi::AppEngine>(quorvi::WindowContext::Role::main));
    // The locale is set before the picker exists, so its texts are created in the right language
    // from the start.
    engine.translations().setLocale(quorvi::AppLocale::fromName(stage.locale()));
    auto *inside = new QWidget;
    auto *column = new QVBoxLayout(inside);
    column->setContentsMargins(20, 20, 20, 20);
    // Choosing an emoji does nothing here. The second argument is the user's own reaction, which
    // the "grin" search brings up marked.
    auto *pickerView = new quorvi::EmojiPickerWidget([](const QString &) {}, QStringLiteral("😀"), engine.translations());
    auto *panel = new quorvi::Glassmorphism(20, pickerView, quorvi::AppColors::white(0.12));
    column->addWidget(panel);
    auto &window = stage.keep(std::make_unique<quorvi::BackgroundWidget>(inside));
    window.resize(stage.size());
    window.show();
    // The picker's loading pause has to pass first, otherwise the shot could catch it unloaded and
    // the search would be typed too early.
    stage.advance(quorvi::EmojiPickerWidget::kLoadPauseMs);
    if (state == PickerState::searchMarked)
        pickerView->searchField()->setText(QStringLiteral("grin"));
    else if (state == PickerState::noResult)
        pickerView->searchField()->setText(QStringLiteral("zzqx"));
    stage.settle();
    // The pointer stays valid because the stage, not this function, owns the window.
    return &window;
}

} // namespace

QList<Shot> chatBannersShots()
{
    auto row = [](const char *screen, const char *state, BannerState which) {
        // The state is captured by value, since the builder runs after this helper has returned.
        return Shot{QString::fromLatin1(screen), QString::fromLatin1(state), [which](Stage &s) { return banners(s, which); }};
    };
    auto pickerRow = [](const char *state, PickerState which) {
        // Picker rows are fixed to en_US, as the search word typed above is English, and to one
        // size close to that of a dialog.
        return Shot{QStringLiteral("emoji-picker"), QString::fromLatin1(state), [which](Stage &s) { return picker(s, which); },
                    QStringLiteral("en_US"), {QSize(340, 460)}};
    };
    return {
        row("banners", "reply_picture", BannerState::replyPicture),
        row("banners", "edit_video", BannerState::editVideo),
        row("banners", "reply_card", BannerState::replyCard),
        row("pinned-bar", "three_pins", BannerState::threePins),
        row("pinned-bar", "picture_pin", BannerState::picturePin),
        pickerRow("all", PickerState::all),
        pickerRow("search_marked", PickerState::searchMarked),
        pickerRow("no_result", PickerState::noResult),
    };
}

} // namespace shots
