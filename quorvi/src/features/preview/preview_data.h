#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace quorvi {

// One item of the preview list: its address (a local file path or a remote address), whether that
// address is a local file, and a placeholder shown until the item itself can be.
class MediumPreviewModel {
public:
    MediumPreviewModel(QString url, bool isLocal) : url(std::move(url)), isLocal(isLocal) {}
    virtual ~MediumPreviewModel() = default;

    virtual QString placeholder() const = 0;

    QString url;
    bool isLocal = false;
};

class MediumPreviewImageModel : public MediumPreviewModel {
public:
    using MediumPreviewModel::MediumPreviewModel;
    QString placeholder() const override { return {}; }
};

class MediumPreviewVideoModel : public MediumPreviewModel {
public:
    MediumPreviewVideoModel(QString url, bool isLocal, QString videoThumbUrl)
        : MediumPreviewModel(std::move(url), isLocal), videoThumbUrl(std::move(videoThumbUrl))
    {
    }
    QString placeholder() const override { return videoThumbUrl; }

    // A local thumbnail file or a remote address; empty when there is none.
    QString videoThumbUrl;
};

using MediumPreviewModelPtr = std::shared_ptr<MediumPreviewModel>;

// The description of one item as it crosses between the main window and the preview window.
// Fields bear the names of their map keys; read back, every key that is missing or of another
// kind takes its default.
struct PreviewData {
    enum Type { picture = 1, video = 2 };

    std::optional<qint64> sendStatus;
    QString url;
    std::optional<QString> placeholder;
    qint64 type = 0;
    bool isLocal = false;
    qint64 isBurn = 0;
    bool next = false;
    bool previous = false;
    std::optional<qint64> index;
    std::optional<bool> showPublisher;
    std::optional<QString> avatar;
    std::optional<QString> name;
    std::optional<QString> time;
    std::optional<QString> popLocateStr;
    std::optional<QString> copyStr;
    std::optional<QString> popSaveToOtherStr;
    std::optional<QString> deleteStr;

    // The 17 keys, in the order of the map form.
    static const QStringList &keys();

    bool isPicture() const { return type == picture; }

    // Nulls for unset fields.
    QVariantMap toMap() const;
    // The JSON text of the map form with its keys in their order.
    QByteArray toJson() const;
    static PreviewData forMap(const QVariantMap &map);
    // Anything that is no object gives the defaults.
    static PreviewData forJson(const QByteArray &text);
};

} // namespace quorvi
