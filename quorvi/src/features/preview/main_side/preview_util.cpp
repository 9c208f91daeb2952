/*
 * Opens a media preview in a separate window. A request runs detached through a strategy that
 * builds the item list, replaces the open preview, and creates, sizes, titles and shows the new
 * window. All requests share one lazily made state object, whose lock makes them run one after
 * another.
 */
#include "features/preview/main_side/preview_util.h"

#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/preview/main_side/im_preview_data.h"
#include "features/preview/main_side/preview_statue_singleton.h"
#include "manager/fendal_manager.h"
#include "util/detached.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

namespace quorvi {

QCoro::Task<> PCPreviewShowStrategy::showPreview(PreviewStatueSingleton &stateRef, fendal::MessageModelPtr message,
                                                 QList<fendal::MessageModelPtr> chatMessages, QString ownUuid)
{
    // The coroutine can outlive the state, so this pointer is tested again after each wait before
    // the state is touched.
    const QPointer<PreviewStatueSingleton> state(&stateRef);
    // Held until the coroutine ends, so a second request starts only once the first has shown its
    // window or given up.
    auto guard = co_await stateRef.openingLock().lock();
    if (!state)
        co_return;
    auto loading = ImPreviewData::loadAllMediaMessage(message, std::move(chatMessages), ownUuid);
    PreviewList list = co_await loading;
    if (!state || list.isEmpty())
        co_return;
    // Closing waits until the list is known not to be empty, so a request that finds nothing
    // leaves the old preview open. It must precede setPreviewShow, since it also forgets the
    // stored preview.
    auto closing = state->cancelCurrentWindow();
    co_await closing;
    if (!state)
        co_return;
    state->setPreviewShow(message, list.messages, list.index, list.models);
    auto computing = state->getPcPreviewData(list.index);
    const std::optional<PreviewData> data = co_await computing;
    if (!state || !data)
        co_return;

    // The description travels as a JSON string inside the outer object, not as a nested object,
    // which would sort its keys. The receiver therefore has to parse twice.
    const QByteArray argument = QJsonDocument(QJsonObject{{QStringLiteral("previewData"), QString::fromUtf8(data->toJson())}})
                                    .toJson(QJsonDocument::Compact);
    MultiWindow &windows = state->multiWindow();
    auto creating = windows.createWindow(QString::fromUtf8(argument));
    const int id = co_await creating;
    if (!state)
        co_return;
    // Stored before placing and showing, so the state already knows the window if a later step
    // ends early.
    state->previewWindowId = id;
    const QSize size = state->window().root()->size();
    // Sizing comes before centring, which depends on the final size; the position 0,0 is only
    // provisional.
    auto framing = windows.setFrame(id, QRect(QPoint(0, 0), size));
    co_await framing;
    if (!state)
        co_return;
    auto centring = windows.center(id);
    co_await centring;
    if (!state)
        co_return;
    auto titling = windows.setTitle(id, PreviewStatueSingleton::kWindowTitle);
    co_await titling;
    if (!state)
        co_return;
    auto showing = windows.show(id);
    co_await showing;
}

PreviewUtil::PreviewUtil(const PageContext &context, ChannelMessenger *messenger, QObject *parent)
    : MediaPreviewController(parent), m_context(context), m_multiWindow(messenger)
{
}

PreviewUtil::~PreviewUtil() = default;

QString PreviewUtil::ownUuid() const
{
    // Without instances or a main one the result is an empty string. The main instance is only
    // tested for presence; the uuid comes from the current one.
    if (!m_context.instances)
        return {};
    fendal::Fendal *main = m_context.instances->main();
    return main ? m_context.instances->currentFendal().uuid() : QString();
}

void PreviewUtil::showPreview(fendal::MessageModelPtr message, QList<fendal::MessageModelPtr> chatMessages)
{
    fendal::runDetached(openPreview(std::move(message), std::move(chatMessages)), this, QStringLiteral("showPreview"));
}

QCoro::Task<> PreviewUtil::openPreview(fendal::MessageModelPtr message, QList<fendal::MessageModelPtr> chatMessages)
{
    if (!m_state)
        m_state = std::make_unique<PreviewStatueSingleton>(m_context.window, m_multiWindow);
    auto showing = _getStrategy().showPreview(*m_state, std::move(message), std::move(chatMessages), ownUuid());
    co_await showing;
}

} // namespace quorvi
