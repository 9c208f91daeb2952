#include "file/upload_file_model.h"

#include "util/json_reader.h"
#include "util/json_text.h"

namespace fendal {

UploadFileModel UploadFileModel::error()
{
    UploadFileModel model;
    model.fileUrl = errorUrl;
    return model;
}

UploadFileModel UploadFileModel::fromJson(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("UploadFileModel"));
    UploadFileModel model;
    model.fileUrl = r.optString(QStringLiteral("fileUrl"));
    model.fileSize = r.optInt(QStringLiteral("fileSize"));
    model.vmUrl = r.optString(QStringLiteral("vmUrl"));
    model.smfileUrl = r.optString(QStringLiteral("smfileUrl"));
    model.smallBigUrl = r.optString(QStringLiteral("smallBigUrl"));
    const auto sizes = [&map](const char *key) {
        const QJsonValue v = map.value(QLatin1String(key));
        return v.isObject() ? v.toObject() : QJsonObject();
    };
    model.fileUrlSize = sizes("fileUrlSize");
    model.vmUrlSize = sizes("vmUrlSize");
    model.smallBigUrlSize = sizes("smallBigUrlSize");
    return model;
}

QByteArray UploadFileModel::toJsonText() const
{
    return orderedJsonText({
        {QStringLiteral("fileUrl"), orNull(fileUrl)},
        {QStringLiteral("fileSize"), orNull(fileSize)},
        {QStringLiteral("vmUrl"), orNull(vmUrl)},
        {QStringLiteral("smfileUrl"), orNull(smfileUrl)},
        {QStringLiteral("smallBigUrl"), orNull(smallBigUrl)},
        {QStringLiteral("fileUrlSize"), fileUrlSize},
        {QStringLiteral("smallBigUrlSize"), smallBigUrlSize},
        {QStringLiteral("vmUrlSize"), vmUrlSize},
    });
}

QJsonObject UploadFileModel::toJson() const
{
    return JsonReader::parseObject(toJsonText());
}

} // namespace fendal
