#pragma once

#include "model/message_model.h"

#include <QPointer>
#include <QWidget>

namespace quorvi {

class EmojiPickerWidget;
class OverlayDialog;
class OverlayHost;
class PcChatController;

// The box of both reaction dialogs: 45 % of the window's width and 63 % of its height, a dark
// rounded card that follows the window's size.
class ReactionDialogCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double kWidthShare = 0.45;
    static constexpr double kHeightShare = 0.63;
    static constexpr int kRadius = 20;
    static constexpr int kPadding = 16;
    static inline const QColor kFill = QColor(30, 32, 41, 245);

    explicit ReactionDialogCard(QWidget *parent = nullptr);
    // Shows the card over a blurred mask that a click closes.
    OverlayDialog *open(OverlayHost &overlay, const QString &tag);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The reaction picker: any emoji as the user's reaction to one message. Choosing the emoji of the
// own reaction takes it back, another changes it, and without one a new reaction is sent; the
// picker closes at once either way.
class PcEmojiReplyPicker : public ReactionDialogCard {
    Q_OBJECT
public:
    static inline const QString kTag = QStringLiteral("emoji_reply_picker");

    static OverlayDialog *show(PcChatController &chat, fendal::MessageModelPtr message);

    PcEmojiReplyPicker(PcChatController &chat, fendal::MessageModelPtr message, QWidget *parent = nullptr);
    EmojiPickerWidget *picker() const { return m_picker; }
    // The user whose reaction this is, taken when the picker was made.
    QString uuid() const { return m_uuid; }
    void choose(const QString &emoji);

private:
    QPointer<PcChatController> m_chat;
    fendal::MessageModelPtr m_message;
    QString m_uuid;
    EmojiPickerWidget *m_picker = nullptr;
};

} // namespace quorvi
