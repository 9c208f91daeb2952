#pragma once

#include "overlay/overlay_host.h"

#include <QCoroTask>

namespace quorvi {

// The frame of every custom dialog: shows `content` over its mask on the window's overlay layer
// and completes with the dialog's result when it closes.
class ImSmartDialog {
public:
    static QCoro::Task<QVariant> show(OverlayHost &overlay, QWidget *content, DialogOptions options = {});
    // The same without waiting: the open dialog.
    static OverlayDialog *open(OverlayHost &overlay, QWidget *content, DialogOptions options = {});
    // Completes with `dialog`'s result when it closes (at once when it is gone already).
    static QCoro::Task<QVariant> result(OverlayDialog *dialog);
};

} // namespace quorvi
