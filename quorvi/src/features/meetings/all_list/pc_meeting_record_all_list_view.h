#pragma once

#include "engine/observable.h"
#include "model/voice_room_models.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace quorvi {

class AvatarPainter;
class ElidedLabel;
class MeetingContentList;
class MeetingParticipantGrid;
class MeetingRecordAllListController;
class PcMeetingRecordAllListDetailController;
class WindowContext;

// Overlapping circular avatars (55 by 55, 32 apart), at most 7; with 8 or more the row ends with
// the group icon and "+" and the number of the others.
class StackedAvatars : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 55;
    static constexpr int kStep = 32;
    static constexpr int kMaxShown = 7;

    explicit StackedAvatars(QStringList avatars, QWidget *parent = nullptr);

    const QStringList &avatars() const { return m_avatars; }
    static int drawnCount(qsizetype count) { return int(std::min<qsizetype>(count, kMaxShown)); }
    // "+N" for the avatars not drawn; "" when all are.
    static QString moreText(qsizetype count);
    // Draws `avatars` from the left of `rect`.
    static void paint(QPainter &painter, const QRect &rect, const QStringList &avatars, AvatarPainter &pictures, qreal dpr);
    // The row drawn once into a picture (`width` wide at most) for lists that draw it often.
    static QPixmap picture(const QStringList &avatars, int width, AvatarPainter &pictures, qreal dpr);

    QSize sizeHint() const override { return {kMaxShown * kStep + kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_avatars;
    AvatarPainter *m_pictures;
};

// The avatars a list row passes to StackedAvatars: every participant's, or, when they would not
// fit the left pane of `paneWidth`, as many as (paneWidth − 90) ÷ 25 (never below 0).
QStringList meetingRowAvatars(const fendal::MeetingRecordModel &meeting, qreal paneWidth);

// The meetings as one painted list (only rows on screen are drawn): the title, the time line
// (the end as "hh:mm") and the stacked avatars, with a light blue fill behind the selected one.
class MeetingAllList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 130;

    MeetingAllList(WindowContext &window, MeetingRecordAllListController &controller,
                   PcMeetingRecordAllListDetailController &detail, Rx<qint64> &selectedSummaryId, Rx<qreal> &paneWidth,
                   QWidget *parent = nullptr);

    int rowAt(QPoint viewportPos) const;
    QRect rowRect(int index) const;
    // A tap on row `index` (throttled to one per 300 ms).
    void press(int index);
    qint64 paintedRows() const { return m_paintedRows; }
    static QString timeLine(const fendal::MeetingRecordModel &meeting);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateRange();

    WindowContext &m_window;
    QPointer<MeetingRecordAllListController> m_controller;
    QPointer<PcMeetingRecordAllListDetailController> m_detail;
    Rx<qint64> &m_selected;
    Rx<qreal> &m_paneWidth;
    AvatarPainter *m_pictures;
    // Avatar rows drawn once, by their avatars and width; emptied when a picture arrives.
    QCache<QString, QPixmap> m_stacks{200};
    quint64 m_tapKey;
    qint64 m_paintedRows = 0;
};

// The meetings tab's left pane: the heading and the list on a glass panel.
class PcMeetingRecordAllListView : public QWidget {
    Q_OBJECT
public:
    PcMeetingRecordAllListView(WindowContext &window, MeetingRecordAllListController &controller,
                               PcMeetingRecordAllListDetailController &detail, Rx<qint64> &selectedSummaryId,
                               Rx<qreal> &paneWidth, QWidget *parent = nullptr);
    MeetingAllList *list() const { return m_list; }
    QLabel *heading() const { return m_heading; }

private:
    void retranslate();

    WindowContext &m_window;
    QLabel *m_heading;
    MeetingAllList *m_list;
};

// The meeting selected in the list: its title bar, participants and notes.
class PcMeetingRecordAllListDetailView : public QWidget {
    Q_OBJECT
public:
    PcMeetingRecordAllListDetailView(WindowContext &window, PcMeetingRecordAllListDetailController &controller,
                                     QWidget *parent = nullptr);

    ElidedLabel *titleLabel() const { return m_title; }
    QLabel *timeLabel() const { return m_time; }
    QLabel *captionLabel() const { return m_caption; }
    MeetingParticipantGrid *grid() const { return m_grid; }
    MeetingContentList *contentList() const { return m_list; }

private:
    void _titleWidget();
    void retranslate();

    WindowContext &m_window;
    QPointer<PcMeetingRecordAllListDetailController> m_controller;
    QLabel *m_caption;
    ElidedLabel *m_title;
    QLabel *m_time;
    MeetingParticipantGrid *m_grid;
    MeetingContentList *m_list;
};

// What the meetings tab's panes take of the main page: the selected meeting and the left pane's width.
struct MeetingTabParts {
    Rx<qint64> &selectedSummaryId;
    Rx<qreal> &paneWidth;
};
// The panes for the registered controllers; null when they are not registered.
QWidget *makeMeetingRecordAllList(WindowContext &window, MeetingTabParts parts, QWidget *parent);
QWidget *makeMeetingRecordAllListDetail(WindowContext &window, QWidget *parent);

} // namespace quorvi
