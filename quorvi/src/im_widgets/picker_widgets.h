#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace quorvi {

class AvatarPainter;
class PcSearchField;
class PickerListView;
class TextEditingController;
class Translations;
class ThrottleButton;

// The thin scroll bar of the pickers and the group panel.
inline const QString kPickerScrollBarStyle = QStringLiteral(
    "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
    "QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 3px; min-height: 30px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");

// One line of a picker's list: a letter header, or a person or chat with its tick.
struct PickerRow {
    bool header = false;
    QString text;          // the letter, or the display name
    QString avatar;
    bool groupAvatar = false;
    bool ticked = false;
    qreal opacity = 1;     // of the tick (locked rows are dimmed)
};

// The painted list of the member and forward pickers: only the rows on screen are drawn, so
// thousands of rows scroll as smoothly as ten. A press on a row calls `onRowTap` with its index.
class PickerListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 54;
    static constexpr int kHeaderHeight = 28;
    static constexpr int kAvatarSide = 38;
    static constexpr int kTickSide = 20;

    explicit PickerListView(QWidget *parent = nullptr);

    void setRows(QList<PickerRow> rows);
    const QList<PickerRow> &rows() const { return m_rows; }
    // The row at a point of the viewport; -1 for none.
    int rowAt(QPoint viewportPoint) const;
    // The row's rectangle in the viewport.
    QRect rowRect(int index) const;
    // Scrolls so that the row is shown.
    void scrollToRow(int index);

    std::function<void(int)> onRowTap;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void relayout();
    const QImage &tick(bool ticked);

    QList<PickerRow> m_rows;
    // The top of each row, and one more: the list's height.
    QList<int> m_tops;
    AvatarPainter *m_avatars;
    QImage m_ticked;
    QImage m_unticked;
};

// One chosen person or chat in a picker's right column: the avatar (44), the name below it (at
// most 60 wide, cut with an ellipsis) and, unless hidden, the red remove control at its top right.
class SelectionTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 66;
    static constexpr int kHeight = 90;
    static constexpr int kAvatarSide = 44;

    SelectionTile(const QString &avatar, const QString &name, bool groupAvatar, bool removable,
                  std::function<void()> onRemove, QWidget *parent = nullptr);
    QString name() const { return m_name; }
    ThrottleButton *removeButton() const { return m_remove; }

private:
    QString m_name;
    ThrottleButton *m_remove = nullptr;
};

// The tiles of a picker in rows (12 apart, rows 10 apart), scrolling when they do not fit.
class SelectionTileGrid : public QWidget {
    Q_OBJECT
public:
    explicit SelectionTileGrid(QWidget *parent = nullptr);
    // Replaces the tiles (taken over).
    void setTiles(const QList<SelectionTile *> &tiles);
    QList<SelectionTile *> tiles() const { return m_tiles; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QAbstractScrollArea *m_scroll;
    QWidget *m_inner;
    QList<SelectionTile *> m_tiles;
};

// The glass card of the pickers and group dialogs: a dark translucent box with round corners and
// a thin light border.
class PickerCard : public QWidget {
    Q_OBJECT
public:
    explicit PickerCard(QWidget *parent = nullptr, int radius = 20);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
};

// A pill button of the pickers: an optional icon and a text; `filled` paints it in the accent.
// A dimmed button takes taps but draws at half strength (the caller decides what a tap does).
class PickerButton : public QWidget {
    Q_OBJECT
public:
    PickerButton(const QString &icon, const QString &text, std::function<void()> onTap, bool filled,
                 QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;
    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }
    ThrottleButton *tapTarget() const { return m_tap; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
    ThrottleButton *m_tap;
    bool m_filled;
    bool m_dimmed = false;
};

// The two columns of a picker dialog on its glass card, filling `page`: at the left a column
// `leftWidth` wide with the search field on top, then what the dialog adds and, last, the "no
// result" line over the list of candidates (addPickerResults); a thin light line; at the right a
// column with margins of 20 for the dialog's own parts.
struct PickerColumns {
    PickerCard *card = nullptr;
    QWidget *left = nullptr;
    QVBoxLayout *leftColumn = nullptr;
    PcSearchField *search = nullptr;
    QWidget *right = nullptr;
    QVBoxLayout *rightColumn = nullptr;
};
PickerColumns buildPickerColumns(QWidget *page, const Translations &translations, TextEditingController &searchText,
                                 int leftWidth, int leftSpacing, int rightSpacing);

struct PickerResults {
    QLabel *empty = nullptr;
    PickerListView *list = nullptr;
};
PickerResults addPickerResults(const PickerColumns &columns, const Translations &translations);

} // namespace quorvi
