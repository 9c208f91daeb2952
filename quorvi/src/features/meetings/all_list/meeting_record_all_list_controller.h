#pragma once

#include "base/base_controller.h"
#include "engine/screen_controllers.h"
#include "model/voice_room_models.h"

#include <QCoroTask>

namespace quorvi {

class RouteControllers;

// The meetings of every room, newest first, in pages of 50 read local-first: a stored page at once
// (the store is refreshed in the background), else the server's.
class MeetingRecordAllListController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;
    // Nearer than this to the end, scrolling asks for the next page.
    static constexpr int kLoadMoreDistance = 800;

    explicit MeetingRecordAllListController(const PageContext &context);

    RxList<fendal::MeetingRecordModel> meetingList;
    // The last page asked for.
    int page = 0;
    const int pageSize = kPageSize;
    bool isLoading = false;
    // The last page was full.
    bool hasMore = false;

    QCoro::Task<> requestData(bool isShowLoading = true);
    void loadMore();
    // Page 0 again, with the loading overlay (switching to the tab).
    void reloadData();
    // The list was scrolled to `pixels` of `maxExtent`.
    void onScrolled(int pixels, int maxExtent);

    MeetingRecordListController &listLink() { return m_link; }

protected:
    void onInit() override;

private:
    // True when a reload waited for the page on its way; it runs now.
    bool finishLoading();

    bool m_reloadWaiting = false;

    class Link : public MeetingRecordListController {
    public:
        explicit Link(MeetingRecordAllListController &controller) : m_controller(controller) {}
        void reloadData() override { m_controller.reloadData(); }

    private:
        MeetingRecordAllListController &m_controller;
    };
    Link m_link{*this};
};

// The meeting shown beside the list: its data, participants and notes (local-first). Answers for
// a meeting that is no longer shown are dropped.
class PcMeetingRecordAllListDetailController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kContentPageSize = 100;

    using BaseController::BaseController;

    RxList<fendal::MeetingRecordContentModel> contentList;
    RxList<fendal::VoiceRoomUserModel> userList;
    Rx<fendal::MeetingRecordModel> meetingRecord{fendal::MeetingRecordModel{}};

    void setupData(const fendal::MeetingRecordModel &meeting);
    void requestMeetingRecordContentList(qint64 offset = 0);

private:
    QCoro::Task<> loadContents(qint64 summaryId, qint64 offset, quint64 generation);

    quint64 m_contentGeneration = 0;
};

// The meetings tab's controllers, registered with the main page's route: the list's (found by the
// shell as MeetingRecordListController too) and the detail pane's.
void putMeetingListControllers(RouteControllers &controllers, const PageContext &pages);

} // namespace quorvi
