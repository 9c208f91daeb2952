#pragma once

#include "channel/method_channel.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

namespace quorvi {

// The names the windows and the host speak on the multi-window channel.
struct MultiWindowChannel {
    // Every window's calls to the host, and the host's calls to a window's own handler.
    static inline const QString kName = QStringLiteral("multi_window");
    // The host's orders to one window's engine about its own top-level widget.
    static inline const QString kWindowName = QStringLiteral("multi_window/window");

    // Methods of kName answered by the host.
    static inline const QString kCreateWindow = QStringLiteral("createWindow");
    static inline const QString kInvokeMethod = QStringLiteral("invokeMethod");
    // Methods of kName that the host passes on to the window's engine on kWindowName.
    static inline const QString kSetFrame = QStringLiteral("setFrame");
    static inline const QString kCenter = QStringLiteral("center");
    static inline const QString kSetTitle = QStringLiteral("setTitle");
    static inline const QString kShow = QStringLiteral("show");
    static inline const QString kClose = QStringLiteral("close");

    // Argument keys.
    static inline const QString kWindowId = QStringLiteral("windowId");
    static inline const QString kTarget = QStringLiteral("target");
    static inline const QString kMethod = QStringLiteral("method");
    static inline const QString kArguments = QStringLiteral("arguments");
    static inline const QString kTitle = QStringLiteral("title");
    static inline const QString kX = QStringLiteral("x");
    static inline const QString kY = QStringLiteral("y");
    static inline const QString kWidth = QStringLiteral("width");
    static inline const QString kHeight = QStringLiteral("height");

    // The main window's number.
    static constexpr int kMainWindowId = 0;
};

// The host's side of the multi-window service. The main window is window 0, given at
// construction; "createWindow" makes a fresh messenger (no host plugins: a later window has only
// what Qt itself offers, video playback and the standard folders) and starts App's entry on it
// with "multi_window", the new number and the argument text. Every window stays in this process.
//
// On kName of every window it answers:
//   "createWindow"(text)                                 -> the new window's number
//   "setFrame"{windowId, x, y, width, height}, "center"{windowId}, "setTitle"{windowId, title},
//   "show"{windowId}, "close"{windowId}                  -> passed to that window's engine on
//                                                           kWindowName; an unknown or closed
//                                                           number answers null and does nothing
//   "invokeMethod"{target, method, arguments}            -> the target window's own handler of
//                                                           kName answers; a closed or unknown
//                                                           target answers the error "window_closed"
// A window that "close" ends is forgotten and its messenger goes after its engine.
class MultiWindowHost : public QObject {
    Q_OBJECT
public:
    // Starts App's engine for one window; false when it could not.
    using AppEntry = std::function<bool(const QStringList &args, ChannelMessenger *messenger)>;

    MultiWindowHost(ChannelMessenger &mainWindow, AppEntry entry, QObject *parent = nullptr);
    ~MultiWindowHost() override;

    // The numbers of the open windows, 0 first.
    QList<int> windowIds() const;
    bool isOpen(int windowId) const;
    ChannelMessenger *messenger(int windowId) const;

private:
    void install(int windowId, ChannelMessenger &messenger);
    void handle(int caller, const QString &method, const QVariant &arguments, MethodReply reply);
    void createWindow(const QVariant &arguments, MethodReply reply);
    void forward(const QString &method, const QVariant &arguments, MethodReply reply);
    void invokeMethod(const QVariant &arguments, MethodReply reply);
    void forget(int windowId);

    AppEntry m_entry;
    QMap<int, QPointer<ChannelMessenger>> m_windows;
    // The messengers of later windows, owned here.
    QMap<int, ChannelMessenger *> m_owned;
    int m_nextId = 1;
};

} // namespace quorvi
