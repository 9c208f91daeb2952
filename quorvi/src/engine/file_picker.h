#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace quorvi {

// The platform's chooser of a file to open, as the window's screens ask for one (a fake in
// tests).
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // A picture chosen by the user; none when cancelled. `parent`: the window it belongs to.
    virtual QCoro::Task<std::optional<QString>> pickImage(QWidget *parent) = 0;
};

// The desktop's file dialog.
class DialogFilePicker : public FilePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage(QWidget *parent) override;
};

} // namespace quorvi
