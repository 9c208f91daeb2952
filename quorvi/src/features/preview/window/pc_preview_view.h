#pragma once

#include "channel/multi_window.h"
#include "features/preview/window/preview_widgets.h"
#include "im_widgets/throttle_button.h"
#include "routing/page.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <memory>

class QHBoxLayout;

namespace quorvi {

class PcPreviewController;

// The preview window's page: one picture or video on black, the side zones with their arrows
// and the bottom bar of actions. It shows no text of its own.
class PcPreviewView : public Page {
    Q_OBJECT
public:
    static constexpr double kSideZoneWidth = 53.42237061769616;
    static constexpr int kArrowWidth = 64;
    static constexpr int kArrowInset = 15;
    static constexpr int kBarHeight = 55;
    static constexpr int kButtonSize = 36;
    static constexpr int kButtonGap = 18;
    static constexpr int kIconWidth = 24;
    static constexpr int kDownloadIconHeight = 44;
    static inline const QColor kBarColor{0, 0, 0, 115};

    PcPreviewView(WindowContext &context, QString windowId, QVariantMap previewData, MultiWindow multiWindow,
                  QWidget *parent = nullptr);
    ~PcPreviewView() override;

    QString windowId() const { return m_windowId; }
    PcPreviewController &controller() const { return *m_controller; }

    // What shows now (null when absent).
    PreviewImageView *imageView() const { return m_image; }
    PreviewImageView *thumbnailView() const { return m_thumbnail; }
    ThrottleButton *downloadButton() const { return m_downloadButton; }
    PreviewProgressRing *progressRing() const { return m_ring; }
    QWidget *videoView() const;
    HoverZone *leftZone() const { return m_leftZone; }
    HoverZone *rightZone() const { return m_rightZone; }
    ThrottleButton *leftArrow() const { return m_leftArrow; }
    ThrottleButton *rightArrow() const { return m_rightArrow; }
    QWidget *bottomBar() const { return m_bar; }
    // The bar's buttons by their picture's name ("preview_zoom-in", …), in their order.
    QStringList barButtonNames() const;
    ThrottleButton *barButton(const QString &name) const;

    // The page's close: tells the main window (without waiting), then lets go of the video.
    void onClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void buildContent();
    void buildBar();
    void updateArrows();
    void updateDownload();
    void layoutParts();
    ThrottleButton *makeIconButton(const QString &name, std::function<void()> onTap, QWidget *parent, int iconWidth,
                                   int iconHeight = 0);

    QString m_windowId;
    std::unique_ptr<PcPreviewController> m_controller;
    QWidget *m_content = nullptr;
    QPointer<PreviewImageView> m_image;
    QPointer<PreviewImageView> m_thumbnail;
    QPointer<ThrottleButton> m_downloadButton;
    QPointer<PreviewProgressRing> m_ring;
    HoverZone *m_leftZone = nullptr;
    HoverZone *m_rightZone = nullptr;
    ThrottleButton *m_leftArrow = nullptr;
    ThrottleButton *m_rightArrow = nullptr;
    QWidget *m_bar = nullptr;
    QHBoxLayout *m_barRow = nullptr;
    QList<QPointer<ThrottleButton>> m_barButtons;
};

} // namespace quorvi
