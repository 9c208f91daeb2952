#pragma once

#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/cells/labelled_rows.h"

#include <QWidget>

class QVBoxLayout;

namespace quorvi {

class CellText;

// The look of the business cells: a light card with dark text.
namespace BusinessCardColors {
inline const QColor fill = QColor(255, 255, 255, 242);
inline const QColor text = QColor::fromRgba(0xFF312B3E);
inline const QColor title = QColor::fromRgba(0x99312B3E);
inline const QColor green = QColor::fromRgba(0xFF29C265);
inline const QColor red = QColor::fromRgba(0xFFFF5F82);
inline const QColor orange = QColor::fromRgba(0xFFFF8A00);
inline const QColor accent = QColor::fromRgba(0xFF9D6FFF);
} // namespace BusinessCardColors

// A business message as a card: a heading, labelled rows built from the message's extra
// information and, for some, a closing line. The data is read again at every build; a value of
// the wrong kind shows as "" (or 0) and the other rows stay.
class LabelledRowsBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;

    void setMessage(fendal::MessageModelPtr message);
    const fendal::MessageModelPtr &message() const { return m_message; }
    // The heading as read (for the warnings: the bracketed kind, then the title).
    QString heading() const;
    LabelledRows *rows() const { return m_rows; }
    // The closing line; "" when there is none.
    QString closing() const;

    bool hasHeightForWidth() const override { return true; }
    // The card keeps its width whatever width it is offered.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    LabelledRowsBody(const ChatCellContext &context, QWidget *parent);
    // Fills the heading, rows and closing line for the message.
    virtual void build(const fendal::MessageModel &message) = 0;
    void paintEvent(QPaintEvent *event) override;

    void setHeading(const QString &text, Qt::Alignment alignment = Qt::AlignLeft);
    // "【kind】" (at most 150 wide) beside `title`.
    void setWarningHeading(const QString &kind, const QString &title);
    void resizeEvent(QResizeEvent *event) override;
    void setRows(QList<LabelledRow> rows) { m_rows->setRows(std::move(rows)); }
    void setClosing(const QString &text);
    CellText *headingView() const { return m_heading; }
    // The translation of `key`.
    QString text(const char *key) const;

    const ChatCellContext &m_context;

private:
    fendal::MessageModelPtr m_message;
    QWidget *m_body = nullptr;
    QWidget *m_headingRow = nullptr;
    CellText *m_heading = nullptr;
    CellText *m_kind = nullptr;
    LabelledRows *m_rows = nullptr;
    CellText *m_closing = nullptr;
};

// An incoming payment that matches no order.
class TribeInvalidOrderBody : public LabelledRowsBody {
    Q_OBJECT
public:
    TribeInvalidOrderBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);

protected:
    void build(const fendal::MessageModel &message) override;
};

// A changed payment order, its status in the status's colour.
class OrderStatusChangeBody : public LabelledRowsBody {
    Q_OBJECT
public:
    OrderStatusChangeBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);
    // The key and colour of an order status ("" and dark for an unknown one).
    static std::pair<QString, QColor> statusOf(std::optional<qint64> status);

protected:
    void build(const fendal::MessageModel &message) override;
};

// Robot connections of one table failed.
class BotWarningNormal : public LabelledRowsBody {
    Q_OBJECT
public:
    BotWarningNormal(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);

protected:
    void build(const fendal::MessageModel &message) override;
};

// Connections failed across a group of robots.
class BotWarningCritical : public LabelledRowsBody {
    Q_OBJECT
public:
    BotWarningCritical(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);

protected:
    void build(const fendal::MessageModel &message) override;
};

// A matching order of the game support: recharge (sub-type 1) or withdrawal (2).
class MatchOrderBody : public LabelledRowsBody {
    Q_OBJECT
public:
    MatchOrderBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);

protected:
    void build(const fendal::MessageModel &message) override;
};

} // namespace quorvi
