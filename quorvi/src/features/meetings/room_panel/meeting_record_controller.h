#pragma once

#include "base/base_controller.h"
#include "engine/screen_controllers.h"
#include "model/voice_room_models.h"
#include "utils/text_editing.h"

#include <QCoroTask>
#include <QList>
#include <functional>
#include <optional>

namespace quorvi {

// The meetings of the room the user is in and the notes of the selected one, always as the
// server has them: creating, renaming and deleting meetings, adding, editing and deleting notes.
// Every member may do all of it; the server decides and a refusal shows as a toast.
//
// Requests are not serialised by the user, so each reload carries a generation: an answer to an
// older reload of the same list, or to a meeting that is no longer selected, is dropped.
class MeetingRecordController : public BaseController {
    Q_OBJECT
public:
    using BaseController::tr;
    // The page chain of a meeting's notes asks for the next page while a page holds this many.
    static constexpr int kContentPageSize = 100;

    // `roomId`: the room of the call (none when the call has no room model).
    MeetingRecordController(const PageContext &context, std::optional<qint64> roomId);
    ~MeetingRecordController() override;

    Rx<int> meetingCount{0};
    // A value equal to the list's length: no meeting is selected.
    Rx<int> selectedIndex{0};
    // The note being edited, 0 while none is.
    Rx<qint64> editContentId{0};
    // Views rebuild from meetingCount and selectedIndex.
    QList<fendal::MeetingRecordModel> meetingList;
    RxList<fendal::MeetingRecordContentModel> contentList;
    std::optional<qint64> roomId;
    TextEditingController titleController;
    FocusNode titleFocusNode;
    TextEditingController contentController;
    FocusNode contentFocusNode;
    // The first scroll to the bottom jumps; later ones animate.
    bool isFirstScroll = true;

    void requestMeetingRecordList(bool isShowCreate = false, bool showLoading = true);
    void requestMeetingRecordContentList(bool isScrollToBottom = true, qint64 offset = 0, bool showLoading = true);
    void selectedMeeting(int index);
    // Asks for a name (the create dialog) and creates a meeting.
    QCoro::Task<> onTapAddMeeting();
    void onTitleSubmitted(const QString &title, bool isCreateNew = false);
    void startEditContent(const fendal::MeetingRecordContentModel &content);
    void cancelEditContent();
    void submitEditContent();
    void sendNewContent();
    void deleteMeeting(int index);
    // A voice-call message about meetings (sub-types 12 to 16).
    void handleSystemMessage(const fendal::MessageModelPtr &message);

    // The selected meeting; null when none is.
    const fendal::MeetingRecordModel *selected() const;

    // Asks for a new meeting's name: the create dialog by default (tests script it).
    using NameDialog = std::function<QCoro::Task<std::optional<QString>>()>;
    void setNameDialog(NameDialog dialog) { m_nameDialog = std::move(dialog); }

    // The shell's view of the panel: the voice-call messages about meetings come through it.
    MeetingRecordPanelController &panelLink() { return m_link; }

Q_SIGNALS:
    // The notes' list goes to its end: at once (`jump`, the first time) and then animated.
    void scrollContentToBottom(bool jump);
    // The tab strip goes to its end (the last meeting is selected).
    void scrollTabsToEnd();

protected:
    void onInit() override;

private:
    class Link : public MeetingRecordPanelController {
    public:
        explicit Link(MeetingRecordController &controller) : m_controller(controller) {}
        void handleSystemMessage(fendal::MessageModelPtr message) override { m_controller.handleSystemMessage(message); }

    private:
        MeetingRecordController &m_controller;
    };

    QCoro::Task<> loadMeetings(bool isShowCreate, bool showLoading);
    QCoro::Task<> loadContents(qint64 summaryId, qint64 offset, bool isScrollToBottom, bool showLoading, quint64 generation);
    QCoro::Task<> saveTitle(QString title, bool create);
    QCoro::Task<> addContent(qint64 summaryId, QString text);
    QCoro::Task<> saveEdit(qint64 itemId, QString text);
    QCoro::Task<> removeMeeting(qint64 summaryId, int index);
    QCoro::Task<std::optional<QString>> askName();
    void showLoadingOverlay();
    void dismissLoadingOverlay();
    void log(const QString &text);
    bool hasSelection() const { return selectedIndex.value() < meetingList.size(); }

    NameDialog m_nameDialog;
    quint64 m_listGeneration = 0;
    quint64 m_contentGeneration = 0;
    Link m_link{*this};
};

// The desktop's controller of the panel; it adds nothing.
class PcMeetingRecordController : public MeetingRecordController {
    Q_OBJECT
public:
    using MeetingRecordController::MeetingRecordController;
};

} // namespace quorvi
