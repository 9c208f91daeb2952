#pragma once

#include "base/base_controller.h"
#include "channel/multi_window.h"
#include "engine/screen_controllers.h"
#include "model/message_model.h"

#include <QCoroTask>
#include <QList>
#include <memory>

namespace quorvi {

class PreviewStatueSingleton;

// How the desktop opens a preview: in a window of its own, through the multi-window service.
class PCPreviewShowStrategy {
public:
    // Builds the list, closes the open preview window, then opens, places, titles and shows the
    // new one at the clicked item. Nothing opens for an empty list or a missing item.
    QCoro::Task<> showPreview(PreviewStatueSingleton &state, fendal::MessageModelPtr message,
                              QList<fendal::MessageModelPtr> chatMessages, QString ownUuid);
};

// The chat cells' entry to the media preview, registered by the main window's owner. The preview
// state is made at the first preview.
class PreviewUtil : public MediaPreviewController {
    Q_OBJECT
public:
    // `messenger`: the main window's channels, on which the multi-window service answers.
    PreviewUtil(const PageContext &context, ChannelMessenger *messenger, QObject *parent = nullptr);
    ~PreviewUtil() override;

    void showPreview(fendal::MessageModelPtr message, QList<fendal::MessageModelPtr> chatMessages) override;
    // The same, for whoever waits for the window to be shown (tests, benchmarks).
    QCoro::Task<> openPreview(fendal::MessageModelPtr message, QList<fendal::MessageModelPtr> chatMessages);

    // Null until the first preview.
    PreviewStatueSingleton *state() const { return m_state.get(); }

private:
    PCPreviewShowStrategy &_getStrategy() { return m_strategy; }
    QString ownUuid() const;

    PageContext m_context;
    MultiWindow m_multiWindow;
    PCPreviewShowStrategy m_strategy;
    std::unique_ptr<PreviewStatueSingleton> m_state;
};

} // namespace quorvi
