#pragma once

#include "engine/screen_controllers.h"
#include "features/main/pc_main_route.h"
#include "routing/page.h"

#include <QFuture>
#include <QImage>
#include <QPointer>

class QPainter;
class QStackedWidget;

namespace quorvi {

class ChatNavigation;
class DesktopIntegration;
class FendalManager;
class PcMainController;
class PcMainSideMenu;
class PcMainViewConfig;
class PcRightDefaultView;

// The 4-pixel line between the left and right panes: it shows the column-resize cursor and
// changes the shared left width step by step as it is dragged.
class PcPaneDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 4;
    PcPaneDivider(PcMainViewConfig &config, QWidget *parent = nullptr);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    PcMainViewConfig &m_config;
    bool m_dragging = false;
    qreal m_lastX = 0;
};

// A tab page of two panes: the left one `leftWidth` wide, the divider, the right one.
class PcSplitPage : public QWidget {
    Q_OBJECT
public:
    PcSplitPage(PcMainViewConfig &config, QWidget *left, QWidget *right, QWidget *parent = nullptr);
    QWidget *leftPane() const { return m_left; }
    QWidget *rightPane() const { return m_right; }
    PcPaneDivider *divider() const { return m_divider; }

private:
    QWidget *m_left;
    QWidget *m_right;
    PcPaneDivider *m_divider;
};

// The main window's page: the background, the side menu and the four tab pages (all built at
// once and kept; only the selected one shows). Ctrl+W (or Cmd+W) hides the window from anywhere
// in it while the page lives.
class PcMainPage : public Page {
    Q_OBJECT
public:
    // The part of a picture of `source`'s size that, scaled, covers `target`: centred, the
    // overflow cut.
    static QRectF coverSource(const QSize &source, const QSize &target);
    // `source` drawn over `target` so (nearest pixels).
    static void paintCover(QPainter &p, const QImage &source, const QRect &target);
    // `source` scaled to cover `target`, centred, its overflow cut.
    static QImage coverImage(const QImage &source, const QSize &target);
    static inline const QString kBackground = QStringLiteral(":/assets/desktop/images/liquid/main_desktop_background.webp");

    PcMainPage(WindowContext &context, PcMainRouteParts parts, QWidget *parent = nullptr);
    ~PcMainPage() override;

    void retranslate() override;

    PcMainController *controller() const { return m_controller; }
    PcMainSideMenu *sideMenu() const { return m_side; }
    QStackedWidget *tabs() const { return m_tabs; }
    PcSplitPage *chatPage() const { return m_chatPage; }
    PcSplitPage *contactPage() const { return m_contactPage; }
    PcSplitPage *meetingPage() const { return m_meetingPage; }
    QWidget *settingPage() const { return m_settingPage; }
    // The chat tab's right side: the default view, or the hosted chat pane while a chat is open.
    QStackedWidget *chatRight() const { return m_chatRight; }
    QWidget *chatPane() const { return m_chatPane; }
    // The contacts tab's right pane of the current type; null for the default view.
    QWidget *contactPane() const { return m_contactPane; }
    // The background blurred as it lies behind `area` (this page's coordinates), `area`'s size at
    // the page's pixel ratio: what the side menu's glass shows through.
    QImage blurredBackground(const QRect &area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *hosted(const PcMainHostedViews::View &view, QWidget *fallback);
    void followChat(const QString &channel);
    void followContacts();
    void followMeetings();
    static constexpr qreal kBlurScale = 0.25;
    static constexpr qreal kBlurSigma = 24;
    // What the worker makes of the background: the picture, and its blur for one page size.
    struct Backdrop {
        QImage picture;
        QSize blurredFor;
        QImage blurred;
    };
    // The decoded background (waits for its decode the first time).
    const QImage &background();
    // `picture` covering a page of `page`'s size, at a quarter of it, blurred.
    static QImage blurredCover(const QImage &picture, const QSize &page);

    PcMainRouteParts m_parts;
    QPointer<PcMainController> m_controller;
    QFuture<Backdrop> m_backgroundLoad;
    QImage m_background;
    // Made with the picture for the size the page was expected to take; used when it did.
    QImage m_preBlurred;
    QSize m_preBlurredFor;
    // The background at a quarter of the page's size, blurred; made at the first use after a resize.
    QImage m_blurred;
    PcMainSideMenu *m_side = nullptr;
    QStackedWidget *m_tabs = nullptr;
    PcSplitPage *m_chatPage = nullptr;
    PcSplitPage *m_contactPage = nullptr;
    PcSplitPage *m_meetingPage = nullptr;
    QWidget *m_settingPage = nullptr;
    QStackedWidget *m_chatRight = nullptr;
    QPointer<QWidget> m_chatPane;
    // A closed chat's pane until the event loop deletes it.
    QPointer<QWidget> m_closingPane;
    QStackedWidget *m_contactRight = nullptr;
    // The contacts tab's right pane for the current type, and the one leaving.
    QPointer<QWidget> m_contactPane;
    QPointer<QWidget> m_closingContactPane;
    QStackedWidget *m_meetingRight = nullptr;
    QPointer<QWidget> m_meetingDetail;
};

} // namespace quorvi
