/*
 * Gives fallback bodies to the message actions a chat pane may leave unimplemented: each logs one
 * line under quorvi.screens and returns at once, without looking at its arguments.
 */
#include "base/chat_pane_controller.h"

#include <QLoggingCategory>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcScreens, "quorvi.screens")
}

QCoro::Task<> ChatPaneController::handleFileSave(fendal::MessageModelPtr, std::optional<QString>)
{
    qCInfo(lcScreens) << "the open chat saves no files";
    co_return;
}

void ChatPaneController::openFile(fendal::MessageModelPtr) { qCInfo(lcScreens) << "the open chat opens no files"; }

QCoro::Task<bool> ChatPaneController::handleMsgDelete(QList<fendal::MessageModelPtr>)
{
    qCInfo(lcScreens) << "the open chat deletes no messages";
    co_return false;
}

void ChatPaneController::jumpToMessageByTime(qint64) { qCInfo(lcScreens) << "the open chat jumps to no message"; }

QCoro::Task<DeleteOutcome> ChatPaneController::handleMsgDeleteConfirm(QList<fendal::MessageModelPtr>)
{
    qCInfo(lcScreens) << "the open chat deletes no messages";
    // Reported as failed, not cancelled: no question was put to the user, so there was nothing to
    // cancel.
    co_return DeleteOutcome::failed;
}

} // namespace quorvi
