/*
 * Turns application state changes into a catch-up for the account once it has spent long enough in
 * the background. QtAppLifecycleSource translates Qt's states into stateChanged signals, and
 * LifecycleUtil follows one source at a time, from registerObserver until dispose. Leaving the
 * foreground only records the time; the next resume measures from it and may start the refreshes,
 * none of which is waited for.
 */
#include "config/lifecycle_util.h"

#include "analytics/log_file.h"
#include "config/fendal.h"
#include "config/fendal_config.h"
#include "network/api/conversation_api.h"
#include "pubnub/pubnub_service.h"
#include "util/clock.h"
#include "util/detached.h"

#include <QGuiApplication>

namespace fendal {

QtAppLifecycleSource::QtAppLifecycleSource(QObject *parent) : AppLifecycleSource(parent)
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Under a plain QCoreApplication there is no GUI state to follow, so this source stays silent.
    if (!app)
        return;
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        switch (state) {
        case Qt::ApplicationActive:
            Q_EMIT stateChanged(AppLifecycleState::resumed);
            break;
        case Qt::ApplicationInactive:
            Q_EMIT stateChanged(AppLifecycleState::inactive);
            break;
        case Qt::ApplicationHidden:
            Q_EMIT stateChanged(AppLifecycleState::hidden);
            break;
        case Qt::ApplicationSuspended:
            Q_EMIT stateChanged(AppLifecycleState::paused);
            break;
        }
    });
}

LifecycleUtil::LifecycleUtil(Fendal &fendal, FendalConfig &config) : m_fendal(fendal), m_config(config) {}

LifecycleUtil::~LifecycleUtil()
{
    QObject::disconnect(m_subscription);
}

void LifecycleUtil::log(const QString &text)
{
    runDetached(m_fendal.logFile().writeToLogFile(text), &m_fendal, QStringLiteral("LogFile writeToLogFile"));
}

void LifecycleUtil::registerObserver(AppLifecycleSource *source)
{
    // Dropping the old connection first lets a repeated login or a changed source replace it;
    // otherwise each state change would be handled twice. A null source just leaves nothing
    // followed.
    QObject::disconnect(m_subscription);
    m_subscription = {};
    if (source)
        m_subscription = connect(source, &AppLifecycleSource::stateChanged, this, &LifecycleUtil::didChangeAppLifecycleState);
}

void LifecycleUtil::dispose()
{
    log(QStringLiteral("LifecycleUtil: dispose 生命周期结束监听"));
    QObject::disconnect(m_subscription);
    m_subscription = {};
}

void LifecycleUtil::didChangeAppLifecycleState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::resumed: {
        log(QStringLiteral("LifecycleUtil: AppLifecycleState.resumed 应用回到前台"));
        const QDateTime now = Clock::now();
        // Returns before the time is updated, so the quiet period runs from the last accepted
        // resume and a burst of resumes cannot prolong it.
        if (m_lastResumeTime && m_lastResumeTime->secsTo(now) < resumeQuietSeconds)
            return;
        m_lastResumeTime = now;
        // Whole seconds: 10.9 s in the background is 10, not enough for a catch-up.
        if (m_pausedTime && m_pausedTime->msecsTo(now) / 1000 > pausedCatchUpSeconds)
            catchUp();
        return;
    }
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
        // When hidden and paused follow one another, the later one sets the start of the absence.
        m_pausedTime = Clock::now();
        return;
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
        return;
    }
}

void LifecycleUtil::catchUp()
{
    if (const auto &load = m_config.catchUp().loadOfflineMessage)
        runDetached(load(), &m_fendal, QStringLiteral("MessageManagement loadOfflineMessage"));
    runDetached(m_fendal.conversationApi().queryTopChannels(), &m_fendal, QStringLiteral("ConversationApi queryTopChannels"));
    // Null after a logout, when there is no connection to probe.
    if (PubnubService *service = m_config.pubnubService())
        runDetached(service->sendCheckMessage(), service, QStringLiteral("PubnubService sendCheckMessage"));
}

} // namespace fendal
