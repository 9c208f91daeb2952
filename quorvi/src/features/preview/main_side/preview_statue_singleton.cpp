/*
 * Keeps the main window's state for the open preview and answers the requests that arrive through
 * m_multiWindow. setPreviewShow fills the parallel lists, the current index and the action
 * controller; until then, and again after setPreviewDismiss, requests find nothing to act on. The
 * two paging requests move the index and reply with the data of the new entry, while the action
 * requests run on the current index and then show the main window. Since lookups and closing
 * suspend, the coroutines copy what they need beforehand and test a QPointer before using the
 * object again.
 */
#include "features/preview/main_side/preview_statue_singleton.h"

#include "engine/window_context.h"
#include "features/preview/main_side/im_preview_data.h"
#include "file/file_utils.h"
#include "file/image_helper.h"
#include "i18n/translations.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QFileInfo>

namespace quorvi {

PreviewStatueSingleton::PreviewStatueSingleton(WindowContext &window, MultiWindow multiWindow, QObject *parent)
    : QObject(parent), m_window(window), m_multiWindow(std::move(multiWindow))
{
    setupMethodHandler();
}

// Takes the handler off the channel, so that later requests don't reach it.
PreviewStatueSingleton::~PreviewStatueSingleton() { m_multiWindow.setMethodHandler({}); }

// `messages` and `models` must match entry by entry, as one index reads both. The controller gets
// the same message list, which is why it is moved only after previewMessages has its copy.
void PreviewStatueSingleton::setPreviewShow(fendal::MessageModelPtr, QList<fendal::MessageModelPtr> messages, int index,
                                            QList<MediumPreviewModelPtr> models)
{
    previewModels = std::move(models);
    previewMessages = messages;
    currentIndex = index;
    actionController = std::make_unique<ImPreviewActionController>(m_window, std::move(messages));
}

void PreviewStatueSingleton::setPreviewDismiss()
{
    previewModels.reset();
    previewMessages.reset();
    // An action of the old controller may still run (a delete's confirmation): it ends on its own.
    if (actionController)
        actionController.release()->deleteLater();
    currentIndex.reset();
    previewWindowId.reset();
}

QCoro::Task<> PreviewStatueSingleton::cancelCurrentWindow()
{
    // Without a window id nothing is closed, and the remaining state is left as it is.
    if (!previewWindowId)
        co_return;
    const QPointer<PreviewStatueSingleton> self(this);
    try {
        auto closing = m_multiWindow.close(*previewWindowId);
        co_await closing;
    } catch (...) {
        fendal::dropFailure("PreviewStatueSingleton::cancelCurrentWindow");
    }
    // The state is cleared even when closing failed, so a failed close doesn't keep the old
    // preview's lists alive.
    if (self)
        setPreviewDismiss();
}

QCoro::Task<std::optional<PreviewData>> PreviewStatueSingleton::getPcPreviewData(int index)
{
    // The real bounds check for paging: answer() moves the index without limiting it, and an index
    // off either end gives no data here.
    if (!previewModels || !previewMessages || index < 0 || index >= previewModels->size() || index >= previewMessages->size())
        co_return std::nullopt;
    // Copied out before the first suspension, because a dismiss or a new preview can replace both
    // lists while the lookups below wait.
    const MediumPreviewModelPtr model = previewModels->at(index);
    const fendal::MessageModelPtr message = previewMessages->at(index);
    const int count = int(previewMessages->size());
    const Translations &t = m_window.translations();
    const QPointer<PreviewStatueSingleton> self(this);

    QString url = model->url;
    bool isLocal = model->isLocal;
    if (message->isImage()) {
        // A picture found on disk replaces the model's address even when the model was built as
        // remote, for instance because it was fetched after the list was made.
        auto looking = fendal::ImageHelper::getImageLocalPath(url);
        if (const std::optional<QString> cached = co_await looking) {
            url = *cached;
            isLocal = true;
        }
    }
    // Looks again for a video that was remote when the list was built, since it may have been
    // downloaded in the meantime.
    if (message->isVideo() && !isLocal) {
        const QString downloaded = ImPreviewData::downloadedFile(url);
        if (!downloaded.isEmpty()) {
            url = downloaded;
            isLocal = true;
        }
    }
    // The translations belong to the window and are read only after this test, when the object is
    // known to have outlived the lookups.
    if (!self)
        co_return std::nullopt;

    PreviewData data;
    data.sendStatus = message->sendStatus.value_or(0);
    data.url = url;
    if (message->isImage())
        data.placeholder.reset();
    else
        data.placeholder = model->placeholder();
    data.type = message->isImage() ? PreviewData::picture : PreviewData::video;
    data.isLocal = isLocal;
    data.isBurn = message->isBurn.value_or(0);
    // With three messages, index 0 offers only next, 1 offers both and 2 only previous; a list of
    // one offers neither.
    data.next = index < count - 1;
    data.previous = index > 0;
    data.index = index;
    data.popLocateStr = t.tr(QStringLiteral("pop_locate"));
    data.copyStr = t.tr(QStringLiteral("copy"));
    data.popSaveToOtherStr = t.tr(QStringLiteral("pop_save_to_other"));
    data.deleteStr = t.tr(QStringLiteral("delete"));
    co_return data;
}

void PreviewStatueSingleton::setupMethodHandler()
{
    const QPointer<PreviewStatueSingleton> self(this);
    // The handler holds a QPointer instead of `this`, and a request that finds the object gone
    // still gets a reply, so the preview isn't left waiting.
    m_multiWindow.setMethodHandler([self](const QString &method, const QVariant &, MethodReply reply) {
        if (!self) {
            reply(MethodResult::success(kResult));
            return;
        }
        fendal::runDetached(self->answer(method, std::move(reply)), self, QStringLiteral("preview protocol"));
    });
}

QCoro::Task<> PreviewStatueSingleton::answer(QString method, MethodReply reply)
{
    const QPointer<PreviewStatueSingleton> self(this);
    if ((method == QLatin1String("getPrevious") || method == QLatin1String("getNext")) && currentIndex) {
        // The index moves before the await, so a second request that comes in during the lookup
        // counts from the new position. From 0 in a list of three, getNext asks for entry 1.
        currentIndex = *currentIndex + (method == QLatin1String("getNext") ? 1 : -1);
        std::optional<PreviewData> data;
        // A failure must not skip the reply below: it leaves `data` empty, which is sent as null
        // just like an index outside the list.
        try {
            auto computing = getPcPreviewData(*currentIndex);
            data = co_await computing;
        } catch (...) {
            fendal::dropFailure("PreviewStatueSingleton::getPcPreviewData");
        }
        // Only locals are used after the await, so no test of `self` is needed before replying.
        reply(MethodResult::success(data ? QVariant(data->toMap()) : QVariant::fromValue(nullptr)));
        co_return;
    }
    if (method == QLatin1String("onClickForwardContent"))
        onClickForwardContent();
    else if (method == QLatin1String("onClickDownloadImage"))
        onClickDownloadImage();
    else if (method == QLatin1String("onLocationMessaged"))
        onLocationMessaged();
    else if (method == QLatin1String("onCopied"))
        onCopied();
    else if (method == QLatin1String("onImageSaveAs"))
        onImageSaveAs();
    else if (method == QLatin1String("onClickDeleted"))
        onClickDeleted();
    else if (method == QLatin1String("onClose"))
        fendal::runDetached(cancelCurrentWindow(), this, QStringLiteral("preview close"));
    // Actions and closing run detached, so this reply confirms that the request was received, not
    // that it succeeded. Unknown methods get the same answer, as does paging with no preview open.
    reply(MethodResult::success(kResult));
}

// Shared path of the message actions: the index is read at the moment of the request, so paging
// afterwards doesn't change which message a running action works on. With no preview open, the
// main window isn't raised either.
void PreviewStatueSingleton::act(void (ImPreviewActionController::*action)(int))
{
    if (!currentIndex || !actionController)
        return;
    (actionController.get()->*action)(*currentIndex);
    showMainWindow();
}

void PreviewStatueSingleton::showMainWindow()
{
    // Not awaited, so the action and the reply don't depend on the window appearing.
    fendal::runDetached(m_multiWindow.show(MultiWindowChannel::kMainWindowId), this, QStringLiteral("preview show main"));
}

void PreviewStatueSingleton::onClickForwardContent() { act(&ImPreviewActionController::handleForwardingAtIndex); }
void PreviewStatueSingleton::onClickDownloadImage() { act(&ImPreviewActionController::handleSaveAtIndex); }
void PreviewStatueSingleton::onLocationMessaged() { act(&ImPreviewActionController::handleGoToLocationAtIndex); }
void PreviewStatueSingleton::onCopied() { act(&ImPreviewActionController::handleCopyAtIndex); }
void PreviewStatueSingleton::onClickDeleted() { act(&ImPreviewActionController::handleDeleteAtIndex); }

void PreviewStatueSingleton::onImageSaveAs()
{
    if (!currentIndex || !actionController)
        return;
    actionController->handleSaveAsAtIndex(*currentIndex);
    showMainWindow();
}

} // namespace quorvi
