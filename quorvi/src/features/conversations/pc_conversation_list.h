#pragma once

#include "model/conversation_model.h"
#include "im_widgets/row_list_area.h"
#include "theme/icon_utils.h"

#include <QFont>
#include <QHash>
#include <QPixmap>
#include <functional>

namespace fendal {
class Fendal;
}

namespace quorvi {

class AvatarPainter;
class Translations;

// The conversation rows, painted: only the rows on screen are drawn, 65 high, with 8 pixels above
// the first and 10 below the last. A reload keeps the scroll position, the hovered row and the
// marked row (by channel); a row's preview text is worked out when it is first drawn and kept
// while its stored content does not change.
class PcConversationList : public RowListArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 65;
    static constexpr int kTopGap = 8;
    static constexpr int kBottomGap = 10;
    static constexpr int kAvatarSize = 44;
    static constexpr int kUnreadSize = 20;
    static constexpr int kAtSize = 16;
    static constexpr int kSmallIconSize = 11;
    static constexpr int kMessageIconSize = 14;
    // The open chat's row.
    static inline const QColor kSelectedColor = QColor(0x2A, 0x7B, 0xF6, int(0.9 * 255 + 0.5));
    static inline const QColor kMarkColor = QColor(0x4D, 0x9C, 0xFF);
    static inline const QColor kDraftColor = QColor(0x3F, 0xE0, 0xF0);
    static inline const QColor kUnreadColor = QColor(0x2A, 0x7B, 0xF6);
    static inline const QColor kAtColor = QColor(0x2E, 0xC2, 0x6A);
    // Replaced rows from this many on are released on a worker thread.
    static constexpr qsizetype kReleaseAsideRows = 500;

    // `preview` gives the preview text of a row (ConversationTool with the bound instance).
    using PreviewText = std::function<QString(const fendal::ConversationModel &)>;

    PcConversationList(const Translations &translations, PreviewText preview, QWidget *parent = nullptr);

    void setRows(const QList<fendal::ConversationModel> &rows);
    const QList<fendal::ConversationModel> &rows() const { return m_rows; }
    // The open chat's channel: its row is drawn selected.
    void setSelectedChannel(const QString &channel);
    // The row whose menu is open: drawn with a thin border.
    void setMarkedChannel(const QString &channel);
    QString markedChannel() const { return m_marked; }
    QString hoveredChannel() const;
    // Drops every kept preview (the bound account changed).
    void clearPreviews();

    // The row's rectangle in the viewport; empty when out of range.
    QRect rowRect(int index) const;
    int rowAt(QPoint viewportPos) const override;
    // The texts a row shows: first line, time, second line (draft label and text, or preview) and
    // the unread badge ("" when none).
    struct RowTexts {
        QString name;
        QString time;
        QString draftLabel;
        QString secondLine;
        QString unread;
        bool mute = false;
        bool atMe = false;
        bool pinned = false;
    };
    RowTexts textsOf(int index);
    static QString unreadText(qint64 count);

    // Left press on a row (throttled by the owner), and a press of the secondary button with the
    // pointer's global position.
    std::function<void(const fendal::ConversationModel &)> onOpen;
    std::function<void(const fendal::ConversationModel &, QPoint globalPos)> onMenu;

    // How many rows the last paint drew.
    qint64 paintedRows() const { return m_paintedRows; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // A text cut to a width in a font, and what it was cut from.
    struct Elided {
        QString source;
        int width = -1;
        QFont font;
        QString text;
    };
    // What a row shows that takes work to make, kept by channel while the row's stored texts stay.
    struct Cached {
        std::optional<QString> content;
        std::optional<QString> lastMessage;
        std::optional<QString> nameSource;
        QString preview;
        Elided name;
        Elided line;
    };
    int contentHeight() const override;
    void paintRow(QPainter &p, int index, const QRect &rect);
    void paintRowBackground(QPainter &p, const fendal::ConversationModel &row, const QRect &rect, bool hovered);
    void paintNameLine(QPainter &p, Cached &cached, const RowTexts &texts, int textLeft, int right, int top);
    int paintMarks(QPainter &p, const RowTexts &texts, int right, int lineCentre);
    void paintMessageLine(QPainter &p, Cached &cached, const RowTexts &texts, int textLeft, int lineRight, int lineTop);
    // The row's kept texts, made again when its stored texts changed.
    Cached &cachedOf(int index);
    QString previewOf(int index);
    static QString elided(Elided &slot, const QString &text, const QFont &font, int width);
    QPixmap icon(const QString &name, int size, QColor color);

    const Translations &m_translations;
    PreviewText m_preview;
    QList<fendal::ConversationModel> m_rows;
    QHash<QString, Cached> m_previews;
    TintedIconCache m_icons;
    QString m_selected;
    QString m_marked;
    AvatarPainter *m_avatars;
    qint64 m_paintedRows = 0;
};

} // namespace quorvi
