#pragma once

#include <QTextCharFormat>
#include <QTextLayout>
#include <QWidget>
#include <optional>

namespace quorvi {

// A text with every occurrence of a keyword in the highlight style (search results). The text is
// never read as markup: "<b>" or "&amp;" in a name show as written.
class LightText : public QWidget {
    Q_OBJECT
public:
    enum class Overflow { clip, ellipsis };

    // One piece of the text and whether it is the keyword.
    struct Piece {
        QString text;
        bool highlighted = false;
        bool operator==(const Piece &) const = default;
    };

    LightText(QString text, QString keyword, QTextCharFormat normalStyle, QTextCharFormat highlightStyle,
              std::optional<int> maxLines = {}, Overflow overflow = Overflow::clip, QWidget *parent = nullptr);

    // One scan from the start: the leftmost exact (case-sensitive) occurrence wins, occurrences
    // never overlap. An empty keyword gives the whole text as one plain piece.
    static QList<Piece> pieces(const QString &text, const QString &keyword);

    QString text() const { return m_text; }
    const QList<Piece> &pieceList() const { return m_pieces; }
    // The text as drawn at the current width (with "…" when cut by the ellipsis rule).
    QString shownText() const;
    // The ranges of the shown text with the style each is drawn in, as the painting uses them.
    QList<QTextLayout::FormatRange> drawnRanges() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Laid {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        int lines = 0;
        qreal height = 0;
    };
    // The text (cut to the line limit) laid out at `width`.
    Laid layOut(qreal width, QTextLayout *into) const;
    QList<QTextLayout::FormatRange> formatsFor(int length) const;

    QString m_text;
    QList<Piece> m_pieces;
    QTextCharFormat m_normal;
    QTextCharFormat m_highlight;
    std::optional<int> m_maxLines;
    Overflow m_overflow;
};

} // namespace quorvi
