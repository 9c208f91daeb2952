/*
 * Suspends the caller on a zero-delay, single-shot timer that lives in the coroutine frame.
 */
#include "util/next_loop_turn.h"

#include <QCoroSignal>
#include <QTimer>

namespace fendal {

QCoro::Task<> nextLoopTurn()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await qCoro(&timer, &QTimer::timeout);
}

} // namespace fendal
