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
// locale. It starts no library instance, hooks or watchers.
class SubWindowApp : public QObject {
    Q_OBJECT
public:
    SubWindowApp(SubWindowArguments arguments, ChannelMessenger *messenger, QObject *parent = nullptr);
    ~SubWindowApp() override;

    AppEngine &engine() const { return *m_engine; }
    QWidget *window() const;
    SubWindow *page() const { return m_page; }
    ChannelMessenger *messenger() const;

private:
    std::unique_ptr<AppEngine> m_engine;
    SubWindow *m_page = nullptr;
    QPointer<ChannelMessenger> m_messenger;
};

} // namespace quorvi
