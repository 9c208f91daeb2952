#pragma once

#include "model/pin_message_model.h"

#include <QPointer>
#include <QWidget>

namespace quorvi {

class ChatBaseController;
class ElidedText;
class ThrottleButton;
class Translations;

// The bar above a group chat's list while it has pins: the shown pin (the one at the chat's
// current pin index) with its thumbnail and preview, the number of pins, and the pin icon. A tap
// on the bar jumps to the shown pin and moves on to the previous one; a tap on the icon opens the
// list of all pins (not in multi-select). Taps within 300 ms of the last are dropped.
class ChatPinMessageItem : public QWidget {
    Q_OBJECT
public:
    enum class Thumbnail { none, image, video, file, card, audio };
    static constexpr int kHeight = 60;
    static constexpr int kThumbnail = 28;
    static constexpr int kIcon = 18;

    explicit ChatPinMessageItem(ChatBaseController &controller, QWidget *parent = nullptr);

    // The preview of a pinned message ("" without one, or when its values cannot be read); an
    // unopened self-destructing message of another user shows its kind's placeholder.
    static QString getMessageText(const Translations &translations, const fendal::PinMessageModel &pin, bool hidden);
    static Thumbnail getMessageImage(const fendal::PinMessageModel &pin, bool hidden);

    // The pin shown: null when the index lies outside the list.
    const fendal::PinMessageModel *shownPin() const;
    QString countText() const;
    QString previewText() const;
    Thumbnail thumbnail() const { return m_thumbnailKind; }
    QWidget *thumbnailView() const { return m_thumbnail; }
    ThrottleButton *barButton() const { return m_bar; }
    ThrottleButton *iconButton() const { return m_icon; }

private:
    void rebuild();
    void onTapBar();
    void onTapIcon();
    bool hides(const fendal::MessageModel &message) const;

    ChatBaseController &m_chat;
    QPointer<ChatBaseController> m_alive;
    ThrottleButton *m_bar = nullptr;
    ThrottleButton *m_icon = nullptr;
    QWidget *m_thumbnailSlot = nullptr;
    QWidget *m_thumbnail = nullptr;
    Thumbnail m_thumbnailKind = Thumbnail::none;
    QString m_thumbnailSource;
    ElidedText *m_count = nullptr;
    ElidedText *m_preview = nullptr;
};

} // namespace quorvi
