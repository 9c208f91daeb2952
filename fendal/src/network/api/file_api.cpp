/*
 * Runs multipart uploads in two steps: upload() prepares the request as a task, and callFileApi()
 * awaits that task and gives the RawApiResponse the caller receives. The picture upload composes
 * its own form, while the chunk upload takes a finished form and picks the path from the kind.
 */
#include "network/api/file_api.h"

namespace fendal {

FileApi::FileApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser)
    : BaseApi(std::move(serverConfig), context, std::move(errorMap), stores, loginUser)
{
}

QCoro::Task<RawApiResponse> FileApi::uploadFile(qint64 userId, QString channel, QString filePath, QString fileName,
                                                QString checkCode, CancelHandlePtr cancelToken, ProgressCallback progress)
{
    FormData form;
    form.addField(QStringLiteral("userId"), QString::number(userId));
    form.addField(QStringLiteral("channelName"), channel);
    form.addField(QStringLiteral("fileType"), QStringLiteral("1"));
    form.addField(QStringLiteral("check_code"), checkCode);
    form.addField(QStringLiteral("upload_type"), QStringLiteral("2"));
    form.addFile(QStringLiteral("file"), filePath, fileName);
    UploadOptions options;
    options.cancelToken = std::move(cancelToken);
    // Form, token and callback are moved along because the task takes them over; none of them may
    // be read after the upload() call.
    options.progress = std::move(progress);
    QCoro::Task<HttpResponse> request = upload(uploadImagePath, std::move(form), std::move(options));
    co_return co_await callFileApi(std::move(request));
}

QCoro::Task<RawApiResponse> FileApi::uploadBigFile(int kind, FormData form, std::function<void()> onComplete,
                                                   ProgressCallback onProgress)
{
    UploadOptions options;
    options.progress = std::move(onProgress);
    QCoro::Task<HttpResponse> request = upload(bigFilePath(kind), std::move(form), std::move(options));
    RawApiResponse response = co_await callFileApi(std::move(request));
    // Reached only if callFileApi() did not throw, so a failed chunk skips the callback. The test
    // is needed because the default is an empty std::function, and calling one throws
    // std::bad_function_call.
    if (onComplete)
        onComplete();
    co_return response;
}

} // namespace fendal
