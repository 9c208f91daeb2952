/*
 * Reads a sub-window's start arguments and owns its engine, page and window control until the
 * window closes. A close by the user is caught in the event filter and sent to the multi-window
 * service; the window control's close action then leads to end(), which hides the window, emits
 * closed() and schedules the owner's deletion. Without a messenger the filter calls end()
 * directly.
 */
#include "sub_window/sub_window_app.h"

#include "channel/method_channel.h"
#include "exception/im_error.h"
#include "util/detached.h"
#include "channel/multi_window.h"
#include "main/app_engine.h"
#include "main/window_control.h"
#include "sub_window/sub_window.h"

#include <QEvent>
#include <QJsonDocument>
#include <QWidget>

namespace quorvi {

namespace {
constexpr QSize kDesignSize(1199, 857);
}

std::optional<SubWindowArguments> SubWindowArguments::parse(const QStringList &args)
{
    if (args.isEmpty() || args.first() != QLatin1String("multi_window"))
        return std::nullopt;
    SubWindowArguments parsed;
    // Both further arguments are optional: ["multi_window", "3"] gives window 3 with an empty
    // object. A number that can't be read gives 0, while JSON text that is no object throws.
    if (args.size() > 1)
        parsed.windowId = args.at(1).toInt();
    const QString json = args.size() > 2 ? args.last() : QString();
    if (!json.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            throw fendal::Exception(QStringLiteral("the sub-window's arguments are no JSON object: ") + json);
        parsed.arguments = document.object();
    }
    return parsed;
}

AppLocale SubWindowArguments::locale() const
{
    const QString code = arguments.value(QLatin1String("code")).toString();
    const QString country = arguments.value(QLatin1String("countryCode")).toString();
    return AppLocale{code.isEmpty() ? QStringLiteral("en") : code, country.isEmpty() ? QStringLiteral("US") : country};
}

SubWindowApp::SubWindowApp(SubWindowArguments arguments, ChannelMessenger *messenger, QObject *parent)
    : QObject(parent), m_engine(std::make_unique<AppEngine>(AppEngine::Role::subWindow)), m_messenger(messenger),
      m_windowId(arguments.windowId)
{
    // Set before the page is built, so its first texts are in this locale, and read before the
    // next line moves the arguments away.
    m_engine->translations().setLocale(arguments.locale());
    m_page = new SubWindow(*m_engine, arguments.windowId, std::move(arguments.arguments), messenger);
    m_engine->setContent(m_page);
    QWidget *top = window();
    top->setWindowTitle(QStringLiteral("Application"));
    top->resize(kDesignSize);
    top->installEventFilter(this);
    m_control = std::make_unique<WindowControl>(messenger, top, WindowControl::Actions{.show = {}, .close = [this] { end(); }});
}

SubWindowApp::~SubWindowApp()
{
    // The control holds the window and a close action that calls into this object, so it goes
    // first, while both still exist.
    m_control.reset();
    if (QWidget *top = window())
        top->removeEventFilter(this);
    m_engine->closeScreens();
}

void SubWindowApp::end()
{
    // Runs once; m_ending also keeps the event filter from handling a Close event that arrives
    // after this.
    if (m_ending)
        return;
    m_ending = true;
    if (QWidget *top = window())
        top->hide();
    Q_EMIT closed();
    deleteLater();
}

bool SubWindowApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::Close && !m_ending) {
        // The user closed the window: the service forgets it and then ends this owner.
        if (m_messenger) {
            MultiWindow windows(m_messenger);
            fendal::runDetached(windows.close(m_windowId), this, QStringLiteral("sub-window close"));
        } else {
            end();
        }
    }
    // The filter doesn't consume the Close event, so the window still handles it as usual.
    return QObject::eventFilter(watched, event);
}

QWidget *SubWindowApp::window() const { return m_engine->root(); }

ChannelMessenger *SubWindowApp::messenger() const { return m_messenger; }

} // namespace quorvi
