#pragma once

#include "network/api/api_support.h"
#include "network/base_api.h"

#include <functional>

namespace fendal {

// Multipart uploads, with the upload time-outs (the next plain request on the client is back to
// the API time-outs).
class FileApi : public BaseApi {
public:
    FileApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser);

    static inline const QString uploadImagePath = QStringLiteral("imoss/upload/image");
    static inline const QString uploadBigVideoPath = QStringLiteral("imoss/upload/big/video");
    static inline const QString uploadBigFilePath = QStringLiteral("imoss/upload/big/file");

    // One picture as the form "userId", "channelName", "fileType" 1, "check_code",
    // "upload_type" 2, "file"; `progress` gets (bytes sent, total).
    QCoro::Task<RawApiResponse> uploadFile(qint64 userId, QString channel, QString filePath, QString fileName,
                                           QString checkCode, CancelHandlePtr cancelToken, ProgressCallback progress);
    // One form of a chunked upload: kind 4 (video) to the video path, any other to the file path.
    // `onComplete` runs after a successful reply only.
    QCoro::Task<RawApiResponse> uploadBigFile(int kind, FormData form, std::function<void()> onComplete = {},
                                              ProgressCallback onProgress = {});

    static QString bigFilePath(int kind) { return kind == 4 ? uploadBigVideoPath : uploadBigFilePath; }
};

} // namespace fendal
