#pragma once

#include "database/db_common.h"
#include "database/encrypted_store.h"
#include "model/pin_message_model.h"
#include "model/voice_room_models.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace fendal {

// One account's common store ("common_db.realm", under the message store's key): pinned
// messages, cached meeting records with their content items, and the records' participants.
// Every opening first moves an older "pin_message_db.realm" of the same folder onto the store's
// file. Its operations come in two groups: PinMessageDatabase and MeetingRecordDatabase.
class CommonDatabaseManager : public EncryptedStore {
public:
    static constexpr int schemaVersion = 4;
    static inline const QString oldPinFileName = QStringLiteral("pin_message_db.realm");

    explicit CommonDatabaseManager(InstanceContext *context, InstanceStores *stores, int version = schemaVersion);
    static StoreDescription describe(int version = schemaVersion);

    // Opening as every store does, after the move of the old pin file.
    QCoro::Task<> init();
    QCoro::Task<> checkDatabase();

    // ---- PinMessageDatabase ----

    // Inserts or replaces the pin by its id; nothing for a pin without channel. Write errors are dropped.
    QCoro::Task<> update(PinMessageModel pin);
    // The channel's pins, newest update time first (a pin without one counts 0), removed ones included.
    QCoro::Task<QList<PinMessageModel>> queryByChannel(QString channel);
    // Merges one server page, one transaction per pin in turn: a live pin not stored is inserted,
    // a newer change of a stored one raises only its update time, a newer removal deletes it;
    // equal or older changes are ignored. A failing pin ends the merge with its error; pins merged
    // before stay merged.
    QCoro::Task<> saveAll(QList<PinMessageModel> pins);

    // ---- MeetingRecordDatabase ----

    static constexpr int meetingRecordPageSize = 50;
    static constexpr int meetingContentPageSize = 100;

    // Inserts or replaces the records with their participants (shared rows, keyed by user id) in
    // one transaction: all or nothing.
    QCoro::Task<> saveMeetingRecords(QList<MeetingRecordModel> records);
    QCoro::Task<> saveMeetingRecordContents(QList<MeetingRecordContentModel> items);
    // Removes a record the server deleted, with its content items and participant links (the
    // participants' own rows stay: other records share them).
    QCoro::Task<> deleteMeetingRecord(qint64 summaryId);
    QCoro::Task<> deleteMeetingRecordContent(qint64 itemId);
    // One page of at most 50 records, newest createTime first; empty on any error after opening.
    QCoro::Task<QList<MeetingRecordModel>> queryMeetingRecords(qint64 offset);
    // One page of at most 100 items of one record, newest createTime first; empty on any error after opening.
    QCoro::Task<QList<MeetingRecordContentModel>> queryMeetingRecordContents(qint64 summaryId, qint64 offset);

private:
    QCoro::Task<> openForOperation() override;
    // True when the next operation opens the store (never opened, closed, or another account's).
    bool needsOpening() const;
    void moveOldPinFile();
    void log(const QString &text) const;
};

// The names the callers of each group of operations use.
using PinMessageDatabase = CommonDatabaseManager;
using MeetingRecordDatabase = CommonDatabaseManager;

} // namespace fendal
