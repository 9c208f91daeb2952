/*
 * Fetches the meetings of all rooms page by page and, in a second controller, the notes of one
 * chosen meeting. Both start detached coroutines whose callbacks fill observable lists. The list
 * controller runs one request at a time, guarded by isLoading; a reload asked for meanwhile waits
 * in m_reloadWaiting until that request ends. The detail controller lets requests overlap and
 * tells their answers apart by m_contentGeneration and the meeting's id.
 */
#include "features/meetings/all_list/meeting_record_all_list_controller.h"

#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "features/meetings/meeting_reads.h"
#include "engine/window_context.h"
#include "routing/route_pages.h"
#include "util/detached.h"
#include "voice_call/voice_call_service.h"

#include <QTimer>

namespace quorvi {

// ---- the list ----

MeetingRecordAllListController::MeetingRecordAllListController(const PageContext &context) : BaseController(context) {}

void MeetingRecordAllListController::onInit()
{
    BaseController::onInit();
    fendal::runDetached(requestData(false), this, QStringLiteral("MeetingRecordAllListController requestData"));
}

QCoro::Task<> MeetingRecordAllListController::requestData(bool isShowLoading)
{
    if (isLoading)
        co_return;
    isLoading = true;
    const bool overlay = page == 0 && isShowLoading;
    if (overlay)
        window().overlay().showLoading();
    // reloadData() may set page back to 0 while this request runs, so the offset and the callbacks
    // use a copy: page 2 asks from row 100.
    const int requested = page;
    auto request = readerFailuresShown(fendal().voiceCall().fetchAllMeetingRecordList(qint64(requested) * pageSize, cancelToken()));
    CallOptions<QList<fendal::MeetingRecordModel>> options;
    options.onSuccess = [this, overlay, requested](const QList<fendal::MeetingRecordModel> &list) {
        if (overlay)
            window().overlay().dismissLoading();
        // Cleared before finishLoading(), whose reloadData() would otherwise find a request still
        // running and only wait again.
        isLoading = false;
        // A reload asked for while this page was on its way starts over from page 0.
        if (finishLoading())
            return;
        if (requested == 0)
            meetingList.assign(list);
        else
            meetingList.update([&](QList<fendal::MeetingRecordModel> &all) { all += list; });
        // A short page is the end. With exactly 100 meetings page 1 is still full, so page 2 is
        // asked for too, comes back empty and sets hasMore to false.
        hasMore = list.size() >= pageSize;
    };
    options.onError = [this, overlay, requested](const fendal::IMError &) {
        if (overlay)
            window().overlay().dismissLoading();
        isLoading = false;
        if (finishLoading())
            return;
        // The failed page is asked for again by the next load-more, not skipped.
        if (requested > 0 && page == requested)
            page = requested - 1;
    };
    co_await callDataService(std::move(request), std::move(options));
}

void MeetingRecordAllListController::loadMore()
{
    if (isLoading || !hasMore)
        return;
    ++page;
    fendal::runDetached(requestData(), this, QStringLiteral("MeetingRecordAllListController loadMore"));
}

bool MeetingRecordAllListController::finishLoading()
{
    if (!m_reloadWaiting)
        return false;
    m_reloadWaiting = false;
    reloadData();
    return true;
}

void MeetingRecordAllListController::reloadData()
{
    page = 0;
    // The running request is left to end; its answer is dropped and finishLoading() starts page 0.
    // Several reloads asked for meanwhile become one.
    if (isLoading) {
        m_reloadWaiting = true;
        return;
    }
    fendal::runDetached(requestData(), this, QStringLiteral("MeetingRecordAllListController reloadData"));
}

void MeetingRecordAllListController::onScrolled(int pixels, int maxExtent)
{
    // With maxExtent 2000, loading starts from 1200 pixels on. The timer runs loadMore() after the
    // scroll handling has returned; if several scroll steps queue it, isLoading stops the extra
    // calls.
    if (pixels >= maxExtent - kLoadMoreDistance)
        QTimer::singleShot(0, this, [this] { loadMore(); });
}

// ---- the detail pane ----

void PcMeetingRecordAllListDetailController::setupData(const fendal::MeetingRecordModel &meeting)
{
    // Set first, because requestMeetingRecordContentList() reads the summary id from it.
    meetingRecord.set(meeting);
    contentList.clear();
    userList.assign(meeting.users.value_or(QList<fendal::VoiceRoomUserModel>{}));
    requestMeetingRecordContentList();
}

void PcMeetingRecordAllListDetailController::requestMeetingRecordContentList(qint64 offset)
{
    const std::optional<qint64> summaryId = meetingRecord.value().summaryId;
    if (!summaryId) {
        // There is nothing to fetch, but notes of the previous meeting may still be on their way;
        // the new number makes them stale.
        ++m_contentGeneration;
        contentList.clear();
        return;
    }
    // Offset 0 starts a new run and outdates the older ones; a later page belongs to the run in
    // progress and keeps its number.
    const quint64 generation = offset == 0 ? ++m_contentGeneration : m_contentGeneration;
    fendal::runDetached(loadContents(*summaryId, offset, generation), this,
                        QStringLiteral("PcMeetingRecordAllListDetailController contents"));
}

QCoro::Task<> PcMeetingRecordAllListDetailController::loadContents(qint64 summaryId, qint64 offset, quint64 generation)
{
    auto request = readerFailuresShown(fendal().voiceCall().fetchMeetingRecordContentList(summaryId, offset, cancelToken(), true));
    const auto current = [this, summaryId, generation] {
        return generation == m_contentGeneration && meetingRecord.value().summaryId == summaryId;
    };
    CallOptions<QList<fendal::MeetingRecordContentModel>> options;
    options.showLoad = false;
    options.onSuccess = [this, summaryId, offset, generation, current](const QList<fendal::MeetingRecordContentModel> &page) {
        if (!current())
            return;
        // Each page is turned round and later pages go in front: with pages of two, 6 5 and then 4
        // 3 become 5 6 and then 3 4 5 6.
        QList<fendal::MeetingRecordContentModel> reversed(page.crbegin(), page.crend());
        if (offset == 0)
            contentList.assign(std::move(reversed));
        else
            contentList.update([&](QList<fendal::MeetingRecordContentModel> &list) { list = reversed + list; });
        // A full page of 100 asks for the next at offset + 100 straight away, without waiting for
        // a scroll, until a shorter page arrives.
        if (page.size() >= kContentPageSize)
            fendal::runDetached(loadContents(summaryId, offset + kContentPageSize, generation), this,
                                QStringLiteral("PcMeetingRecordAllListDetailController contents"));
    };
    options.onError = [this, current](const fendal::IMError &) {
        if (current())
            contentList.clear();
    };
    co_await callDataService(std::move(request), std::move(options));
}

void putMeetingListControllers(RouteControllers &controllers, const PageContext &pages)
{
    controllers.put<MeetingRecordAllListController>(std::make_unique<MeetingRecordAllListController>(pages));
    controllers.alias<MeetingRecordListController, MeetingRecordAllListController>(
        [](MeetingRecordAllListController &controller) { return &controller.listLink(); });
    controllers.put<PcMeetingRecordAllListDetailController>(std::make_unique<PcMeetingRecordAllListDetailController>(pages));
}

} // namespace quorvi
