#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QPixmap>
#include <QWidget>
#include <functional>

namespace quorvi {

class AnimationController;
class ThrottleButton;
class Translations;

// The actions of the message and conversation menus, by index (the chat-history window and the
// preview keep these numbers).
enum class MenuAction {
    edit,             // 0
    reply,            // 1
    save,             // 2
    reSend,           // 3
    locate,           // 4
    delete_,          // 5 ("delete" is a keyword)
    multiple,         // 6
    findFileLocation, // 7
    copy,             // 8
    top,              // 9
    cancelTop,        // 10
    saveToOther,      // 11
    showInFinder,     // 12
    keep,             // 13
    keepCancel,       // 14
    collectEmoji,     // 15
};

struct MenuActionExtension {
    // The translated label of an action.
    static QString displayName(MenuAction action, const Translations &translations);
    // The translation key of the label.
    static QString labelKey(MenuAction action);
    // The shared vector icon's name.
    static QString iconName(MenuAction action);
    // 20 by 20, except "icon_eye_show" (16 by 16).
    static int iconSize(MenuAction action);
};

// One cell of the menu grid: 46 by 46 (wider when its label needs it), the icon over its label.
// Hovered, it gets a faint light background (150 ms) and its icon turns from 80 % to full white
// (the delete icon stays).
class PCMenuIconItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 46;
    static constexpr int kHoverMs = 150;
    // A cell never grows wider than this for its label.
    static constexpr int kMaxWidth = 2 * kSize;

    PCMenuIconItem(MenuAction action, QString label, std::function<void()> onTap, QWidget *parent = nullptr,
                   int width = kSize);

    // The least width, from 46, at which `label` shows whole: on one line at 10 down to 8 pixels or
    // on two lines broken between words (never more than kMaxWidth).
    static int widthFor(const QString &label, const QFont &font);

    MenuAction action() const { return m_action; }
    QString label() const { return m_label; }
    // The label as drawn: one line, at 10 down to 8 pixels; a label too long for one line even
    // then takes two lines (the icon moves up), and only what does not fit two is cut.
    QStringList shownLabel() const;
    QFont labelFont() const;
    bool hovered() const { return m_hovered; }
    // 0 to 1: how far the hover look has come.
    qreal hoverProgress() const { return m_progress; }
    ThrottleButton *button() const { return m_button; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setHovered(bool hovered);
    struct LabelLayout {
        QFont font;
        QStringList lines;
    };
    LabelLayout layoutLabel() const;
    static LabelLayout layoutLabel(const QString &label, QFont font, int room);

    MenuAction m_action;
    QString m_label;
    bool m_hovered = false;
    qreal m_progress = 0;
    AnimationController *m_animation = nullptr;
    ThrottleButton *m_button = nullptr;
};

// The grid of menu cells: rows of n + 1 cells for n ≤ 4 items (one row), 4 for 5–6, 5 for 7–8 and
// 6 for more, left-aligned and separated by a one-pixel line, on a rounded, translucent dark panel.
// A tap calls `onTap` with the action; the grid closes nothing itself.
class PCChatMenuView : public QWidget {
    Q_OBJECT
public:
    // Each cell sits in a slot this wide; the panel keeps this padding around the rows.
    static constexpr int kSlotWidth = 50;
    static constexpr int kPaddingX = 2;
    static constexpr int kPaddingY = 4;

    PCChatMenuView(QList<MenuAction> items, const Translations &translations, std::function<void(MenuAction)> onTap,
                   QWidget *parent = nullptr);

    static int itemsPerRow(int count);
    // The items cut in order into rows of itemsPerRow, the last taking the rest.
    static QList<QList<MenuAction>> splitIntoRows(const QList<MenuAction> &items);
    // The grid's size for `count` items.
    static QSize sizeFor(int count, int slotWidth = kSlotWidth);
    // The slot width of a grid of these labels: 50, or wider for a label that needs it.
    static int slotWidthFor(const QStringList &labels, const QFont &font);

    // What lies behind the panel, blurred (the panel's size or any scale of it): drawn under a
    // lighter tint. Without one the panel is the plain dark surface.
    void setBackdrop(QImage backdrop);
    bool hasBackdrop() const { return !m_backdrop.isNull(); }

    QList<MenuAction> items() const { return m_items; }
    QList<PCMenuIconItem *> cells() const { return m_cells; }
    QSize sizeHint() const override { return sizeFor(int(m_items.size())); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<MenuAction> m_items;
    QList<PCMenuIconItem *> m_cells;
    QImage m_backdrop;
};

} // namespace quorvi
