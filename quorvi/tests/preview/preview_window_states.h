#pragma once

// The preview window's states with the world's pictures: what its tests picture and what the
// screenshot gallery shows. Header only, without the test framework, so that both can use it.
#include "channel/method_channel.h"
#include "channel/multi_window.h"
#include "features/preview/main_side/preview_statue_singleton.h"
#include "features/preview/preview_data.h"
#include "features/preview/window/pc_preview_controller.h"
#include "sub_window/sub_window.h"
#include "sub_window/sub_window_app.h"
#include "testkit/world/world_fixtures.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <memory>

namespace previewstates {

using quorvi::PreviewData;

inline PreviewData picture(const QString &url, bool isLocal = true)
{
    PreviewData d;
    d.sendStatus = 1;
    d.url = url;
    d.type = PreviewData::picture;
    d.isLocal = isLocal;
    d.index = 0;
    return d;
}

inline PreviewData video(const QString &url, bool isLocal, const QString &thumb)
{
    PreviewData d = picture(url, isLocal);
    d.type = PreviewData::video;
    d.placeholder = thumb;
    return d;
}

inline QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// The main window's side of the window channel: records the methods the preview window calls
// and answers "getNext"/"getPrevious" from `answers`, everything else as the main window does.
inline void answerAsMainWindow(quorvi::ChannelMessenger &messenger, QStringList *calls, QList<QVariant> *answers)
{
    using namespace quorvi;
    messenger.setHandler(MultiWindowChannel::kName, [calls, answers](const QString &method, const QVariant &arguments,
                                                                    MethodReply reply) {
        if (method != MultiWindowChannel::kInvokeMethod) {
            reply(MethodResult::success());
            return;
        }
        const QString called = arguments.toMap().value(MultiWindowChannel::kMethod).toString();
        if (calls)
            *calls << called;
        if ((called == QLatin1String("getNext") || called == QLatin1String("getPrevious")) && answers && !answers->isEmpty())
            reply(MethodResult::success(answers->takeFirst()));
        else
            reply(MethodResult::success(PreviewStatueSingleton::kResult));
    });
}

// The preview window (window 1) opened on `data`, talking to the main window through `messenger`.
inline std::unique_ptr<quorvi::SubWindowApp> openPreviewWindow(quorvi::ChannelMessenger &messenger, const PreviewData &data)
{
    const QString argument = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("previewData"), QString::fromUtf8(data.toJson())}}).toJson(QJsonDocument::Compact));
    auto parsed = quorvi::SubWindowArguments::parse({QStringLiteral("multi_window"), QStringLiteral("1"), argument});
    if (!parsed)
        return nullptr;
    return std::make_unique<quorvi::SubWindowApp>(*parsed, &messenger);
}

struct State {
    QString name;
    PreviewData data;
    // Brings the open window into the state (null: as it opens).
    std::function<void(quorvi::PcPreviewController &)> prepare;
};

// Every state, with the world's pictures written into `folder` (the documents folder's files).
inline QList<State> galleryStates(const QString &folder)
{
    using quorvi::ImageScaleType;
    const QString photo = writeFile(folder + QStringLiteral("/harbour.jpg"), testkit::worldFixtureBytes(QStringLiteral("photo-harbour.jpg")));
    const QString thumb = writeFile(folder + QStringLiteral("/sunrise-thumb.jpg"),
                                    testkit::worldFixtureBytes(QStringLiteral("clip-sunrise-thumb.jpg")));
    const QString broken = writeFile(folder + QStringLiteral("/broken.jpg"), testkit::worldFixtureBytes(QStringLiteral("broken.jpg")));
    const QString clip = writeFile(folder + QStringLiteral("/sunrise.avi"), testkit::worldFixtureBytes(QStringLiteral("clip-sunrise.avi")));
    PreviewData middle = picture(photo);
    middle.previous = middle.next = true;
    PreviewData burn = picture(photo);
    burn.isBurn = 1;
    PreviewData sending = picture(photo);
    sending.sendStatus = 3;
    const QString remoteClip = QStringLiteral("https://files.example/sunrise.avi");
    return {
        {QStringLiteral("picture_arrows"), middle, [](quorvi::PcPreviewController &c) { c.setIsHoverLRIcon(true); }},
        {QStringLiteral("picture_zoomed"), middle,
         [](quorvi::PcPreviewController &c) {
             c.onPCSetScale(ImageScaleType::increase);
             c.onPCSetScale(ImageScaleType::increase);
         }},
        {QStringLiteral("video_remote"), video(remoteClip, false, thumb), {}},
        {QStringLiteral("video_downloading"), video(remoteClip, false, thumb),
         [](quorvi::PcPreviewController &c) { c.downloadProgress.set(0.5); }},
        {QStringLiteral("burn"), burn, {}},
        {QStringLiteral("not_sent"), sending, {}},
        {QStringLiteral("broken_picture"), picture(broken), {}},
        {QStringLiteral("video_playing"), video(clip, true, thumb), {}},
    };
}

} // namespace previewstates
