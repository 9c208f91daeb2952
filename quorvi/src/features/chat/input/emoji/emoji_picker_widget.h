#pragma once

#include "utils/emoji/emoji_set.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QLineEdit;
class QScrollArea;

namespace quorvi {

class Translations;

// The picker's column below the search field, painted as one view: the "Recently used" and "All
// emoticons" headings with their grids, or the search results' grid, or the empty result. Only
// the rows in the exposed area are drawn; each glyph is drawn once per size and kept.
class EmojiPickerGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 8;
    static constexpr int kPadding = 12;
    static constexpr int kHeading = 30;
    static constexpr int kCell = 25;
    static constexpr int kSearchCell = 32;
    static constexpr int kSearchGlyph = 30;
    static constexpr int kEmptyPicture = 80;
    static inline const QColor kMarkColor = QColor::fromRgba(0xFF9D6FFF);

    // One painted grid under an optional heading.
    struct Section {
        QString heading;
        QList<Emoji> emoji;
        int cell = kCell;
        int glyph = kCell;
        bool marks = false;
    };

    explicit EmojiPickerGrid(QWidget *parent = nullptr);

    // The sections to show; none and `emptyText` set: the empty result.
    void setSections(QList<Section> sections, QString selected, QString emptyText = {});
    const QList<Section> &sections() const { return m_sections; }
    bool showsEmptyResult() const { return !m_emptyText.isEmpty(); }
    QString emptyText() const { return m_emptyText; }
    // Where emoji `index` of section `section` lies; the emoji under a point ("" for none).
    QRect cellRect(int section, int index) const;
    QString emojiAt(QPoint point) const;
    // Whether the cell is marked with the user's own reaction.
    bool isMarked(int section, int index) const;
    // The rectangle of a section's heading (empty without one).
    QRect headingRect(int section) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    std::function<void(const QString &emoji)> onTap;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int sectionTop(int section) const;
    int gridLeft(const Section &section) const;
    int sectionHeight(const Section &section) const;
    const QPixmap &glyph(QStringView emoji, int side);

    QList<Section> m_sections;
    QString m_selected;
    QString m_emptyText;
    QImage m_emptyPicture;
    QHash<QString, QPixmap> m_glyphs;
    QString m_pressed;
};

// A scrolling emoji chooser: a search field, the recently used emoji (read from the "recent"
// preference; nothing in this application writes it), the smileys, and a search by name over the
// whole set in which the user's own reaction is marked. A tap reports the emoji and nothing more.
class EmojiPickerWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchHeight = 40;
    static constexpr int kLoadPauseMs = 300;
    static constexpr qsizetype kMaxRecent = 28;
    static inline const QString kRecentKey = QStringLiteral("recent");

    // `selectedEmoji`: the emoji marked in search results ("" for none).
    EmojiPickerWidget(std::function<void(const QString &emoji)> onEmojiSelected, QString selectedEmoji,
                      const Translations &translations, QWidget *parent = nullptr);
    ~EmojiPickerWidget() override;

    // The emoji of a stored "recent" preference, least used first: at most the first 28 of its
    // entries; a text that is no JSON array gives none and entries of another shape are skipped.
    static QStringList readRecent(const QString &stored);

    bool isLoading() const { return m_loading; }
    const QList<Emoji> &recentEmojis() const { return m_recent; }
    const QList<Emoji> &allEmojis() const { return m_all; }
    const QList<Emoji> &shownEmojis() const { return m_shown; }
    QLineEdit *searchField() const { return m_field; }
    EmojiPickerGrid *grid() const { return m_grid; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *spinner() const { return m_spinner; }

    void _onSearchChanged();
    void _onEmojiTap(const QString &emoji);

private:
    void _loadEmojis();
    void rebuild();

    std::function<void(const QString &)> m_onEmojiSelected;
    QString m_selectedEmoji;
    const Translations &m_translations;
    bool m_loading = true;
    QStringList m_recentTexts;   // owns what m_recent views
    QList<Emoji> m_recent;
    QList<Emoji> m_all;
    QList<Emoji> m_shown;
    // The whole set in set order and each name lower-cased, made once for the searches.
    std::vector<Emoji> m_everything;
    QStringList m_lowerNames;
    QLineEdit *m_field = nullptr;
    QScrollArea *m_scroll = nullptr;
    EmojiPickerGrid *m_grid = nullptr;
    QWidget *m_spinner = nullptr;
};

} // namespace quorvi
