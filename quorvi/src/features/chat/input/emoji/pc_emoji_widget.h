#pragma once

#include "base/base_controller.h"
#include "model/system_models.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace quorvi {
class AnimationController;
}

namespace quorvi {

class CustomEmojiController;
class ThrottleButton;

// One category of standard emoji as a grid drawn in one view: only the rows on screen are
// drawn, each glyph drawn once and kept. Columns share the width, so a narrower panel gets
// narrower columns and the same emoji per row.
class EmojiGridView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    static constexpr int kPadding = 8;

    EmojiGridView(int category, std::function<void(const QString &emoji)> onTap, QWidget *parent = nullptr);

    int category() const { return m_category; }
    int count() const { return m_count; }
    int columns() const { return kColumns; }
    qreal cellSide() const;
    // Where emoji `index` lies in the viewport; the index under a viewport point, −1 for none.
    QRect cellRect(int index) const;
    int indexAt(QPoint point) const;
    QString emojiAt(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void updateScroll();
    const QPixmap &glyph(int index, int side);

    int m_category;
    int m_count;
    std::function<void(const QString &)> m_onTap;
    QHash<int, QPixmap> m_glyphs;
    int m_glyphSide = 0;
    int m_pressed = -1;
    int m_hovered = -1;
};

// The favourites tab: the user's custom emoji (those kept, in the list's order) in a grid of
// cells at most 80 wide, 15 apart. A tap on one with a thumbnail sends it as a picture message.
class PcFavoriteEmojiWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCell = 80;
    static constexpr int kSpacing = 15;

    PcFavoriteEmojiWidget(const PageContext &pages, std::function<void()> onSent, QWidget *parent = nullptr);
    ~PcFavoriteEmojiWidget() override;

    // The entries shown, in order.
    QList<fendal::CustomEmojiModel> shown() const { return m_shown; }
    QList<ThrottleButton *> cells() const { return m_cells; }
    // A tap on entry `index` of those shown.
    void onTapEmoji(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void place();

    PageContext m_pages;
    std::function<void()> m_onSent;
    QPointer<CustomEmojiController> m_controller;
    QList<fendal::CustomEmojiModel> m_shown;
    QList<ThrottleButton *> m_cells;
    QWidget *m_body = nullptr;
    QAbstractScrollArea *m_scroll = nullptr;
};

// The emoji panel: the standard emoji (smileys and flags on two pages with dots under them) and,
// when asked, the favourites, switched by a sliding two-segment control at the bottom. It is laid
// out at the size it is given (the input box squeezes it into 320 x 244).
class PcEmojiWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kPanelSize{400, 244};
    static constexpr int kTabBarHeight = 36;
    static constexpr int kDotsHeight = 18;
    static constexpr int kSwitchMs = 200;

    // `pages` is needed for the favourites only.
    PcEmojiWidget(std::function<void()> onClose, std::function<void(const QString &emoji)> onEmojiSelected, bool showFavourite,
                  std::optional<PageContext> pages = std::nullopt, QWidget *parent = nullptr);
    ~PcEmojiWidget() override;

    int currentTab() const { return m_tab; }
    int currentPage() const { return m_page; }
    void setTab(int tab, bool animate = true);
    void setPage(int page, bool animate = true);
    EmojiGridView *grid(int page) const { return page == 0 ? m_first : m_last; }
    PcFavoriteEmojiWidget *favourites() const { return m_favourites; }
    QWidget *tabBar() const { return m_tabBar; }
    QList<QWidget *> dots() const { return m_dots; }
    QSize sizeHint() const override { return kPanelSize; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void place();
    void ensureFavourites();
    void emojiTapped(const QString &emoji);

    std::function<void()> m_onClose;
    std::function<void(const QString &)> m_onEmojiSelected;
    bool m_showFavourite;
    std::optional<PageContext> m_pages;
    int m_tab = 0;
    int m_page = 0;
    qreal m_tabOffset = 0;
    qreal m_pageOffset = 0;
    QWidget *m_tabs = nullptr;       // both tabs side by side, moved to show one
    QWidget *m_standard = nullptr;
    QWidget *m_pagesStrip = nullptr; // both standard pages side by side
    EmojiGridView *m_first = nullptr;
    EmojiGridView *m_last = nullptr;
    QWidget *m_favouriteTab = nullptr;
    PcFavoriteEmojiWidget *m_favourites = nullptr;
    QWidget *m_dotsRow = nullptr;
    QList<QWidget *> m_dots;
    QWidget *m_tabBar = nullptr;
    AnimationController *m_tabAnimation = nullptr;
    AnimationController *m_pageAnimation = nullptr;
};

} // namespace quorvi
