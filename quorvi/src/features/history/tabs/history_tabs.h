#pragma once

#include "features/history/controller/pc_history_record_controller.h"
#include "features/history/rows/history_list_view.h"
#include "features/history/rows/history_rows.h"

#include <QAbstractScrollArea>
#include <QCalendarWidget>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace quorvi {

class Glassmorphism;

// A pinned section header: its content painted over the header's full box.
struct SliverHeaderDelegate {
    std::function<void(QPainter &, const QRectF &, const QString &)> builder;
    qreal minHeight = 50;
    qreal maxHeight = 50;
    void build(QPainter &p, const QRectF &box, const QString &key) const { builder(p, box, key); }
    bool shouldRebuild() const { return false; }
};

// The body of the all tab: every message (newest first), or the search results with the keyword
// highlighted, or the empty view.
class PcListRecordView : public QWidget, private HistoryRowSource {
    Q_OBJECT
public:
    enum Kind { allText, allImage, allVideo, allFile, allAudio, allUnknown, result };
    PcListRecordView(HistoryRowContext &context, QWidget *parent = nullptr);

    HistoryListView *list() const { return m_list; }
    HistoryEmptyView *emptyView() const { return m_empty; }
    bool showsResults() const { return m_results; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _buildAllContent();
    void rebuild();
    void requestRebuild();
    int count() const override;
    int kindOf(int index) const override;
    int estimateHeight(int index, int width) const override;
    QWidget *create(int kind, QWidget *parent) override;
    void bind(QWidget *row, int index) override;
    const fendal::MessageModelPtr &at(int index) const;

    HistoryRowContext &m_context;
    PcHistoryRecordController &m_controller;
    HistoryListView *m_list = nullptr;
    HistoryEmptyView *m_empty = nullptr;
    bool m_results = false;
    bool m_rebuildPending = false;
};

// The body of the file tab: one flat list of file rows, newest month first.
class PcFileRecordView : public QWidget, private HistoryRowSource {
    Q_OBJECT
public:
    PcFileRecordView(HistoryRowContext &context, QWidget *parent = nullptr);
    HistoryListView *list() const { return m_list; }
    HistoryEmptyView *emptyView() const { return m_empty; }
    // The messages listed, in order.
    const QList<fendal::MessageModelPtr> &messages() const { return m_messages; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    int count() const override { return int(m_messages.size()); }
    int kindOf(int) const override { return 0; }
    int estimateHeight(int, int) const override { return PcFileRecordWidget::kHeight; }
    QWidget *create(int kind, QWidget *parent) override;
    void bind(QWidget *row, int index) override;

    HistoryRowContext &m_context;
    PcHistoryRecordController &m_controller;
    QList<fendal::MessageModelPtr> m_messages;
    HistoryListView *m_list = nullptr;
    HistoryEmptyView *m_empty = nullptr;
};

// The month sections of the picture or video tab, painted: a pinned 50-high header per month and
// its cells, ten to a row in a box 958 wide (narrower windows scale the box down).
class HistoryMediaGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr qreal kBoxWidth = 958;
    static constexpr qreal kCellPitch = 95.8;   // the box's height per row
    static constexpr qreal kCellSide = 86.8;    // ten cells and nine gaps of 10 fill 958
    static constexpr qreal kColumnGap = 10;
    static constexpr qreal kRowGap = 12;
    static constexpr qreal kHeader = 50;
    static constexpr qreal kTick = 28;

    HistoryMediaGrid(HistoryRowContext &context, bool videos, QWidget *parent = nullptr);

    void setMonths(QList<HistoryMonth> months);
    const QList<HistoryMonth> &months() const { return m_months; }
    // The box of a month's cells: rows of ten, 95.8 high per row at full width.
    static int rowsFor(qsizetype count) { return int((count + 9) / 10); }
    qreal boxWidth() const;
    qreal boxHeight(qsizetype count) const;
    // Cell `index` of month `section` (viewport coordinates at the current scroll).
    QRectF cellRect(int section, int index) const;
    QRectF tickRect(int section, int index) const;
    int contentHeight() const;
    // The message under a viewport point, with its section and index.
    struct Hit {
        int section = -1;
        int index = -1;
        fendal::MessageModelPtr message;
    };
    Hit hitAt(QPoint point) const;
    // The header pinned at the top (its month), "" when none.
    QString pinnedHeader() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;

private:
    void relayout();
    void paint();
    void onPress(QMouseEvent *event);
    void onRelease(QMouseEvent *event);
    QString thumbOf(const fendal::MessageModel &message, bool *local) const;

    HistoryRowContext &m_context;
    PcHistoryRecordController &m_controller;
    bool m_videos;
    SliverHeaderDelegate m_header;
    QList<HistoryMonth> m_months;
    // Top of each section, and the end of the last.
    QList<qreal> m_tops;
    QTimer *m_longPress = nullptr;
    QPoint m_pressPoint;
    bool m_longPressed = false;
    qint64 m_lastTickMs = -1000000;
};

// The body of the picture or video tab: the month grid and, in multi-select mode, the bar.
class PcMediaRecordView : public QWidget {
    Q_OBJECT
public:
    PcMediaRecordView(HistoryRowContext &context, bool videos, QWidget *parent = nullptr);
    HistoryMediaGrid *grid() const { return m_grid; }
    PcRecordBottomWidget *bottomBar() const { return m_bar; }
    HistoryEmptyView *emptyView() const { return m_empty; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void place();

    HistoryRowContext &m_context;
    PcHistoryRecordController &m_controller;
    HistoryMediaGrid *m_grid = nullptr;
    PcRecordBottomWidget *m_bar = nullptr;
    HistoryEmptyView *m_empty = nullptr;
};

class PcPictureRecordView : public PcMediaRecordView {
    Q_OBJECT
public:
    explicit PcPictureRecordView(HistoryRowContext &context, QWidget *parent = nullptr)
        : PcMediaRecordView(context, false, parent)
    {
    }
};

class PcVideoRecordView : public PcMediaRecordView {
    Q_OBJECT
public:
    explicit PcVideoRecordView(HistoryRowContext &context, QWidget *parent = nullptr)
        : PcMediaRecordView(context, true, parent)
    {
    }
};

// The month calendar of the date tab: a day with messages is marked (by its own month's days),
// today sits on a blue circle, a tap on a marked day jumps to its first message.
class HistoryCalendar : public QCalendarWidget {
    Q_OBJECT
public:
    static constexpr int kCircle = 44;
    static inline const QColor kTodayBlue = QColor(0x2F, 0x80, 0xED);

    HistoryCalendar(PcHistoryRecordController &controller, QWidget *parent = nullptr);
    // The cell of `date` is marked: its month has messages on that day.
    bool isMarked(QDate date) const;
    void setToday(QDate today) { m_today = today; }
    QDate today() const { return m_today; }

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override;

private:
    PcHistoryRecordController &m_controller;
    QDate m_today;
};

// The body of the date tab.
class PcCalendarRecordView : public QWidget {
    Q_OBJECT
public:
    PcCalendarRecordView(HistoryRowContext &context, QWidget *parent = nullptr);

    HistoryCalendar *calendar() const { return m_calendar; }
    HistoryEmptyView *emptyView() const { return m_empty; }
    // The month keys sorted by date.
    QStringList sortedKeys() const;
    static QDate getFirstDay(const QString &key);
    // The last day of the key's month (now for the current month).
    static QDateTime getLastDay(const QString &key, const QDateTime &now);
    static QDateTime getCurrentDay(const QString &key, const QDateTime &now);
    // The calendar's locale: the translation locale ("en_US" without one).
    static QLocale calendarLocale(const Translations &translations);
    // A tap on a day of the calendar (throttled to one per 300 ms).
    void onDayTapped(QDate date);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void place();

    HistoryRowContext &m_context;
    PcHistoryRecordController &m_controller;
    Glassmorphism *m_panel = nullptr;
    HistoryCalendar *m_calendar = nullptr;
    HistoryEmptyView *m_empty = nullptr;
    qint64 m_lastTapMs = -1000000;
    bool m_updating = false;
};

} // namespace quorvi
