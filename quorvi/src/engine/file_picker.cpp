/*
 * Asks the user for a picture through a file dialog without blocking: the coroutine suspends until
 * the dialog finishes, then yields the first selected path, or nothing.
 */
#include "engine/file_picker.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

namespace quorvi {

QCoro::Task<std::optional<QString>> DialogFilePicker::pickImage(QWidget *parent)
{
    const QString start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QPointer<QFileDialog> dialog =
        new QFileDialog(parent ? parent->window() : nullptr, QString(), start,
                        QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.PNG *.JPG *.JPEG *.GIF *.WEBP *.BMP *.HEIC)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    // The dialog is a child of the window and dies with it, possibly during the wait; the guarded
    // pointer is then null.
    if (!dialog)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty() || files.constFirst().isEmpty())
        co_return std::nullopt;
    co_return files.constFirst();
}

} // namespace quorvi
