#pragma once

#include "i18n/translations.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

namespace quorvi {

class AppEngine;
class ChannelMessenger;
class SubWindow;
class WindowControl;

// What a sub-window's engine is started with: ["multi_window", "<number>", "<json object>"].
struct SubWindowArguments {
    int windowId = 0;
    QJsonObject arguments;

    // Null for the main window's arguments (none, or a first argument other than "multi_window").
    static std::optional<SubWindowArguments> parse(const QStringList &args);
    // "code" (default "en") and "countryCode" (default "US").
    AppLocale locale() const;
};

// A sub-window's owner: its kernel, whose window shows a SubWindow page in the window's own
// locale, and the window's answers to the multi-window service. It starts no library instance,
// hooks or watchers. The service shows the window; its close (by the service, or by the user,
// which asks the service) ends this owner.
class SubWindowApp : public QObject {
    Q_OBJECT
public:
    SubWindowApp(SubWindowArguments arguments, ChannelMessenger *messenger, QObject *parent = nullptr);
    ~SubWindowApp() override;

    AppEngine &engine() const { return *m_engine; }
    QWidget *window() const;
    SubWindow *page() const { return m_page; }
    ChannelMessenger *messenger() const;
    int windowId() const { return m_windowId; }

Q_SIGNALS:
    // The window closed; the owner ends on the next loop turn.
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void end();

    std::unique_ptr<AppEngine> m_engine;
    SubWindow *m_page = nullptr;
    QPointer<ChannelMessenger> m_messenger;
    std::unique_ptr<WindowControl> m_control;
    int m_windowId = 0;
    bool m_ending = false;
};

} // namespace quorvi
