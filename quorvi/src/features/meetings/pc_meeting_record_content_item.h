#pragma once

#include "model/voice_room_models.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVariantAnimation;

namespace quorvi {

class MeetingRecordController;
class ThrottleButton;

// One note of a meeting: the writer's name and the time above a blue bubble holding the note as
// selectable plain text; with `isEditable` the edit icon beside the bubble starts editing it on
// `controller`.
class PcMeetingRecordContentItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSideMargin = 16;
    static constexpr int kVerticalMargin = 6;
    static constexpr int kNameHeight = 18;
    static constexpr int kNameGap = 4;
    static constexpr int kBubblePaddingH = 12;
    static constexpr int kBubblePaddingV = 8;
    static constexpr int kEditSize = 18;
    static constexpr int kEditGap = 8;
    static constexpr qreal kFontSize = 14;

    PcMeetingRecordContentItem(const fendal::MeetingRecordContentModel &content, MeetingRecordController *controller,
                               bool isEditable, QWidget *parent = nullptr);

    const fendal::MeetingRecordContentModel &content() const { return m_content; }
    QString nameText() const;
    QString timeText() const;
    QLabel *bubbleText() const { return m_text; }
    // The bubble's rectangle in the row.
    QRect bubbleRect() const { return m_bubble; }
    // Null unless editable.
    ThrottleButton *editButton() const { return m_edit; }

    // The row's height at `width`, without making one.
    static int rowHeight(const fendal::MeetingRecordContentModel &content, int width, bool isEditable);
    // The size the note's text takes when lines may be `maxWidth` wide.
    static QSize textSize(const QString &text, int maxWidth);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return rowHeight(m_content, width, m_edit != nullptr); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    fendal::MeetingRecordContentModel m_content;
    QPointer<MeetingRecordController> m_controller;
    QLabel *m_name;
    QLabel *m_time;
    QLabel *m_text;
    ThrottleButton *m_edit = nullptr;
    QRect m_bubble;
};

// The notes of a meeting as one list: only the rows on screen exist as widgets (so that their
// text stays selectable); row heights are kept per note and width.
class MeetingContentList : public QAbstractScrollArea {
    Q_OBJECT
public:
    MeetingContentList(MeetingRecordController *controller, bool isEditable, QWidget *parent = nullptr);

    void setItems(QList<fendal::MeetingRecordContentModel> items);
    const QList<fendal::MeetingRecordContentModel> &items() const { return m_items; }
    // The rows that exist now, top to bottom.
    QList<PcMeetingRecordContentItem *> rows() const;
    int contentHeight() const { return m_tops.isEmpty() ? 0 : m_tops.last(); }
    // To the end of the list: at once, or in 200 ms.
    void scrollToBottom(bool animate);
    bool isAnimating() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    void measure();
    void placeRows();
    int heightOf(const fendal::MeetingRecordContentModel &item, int width);

    QPointer<MeetingRecordController> m_controller;
    bool m_editable;
    QList<fendal::MeetingRecordContentModel> m_items;
    // Top of each row and, last, the whole height.
    QList<int> m_tops;
    int m_measuredWidth = -1;
    QHash<int, PcMeetingRecordContentItem *> m_rows;
    QHash<QString, int> m_heights;
    QVariantAnimation *m_animation = nullptr;
};

} // namespace quorvi
