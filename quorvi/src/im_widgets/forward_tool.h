#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace fendal {
class Fendal;
class MessageModel;
}

namespace quorvi {

class OverlayDialog;
class Translations;

// The forwarding bar's helpers: the one-line preview of what is forwarded.
class ForwardTool {
public:
    // One message: its sender's label, ": " and the message's preview text (the conversation
    // list's). Any other number: "from", "：" and each distinct sender label in order of first
    // appearance, joined by "、". A sender label is "you" for the instance's own account, else the
    // sender's nickname (or nothing). Throws fendal::Exception("UserService is not initialized")
    // when the instance has no user service and there is anything to label.
    static QString getMessageText(const QList<std::shared_ptr<fendal::MessageModel>> &messages, fendal::Fendal &fendal,
                                  const Translations &translations);
};

// Whether forwarded copies name the person who first sent them: a process-wide preference,
// true when absent. The key ends in a blank.
inline const QString kShowSenderNameKey = QStringLiteral("showSenderName ");
bool showSenderNamePreference();

// One row of the forward pop-up: a leading view, a white title and, with `divider`, a grey line
// below it. The whole row is a throttled tap target with the click cursor.
class ForwardMenuItem : public QWidget {
    Q_OBJECT
public:
    ForwardMenuItem(QWidget *leading, const QString &title, std::function<void()> onTap, bool divider,
                    QWidget *parent = nullptr);
    QWidget *leading() const { return m_leading; }
    QWidget *tapTarget() const { return m_tapTarget; }
    bool hasDivider() const { return m_divider; }

private:
    QWidget *m_leading;
    QWidget *m_tapTarget;
    bool m_divider;
};

// The pop-up of the forward button (`anchor`), above it and centred on it: show or hide the
// sender's name (stored in the preference, nothing sent) or send (`onSend`, no preference
// changed). Any choice closes it, as does a click outside. Returns the open pop-up (null when
// the anchor is in no window).
OverlayDialog *showForwardPopDialog(QWidget *anchor, std::function<void()> onSend, const Translations &translations);

} // namespace quorvi
