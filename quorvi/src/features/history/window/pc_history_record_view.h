#pragma once

#include "features/history/controller/pc_history_record_controller.h"
#include "features/history/rows/history_rows.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>

class QLineEdit;

namespace quorvi {

class AvatarPainter;
class OverlayDialog;
class ThrottleButton;
class WindowContext;

// What the history window is made with besides the conversation: the page context its
// controller works in, the controller's services and the chat's cells its all tab shows.
struct HistoryRecordParts {
    PageContext pages;
    HistoryRecordServices services;
    HistoryCellViews cells;
};

// The tab bar: five tabs of equal width, a white indicator that slides under the selected one
// (250 ms, ease-out) and labels that change their style over 200 ms.
class HistorySearchTypes : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    HistorySearchTypes(const Translations &translations, std::function<void(PcHistorySearchType)> onTap,
                       QWidget *parent = nullptr);
    void setSelected(PcHistorySearchType type);
    PcHistorySearchType selected() const { return m_selected; }
    QStringList labels() const { return m_labels; }
    // Where tab `index` lies, and the indicator now.
    QRectF tabRect(int index) const;
    QRectF indicatorRect() const;
    QSize sizeHint() const override { return {600, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QStringList m_labels;
    std::function<void(PcHistorySearchType)> m_onTap;
    PcHistorySearchType m_selected = PcHistorySearchType::all;
    QVariantAnimation m_slide;
    QVariantAnimation m_labelFade;
    qreal m_position = 0;
    int m_previous = 0;
    qreal m_labelProgress = 1;
    qint64 m_lastTapMs = -1000000;
};

// The chat-history window of one conversation: a close button, the conversation's avatar and
// name, the tab bar, the search field on the all tab and the body of the selected tab. It makes
// and registers its controller and removes it when it goes.
class PcHistoryRecordView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 40;
    static constexpr int kRadius = 24;
    static inline const QMargins kDialogMargins{220, 69, 220, 69};
    static inline const QColor kCardTop = QColor(0x2B, 0x24, 0x44);
    static inline const QColor kCardBottom = QColor(0x1F, 0x1A, 0x33);
    // The card is glass: what lies behind it shows blurred under the card's colours.
    static constexpr qreal kBackdropBlur = 8;
    static constexpr qreal kCardOpacity = 0.82;

    PcHistoryRecordView(WindowContext &window, HistoryRecordParts parts, QString channel, QStringList avatars,
                        QString chatName, bool isGroup, QWidget *parent = nullptr);
    ~PcHistoryRecordView() override;

    // Shows the window as a large dialog over `window` (a tap outside closes it).
    static OverlayDialog *open(WindowContext &window, HistoryRecordParts parts, QString channel, QStringList avatars,
                               QString chatName, bool isGroup);

    PcHistoryRecordController &controller() const { return *m_controller; }
    HistorySearchTypes *tabBar() const { return m_tabs; }
    QLineEdit *searchField() const { return m_search; }
    QWidget *clearButton() const { return m_clear; }
    ThrottleButton *closeButton() const { return m_close; }
    QWidget *body() const { return m_body; }
    QString chatName() const { return m_chatName; }
    // What lies behind the card, blurred (null until the card has been shown in its dialog).
    QImage backdrop() const { return m_backdrop; }
    HistoryRowContext &rowContext() { return *m_rows; }

    QSize sizeHint() const override { return {100000, 100000}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _buildContentWidget();
    void place();
    void closeWindow();
    OverlayDialog *dialog() const;
    // Takes the backdrop again when the card stands elsewhere than where it was taken.
    void followBackdrop();
    // The card's rounded glass (opaque without a backdrop) and its edge.
    void paintCard(QPainter &p, const QImage &backdrop) const;

    WindowContext &m_window;
    QString m_channel;
    QStringList m_avatars;
    QString m_chatName;
    bool m_isGroup;
    std::unique_ptr<AvatarPainter> m_avatarPainter;
    std::unique_ptr<HistoryRowContext> m_rows;
    QPointer<PcHistoryRecordController> m_controller;
    ThrottleButton *m_close = nullptr;
    HistorySearchTypes *m_tabs = nullptr;
    QWidget *m_searchBox = nullptr;
    QLineEdit *m_search = nullptr;
    QWidget *m_clear = nullptr;
    QPointer<QWidget> m_body;
    QImage m_backdrop;
    QPixmap m_card;
    QRect m_backdropArea;
    bool m_backdropPending = false;
};

} // namespace quorvi
