#pragma once

#include "model/message_model.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace fendal {
class Fendal;
}

namespace quorvi {

class FendalManager;
class WindowContext;

// Save-as of a file message to a place the user picks, and the plain download of a file cell,
// each telling the user the outcome.
class FileDownloadManager : public QObject {
    Q_OBJECT
public:
    // Asks where to save: the chosen path, or the empty text when the user cancelled.
    using SaveDialog = std::function<QCoro::Task<QString>(QString title, QString proposedName, QString folder)>;
    // The local path of the message's file, downloading it first when needed; `progress` gets
    // 0 to 1 while it downloads.
    using FileSource = std::function<QCoro::Task<QString>(fendal::MessageModelPtr message, fendal::Fendal &fendal,
                                                          std::function<void(double)> progress)>;

    // `window`: the main window, which tells the outcomes; `instances`: the main instance's log.
    FileDownloadManager(WindowContext &window, FendalManager &instances, QObject *parent = nullptr);

    // The system's save dialog unless replaced.
    void setSaveDialog(SaveDialog dialog) { m_saveDialog = std::move(dialog); }
    // The account's file service gives the files unless replaced.
    void setFileSource(FileSource source) { m_fileSource = std::move(source); }

    QCoro::Task<> messageFileSaveToOther(fendal::MessageModelPtr message, fendal::Fendal &fendal);
    // Starts the download of the message's file; when it completes while no download card is
    // open, a snack bar names the file. `finished` (optional) hears whether a file came.
    void downloadMessageFile(fendal::MessageModelPtr message, fendal::Fendal &fendal,
                             std::function<void(bool downloaded)> finished = {});

    // Server time tokens of the messages whose save-as is running.
    const QList<qint64> &downloadingMessageFile() const { return m_downloading; }

    // Copies `from` to `to` through a temporary file beside `to`, so an existing file there is
    // replaced only by a complete copy. False (and `to` untouched) on any failure.
    static bool copyReplacing(const QString &from, const QString &to);

private:
    void log(fendal::Fendal *instance, const QString &text);
    static QCoro::Task<> reportEnd(QCoro::Task<QString> fetching, std::function<void(bool)> finished);

    WindowContext &m_window;
    FendalManager &m_instances;
    SaveDialog m_saveDialog;
    FileSource m_fileSource;
    QList<qint64> m_downloading;
};

} // namespace quorvi
