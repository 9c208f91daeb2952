// The media preview window in its states, with the world's pictures; window 0 is answered as the
// main window answers it.
#include "shots.h"

#include "../../tests/preview/preview_window_states.h"

#include "features/preview/window/pc_preview_view.h"
#include "features/preview/window/preview_widgets.h"
#include "file/file_utils.h"

#include <QMediaPlayer>
#include <QPointer>
#include <QWidget>
#include <stdexcept>

namespace shots {

namespace {

QWidget *previewState(Stage &stage, const QString &name)
{
    fendal::FileUtils::resetForTests();
    stage.run(fendal::FileUtils::setup());
    std::optional<previewstates::State> state;
    for (const previewstates::State &candidate : previewstates::galleryStates(fendal::FileUtils::fileDir()))
        if (candidate.name == name)
            state = candidate;
    if (!state)
        throw std::runtime_error("no such preview state");

    auto &messenger = stage.keep(std::make_unique<quorvi::ChannelMessenger>());
    previewstates::answerAsMainWindow(messenger, nullptr, nullptr);
    std::unique_ptr<quorvi::SubWindowApp> opened = previewstates::openPreviewWindow(messenger, state->data);
    if (!opened || !opened->page() || !opened->page()->preview())
        throw std::runtime_error("the preview window did not open");
    quorvi::SubWindowApp &window = stage.keep(std::move(opened));
    window.window()->resize(stage.size());
    window.window()->show();
    quorvi::PcPreviewView &view = *window.page()->preview();
    if (state->data.type == quorvi::PreviewData::video && state->data.isLocal) {
        // A local video plays at once, in place of its thumbnail: its first frames are on screen.
        if (!stage.waitUntil([&] { return view.videoView() != nullptr; }, 10000))
            throw std::runtime_error("the video did not start");
        // Held at its first frame, so that every run shows the same picture.
        if (QMediaPlayer *player = view.controller().videoPlayer) {
            player->pause();
            player->setPosition(0);
        }
        stage.waitUntil([] { return false; }, 500);
    } else {
        for (const QPointer<quorvi::PreviewImageView> image : {view.imageView(), view.thumbnailView()}) {
            if (image && !stage.waitUntil([image] { return !image || image->state() != quorvi::PreviewImageView::State::loading; }))
                throw std::runtime_error("the picture did not load");
        }
    }
    if (state->prepare)
        state->prepare(view.controller());
    return window.window();
}

} // namespace

QList<Shot> previewShots()
{
    QList<Shot> rows;
    for (const char *state : {"picture_arrows", "picture_zoomed", "video_remote", "video_downloading", "burn", "not_sent",
                              "broken_picture", "video_playing"}) {
        const QString name = QString::fromLatin1(state);
        rows.append({QStringLiteral("preview"), name, [name](Stage &stage) { return previewState(stage, name); }});
    }
    return rows;
}

} // namespace shots
