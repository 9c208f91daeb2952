#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <optional>

namespace quorvi {

class OverlayDialog;
class OverlayHost;

struct MyPopUpOptions {
    std::optional<QColor> colorTextOk;
    // The cancel button's action; without it the button closes the newest dialog.
    std::function<void()> functionCancel;
    bool isOneAction = false;
    std::function<void()> onDismiss;
};

// The confirmation pop-up with one or two actions on a glass panel over a blurred mask. The
// actions do not close it by themselves. Returns the open dialog at once.
OverlayDialog *showMyPopUp(OverlayHost &overlay, const QString &okText, const QString &cancelText, const QString &title,
                           const QString &content, std::function<void()> onOk, MyPopUpOptions options = {});

} // namespace quorvi
