#pragma once

#include "model/system_models.h"
#include "theme/styles.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace quorvi {

class CommonButton;
class DialogGlass;
class IMFileUtil;
class OverlayDialog;
class OverlayHost;
class TapBox;

struct AlertDialogOptions {
    std::optional<QString> title;
    std::optional<QString> content;
    // Called by the first button in the mobile-style layout only (before the box closes).
    std::function<void()> button1OnPressed;
    std::optional<QString> button2Text;
    QColor button2Color = AppColors::accent;
    // Called after the second button has closed the box.
    std::function<void()> button2OnPressed;
    bool isSameMobileStyle = false;
};

// The alert box: a title, a content and up to two buttons, in the desktop or the mobile layout.
class CustomAlertBox : public QWidget {
    Q_OBJECT
public:
    // `close` closes the dialog that shows the box.
    CustomAlertBox(std::optional<QString> cancelText, AlertDialogOptions options, std::function<void()> close,
                   QWidget *parent = nullptr);
    // Null when absent.
    QWidget *firstButton() const { return m_first; }
    QWidget *secondButton() const { return m_second; }
    std::optional<QString> cancelText() const { return m_cancelText; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildDesktop(const AlertDialogOptions &options);
    void buildMobile(const AlertDialogOptions &options);

    std::optional<QString> m_cancelText;
    AlertDialogOptions m_options;
    std::function<void()> m_close;
    QWidget *m_first = nullptr;
    QWidget *m_second = nullptr;
};

struct CommonDialogShowOptions {
    std::optional<QString> cancel;
    std::optional<QString> conform;
    bool isShowCancelBtn = true;
    std::function<void()> onCancel;
    std::function<void()> onSure;
};

// The alert service. It holds no state: every call shows a box on the given window's layer.
class CommonDialog {
public:
    // A click on the mask does not close the box. Without a cancel text and a second button the
    // box shows one button reading the text of "cancel".
    static OverlayDialog *showAlertDialog(OverlayHost &overlay, std::optional<QString> cancelText,
                                          AlertDialogOptions options = {});
    static OverlayDialog *show(OverlayHost &overlay, const QString &title, CommonDialogShowOptions options = {});
    // The one-action pop-up with the text of "close", no title and the message.
    static OverlayDialog *showImSnackBar(OverlayHost &overlay, const QString &message);
};

struct PcAlterDialogOptions {
    std::optional<QString> msg;
    std::function<void()> onDismiss;
    std::optional<QString> cancelBtnText;
    std::optional<QString> sureBtnText;
    std::optional<qreal> maxHeight;   // 350 when absent
    bool hiddenCancelBtn = false;
};

// The desktop confirmation: its buttons run their actions and leave closing to the callers.
class PCCommonAlterDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kBackdropBlur = 12;
    PCCommonAlterDialog(OverlayHost &overlay, const QString &title, std::function<void()> confirm,
                        PcAlterDialogOptions options, QWidget *parent = nullptr);
    CommonButton *cancelButton() const { return m_cancel; }
    CommonButton *confirmButton() const { return m_confirm; }
    DialogGlass *glass() const { return m_glass; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DialogGlass *m_glass;
    CommonButton *m_cancel = nullptr;
    CommonButton *m_confirm = nullptr;
};

// A centred modal dialog entering in 250 ms (fading in while sliding down), kept `margins` from
// the window's edges.
OverlayDialog *showPCLargeDialog(OverlayHost &overlay, QWidget *content, bool barrierDismissible = true,
                                 QMargins margins = {});
OverlayDialog *showPcAlterDialog(OverlayHost &overlay, const QString &title, std::function<void()> confirm,
                                 PcAlterDialogOptions options = {});

// The two-action pop-up: "confirm" and "cancel" close it, then act.
class BottomSheetDialog {
public:
    static OverlayDialog *show(OverlayHost &overlay, std::function<void()> confirm, const QString &title,
                               const QString &content, std::function<void()> onCancel = {});
};

// The service-stopped dialog; its "known" button runs `action`, then closes it. Its card is
// 560 x 740 with a picture 426 high; in a lower window it keeps this margin above and below and
// its picture gives up the height.
inline constexpr QSize kStopServiceSize{560, 740};
inline constexpr int kStopServicePictureHeight = 426;
inline constexpr int kStopServiceMargin = 20;
OverlayDialog *showStopServiceAlertDialog(OverlayHost &overlay, std::function<void()> action);

// The new-version dialog: permanent, under the tag "new_version". "now_update" opens the download
// address through `files` (at most once a second; `files` outlives the window) and closes an
// optional update's dialog; "cancel_update" closes it.
// "is_must_update" "2" forces the update; anything else makes it optional.
OverlayDialog *showNewVersionAlertDialog(OverlayHost &overlay, IMFileUtil &files, fendal::VersionModel version);

// The text of `key` in the layer's translations (the key itself without them).
QString overlayText(const OverlayHost &overlay, const QString &key);

} // namespace quorvi
