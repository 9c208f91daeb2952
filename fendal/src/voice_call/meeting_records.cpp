// The meeting-record operations of the voice-call service.
#include "voice_call/voice_call_service.h"

#include "context/instance_context.h"
#include "database/common_database.h"
#include "database/instance_stores.h"
#include "exception/im_error.h"
#include "network/api/api_support.h"
#include "network/api/voice_call_api.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

namespace fendal {

namespace {

// A background refresh: its failure is of no interest to anyone.
template<typename T>
QCoro::Task<> ignoringFailure(QCoro::Task<T> task)
{
    // The task is run detached, with nobody awaiting it, so an exception has to end here.
    try {
        co_await std::move(task);
    } catch (...) {
        dropFailure("MeetingRecords background refresh");
    }
}

// A stored page, or an empty one when the store cannot be read (which sends the caller to the server).
template<typename T>
QCoro::Task<QList<T>> storedPage(QCoro::Task<QList<T>> read)
{
    // The read's exception surfaces where it is awaited, so the co_await must stand inside the
    // try.
    try {
        co_return co_await std::move(read);
    } catch (...) {
        dropFailure("MeetingRecords stored page");
        co_return QList<T>();
    }
}

} // namespace

// Reads from the server alone; the store is neither asked nor updated in this method.
QCoro::Task<QList<MeetingRecordModel>> VoiceCallService::fetchMeetingRecordList(qint64 roomId, ImCancelToken cancelToken)
{
    const RawApiResponse response = co_await m_api.getMeetingRecordList(roomId, cancelToken.cancelToken);
    // The lambda borrows `response`, which lives in this coroutine's frame until the result has
    // been built.
    co_return api::readReply(m_context.data(), [&] {
        const JsonReader r(api::dataObject(response.data), QStringLiteral("data"));
        // A reply without "list" counts as an empty list, not as an error.
        return api::mapObjects<MeetingRecordModel>(r.optArray(QStringLiteral("list")).value_or(QJsonArray()),
                                                   &MeetingRecordModel::fromJson, QStringLiteral("data.list"));
    });
}

// A stored page with records is returned at once while the server is asked for the same page in
// the background. An empty or unreadable page makes the caller wait for the server.
QCoro::Task<QList<MeetingRecordModel>> VoiceCallService::fetchAllMeetingRecordList(qint64 offset, ImCancelToken cancelToken)
{
    // The context may be destroyed while this coroutine is suspended. The guard is a local copy,
    // so it can be asked afterwards without touching a member.
    QPointer<InstanceContext> guard = m_context;
    const QList<MeetingRecordModel> stored = co_await storedPage(m_stores.commonDatabase().queryMeetingRecords(offset));
    if (!guard)
        co_return stored;
    // The server is asked for the store's page size, so an offset means the same page on both
    // sides.
    const qint64 limit = CommonDatabaseManager::meetingRecordPageSize;
    if (!stored.isEmpty()) {
        // The refresh shares the caller's cancel token, so cancelling reaches it even after this
        // method has returned. Its result does not go to this caller.
        runDetached(ignoringFailure(m_api.getAllMeetingList(limit, offset, cancelToken.cancelToken)));
        co_return stored;
    }
    co_return co_await m_api.getAllMeetingList(limit, offset, cancelToken.cancelToken);
}

// `title` is taken by value, so the coroutine frame owns the text across the suspension.
QCoro::Task<MeetingRecordModel> VoiceCallService::createMeetingRecord(qint64 roomId, QString title, ImCancelToken cancelToken)
{
    const RawApiResponse response = co_await m_api.createMeetingRecord(roomId, title, cancelToken.cancelToken);
    co_return api::readReply(m_context.data(), [&] {
        const JsonReader r(api::dataObject(response.data), QStringLiteral("data"));
        return MeetingRecordModel::fromJson(r.obj(QStringLiteral("summary")));
    });
}

// The reply has the shape createMeetingRecord reads: the record stands under "summary". The stored
// copy is not changed here.
QCoro::Task<MeetingRecordModel> VoiceCallService::updateMeetingRecord(qint64 summaryId, QString title, ImCancelToken cancelToken)
{
    const RawApiResponse response = co_await m_api.updateMeetingRecord(summaryId, title, cancelToken.cancelToken);
    co_return api::readReply(m_context.data(), [&] {
        const JsonReader r(api::dataObject(response.data), QStringLiteral("data"));
        return MeetingRecordModel::fromJson(r.obj(QStringLiteral("summary")));
    });
}

QCoro::Task<bool> VoiceCallService::deleteMeetingRecord(qint64 summaryId, ImCancelToken cancelToken)
{
    // Asked after the server call: when the context is gone the store is left alone, and the
    // result is still true because the server has deleted the record.
    QPointer<InstanceContext> guard = m_context;
    // The server goes first: an exception here leaves the stored record in place.
    co_await m_api.deleteMeetingRecord(summaryId, cancelToken.cancelToken);
    // A deleted meeting would otherwise come back from the stored page.
    if (!guard)
        co_return true;
    try {
        co_await m_stores.commonDatabase().deleteMeetingRecord(summaryId);
    } catch (...) {
        // The server has deleted it: that stands even when the store cannot follow.
        log(QStringLiteral("VoiceCallService deleteMeetingRecord store: ") + describeException(std::current_exception()));
    }
    co_return true;
}

QCoro::Task<QList<MeetingRecordContentModel>> VoiceCallService::fetchMeetingRecordContentList(qint64 summaryId, qint64 offset,
                                                                                            ImCancelToken cancelToken,
                                                                                            bool isLocalFirst)
{
    // Held for the same reason as in fetchAllMeetingRecordList: the store read below may outlive
    // the context.
    QPointer<InstanceContext> guard = m_context;
    const QList<MeetingRecordContentModel> stored =
        co_await storedPage(m_stores.commonDatabase().queryMeetingRecordContents(summaryId, offset));
    if (!guard)
        co_return stored;
    // Without isLocalFirst the stored page, though already read, is used only when the context
    // vanished during the read.
    if (isLocalFirst && !stored.isEmpty()) {
        runDetached(ignoringFailure(m_api.getMeetingContentList(summaryId, offset, cancelToken.cancelToken)));
        co_return stored;
    }
    co_return co_await m_api.getMeetingContentList(summaryId, offset, cancelToken.cancelToken);
}

QCoro::Task<MeetingRecordContentModel> VoiceCallService::createMeetingRecordContent(qint64 summaryId, QString content,
                                                                                   ImCancelToken cancelToken)
{
    const RawApiResponse response = co_await m_api.createMeetingContent(summaryId, content, cancelToken.cancelToken);
    co_return api::readReply(m_context.data(), [&] {
        const JsonReader r(api::dataObject(response.data), QStringLiteral("data"));
        // "item" is optional, unlike "summary" above: fromJson gets an empty object when it is
        // missing.
        return MeetingRecordContentModel::fromJson(r.optObject(QStringLiteral("item")).value_or(QJsonObject()));
    });
}

// There is no false result: a failed call leaves as an exception, and the reply's content is not
// looked at.
QCoro::Task<bool> VoiceCallService::updateMeetingRecordContent(qint64 itemId, QString content, ImCancelToken cancelToken)
{
    co_await m_api.updateMeetingContent(itemId, content, cancelToken.cancelToken);
    co_return true;
}

QCoro::Task<bool> VoiceCallService::deleteMeetingRecordContent(qint64 itemId, ImCancelToken cancelToken)
{
    QPointer<InstanceContext> guard = m_context;
    // An exception from the server ends the method before the stored content is touched.
    co_await m_api.deleteMeetingContent(itemId, cancelToken.cancelToken);
    if (!guard)
        co_return true;
    // The store comes second and its failure is only logged, so the caller still gets true.
    try {
        co_await m_stores.commonDatabase().deleteMeetingRecordContent(itemId);
    } catch (...) {
        // The server has deleted it: that stands even when the store cannot follow.
        log(QStringLiteral("VoiceCallService deleteMeetingRecordContent store: ") + describeException(std::current_exception()));
    }
    co_return true;
}

} // namespace fendal
