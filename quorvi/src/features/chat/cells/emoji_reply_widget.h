#pragma once

#include "features/chat/cells/chat_cell_context.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace quorvi {

// One chip of the reaction strip: the emoji and how many reacted with it; outlined green when
// the user is among them.
class EmojiItem : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{40, 25};
    static inline const QColor kOwnBorder = QColor::fromRgba(0xFF1FFFA2);
    static inline const QColor kBorder = QColor(255, 255, 255, 51);
    static inline const QColor kFill = QColor(0, 0, 0, 77);

    EmojiItem(const EmojiReplyGroup &group, bool own, QWidget *parent = nullptr);
    QString emoji() const { return m_emoji; }
    int count() const { return m_count; }
    QColor borderColor() const { return m_own ? kOwnBorder : kBorder; }
    // "😀 2"
    QString text() const;
    QSize sizeHint() const override { return kSize; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_emoji;
    int m_count;
    bool m_own;
};

// The reactions under a message: at most three chips (by emoji, in the order they came) and
// "..." when there are more; a click opens the reaction details. Shows nothing without
// reactions or without an open chat.
class EmojiReplyWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxGroups = 3;
    static constexpr double kMaxWindowShare = 0.4;

    EmojiReplyWidget(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);
    void setMessage(fendal::MessageModelPtr message);

    // The reactions grouped by emoji in the order of their first reaction; empty texts skipped.
    static EmojiReplyGroups groupsOf(const fendal::MessageModel &message);
    QList<EmojiItem *> chips() const { return m_chips; }
    // The "..." after three chips; null when there are at most three groups.
    QLabel *more() const { return m_more; }
    bool isEmpty() const { return m_chips.isEmpty(); }
    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuild();
    void openDetails();

    const ChatCellContext &m_context;
    fendal::MessageModelPtr m_message;
    QHBoxLayout *m_layout = nullptr;
    QList<EmojiItem *> m_chips;
    QLabel *m_more = nullptr;
};

} // namespace quorvi
