/*
 * Holds a list of meetings and the notes of the one that selectedIndex points to. It starts with
 * the meetings it was given; with a room id it then fetches that room's list, and the notes follow
 * from its answer, otherwise the notes are requested directly. Two counters, one for lists and one
 * for notes, mark each new load so that late answers to an earlier one are dropped. Notes arrive
 * page by page, each full page asking for the next.
 */
#include "features/meetings/detail/meeting_record_detail_controller.h"

#include "analytics/log_file.h"
#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "features/meetings/meeting_reads.h"
#include "engine/window_context.h"
#include "util/detached.h"
#include "voice_call/voice_call_service.h"

#include <QLoggingCategory>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcMeetingDetail, "quorvi.meetings.detail")
} // namespace

MeetingRecordDetailController::MeetingRecordDetailController(const PageContext &context,
                                                             QList<fendal::MeetingRecordModel> given,
                                                             std::optional<qint64> room)
    : BaseController(context), summaries(std::move(given)), roomId(room)
{
}

void MeetingRecordDetailController::onInit()
{
    BaseController::onInit();
    meetingList.assign(summaries);
    if (!roomId)
        requestMeetingRecordContentList();
    else
        requestMeetingRecordList();
}

// Null when the index is outside the list. The pointer leads into meetingList, so it must not be
// kept across a change of that list or a co_await.
const fendal::MeetingRecordModel *MeetingRecordDetailController::selected() const
{
    const int index = selectedIndex.value();
    return index >= 0 && index < meetingList.size() ? &meetingList.at(index) : nullptr;
}

void MeetingRecordDetailController::log(const QString &text)
{
    qCDebug(lcMeetingDetail).noquote() << text;
    fendal::Fendal &instance = fendal();
    fendal::runDetached(instance.logFile().writeToLogFile(text), &instance, QStringLiteral("MeetingRecordDetailController log"));
}

void MeetingRecordDetailController::requestMeetingRecordList()
{
    if (!roomId) {
        log(QStringLiteral("MeetingRecordController 语音房间id为空，无法请求会议列表"));
        return;
    }
    // The new number outdates list requests still on their way. The room id was checked above, as
    // loadMeetings() reads it without a test.
    fendal::runDetached(loadMeetings(++m_listGeneration), this, QStringLiteral("MeetingRecordDetailController meetings"));
}

QCoro::Task<> MeetingRecordDetailController::loadMeetings(quint64 generation)
{
    window().overlay().showLoading();
    auto request = readerFailuresShown(fendal().voiceCall().fetchMeetingRecordList(*roomId, cancelToken()));
    CallOptions<QList<fendal::MeetingRecordModel>> options;
    options.onSuccess = [this, generation](const QList<fendal::MeetingRecordModel> &list) {
        // Comes before the generation test: this request showed the overlay, so it has to take it
        // down even when its answer is too old to use.
        window().overlay().dismissLoading();
        if (generation != m_listGeneration)
            return;
        // A shorter list may leave the index past its end: index 5 with three meetings becomes 2.
        // This is done before the list is replaced, and an empty list leaves the index as it is.
        if (!list.isEmpty() && selectedIndex.value() >= list.size())
            selectedIndex.set(int(list.size() - 1));
        meetingList.assign(QList<fendal::MeetingRecordModel>(list.crbegin(), list.crend()));
        if (!list.isEmpty())
            requestMeetingRecordContentList(0, false);
    };
    options.onError = [this](const fendal::IMError &) { window().overlay().dismissLoading(); };
    co_await callDataService(std::move(request), std::move(options));
}

void MeetingRecordDetailController::requestMeetingRecordContentList(qint64 offset, bool showLoading)
{
    if (meetingList.isEmpty())
        return;
    const fendal::MeetingRecordModel *meeting = selected();
    // The list has meetings but the index fits none of them: the notes are cleared, and the new
    // number keeps answers on their way from filling them again.
    if (!meeting) {
        ++m_contentGeneration;
        contentList.clear();
        return;
    }
    // Only a load from offset 0 counts as new; further pages carry the number of the load they
    // continue.
    const quint64 generation = offset == 0 ? ++m_contentGeneration : m_contentGeneration;
    // The id is copied into the coroutine, since the meeting pointer may not outlive a change of
    // the list.
    fendal::runDetached(loadContents(meeting->summaryId.value_or(0), offset, showLoading, generation), this,
                        QStringLiteral("MeetingRecordDetailController contents"));
}

QCoro::Task<> MeetingRecordDetailController::loadContents(qint64 summaryId, qint64 offset, bool showLoading,
                                                          quint64 generation)
{
    if (showLoading)
        window().overlay().showLoading();
    auto request = readerFailuresShown(fendal().voiceCall().fetchMeetingRecordContentList(summaryId, offset, cancelToken(), true));
    CallOptions<QList<fendal::MeetingRecordContentModel>> options;
    options.onSuccess = [this, summaryId, offset, showLoading, generation](const QList<fendal::MeetingRecordContentModel> &page) {
        if (showLoading)
            window().overlay().dismissLoading();
        const fendal::MeetingRecordModel *meeting = selected();
        // Besides a newer load, the selection itself may have changed since the request. A missing
        // id counts as 0 here just as it did when the request was made.
        if (generation != m_contentGeneration || !meeting || meeting->summaryId.value_or(0) != summaryId)
            return;
        QList<fendal::MeetingRecordContentModel> reversed(page.crbegin(), page.crend());
        if (offset == 0)
            contentList.assign(std::move(reversed));
        else
            contentList.update([&](QList<fendal::MeetingRecordContentModel> &list) { list = reversed + list; });
        // The next page keeps the generation, so choosing another meeting also ends this chain at
        // the test above.
        if (page.size() >= kContentPageSize)
            fendal::runDetached(loadContents(summaryId, offset + kContentPageSize, showLoading, generation), this,
                                QStringLiteral("MeetingRecordDetailController contents"));
    };
    // Notes from pages that did arrive stay on show; only the overlay is taken down.
    options.onError = [this, showLoading](const fendal::IMError &) {
        if (showLoading)
            window().overlay().dismissLoading();
    };
    co_await callDataService(std::move(request), std::move(options));
}

void MeetingRecordDetailController::selectedMeeting(int index)
{
    // Set before the request, which finds its meeting through selected(). An index outside the
    // list leads to cleared notes there.
    selectedIndex.set(index);
    requestMeetingRecordContentList();
}

} // namespace quorvi
