/*
 * Reads and changes the meetings of one room, and the notes of the selected meeting, through the
 * voice-call service. The public methods check their input and start a detached coroutine, which
 * hands a request and two callbacks to callDataService; the callbacks then write the observable
 * lists and indices that views follow. One counter for the meetings and one for the notes are
 * raised when a load starts from the beginning, and an answer that carries an older number is
 * dropped. A coroutine that shows the loading overlay takes it down in both callbacks, so a new
 * request needs both. Most changes end in a reload, while an added note comes in through the
 * server's message about it.
 */
#include "features/meetings/room_panel/meeting_record_controller.h"

#include "base/overlay/im_smart_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "features/meetings/meeting_reads.h"
#include "engine/window_context.h"
#include "features/meetings/room_panel/pc_meeting_record_view.h"
#include "i18n/translations.h"
#include "model/message_enums.h"
#include "model/message_model.h"
#include "analytics/log_file.h"
#include "util/dropped_failure.h"
#include "util/detached.h"
#include "voice_call/voice_call_service.h"

#include <QLoggingCategory>
#include <algorithm>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcMeetings, "quorvi.meetings")
} // namespace

MeetingRecordController::MeetingRecordController(const PageContext &context, std::optional<qint64> room)
    : BaseController(context), roomId(room)
{
}

MeetingRecordController::~MeetingRecordController() = default;

void MeetingRecordController::onInit()
{
    BaseController::onInit();
    // Leaving the title field without submitting drops the unsubmitted edit.
    connect(&titleFocusNode, &FocusNode::focusChanged, this, [this](bool focused) {
        if (focused)
            return;
        if (const fendal::MeetingRecordModel *meeting = selected())
            titleController.setText(meeting->title.value_or(QString()));
    });
    // Passes isShowCreate, so opening the panel in a room without meetings leads straight to the
    // name dialog.
    requestMeetingRecordList(true);
}

// The pointer goes into meetingList and is valid only until that list next changes, so use it at
// once and do not hold it across a co_await.
const fendal::MeetingRecordModel *MeetingRecordController::selected() const
{
    const int index = selectedIndex.value();
    return index >= 0 && index < meetingList.size() ? &meetingList.at(index) : nullptr;
}

void MeetingRecordController::showLoadingOverlay() { window().overlay().showLoading(); }

void MeetingRecordController::dismissLoadingOverlay() { window().overlay().dismissLoading(); }

void MeetingRecordController::log(const QString &text)
{
    qCDebug(lcMeetings).noquote() << text;
    fendal::Fendal &instance = fendal();
    fendal::runDetached(instance.logFile().writeToLogFile(text), &instance, QStringLiteral("MeetingRecordController log"));
}

// ---- meetings ----

void MeetingRecordController::requestMeetingRecordList(bool isShowCreate, bool showLoading)
{
    fendal::runDetached(loadMeetings(isShowCreate, showLoading), this, QStringLiteral("requestMeetingRecordList"));
}

QCoro::Task<> MeetingRecordController::loadMeetings(bool isShowCreate, bool showLoading)
{
    // Without a room there is nothing to ask for: the list stays as it is, and no overlay is shown
    // that a callback would have to remove.
    if (!roomId) {
        log(QStringLiteral("MeetingRecordController 语音房间id为空，无法请求会议列表"));
        co_return;
    }
    // Raised before the request starts, so that of two overlapping reloads only the later may
    // write the list. With 4 and 5 under way, the answer to 4 is dropped even if it arrives last.
    const quint64 generation = ++m_listGeneration;
    if (showLoading)
        showLoadingOverlay();
    auto request = readerFailuresShown(fendal().voiceCall().fetchMeetingRecordList(*roomId, cancelToken()));
    CallOptions<QList<fendal::MeetingRecordModel>> options;
    options.onSuccess = [this, generation, isShowCreate, showLoading](const QList<fendal::MeetingRecordModel> &list) {
        // Comes before the generation test because a dropped answer has shown an overlay too.
        if (showLoading)
            dismissLoadingOverlay();
        if (generation != m_listGeneration)
            return;
        meetingList = list;
        // What the service lists first becomes the last tab. saveTitle counts on this: it expects
        // a created meeting at the end.
        std::reverse(meetingList.begin(), meetingList.end());
        // A selection past the end moves to the last meeting: index 5 in a list of 4 becomes 3.
        // For an empty list the index stays, and any index from 0 up then counts as no selection.
        if (!meetingList.isEmpty() && selectedIndex.value() >= meetingList.size())
            selectedIndex.set(int(meetingList.size() - 1));
        meetingCount.set(int(meetingList.size()));
        // The strip and the selection may need a repaint with an unchanged count.
        selectedIndex.refresh();
        if (!meetingList.isEmpty()) {
            // Offset 0 starts a new chain of pages, which makes one still under way stale even
            // when the selection has not moved.
            requestMeetingRecordContentList(true, 0, false);
        } else {
            // Nothing is selected: no notes and no title stay from an earlier meeting.
            contentList.clear();
            titleController.clear();
            // Reloads after a change or a message leave isShowCreate false, so they do not open
            // the dialog by themselves.
            if (isShowCreate)
                fendal::runDetached(onTapAddMeeting(), this, QStringLiteral("onTapAddMeeting"));
        }
        // With 3 meetings, index 2 scrolls the strip (2 >= 2) and index 1 leaves it where the user
        // put it. An empty list compares with -1 and scrolls as well.
        if (selectedIndex.value() >= meetingList.size() - 1)
            Q_EMIT scrollTabsToEnd();
    };
    // A failed load leaves the meetings, the selection and the notes as they were.
    options.onError = [this, showLoading](const fendal::IMError &) {
        if (showLoading)
            dismissLoadingOverlay();
    };
    co_await callDataService(std::move(request), std::move(options));
}

// The edit ends first because its note belongs to the meeting being left, and the index is set
// before the request because the request reads it. `index` must not be negative: hasSelection
// tests only the upper end.
void MeetingRecordController::selectedMeeting(int index)
{
    cancelEditContent();
    selectedIndex.set(index);
    requestMeetingRecordContentList();
}

QCoro::Task<std::optional<QString>> MeetingRecordController::askName()
{
    if (m_nameDialog) {
        auto asked = m_nameDialog();
        co_return co_await std::move(asked);
    }
    auto *dialog = new PcMeetingRecordCreateDialog(window().translations());
    DialogOptions options;
    // A click beside the dialog does not close it, so a half-typed name is not lost that way.
    options.clickMaskDismiss = false;
    auto shown = ImSmartDialog::show(window().overlay(), dialog, options);
    const QVariant result = co_await std::move(shown);
    // Cancelling closes the dialog with an invalid QVariant, which becomes nullopt here; a typed
    // name arrives as a string.
    if (!result.isValid() || result.isNull())
        co_return std::nullopt;
    co_return result.toString();
}

QCoro::Task<> MeetingRecordController::onTapAddMeeting()
{
    cancelEditContent();
    // Taken before the wait, since the controller may be destroyed while the dialog is open. After
    // the co_await it must be tested before any member is touched.
    const auto alive = liveness();
    auto asked = askName();
    const std::optional<QString> name = co_await std::move(asked);
    // A blank name ends here quietly; onTitleSubmitted would answer it with a toast.
    if (!alive || !name || name->trimmed().isEmpty())
        co_return;
    onTitleSubmitted(*name, true);
}

// Serves both the title field and the name dialog. The title is trimmed only for the test and is
// sent as typed.
void MeetingRecordController::onTitleSubmitted(const QString &title, bool isCreateNew)
{
    if (title.trimmed().isEmpty()) {
        toast(tr(QStringLiteral("enter_meeting_name")));
        return;
    }
    if (!roomId) {
        log(QStringLiteral("MeetingRecordController 语音房间id为空，无法创建会议"));
        return;
    }
    // With nothing selected there is no meeting to rename, so text submitted in the title field
    // creates one.
    const bool create = isCreateNew || !hasSelection();
    fendal::runDetached(saveTitle(title, create), this, QStringLiteral("onTitleSubmitted"));
}

QCoro::Task<> MeetingRecordController::saveTitle(QString title, bool create)
{
    std::optional<QCoro::Task<fendal::MeetingRecordModel>> request;
    if (create) {
        request.emplace(fendal().voiceCall().createMeetingRecord(*roomId, title, cancelToken()));
    } else {
        // The index needs no check here: `create` is false only if hasSelection() held in
        // onTitleSubmitted, and nothing is awaited in between. The reference must not be used
        // after the co_await, because a reload replaces the list.
        fendal::MeetingRecordModel &meeting = meetingList[selectedIndex.value()];
        if (!meeting.summaryId)
            co_return;
        // Shown at once; a failure reloads the server's titles.
        meeting.title = title;
        request.emplace(fendal().voiceCall().updateMeetingRecord(*meeting.summaryId, title, cancelToken()));
    }
    // Shown after the early return above, which has no callback to take it down.
    showLoadingOverlay();
    CallOptions<fendal::MeetingRecordModel> options;
    options.onSuccess = [this](const fendal::MeetingRecordModel &) {
        dismissLoadingOverlay();
        // After a creation the reloaded list's last index; after a rename past the end, which the
        // reload moves to the last meeting.
        selectedIndex.set(int(meetingList.size()));
        // Until the answer comes no meeting counts as selected, so notes arriving meanwhile are
        // dropped. With 3 meetings the index is now 3: after a creation that is the fourth
        // meeting, after a rename it is clamped to 2.
        requestMeetingRecordList();
    };
    options.onError = [this](const fendal::IMError &error) {
        dismissLoadingOverlay();
        // Reached for a failed rename as well as for a failed creation.
        log(QStringLiteral("MeetingRecordController 创建会议失败：") + error.toString());
        requestMeetingRecordList();
    };
    co_await callDataService(std::move(*request), std::move(options));
}

void MeetingRecordController::deleteMeeting(int index)
{
    if (meetingList.isEmpty() || index < 0 || index >= meetingList.size() || !meetingList.at(index).summaryId)
        return;
    // The id names the meeting to the server; the index is only the first guess at where it stands
    // once the answer is there.
    fendal::runDetached(removeMeeting(*meetingList.at(index).summaryId, index), this, QStringLiteral("deleteMeeting"));
}

QCoro::Task<> MeetingRecordController::removeMeeting(qint64 summaryId, int index)
{
    showLoadingOverlay();
    auto request = fendal().voiceCall().deleteMeetingRecord(summaryId, cancelToken());
    CallOptions<bool> options;
    options.onSuccess = [this, summaryId, index](const bool &) {
        dismissLoadingOverlay();
        // The list may have been reloaded meanwhile: remove the meeting where it is now.
        int at = index;
        // If a reload has moved the meeting from index 2 to 1, the id at 2 no longer matches and
        // the loop finds it at 1.
        if (at >= meetingList.size() || meetingList.at(at).summaryId != summaryId) {
            at = -1;
            for (int i = 0; i < meetingList.size(); ++i)
                if (meetingList.at(i).summaryId == summaryId)
                    at = i;
        }
        // A reload has already taken the meeting out, and its callback has set the count, the
        // selection and the notes.
        if (at < 0)
            return;
        meetingList.removeAt(at);
        meetingCount.set(int(meetingList.size()));
        // A selection before the removed meeting keeps its index; one at or after it goes to the
        // first meeting. With 3 selected, removing 4 leaves 3 and removing 1 gives 0.
        if (selectedIndex.value() >= at)
            selectedIndex.set(0);
        // Needed when the index is 0 before and after: the number is the same, but another meeting
        // now stands there.
        selectedIndex.refresh();
        // Handled here because requestMeetingRecordContentList returns at once for an empty list
        // and would leave the old notes and title.
        if (meetingList.isEmpty()) {
            // The last meeting went: its notes and title go too, so that nothing seems selected.
            ++m_contentGeneration;
            contentList.clear();
            titleController.clear();
            return;
        }
        requestMeetingRecordContentList(true, 0, false);
    };
    options.onError = [this](const fendal::IMError &error) {
        dismissLoadingOverlay();
        log(QStringLiteral("MeetingRecordController 删除会议失败：") + error.toString());
    };
    co_await callDataService(std::move(request), std::move(options));
}

// ---- notes ----

void MeetingRecordController::requestMeetingRecordContentList(bool isScrollToBottom, qint64 offset, bool showLoading)
{
    if (meetingList.isEmpty())
        return;
    // There are meetings but the index is at the end of the list, as saveTitle leaves it. Raising
    // the counter also drops pages still under way.
    if (!hasSelection()) {
        ++m_contentGeneration;
        contentList.clear();
        titleController.setText(QString());
        return;
    }
    const fendal::MeetingRecordModel &meeting = meetingList.at(selectedIndex.value());
    titleController.setText(meeting.title.value_or(QString()));
    // A new chain (offset 0) makes the answers of every earlier chain stale.
    const quint64 generation = offset == 0 ? ++m_contentGeneration : m_contentGeneration;
    // A missing id is sent as 0 and later compared as 0, so the answer still matches its meeting.
    fendal::runDetached(loadContents(meeting.summaryId.value_or(0), offset, isScrollToBottom, showLoading, generation), this,
                        QStringLiteral("requestMeetingRecordContentList"));
}

// Loads one page and, if it is full, starts the next with the same generation, so that a newer
// chain makes all the remaining pages of this one stale together.
QCoro::Task<> MeetingRecordController::loadContents(qint64 summaryId, qint64 offset, bool isScrollToBottom, bool showLoading,
                                                    quint64 generation)
{
    if (showLoading)
        showLoadingOverlay();
    auto request = readerFailuresShown(fendal().voiceCall().fetchMeetingRecordContentList(summaryId, offset, cancelToken()));
    CallOptions<QList<fendal::MeetingRecordContentModel>> options;
    options.onSuccess = [this, summaryId, offset, isScrollToBottom, showLoading,
                         generation](const QList<fendal::MeetingRecordContentModel> &page) {
        if (showLoading)
            dismissLoadingOverlay();
        const fendal::MeetingRecordModel *meeting = selected();
        // The generation catches a newer chain; the id catches a selection that has changed while
        // no new chain has started.
        if (generation != m_contentGeneration || !meeting || meeting->summaryId.value_or(0) != summaryId)
            return;
        // Pages are turned round and later ones go in front. If the service gives 5 4 3 and then 2
        // 1, the list is first 3 4 5 and then 1 2 3 4 5.
        QList<fendal::MeetingRecordContentModel> reversed(page.crbegin(), page.crend());
        if (offset == 0)
            contentList.assign(std::move(reversed));
        else
            contentList.update([&](QList<fendal::MeetingRecordContentModel> &list) { list = reversed + list; });
        // A page of 100 asks for offset 100, a page of 40 ends the chain. Exactly 100 notes cost
        // one more request, whose empty page adds nothing.
        if (page.size() >= kContentPageSize)
            fendal::runDetached(loadContents(summaryId, offset + kContentPageSize, isScrollToBottom, showLoading, generation),
                                this, QStringLiteral("requestMeetingRecordContentList"));
        // Later pages grow the list at its top, so each page of the chain asks for the end again.
        if (isScrollToBottom) {
            Q_EMIT scrollContentToBottom(isFirstScroll);
            isFirstScroll = false;
        }
    };
    options.onError = [this, showLoading](const fendal::IMError &) {
        if (showLoading)
            dismissLoadingOverlay();
    };
    co_await callDataService(std::move(request), std::move(options));
}

void MeetingRecordController::sendNewContent()
{
    if (!hasSelection()) {
        toast(tr(QStringLiteral("please_create_meeting")));
        return;
    }
    // Blanks alone are not sent; other text goes out untrimmed, unlike the text of an edit.
    const QString text = contentController.text();
    if (text.trimmed().isEmpty())
        return;
    fendal::runDetached(addContent(meetingList.at(selectedIndex.value()).summaryId.value_or(0), text), this,
                        QStringLiteral("sendNewContent"));
}

QCoro::Task<> MeetingRecordController::addContent(qint64 summaryId, QString text)
{
    showLoadingOverlay();
    auto request = fendal().voiceCall().createMeetingRecordContent(summaryId, text, cancelToken());
    CallOptions<fendal::MeetingRecordContentModel> options;
    options.onSuccess = [this](const fendal::MeetingRecordContentModel &) {
        dismissLoadingOverlay();
        // The note shows once the server's message about it has reloaded the list.
        contentController.clear();
        contentFocusNode.unfocus();
    };
    // The text stays in the input after a failure, so it can be sent again.
    options.onError = [this](const fendal::IMError &error) {
        dismissLoadingOverlay();
        log(QStringLiteral("MeetingRecordController 创建会议记录失败：") + error.toString());
    };
    co_await callDataService(std::move(request), std::move(options));
}

// New notes and edits share one input, and a non-zero editContentId tells them apart. A new note
// half typed there is replaced.
void MeetingRecordController::startEditContent(const fendal::MeetingRecordContentModel &content)
{
    contentController.setText(content.content.value_or(QString()));
    contentFocusNode.requestFocus();
    editContentId.set(content.itemId.value_or(0));
}

// Empties the shared input too, so an unsent new note goes with it when another meeting is chosen
// or one is being added.
void MeetingRecordController::cancelEditContent()
{
    editContentId.set(0);
    contentController.setText(QString());
}

void MeetingRecordController::submitEditContent()
{
    const qint64 id = editContentId.value();
    const QList<fendal::MeetingRecordContentModel> &list = contentList.value();
    // A reload may have removed the note since its editing began. Then nothing is sent, and the
    // edit stays open.
    const bool found = id != 0 && std::any_of(list.cbegin(), list.cend(), [id](const auto &c) { return c.itemId == id; });
    if (!found)
        return;
    fendal::runDetached(saveEdit(id, contentController.text().trimmed()), this, QStringLiteral("submitEditContent"));
}

QCoro::Task<> MeetingRecordController::saveEdit(qint64 itemId, QString text)
{
    // Saving an empty text deletes the note.
    auto request = text.isEmpty() ? fendal().voiceCall().deleteMeetingRecordContent(itemId, cancelToken())
                                  : fendal().voiceCall().updateMeetingRecordContent(itemId, text, cancelToken());
    showLoadingOverlay();
    CallOptions<bool> options;
    options.onSuccess = [this, itemId, text](const bool &) {
        dismissLoadingOverlay();
        // Looks the note up by id because the list may have been replaced during the request.
        // After a deletion the note shows empty until the reload below takes it away.
        contentList.update([&](QList<fendal::MeetingRecordContentModel> &list) {
            for (fendal::MeetingRecordContentModel &c : list)
                if (c.itemId == itemId)
                    c.content = text;
        });
        editContentId.set(0);
        contentController.clear();
        requestMeetingRecordContentList(true, 0, false);
    };
    // editContentId and the input are left alone, so the edit stays open with its text.
    options.onError = [this](const fendal::IMError &error) {
        dismissLoadingOverlay();
        log(QStringLiteral("MeetingRecordController 编辑会议记录失败：") + error.toString());
    };
    co_await callDataService(std::move(request), std::move(options));
}

// ---- messages ----

void MeetingRecordController::handleSystemMessage(const fendal::MessageModelPtr &message)
{
    if (!message)
        return;
    using Sub = fendal::VoiceCallSubType;
    const Sub sub = fendal::enumAt<Sub>(message->subType);
    try {
        switch (sub) {
        case Sub::createMeeting:
        case Sub::updateMeeting: {
            // Changes to meetings of other rooms are ignored. The reload runs without the overlay
            // because the user did not ask for it.
            const fendal::MeetingRecordModel meeting = fendal::MeetingRecordModel::fromJson(message->extraInfoMap());
            if (roomId && meeting.roomId == roomId)
                requestMeetingRecordList(false, false);
            break;
        }
        // This is also the way a note sent by addContent gets into the list.
        case Sub::createMeetingContent:
        case Sub::updateMeetingContent:
        case Sub::deleteMeetingContent: {
            const fendal::MeetingRecordContentModel item = fendal::MeetingRecordContentModel::fromJson(message->extraInfoMap());
            const fendal::MeetingRecordModel *meeting = selected();
            // The selected meeting must have an id, so that a missing one cannot match another
            // missing one. Only a new note asks for a scroll to the end; edits and deletions do
            // not.
            if (meeting && meeting->summaryId && meeting->summaryId == item.summaryId)
                requestMeetingRecordContentList(sub == Sub::createMeetingContent, 0, false);
            break;
        }
        default:
            break;
        }
    } catch (...) {
        // A message whose meeting or note is not readable concerns no meeting shown here.
        fendal::dropFailure("MeetingRecordController::handleSystemMessage");
    }
}

} // namespace quorvi
