#pragma once

#include "model/message_model.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

namespace quorvi {

class ChatBaseController;
class ElidedText;
class PcChatController;
class ThrottleButton;
class Translations;

// What the reply and edit banners show of a message: its thumbnail kind, its size and corners,
// and the one-line preview.
struct BannerThumbnail {
    enum class Kind { none, image, video, file, card, audio };
    Kind kind = Kind::none;
    int side = 0;        // the picture's box (a file's icon in the edit banner: 38 x 38)
    int radius = 0;
    // The picture's address (image, video, card); "" shows the default picture.
    QString source;
    // The video's area is filled (the edit banner's).
    bool filledArea = false;

    // The thumbnail of `message` in the reply banner (`edit` false) or the edit banner, by its
    // type, a reply's by the type of its content. Another user's unopened self-destructing
    // picture or video shows none.
    static BannerThumbnail of(const fendal::MessageModel &message, bool edit, bool hidden);
    // Builds the view; null for none.
    QWidget *build(QWidget *parent = nullptr) const;
};

// The preview line of both banners: the message's preview with its keys translated, on one line.
// Another user's unopened self-destructing message shows its kind's placeholder.
QString bannerPreviewText(const Translations &translations, const fendal::MessageModel &message, bool hidden);

// A banner's glass box with the action's icon, the thumbnail, two lines and a close button; the
// reply and edit banners differ in their sizes and texts.
class MessageBannerBase : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kFill = QColor(255, 255, 255, 13);   // white at 5 %
    static constexpr int kRadius = 22;
    static constexpr int kThumbnailGap = 16;
    // The least room above and below a thumbnail inside the box.
    static constexpr int kThumbnailInset = 3;

    const fendal::MessageModelPtr &message() const { return m_message; }
    QString titleText() const;
    QString previewText() const;
    ElidedText *previewLabel() const { return m_preview; }
    ElidedText *titleLabel() const { return m_title; }
    QWidget *thumbnailView() const { return m_thumbnail; }
    const BannerThumbnail &thumbnail() const { return m_thumbnailSpec; }
    QWidget *box() const { return m_box; }
    ThrottleButton *closeButton() const { return m_close; }

protected:
    struct Look {
        QString icon;
        int iconSide = 0;
        int iconGap = 0;      // on each side of the icon
        int closeSide = 0;
        QMargins margins;     // the box inside the banner
        int boxHeight = 0;
        bool edit = false;
    };
    MessageBannerBase(PcChatController &chat, Look look, QWidget *parent);

    // Shows `message` (none: empty lines, no thumbnail).
    void showMessage(const fendal::MessageModelPtr &message);
    virtual QString title(const fendal::MessageModel &message) const = 0;
    virtual void onClose() = 0;

    PcChatController &m_chat;
    QPointer<PcChatController> m_alive;

private:
    void fitBox();

    Look m_look;
    fendal::MessageModelPtr m_message;
    BannerThumbnail m_thumbnailSpec;
    QWidget *m_box = nullptr;
    QWidget *m_thumbnailSlot = nullptr;
    QWidget *m_thumbnail = nullptr;
    ElidedText *m_title = nullptr;
    ElidedText *m_preview = nullptr;
    ThrottleButton *m_close = nullptr;
};

// Above the input while replying: "quote to <name>" and the replied message. Its close leaves
// reply mode and keeps the input's text.
class MessageReplyWidget : public MessageBannerBase {
    Q_OBJECT
public:
    static constexpr int kHeight = 54;

    MessageReplyWidget(PcChatController &chat, QWidget *parent = nullptr);

protected:
    QString title(const fendal::MessageModel &message) const override;
    void onClose() override;

private:
    void follow();
};

// Above the input while editing: "edit message" and the edited message, its preview line at most
// the window's width less 560 wide. Its close leaves edit mode and drops the edited text.
class MessageEditWidget : public MessageBannerBase {
    Q_OBJECT
public:
    static constexpr int kHeight = 60;
    static constexpr int kSide = 50;
    static constexpr int kWindowAllowance = 560;

    MessageEditWidget(PcChatController &chat, QWidget *parent = nullptr);

    // The widest the preview line may be in a window `windowWidth` wide.
    static int previewMaxWidth(int windowWidth) { return std::max(0, windowWidth - kWindowAllowance); }

protected:
    QString title(const fendal::MessageModel &message) const override;
    void onClose() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void follow();
    void fitPreview();
};

} // namespace quorvi
