#pragma once

#include "channel/multi_window.h"
#include "features/preview/main_side/im_preview_action_controller.h"
#include "features/preview/preview_data.h"
#include "model/message_model.h"
#include "util/async_lock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>

namespace quorvi {

class WindowContext;

// The main window's one preview state: what the preview window shows and the protocol's main
// side. Made at the first preview and kept for the life of the window; making it installs the
// method handler of the multi-window channel. Every field is null while no preview is open.
class PreviewStatueSingleton : public QObject {
    Q_OBJECT
public:
    static inline const QString kWindowTitle = QStringLiteral("Preview Window");
    // The answer of every call but "getPrevious" and "getNext" of an open preview.
    static inline const QString kResult = QStringLiteral("result");

    PreviewStatueSingleton(WindowContext &window, MultiWindow multiWindow, QObject *parent = nullptr);
    ~PreviewStatueSingleton() override;

    std::optional<QList<MediumPreviewModelPtr>> previewModels;
    std::optional<QList<fendal::MessageModelPtr>> previewMessages;
    std::unique_ptr<ImPreviewActionController> actionController;
    std::optional<int> currentIndex;
    std::optional<int> previewWindowId;

    void setPreviewShow(fendal::MessageModelPtr message, QList<fendal::MessageModelPtr> messages, int index,
                        QList<MediumPreviewModelPtr> models);
    // Closes the open preview window, if any, then forgets the preview.
    QCoro::Task<> cancelCurrentWindow();
    void setPreviewDismiss();
    // The description of the item at `index`, or null when there is none.
    QCoro::Task<std::optional<PreviewData>> getPcPreviewData(int index);
    void setupMethodHandler();

    // The actions, on the item shown; each also brings the main window forward.
    void onClickForwardContent();
    void onClickDownloadImage();
    void onLocationMessaged();
    void onCopied();
    void onImageSaveAs();
    void onClickDeleted();

    MultiWindow &multiWindow() { return m_multiWindow; }
    WindowContext &window() const { return m_window; }
    // Openings take turns: at most one preview window exists.
    fendal::AsyncLock &openingLock() { return m_opening; }

private:
    QCoro::Task<> answer(QString method, MethodReply reply);
    void act(void (ImPreviewActionController::*action)(int));
    void showMainWindow();

    WindowContext &m_window;
    MultiWindow m_multiWindow;
    fendal::AsyncLock m_opening;
};

} // namespace quorvi
