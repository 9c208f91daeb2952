/*
 * Serves the local-notifications channel by way of the host services. A request is checked and
 * turned into a Content, then either delivered at once or kept in m_pending until a single-shot
 * timer reaches the earliest due time. Delivered ones are recorded in m_shown, where a later
 * callback fills in the server's id and the server's close signal removes the record. A click goes
 * back to App as a method call, or is stored for the launch query while App has not yet
 * initialized. Whatever adds to m_pending must call replanTimer afterwards, or the new entry may
 * fire late or not at all.
 */
#include "mac_notifications_plugin.h"

#include "host_services.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcHostNotifications, "tessbon.host.notifications")

namespace host {

using quorvi::MethodResult;

const QString MacNotificationsPlugin::kChannelName = QStringLiteral("IM/Macos/local_notifications");

namespace {

// The key of a click on the notification itself. initialize leaves out category actions with this
// identifier, so a button cannot be taken for such a click.
const QString kDefaultAction = QStringLiteral("default");
// The freedesktop sound theme's name for an arriving instant message.
const QString kDefaultSoundName = QStringLiteral("message-new-instant");

// Permission bits, as the channel's callers count them.
constexpr int kAlert = 4;
constexpr int kSound = 2;
constexpr int kBadge = 1;
constexpr int kCritical = 16;

// Looks at the stored type and does not convert: the string "7", a bool or a double gives nullopt,
// though QVariant itself could turn them into numbers.
std::optional<qint64> integerValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // A larger value would turn negative as a qint64.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

// Like integerValue, but floating-point values are taken too and cut toward zero: 3.9 gives 3.
std::optional<qint64> numberValue(const QVariant &value)
{
    if (auto integer = integerValue(value))
        return integer;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        // The upper bound is exclusive because the largest qint64 rounds up to 2^63 as a double,
        // which no longer fits. The lower bound, -2^63, is exact and allowed. NaN and infinities
        // fail the first test.
        if (std::isfinite(d) && d >= double(std::numeric_limits<qint64>::min())
            && d < double(std::numeric_limits<qint64>::max()))
            return qint64(d);
    }
    return std::nullopt;
}

bool isString(const QVariant &value) { return value.typeId() == QMetaType::QString; }
bool isMap(const QVariant &value) { return value.typeId() == QMetaType::QVariantMap; }
bool isList(const QVariant &value) { return value.typeId() == QMetaType::QVariantList; }

// Bools only; anything else counts as false.
bool flag(const QVariantMap &map, const QString &key)
{
    // A missing key gives an invalid variant, which counts as false too.
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// Alert with sound gives 4 | 2 = 6. The callers here only ask whether the mask is zero, that is,
// whether any permission was requested.
int permissionMask(bool alert, bool sound, bool badge, bool critical)
{
    return (alert ? kAlert : 0) | (sound ? kSound : 0) | (badge ? kBadge : 0) | (critical ? kCritical : 0);
}

MethodResult errorAnswer(const QString &method, const QString &message)
{
    // For the method "show" the code is "show_error" and the last part is "show: " followed by the
    // message. The two-argument arg fills both places in one pass, so a "%1" inside a message,
    // from a file path say, stays as it is.
    return MethodResult::error(method + QStringLiteral("_error"), message,
                               QStringLiteral("%1: %2").arg(method, message));
}

} // namespace

// Reads a whole string as a decimal number: "+12" gives 12 and "-5" gives -5, while an empty
// string, a lone "-", "1 2" and numbers beyond 64 bits give nullopt.
std::optional<qint64> notificationIdFromIdentifier(const QString &identifier)
{
    QStringView digits(identifier);
    if (digits.startsWith(u'+'))
        digits = digits.mid(1); // toLongLong takes "-" itself but not "+"
    if (digits.isEmpty() || digits.startsWith(u'+') || (digits.startsWith(u'-') && digits.size() == 1))
        return std::nullopt;
    // Checked by hand because toLongLong would accept surrounding white space. The loop starts
    // after a leading minus.
    for (qsizetype i = digits.startsWith(u'-') ? 1 : 0; i < digits.size(); ++i) {
        if (digits[i] < u'0' || digits[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Drops control characters other than newline and tab, and limits the rest to maxLength characters
// plus an ellipsis. With a limit of 3, "abc" stays whole and "abcd" becomes "abc…".
QString plainNotificationText(const QString &text, int maxLength)
{
    QString plain;
    // Widened before adding, so a maxLength near the int limit does not overflow.
    plain.reserve(qMin<qsizetype>(text.size(), qsizetype(maxLength) + 2));
    int length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            // A pair is one character; a lone half is dropped.
            if (i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                // Tested only when a further character would be kept, so dropped characters at the
                // end of a text that just fits bring no ellipsis.
                if (length == maxLength)
                    return plain + QChar(0x2026);
                plain += c;
                // Takes the low half along and moves past it, so the loop does not meet it again
                // as a lone one.
                plain += text.at(++i);
                ++length;
            }
            continue;
        }
        if (c.isLowSurrogate())
            continue;
        if ((c.unicode() < 0x20 && c != u'\n' && c != u'\t') || c.unicode() == 0x7f)
            continue;
        if (length == maxLength)
            return plain + QChar(0x2026);
        plain += c;
        ++length;
    }
    return plain;
}

// Cuts before escaping, so the limit counts visible characters and no entity is cut in half: "a<b"
// becomes "a&lt;b". Quotes are turned back into plain ones. A literal "&quot;" in the text
// survives, because its ampersand has already become "&amp;".
QString notificationBodyText(const QString &text, int maxLength)
{
    return plainNotificationText(text, maxLength).toHtmlEscaped().replace(QStringLiteral("&quot;"), QStringLiteral("\""));
}

MacNotificationsPlugin::MacNotificationsPlugin(quorvi::ChannelMessenger &messenger, HostServices &services,
                                               Clock clock, QObject *parent)
    : QObject(parent)
    , m_channel(messenger, kChannelName, quorvi::ChannelEnd::host)
    , m_services(services)
    , m_clock(std::move(clock))
{
    // Each firing ends in replanTimer, which sets the next wait, so the timer must not repeat by
    // itself.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MacNotificationsPlugin::deliverDue);
    connect(&services, &HostServices::notificationActionInvoked, this, &MacNotificationsPlugin::onActionInvoked);
    // The reason is dropped: expired, dismissed and closed notifications are forgotten alike.
    connect(&services, &HostServices::notificationClosed, this,
            [this](quint32 serverId, quint32) { onClosed(serverId); });
    m_channel.setMethodCallHandler([this](const QString &method, const QVariant &arguments, quorvi::MethodReply reply) {
        handle(method, arguments, reply);
    });
}

MacNotificationsPlugin::~MacNotificationsPlugin()
{
    // The handler holds this, so it is taken off before the members it uses are destroyed.
    m_channel.setMethodCallHandler({});
}

// Due times and the checks against them are all based on this, so a given clock moves them
// together. Without one the system's UTC time is used.
QDateTime MacNotificationsPlugin::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// Each call is answered once: initialize and post send their own replies, the other branches reply
// here.
void MacNotificationsPlugin::handle(const QString &method, const QVariant &arguments, const quorvi::MethodReply &reply)
{
    // Names compare exactly, case included.
    if (method == QLatin1String("initialize")) {
        initialize(arguments.toMap(), reply);
    } else if (method == QLatin1String("requestPermissions")) {
        const QVariantMap map = arguments.toMap();
        const int mask = permissionMask(flag(map, QStringLiteral("alert")), flag(map, QStringLiteral("sound")),
                                        flag(map, QStringLiteral("badge")), flag(map, QStringLiteral("critical")));
        // The desktop asks no permission for notifications: whatever is asked for is granted.
        reply(MethodResult::success(mask != 0));
    } else if (method == QLatin1String("getNotificationAppLaunchDetails")) {
        // Reading does not clear the stored response, so asking again still finds it.
        reply(MethodResult::success(QVariantMap{
            {QStringLiteral("notificationLaunchedApp"), m_launchingAppFromNotification},
            {QStringLiteral("notificationResponse"),
             m_launchNotificationResponse ? QVariant(*m_launchNotificationResponse) : QVariant()},
        }));
    } else if (method == QLatin1String("cancel")) {
        // A call without an integer id is only logged; App gets a success either way.
        if (const auto id = integerValue(arguments))
            cancel(QString::number(*id));
        else
            qCWarning(lcHostNotifications) << "cancel without an integer id";
        reply(MethodResult::success());
    } else if (method == QLatin1String("cancelAll")) {
        cancelAll();
        reply(MethodResult::success());
    } else if (method == QLatin1String("pendingNotificationRequests")) {
        QList<QPair<QString, Content>> entries;
        for (const Pending &p : std::as_const(m_pending))
            entries.append({p.identifier, p.content});
        reply(MethodResult::success(describe(entries)));
    } else if (method == QLatin1String("getActiveNotifications")) {
        QList<QPair<QString, Content>> entries;
        // Includes notifications already handed over whose server id has not come back yet.
        for (const Shown &s : std::as_const(m_shown))
            entries.append({s.identifier, s.content});
        reply(MethodResult::success(describe(entries)));
    } else if (method == QLatin1String("show") || method == QLatin1String("zonedSchedule")
               || method == QLatin1String("periodicallyShow")) {
        post(method, arguments, reply);
    } else if (method == QLatin1String("showInFinder")) {
        showInFinder(arguments);
        reply(MethodResult::success());
    } else {
        reply(MethodResult::notImplemented());
    }
}

void MacNotificationsPlugin::initialize(const QVariantMap &arguments, const quorvi::MethodReply &reply)
{
    // Kept for buildContent, which uses these where a request brings no flags of its own.
    m_defaultPresentAlert = flag(arguments, QStringLiteral("defaultPresentAlert"));
    m_defaultPresentSound = flag(arguments, QStringLiteral("defaultPresentSound"));
    m_defaultPresentBadge = flag(arguments, QStringLiteral("defaultPresentBadge"));
    const int mask = permissionMask(
        flag(arguments, QStringLiteral("requestAlertPermission")), flag(arguments, QStringLiteral("requestSoundPermission")),
        flag(arguments, QStringLiteral("requestBadgePermission")),
        flag(arguments, QStringLiteral("requestCriticalPermission")));

    const QVariant categories = arguments.value(QStringLiteral("notificationCategories"));
    // Built aside and then put in place as a whole, so categories registered earlier but missing
    // from this call are forgotten. Malformed entries are skipped without failing the call.
    QHash<QString, QList<Action>> registered;
    if (isList(categories)) {
        for (const QVariant &entry : categories.toList()) {
            if (!isMap(entry))
                continue;
            const QVariantMap category = entry.toMap();
            const QVariant identifier = category.value(QStringLiteral("identifier"));
            if (!isString(identifier))
                continue;
            QList<Action> actions;
            const QVariant actionList = category.value(QStringLiteral("actions"));
            if (isList(actionList)) {
                for (const QVariant &a : actionList.toList()) {
                    const QVariantMap action = a.toMap();
                    const QString type = action.value(QStringLiteral("type")).toString();
                    const QVariant actionId = action.value(QStringLiteral("identifier"));
                    // Only the two known kinds of action; others are left out.
                    if ((type != QLatin1String("plain") && type != QLatin1String("text")) || !isString(actionId)
                        || actionId.toString() == kDefaultAction)
                        continue;
                    actions.append(Action{actionId.toString(), action.value(QStringLiteral("title")).toString(),
                                          type == QLatin1String("text")});
                }
            }
            // For a repeated identifier the last entry wins. A category without usable actions is
            // still registered, with an empty list.
            registered.insert(identifier.toString(), actions);
        }
    }
    // With no category the registered ones stay as they were.
    if (!registered.isEmpty())
        m_categories = registered;

    reply(MethodResult::success(mask != 0));
    // From here on clicks are sent to App directly; until now onActionInvoked stores them for the
    // launch query.
    m_initialized = true;
}

// Returns nullopt only for an unusable attachment and then fills in error, which must not be null.
// Other values of the wrong type are ignored as if they were absent.
std::optional<MacNotificationsPlugin::Content> MacNotificationsPlugin::buildContent(const QVariantMap &arguments,
                                                                                   QString *error) const
{
    Content content;
    if (isString(arguments.value(QStringLiteral("title"))))
        content.title = arguments.value(QStringLiteral("title")).toString();
    if (isString(arguments.value(QStringLiteral("subtitle"))))
        content.subtitle = arguments.value(QStringLiteral("subtitle")).toString();
    if (isString(arguments.value(QStringLiteral("body"))))
        content.body = arguments.value(QStringLiteral("body")).toString();

    // The defaults go in first and the request's own flags override them below.
    content.presentAlert = m_defaultPresentAlert;
    // The default sound flag counts only for a notification with a body; without one, sound in
    // front of the user needs an explicit presentSound.
    content.presentSound = content.body.isEmpty() ? false : m_defaultPresentSound;
    content.presentBadge = m_defaultPresentBadge;

    const QVariant specificsValue = arguments.value(QStringLiteral("platformSpecifics"));
    if (isMap(specificsValue)) {
        const QVariantMap specifics = specificsValue.toMap();
        if (isString(specifics.value(QStringLiteral("sound"))))
            content.sound = specifics.value(QStringLiteral("sound")).toString();
        // Stays empty when no number is given, and deliver then leaves the launcher's count alone.
        content.badge = numberValue(specifics.value(QStringLiteral("badgeNumber")));
        // A missing or non-bool value keeps the default, unlike flag(), which would turn it into
        // false.
        const auto readFlag = [&](const QString &key, bool &target) {
            const QVariant value = specifics.value(key);
            if (value.typeId() == QMetaType::Bool)
                target = value.toBool();
        };
        readFlag(QStringLiteral("presentSound"), content.presentSound);
        readFlag(QStringLiteral("presentAlert"), content.presentAlert);
        readFlag(QStringLiteral("presentBadge"), content.presentBadge);
        if (isString(specifics.value(QStringLiteral("categoryIdentifier"))))
            content.categoryIdentifier = specifics.value(QStringLiteral("categoryIdentifier")).toString();
        // A negative level is treated as none, so no urgency is sent for it.
        const auto level = integerValue(specifics.value(QStringLiteral("interruptionLevel")));
        if (level && *level >= 0)
            content.interruptionLevel = level;

        const QVariant attachments = specifics.value(QStringLiteral("attachments"));
        if (isList(attachments)) {
            for (const QVariant &entry : attachments.toList()) {
                const QVariantMap attachment = entry.toMap();
                const QVariant identifier = attachment.value(QStringLiteral("identifier"));
                const QVariant filePath = attachment.value(QStringLiteral("filePath"));
                // One bad attachment refuses the whole request, even though deliver shows just the
                // first.
                if (!isString(identifier) || !isString(filePath)) {
                    *error = QStringLiteral("An attachment needs an identifier and a file path.");
                    return std::nullopt;
                }
                const QFileInfo file(filePath.toString());
                // Checked when the request comes in and not again at delivery, so the file of a
                // scheduled notification may be gone by then.
                if (!file.isAbsolute() || !file.isFile() || !file.isReadable()) {
                    *error = QStringLiteral("The attachment's file %1 cannot be read.").arg(filePath.toString());
                    return std::nullopt;
                }
                content.attachmentPaths.append(file.absoluteFilePath());
            }
        }
    }
    // Kept with whatever type it came in, since it is handed back to App on a click and in the
    // lists.
    content.payload = arguments.contains(QStringLiteral("payload")) ? arguments.value(QStringLiteral("payload"))
                                                                    : QVariant();
    // Has to follow the overrides above, as it depends on the final sound flag and name.
    content.defaultSound = content.presentSound && content.sound.isEmpty();
    return content;
}

// Checks everything before it changes anything: a request refused for its content, its time or its
// id leaves an earlier one under the same id waiting.
void MacNotificationsPlugin::post(const QString &method, const QVariant &arguments, const quorvi::MethodReply &reply)
{
    const QVariantMap map = arguments.toMap();
    QString error;
    const std::optional<Content> content = buildContent(map, &error);
    if (!content) {
        reply(errorAnswer(method, error));
        return;
    }

    Pending pending;
    if (method == QLatin1String("zonedSchedule")) {
        const QVariant when = map.value(QStringLiteral("scheduledDateTime"));
        const QVariant zoneName = map.value(QStringLiteral("timeZoneName"));
        // The parsed value lends only its date and clock time to the trigger, which pairs them
        // with the named zone: "2030-01-05T09:30:00" means half past nine there.
        const QDateTime local = QDateTime::fromString(when.toString(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        const QTimeZone zone(zoneName.toString().toUtf8());
        if (!isString(when) || !local.isValid()) {
            reply(errorAnswer(method, QStringLiteral("\"scheduledDateTime\" is no date and time of the form yyyy-MM-ddTHH:mm:ss.")));
            return;
        }
        if (!isString(zoneName) || !zone.isValid()) {
            reply(errorAnswer(method, QStringLiteral("\"timeZoneName\" names no known time zone.")));
            return;
        }
        CalendarTrigger trigger{local.date(), local.time(), zone, CalendarMatch::once};
        const QVariant matchValue = map.value(QStringLiteral("matchDateTimeComponents"));
        // An absent or non-integer value leaves the trigger firing once; an integer outside the
        // known ones is an error.
        if (const auto matchNumber = integerValue(matchValue)) {
            const auto match = calendarMatchFromValue(*matchNumber);
            if (!match) {
                reply(errorAnswer(method, QStringLiteral("\"matchDateTimeComponents\" is not 0 to 3.")));
                return;
            }
            trigger.match = *match;
        }
        pending.calendar = trigger;
    } else if (method == QLatin1String("periodicallyShow")) {
        const auto interval = integerValue(map.value(QStringLiteral("repeatInterval")));
        // A missing interval and an unknown one both end as nullopt and share the error below.
        const auto seconds = interval ? repeatIntervalSeconds(*interval) : std::nullopt;
        if (!seconds) {
            reply(errorAnswer(method, QStringLiteral("\"repeatInterval\" is not 0 to 3.")));
            return;
        }
        pending.intervalSeconds = *seconds;
    }

    const auto id = integerValue(map.value(QStringLiteral("id")));
    if (!id) {
        reply(errorAnswer(method, QStringLiteral("\"id\" is no integer.")));
        return;
    }
    // The decimal text is the key in m_pending and m_shown. cancel builds it the same way, so the
    // integer type used by the caller makes no difference.
    const QString identifier = QString::number(*id);

    // A request replaces the one waiting under the same id.
    m_pending.removeIf([&](const Pending &p) { return p.identifier == identifier; });
    if (method == QLatin1String("show")) {
        // The timer is left as it is. If it was set for the request just replaced, deliverDue
        // finds nothing due and plans anew.
        deliver(identifier, *content);
    } else {
        const QDateTime current = now();
        if (pending.calendar) {
            const auto due = nextCalendarFire(*pending.calendar, current);
            // A date already past never fires: nothing waits for it.
            if (due) {
                pending.due = *due;
            } else {
                qCInfo(lcHostNotifications) << "scheduled notification" << identifier << "lies in the past";
            }
        } else {
            // The first showing comes one full period from now: at 12:00:00 with 60 seconds it is
            // due at 12:01:00.
            pending.due = current.addSecs(pending.intervalSeconds);
        }
        // Only a past calendar date leaves due invalid. The call still succeeds, and the request
        // that waited under this id is gone.
        if (pending.due.isValid()) {
            pending.identifier = identifier;
            pending.content = *content;
            m_pending.append(pending);
        }
        // The new entry may be due before the one the timer is set for, and the replaced entry may
        // have been the one it waited for.
        replanTimer();
    }
    reply(MethodResult::success());
}

// Sends one notification to the server and records it in m_shown, for immediate requests from post
// and for waiting ones from deliverDue.
void MacNotificationsPlugin::deliver(const QString &identifier, const Content &content)
{
    // While one of the application's windows is active, a notification presents only what its
    // own flags ask for; otherwise all of it.
    const bool inFront = m_services.applicationInFront();
    const bool alert = !inFront || content.presentAlert;
    const bool sound = !inFront || content.presentSound;
    const bool badge = !inFront || content.presentBadge;

    // Done before the text is looked at, so a request carrying nothing but a badge still sets the
    // count.
    if (badge && content.badge)
        m_services.setLauncherCount(*content.badge);

    // Replaces the one shown under the same id, if any.
    quint32 replaces = 0;
    // There is at most one record for each identifier, so the search stops at the first. Its
    // server id may still be 0; the new notification then replaces nothing, and the older one is
    // closed when its answer arrives.
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i].identifier == identifier) {
            replaces = m_shown[i].serverId;
            m_shown.removeAt(i);
            break;
        }
    }

    // A badge-only request has nothing to show.
    const bool hasText = !content.title.isEmpty() || !content.subtitle.isEmpty() || !content.body.isEmpty();
    // The request has still replaced the older notification, so that one is closed even though
    // nothing new appears.
    if (!alert || !hasText) {
        if (replaces)
            m_services.closeNotification(replaces);
        return;
    }

    DesktopNotification notification;
    notification.replacesId = replaces;
    notification.summary = plainNotificationText(content.title, kMaxTitleLength);
    QString body = content.body;
    // The server takes only a summary and a body, so the subtitle becomes the first line of the
    // body, or all of it when there is no other text.
    if (!content.subtitle.isEmpty())
        body = content.body.isEmpty() ? content.subtitle : content.subtitle + u'\n' + content.body;
    notification.body = notificationBodyText(body, kMaxBodyLength);
    notification.actions = {kDefaultAction, QStringLiteral("Open")};
    // Keys and labels must alternate in this list. An unknown or empty category adds no buttons.
    for (const Action &action : m_categories.value(content.categoryIdentifier))
        notification.actions << action.identifier << plainNotificationText(action.title, kMaxTitleLength);
    // A sound named by the request wins over the default one. With neither, the server is told to
    // stay silent, as it might otherwise play a sound of its own.
    if (sound && !content.sound.isEmpty())
        notification.hints.insert(QStringLiteral("sound-name"), content.sound);
    else if (sound && content.defaultSound)
        notification.hints.insert(QStringLiteral("sound-name"), kDefaultSoundName);
    else
        notification.hints.insert(QStringLiteral("suppress-sound"), true);
    if (content.interruptionLevel) {
        // passive → low, critical → critical, the rest normal.
        const uchar urgency = *content.interruptionLevel == 0 ? 0 : (*content.interruptionLevel >= 3 ? 2 : 1);
        // Level 0 gives 0, levels 1 and 2 give 1, and 3 or more gives 2. It is a uchar because the
        // hint has to travel as a D-Bus byte.
        notification.hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgency));
    }
    if (!content.attachmentPaths.isEmpty())
        notification.hints.insert(QStringLiteral("image-path"),
                                  QUrl::fromLocalFile(content.attachmentPaths.first()).toString(QUrl::FullyEncoded));

    // Tells apart two deliveries under one identifier. If id 5 is shown as serial 1 and again as
    // serial 2 before the server answers, the first answer finds no record with serial 1 and
    // closes its notification, while the second fills in its own record.
    const quint64 serial = m_nextSerial++;
    // Recorded before the call with server id 0, so that the callback finds the entry whenever it
    // runs.
    m_shown.append(Shown{identifier, content, 0, serial});
    // The server may answer after the plugin is gone; the callback then does nothing.
    QPointer<MacNotificationsPlugin> self(this);
    m_services.showNotification(notification, [self, serial](quint32 serverId) {
        if (!self)
            return;
        for (qsizetype i = 0; i < self->m_shown.size(); ++i) {
            if (self->m_shown[i].serial != serial)
                continue;
            // Not shown at all: it is not active either.
            if (serverId == 0)
                self->m_shown.removeAt(i);
            else
                self->m_shown[i].serverId = serverId;
            return;
        }
        // Cancelled or replaced before the server answered.
        if (serverId != 0)
            self->m_services.closeNotification(serverId);
    });
}

// Removes the id from both lists, as a repeating request can be waiting and shown at the same
// time.
void MacNotificationsPlugin::cancel(const QString &identifier)
{
    m_pending.removeIf([&](const Pending &p) { return p.identifier == identifier; });
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i].identifier == identifier) {
            // The server id may still be 0. Removing the record is then what counts: the callback
            // finds no matching serial and closes the notification itself.
            m_services.closeNotification(m_shown[i].serverId);
            m_shown.removeAt(i);
            break;
        }
    }
    replanTimer();
}

void MacNotificationsPlugin::cancelAll()
{
    m_pending.clear();
    // Taken out of the member first, so a close signal arriving during the loop cannot change the
    // list being walked.
    const QList<Shown> shown = std::exchange(m_shown, {});
    for (const Shown &s : shown)
        m_services.closeNotification(s.serverId);
    replanTimer();
}

// App is told of success whatever happens here; a missing or unusable path is only logged.
void MacNotificationsPlugin::showInFinder(const QVariant &arguments)
{
    const QVariant path = arguments.toMap().value(QStringLiteral("path"));
    if (!isString(path)) {
        qCWarning(lcHostNotifications) << "showInFinder without a path";
        return;
    }
    // Only an existing file named by its full path is shown; nothing is opened or run.
    const QFileInfo file(path.toString());
    // A relative path would depend on the process's working directory, so it is refused.
    if (!file.isAbsolute() || !file.exists()) {
        qCInfo(lcHostNotifications) << "showInFinder: no such file";
        return;
    }
    m_services.showInFileManager(file.absoluteFilePath());
}

QVariantList MacNotificationsPlugin::describe(const QList<QPair<QString, Content>> &entries) const
{
    QVariantList list;
    for (const auto &[identifier, content] : entries) {
        // Identifiers made in post are decimal numbers and turn back into the same id; any other
        // text would be listed with a null id.
        const auto id = notificationIdFromIdentifier(identifier);
        list.append(QVariantMap{
            {QStringLiteral("id"), id ? QVariant::fromValue<qint64>(*id) : QVariant()},
            {QStringLiteral("title"), content.title},
            {QStringLiteral("body"), content.body},
            {QStringLiteral("payload"), content.payload},
        });
    }
    return list;
}

// Turns a click into the map App expects. The record stays in m_shown and leaves it when the
// server reports the notification closed.
void MacNotificationsPlugin::onActionInvoked(quint32 serverId, const QString &actionKey)
{
    // Records still waiting for the server's answer also hold 0 and would match wrongly.
    if (serverId == 0)
        return;
    // Points into m_shown, so the list must not change before its last use below.
    const Shown *shown = nullptr;
    for (const Shown &s : std::as_const(m_shown)) {
        if (s.serverId == serverId)
            shown = &s;
    }
    // Only the plugin's own notifications are answered, and only with the actions they offered.
    if (!shown)
        return;
    const bool isDefault = actionKey == kDefaultAction;
    if (!isDefault) {
        // Looked up in the categories registered now, which may differ from those at the time the
        // notification was sent.
        const QList<Action> actions = m_categories.value(shown->content.categoryIdentifier);
        const bool offered = std::any_of(actions.begin(), actions.end(),
                                         [&](const Action &a) { return a.identifier == actionKey; });
        if (!offered)
            return;
    }
    const auto id = notificationIdFromIdentifier(shown->identifier);
    const QVariant notificationId = id ? QVariant::fromValue<qint64>(*id) : QVariant();

    QVariantMap full{{QStringLiteral("notificationId"), notificationId},
                     {QStringLiteral("payload"), shown->content.payload}};
    if (isDefault) {
        full.insert(QStringLiteral("notificationResponseType"), qint64(0));
    } else {
        full.insert(QStringLiteral("actionId"), actionKey);
        full.insert(QStringLiteral("notificationResponseType"), qint64(1));
    }

    // Each further click before initialize overwrites the stored one, so App learns of the latest.
    if (!m_initialized) {
        // Kept until App asks how it was started.
        m_launchNotificationResponse = full;
        m_launchingAppFromNotification = true;
        return;
    }
    // The stored launch response keeps the payload whatever its type. Here a click on the
    // notification itself drops one that is not a string, while a button click passes it on
    // unchanged.
    QVariantMap response = full;
    if (isDefault && !isString(shown->content.payload))
        response.remove(QStringLiteral("payload"));
    // Nobody waits for App's answer.
    m_channel.invokeMethod(QStringLiteral("didReceiveNotificationResponse"), response);
}

void MacNotificationsPlugin::onClosed(quint32 serverId)
{
    // Without this, an id of 0 would remove each record still waiting for its answer.
    if (serverId == 0)
        return;
    m_shown.removeIf([serverId](const Shown &s) { return s.serverId == serverId; });
}

void MacNotificationsPlugin::deliverDue()
{
    // Read once, so all entries are judged against the same moment.
    const QDateTime current = now();
    // Collected first: delivering may change the list.
    QList<QPair<QString, Content>> due;
    // The index moves on only when the entry stays: removeAt shifts the next one into its place.
    // It also ends the use of p, which refers to the removed entry.
    for (qsizetype i = 0; i < m_pending.size();) {
        Pending &p = m_pending[i];
        // Finding nothing due is normal, since replanTimer caps long waits and a replaced request
        // may leave the timer set too early.
        if (p.due > current) {
            ++i;
            continue;
        }
        due.append({p.identifier, p.content});
        // Steps on to the first time after now: due at 12:00:00 with 60 seconds and checked at
        // 12:03:10, it moves to 12:04:00 and is shown once.
        if (p.intervalSeconds > 0) {
            // Missed periods (a suspended computer) are shown once, not once each.
            while (p.due <= current)
                p.due = p.due.addSecs(p.intervalSeconds);
            ++i;
        } else if (p.calendar && p.calendar->match != CalendarMatch::once) {
            // Counted from now and not from the old due time, so missed calendar dates are skipped
            // as well. Without a next date the entry is removed.
            const auto next = nextCalendarFire(*p.calendar, current);
            if (next) {
                p.due = *next;
                ++i;
            } else {
                m_pending.removeAt(i);
            }
        } else {
            m_pending.removeAt(i);
        }
    }
    for (const auto &[identifier, content] : due)
        deliver(identifier, content);
    // The timer has run out, so entries that still wait need it started again.
    replanTimer();
}

// Returns an invalid time when nothing waits. Entries are added only with a valid due time, so the
// comparison is between real times.
QDateTime MacNotificationsPlugin::nextDue() const
{
    QDateTime next;
    for (const Pending &p : m_pending) {
        if (!next.isValid() || p.due < next)
            next = p.due;
    }
    return next;
}

void MacNotificationsPlugin::replanTimer()
{
    const QDateTime next = nextDue();
    if (!next.isValid()) {
        m_timer.stop();
        return;
    }
    // An entry 5 seconds overdue gives -5000 and is raised to 0, which fires as soon as the event
    // loop runs. A distant one waits for kMaxWaitMs, after which deliverDue plans again. That
    // limit has to fit the int the timer takes.
    const qint64 wait = std::clamp<qint64>(now().msecsTo(next), 0, kMaxWaitMs);
    m_timer.start(int(wait));
}

} // namespace host
