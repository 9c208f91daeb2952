/*
 * Holds the observable list of custom emoji and fills it in two steps: the locally stored list is
 * assigned at once, then a detached coroutine asks the server and replaces the list if an answer
 * carries one. Adding an emoji is a separate request that returns the new entry to its caller and
 * leaves the list alone.
 */
#include "features/chat/input/emoji/custom_emoji_controller.h"

#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "system/system_service.h"
#include "util/detached.h"

#include <QLoggingCategory>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcCustomEmoji, "quorvi.chat.emoji")
}

CustomEmojiController::CustomEmojiController(const PageContext &context, QObject *parent) : BaseController(context, parent) {}

CustomEmojiController::~CustomEmojiController() = default;

// Ownership passes to the registry with put, so callers get a reference that they must not delete.
CustomEmojiController &CustomEmojiController::findOrPut(const PageContext &context)
{
    ControllerRegistry &registry = context.window.registry();
    if (auto *registered = registry.find<CustomEmojiController>())
        return *registered;
    return *registry.put<CustomEmojiController>(std::make_unique<CustomEmojiController>(context));
}

void CustomEmojiController::onInit()
{
    BaseController::onInit();
    _loadLocalEmojis();
}

void CustomEmojiController::_loadLocalEmojis()
{
    customEmojis.assign(fendal().system().loadLocalEmojis());
    fendal::runDetached(fetchCustomEmojis(), this, QStringLiteral("CustomEmojiController::fetchCustomEmojis"));
}

QCoro::Task<> CustomEmojiController::fetchCustomEmojis()
{
    // The token is taken before the first suspension. The controller may be destroyed while the
    // request runs, so alive is checked after the await, and again in the handler, before members
    // are used.
    const auto alive = liveness();
    try {
        auto syncing = fendal().system().requestCustomEmojiList();
        const std::optional<QList<fendal::CustomEmojiModel>> list = co_await syncing;
        if (!alive)
            co_return;
        // Anything that changed replaces the list, also the empty list after the last removal.
        if (list)
            customEmojis.assign(*list);
    } catch (...) {
        if (!alive)
            co_return;
        // A failed sync leaves the list as it was, without a word to the user.
        qCInfo(lcCustomEmoji) << "custom emoji sync failed:" << fendal::describeException(std::current_exception());
    }
}

// The strings are taken by value so that they live in the coroutine's frame across the await. No
// member is used after it, so no liveness check is needed. Note that addEmoji takes the two
// addresses in the opposite order.
QCoro::Task<std::optional<fendal::CustomEmojiModel>> CustomEmojiController::addCollectEmojiMessage(QString smallImageUrl, QString url,
                                                                                                   qint64 width, qint64 height)
{
    if (url.isEmpty())
        co_return std::nullopt;
    auto adding = fendal().system().addEmoji(url, smallImageUrl, width, height);
    fendal::CustomEmojiModel added = co_await adding;
    co_return added;
}

} // namespace quorvi
