#pragma once

#include "features/chat/rows/chat_row_context.h"

#include <QWidget>
#include <optional>

namespace quorvi {

class ElidedText;
class Translations;
class ThrottleButton;

// The quoted message at the top of a reply's bubble: a thumbnail by the quoted kind, "quote：" with
// the quoted sender and a one-line preview. A tap scrolls the chat to the quoted message when it
// is loaded and highlights it.
class PcChatReplyWidget : public QWidget {
    Q_OBJECT
public:
    enum class Thumbnail { none, image, video, file, audio, card };
    static inline const QColor kOwnFill = QColor(255, 255, 255, 77);
    static inline const QColor kReceivedFill = QColor(0x01, 0x97, 0xF3, 77);
    static constexpr int kRadius = 14;
    // Only this much of a quoted text can show on the one line.
    static constexpr qsizetype kPreviewChars = 500;

    PcChatReplyWidget(const ChatRowContext &context, QWidget *parent = nullptr);
    // `own`: inside an own bubble.
    void setMessage(const fendal::MessageModelPtr &message, bool own);

    // The preview of the quoted message, its keys translated; another user's self-destructing
    // message that was not opened shows its kind's placeholder instead of its content.
    static QString getMessageText(const ChatCellContext &context, const fendal::MessageModel &quoted);
    // The same for a message whose content is hidden or not (the banners above the input use it).
    static QString getMessageText(const Translations &translations, const fendal::MessageModel &quoted, bool hidden);
    // Another user's self-destructing message that was not opened yet: its content stays hidden.
    static bool hidesContent(const fendal::MessageModel &message, bool fromMe);
    static Thumbnail thumbnailOf(const ChatCellContext &context, const fendal::MessageModel &quoted);
    // The replying message's refPubToken as a time token: 0 when it is absent; none when it is
    // not a decimal number.
    static std::optional<qint64> jumpToken(const fendal::MessageModel &message);

    const fendal::MessageModelPtr &quoted() const { return m_quoted; }
    Thumbnail thumbnail() const { return m_thumbnailKind; }
    QWidget *thumbnailView() const { return m_thumbnail; }
    QString titleText() const;
    QString previewText() const;
    QColor fill() const { return m_own ? kOwnFill : kReceivedFill; }
    ThrottleButton *button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void onTap();
    QWidget *makeThumbnail(Thumbnail kind);

    const ChatRowContext &m_context;
    fendal::MessageModelPtr m_message;
    fendal::MessageModelPtr m_quoted;
    bool m_own = false;
    Thumbnail m_thumbnailKind = Thumbnail::none;
    QString m_thumbnailSource;
    ThrottleButton *m_button = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_thumbnail = nullptr;
    ElidedText *m_title = nullptr;
    ElidedText *m_preview = nullptr;
};

} // namespace quorvi
