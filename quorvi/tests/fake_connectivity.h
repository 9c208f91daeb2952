#pragma once

#include "manager/connectivity.h"
#include "util/clock_timer.h"

// The connectivity service of a test: answers after `answerDelayMs` on the library's clock and
// reports changes when told.
class FakeConnectivity : public quorvi::Connectivity {
public:
    QList<quorvi::ConnectivityResult> current{quorvi::ConnectivityResult::wifi};
    int answerDelayMs = 0;

    QCoro::Task<QList<quorvi::ConnectivityResult>> checkConnectivity() override
    {
        if (answerDelayMs > 0)
            co_await fendal::sleepMs(answerDelayMs);
        co_return current;
    }
    void change(QList<quorvi::ConnectivityResult> kinds)
    {
        current = kinds;
        Q_EMIT connectivityChanged(kinds);
    }
};
