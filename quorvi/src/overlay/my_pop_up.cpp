#include "overlay/my_pop_up.h"

#include "overlay/overlay_host.h"
#include "im_widgets/buttons.h"
#include "theme/styles.h"

#include <QVBoxLayout>

namespace quorvi {

OverlayDialog *showMyPopUp(OverlayHost &overlay, const QString &okText, const QString &cancelText, const QString &title,
                           const QString &content, std::function<void()> onOk, MyPopUpOptions options)
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("myPopUp"));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    if (!title.isEmpty()) {
        QLabel *titleLabel = plainLabel(title, IMTextStyle::textStyle(Qt::white, 16, 600), column);
        titleLabel->setObjectName(QStringLiteral("title"));
        titleLabel->setWordWrap(true);
        layout->addWidget(titleLabel);
    }
    layout->addSpacing(8);
    QLabel *contentLabel = plainLabel(content, IMTextStyle::textStyle(Qt::white, 13), column);
    contentLabel->setObjectName(QStringLiteral("content"));
    contentLabel->setWordWrap(true);
    layout->addWidget(contentLabel);
    layout->addSpacing(25);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    CommonLiquidButton::Options ok{.height = 48, .isPrimary = true, .textColor = options.colorTextOk};
    QPointer<OverlayHost> host(&overlay);
    if (options.isOneAction) {
        ok.desktopWidth = 120;
        auto *okButton = new CommonLiquidButton(okText, std::move(onOk), ok, column);
        okButton->setObjectName(QStringLiteral("ok"));
        actions->addWidget(okButton, 0, Qt::AlignHCenter);
        // The text scales with a tablet-sized window.
        ScaledSizes::follow(contentLabel, [contentLabel] {
            IMTextStyle::textStyle(Qt::white, isTablet(contentLabel) ? ScreenUtil::sp(contentLabel, 12) : 13).applyTo(contentLabel);
        });
    } else {
        // Each takes half of the row.
        const qreal half = (300 - 48 - 10) / 2.0;
        ok.width = half;
        auto *okButton = new CommonLiquidButton(okText, std::move(onOk), ok, column);
        okButton->setObjectName(QStringLiteral("ok"));
        auto cancel = options.functionCancel ? std::move(options.functionCancel) : std::function<void()>([host] {
            if (host)
                host->dismiss();
        });
        auto *cancelButton = new CommonLiquidButton(
            cancelText, std::move(cancel), {.width = half, .height = 48, .isPrimary = false}, column);
        cancelButton->setObjectName(QStringLiteral("cancel"));
        actions->addWidget(okButton);
        actions->addWidget(cancelButton);
    }
    layout->addLayout(actions);

    auto *panel = new Glassmorphism(40, column);
    if (options.isOneAction) {
        panel->setMinimumWidth(200);
        panel->setMaximumWidth(300);
    } else {
        panel->setFixedWidth(300);
    }
    return overlay.showDialog(panel, {.onDismiss = std::move(options.onDismiss), .margins = QMargins(20, 0, 20, 0)});
}

} // namespace quorvi
