#pragma once

#include "base/base_controller.h"
#include "model/voice_room_models.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;

namespace quorvi {

class ElidedLabel;
class MeetingContentList;
class MeetingParticipantGrid;
class MeetingRecordDetailController;
class MeetingTab;
class OverlayDialog;
class ThrottleButton;

// The meetings of a voice-call message as a modal card 680 wide and 80 % of the window's height:
// the header with the close icon (and the tabs with two meetings or more), the selected
// meeting's title and times, the participants the message carries and the meeting's notes.
class PcMeetingRecordDetailView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 680;
    static constexpr qreal kHeightShare = 0.8;
    static constexpr int kGridCell = 40;
    static constexpr int kGridHeight = 65;
    static constexpr qreal kScrollingGridHeight = 97.5;
    static constexpr int kGridColumnsWithoutScroll = 6;

    PcMeetingRecordDetailView(WindowContext &window, MeetingRecordDetailController &controller,
                              QList<fendal::VoiceRoomUserModel> meetingUsers, QWidget *parent = nullptr);
    ~PcMeetingRecordDetailView() override;

    // Registers a MeetingRecordDetailController for the dialog's life and opens the dialog; a
    // room id of 0 or below counts as none.
    static OverlayDialog *show(const PageContext &pages, QList<fendal::MeetingRecordModel> summaries,
                               QList<fendal::VoiceRoomUserModel> meetingUsers, std::optional<qint64> roomId);

    MeetingRecordDetailController *controller() const { return m_controller; }
    QList<MeetingTab *> tabs() const { return m_tabs; }
    // The title block: in the header with fewer than two meetings, under it otherwise.
    QWidget *titleBlock() const { return m_titleBlock; }
    QWidget *header() const { return m_header; }
    ElidedLabel *titleLabel() const { return m_title; }
    QLabel *timeLabel() const { return m_time; }
    QScrollArea *participants() const { return m_gridArea; }
    MeetingParticipantGrid *grid() const { return m_grid; }
    MeetingContentList *contentList() const { return m_list; }
    ThrottleButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    WindowContext &m_window;
    QPointer<MeetingRecordDetailController> m_controller;
    QWidget *m_header = nullptr;
    QWidget *m_tabRow = nullptr;
    QList<MeetingTab *> m_tabs;
    QWidget *m_titleBlock = nullptr;
    ElidedLabel *m_title = nullptr;
    QLabel *m_time = nullptr;
    QScrollArea *m_gridArea = nullptr;
    MeetingParticipantGrid *m_grid = nullptr;
    MeetingContentList *m_list = nullptr;
    ThrottleButton *m_close = nullptr;
};

// What the voice-call message cell calls with a message's summaries, participants and extraId
// (0: no room): the detail dialog over `pages`' window.
std::function<void(QList<fendal::MeetingRecordModel>, QList<fendal::VoiceRoomUserModel>, qint64)>
meetingRecordDetailOpener(PageContext pages);

} // namespace quorvi
