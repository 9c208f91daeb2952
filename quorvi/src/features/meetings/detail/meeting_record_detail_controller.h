#pragma once

#include "base/base_controller.h"
#include "model/voice_room_models.h"

#include <QCoroTask>
#include <optional>

namespace quorvi {

// The read-only meetings of a voice-call message: the message's summaries, or, when the message
// names its room, the room's current meetings from the server; the selected meeting's notes are
// read local-first. Answers to an older reload or for a meeting no longer selected are dropped.
class MeetingRecordDetailController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kContentPageSize = 100;

    MeetingRecordDetailController(const PageContext &context, QList<fendal::MeetingRecordModel> summaries,
                                  std::optional<qint64> roomId);

    const QList<fendal::MeetingRecordModel> summaries;
    const std::optional<qint64> roomId;
    Rx<int> selectedIndex{0};
    RxList<fendal::MeetingRecordModel> meetingList;
    RxList<fendal::MeetingRecordContentModel> contentList;

    void requestMeetingRecordList();
    void requestMeetingRecordContentList(qint64 offset = 0, bool showLoading = true);
    void selectedMeeting(int index);
    // The selected meeting; null when none is.
    const fendal::MeetingRecordModel *selected() const;

protected:
    void onInit() override;

private:
    QCoro::Task<> loadMeetings(quint64 generation);
    QCoro::Task<> loadContents(qint64 summaryId, qint64 offset, bool showLoading, quint64 generation);
    void log(const QString &text);

    quint64 m_listGeneration = 0;
    quint64 m_contentGeneration = 0;
};

} // namespace quorvi
