#pragma once

#include "base/base_controller.h"
#include "engine/observable.h"
#include "model/system_models.h"

#include <QCoroTask>
#include <optional>

namespace quorvi {

// The user's collected custom emoji: the cached list at once, then the server's changes. Made and
// registered at first use (the favourites grid, collecting a picture) and kept registered.
class CustomEmojiController : public BaseController {
    Q_OBJECT
public:
    explicit CustomEmojiController(const PageContext &context, QObject *parent = nullptr);
    ~CustomEmojiController() override;

    // The registered one, made and registered when there is none.
    static CustomEmojiController &findOrPut(const PageContext &context);

    RxList<fendal::CustomEmojiModel> customEmojis;

    void _loadLocalEmojis();
    QCoro::Task<> fetchCustomEmojis();
    // A picture of a message becomes a custom emoji: none for an empty address; fails with the
    // server's error.
    QCoro::Task<std::optional<fendal::CustomEmojiModel>> addCollectEmojiMessage(QString smallImageUrl, QString url, qint64 width,
                                                                                qint64 height);

protected:
    void onInit() override;
};

} // namespace quorvi
