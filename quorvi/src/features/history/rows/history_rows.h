#pragma once

#include "model/message_model.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QPainter;
class QTimer;

namespace quorvi {

class AvatarPainter;
class LightText;
class PcHistoryRecordController;
class Translations;

// The chat's own cells that the all tab shows for text and voice content, given by whoever opens
// the window; without one the row draws the message's text (or a voice pill) itself.
struct HistoryCellViews {
    std::function<QWidget *(QWidget *parent)> makeText;
    std::function<void(QWidget *cell, fendal::MessageModelPtr message)> setText;
    std::function<QWidget *(QWidget *parent)> makeAudio;
    std::function<void(QWidget *cell, fendal::MessageModelPtr message)> setAudio;
};

// What every row of the window works with.
struct HistoryRowContext {
    PcHistoryRecordController &controller;
    const Translations &translations;
    AvatarPainter &avatars;
    HistoryCellViews cells;
    // The signed-in user, whose messages read "me".
    QString myUuid;
    // The all tab's tap on a row.
    std::function<void(fendal::MessageModelPtr)> onTap;
};

// Drawing shared by the rows and tabs.
namespace history_paint {
// The sender label: "me" for own messages, else the nickname ("" when none).
QString senderLabel(const HistoryRowContext &context, const fendal::MessageModel &message);
// A document with the file type's colour and name (the icon of FileUtils.fileTypeIconMap).
void fileTypeIcon(QPainter &p, const QRectF &rect, const QString &iconName);
// The file card: icon 48, name on one line with an ellipsis, the size under it.
void fileCard(QPainter &p, const QRectF &rect, const HistoryRowContext &context, const fendal::MessageModel &message);
// A white play arrow in a dark disc ("video_play"), `size` across at `center`.
void videoPlay(QPainter &p, QPointF center, qreal size);
// The tick box of the multi-select mode ("user_agreement" / "user_agreement_selected").
void tickBox(QPainter &p, const QRectF &rect, bool ticked);
// The "no data yet" picture ("logo_no_data_yet").
void noDataLogo(QPainter &p, const QRectF &rect);
QString fileNameOf(const HistoryRowContext &context, const fendal::MessageModel &message);
}

// The fading "查看上下文" button of a row, drawn by the row.
class HoverJumpButton : public QObject {
    Q_OBJECT
public:
    explicit HoverJumpButton(QWidget *row);
    void setHovered(bool hovered, bool animate = true);
    qreal opacity() const { return m_opacity; }
    void paint(QPainter &p, const QRectF &rect, bool pill = true) const;

private:
    QWidget *m_row;
    QVariantAnimation m_fade;
    qreal m_opacity = 0;
};

// The quote box of a reply: the quoted message's picture, "quote：name" and its preview.
class PcReplyRecordWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    PcReplyRecordWidget(const HistoryRowContext &context, QWidget *parent = nullptr);
    void setMessage(fendal::MessageModelPtr message);
    // The quoted message once found.
    fendal::MessageModelPtr replyMessage() const { return m_replyMessage; }
    bool isFound() const { return m_isFound; }
    QString name() const;
    QString getMessageText() const;
    QSize sizeHint() const override { return {400, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void getReplyMessage();

    const HistoryRowContext &m_context;
    fendal::MessageModelPtr m_message;
    fendal::MessageModelPtr m_replyMessage;
    bool m_needLoad = true;
    bool m_isFound = false;
};

// Gestures shared by the rows: right button or a long press opens the menu, hover shows the jump.
class HistoryRowBase : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    HistoryRowBase(const HistoryRowContext &context, QWidget *parent = nullptr);
    const fendal::MessageModelPtr &message() const { return m_message; }
    bool isHover() const { return m_isHover; }
    // Where "查看上下文" is drawn (row coordinates); empty when the row has none.
    virtual QRectF jumpRect() const = 0;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    // A plain tap outside "查看上下文".
    virtual void onTap() {}
    void openMenu(QPoint globalPosition);
    void setMessageBase(fendal::MessageModelPtr message);

    const HistoryRowContext &m_context;
    fendal::MessageModelPtr m_message;
    HoverJumpButton m_jump;
    bool m_isHover = false;
    QTimer *m_longPress = nullptr;
    QPoint m_pressGlobal;
    bool m_longPressed = false;
};

// A message of the all tab: avatar, sender and time, the quote box of a reply, the content by
// kind (the chat's text and voice cells, a picture, a video thumbnail, a file card), and the
// "查看上下文" button while the pointer is over it.
class PcAllRecordWidget : public HistoryRowBase {
    Q_OBJECT
public:
    enum class Content { text, image, video, file, audio, unknown };
    static constexpr int kAvatar = 48;
    static constexpr int kMedia = 144;
    static constexpr int kJumpWidth = 100;

    PcAllRecordWidget(const HistoryRowContext &context, Content kind, QWidget *parent = nullptr);
    void setMessage(fendal::MessageModelPtr message);

    // The kinds the row knows (video, image, file, text, link, mention, reply, card, audio).
    static bool unknownMessage(const fendal::MessageModel &message);
    static Content contentOf(const fendal::MessageModel &message);
    // The row shows "unknown"+"message" as its sender and no content.
    bool showsUnknownLabel() const { return m_unknownLabel; }
    QString senderText() const;
    QString timeText() const { return m_time; }
    Content content() const { return m_kind; }
    QWidget *textCell() const { return m_textCell; }
    PcReplyRecordWidget *quoteBox() const { return m_quote; }
    QRectF jumpRect() const override;
    // Thumbnail of a video: the local one when it exists, else its address ("" on any fault).
    // `local`, when given, tells whether the path is the message's own recorded file.
    static QString _getVideoThumbPath(const fendal::MessageModel &message, bool *local = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void onTap() override;

private:
    int contentTop() const;
    int contentHeight(int width) const;
    QRectF contentRect() const;
    void place();

    Content m_kind;
    QString m_sender;
    QString m_time;
    bool m_unknownLabel = false;
    QWidget *m_textCell = nullptr;
    QWidget *m_audioCell = nullptr;
    PcReplyRecordWidget *m_quote = nullptr;
};

// A search result: avatar, sender (at most 170 wide) and time, the plain content on one line
// with the keyword highlighted, "查看上下文" at the right while hovered.
class PcListRecordWidget : public HistoryRowBase {
    Q_OBJECT
public:
    static constexpr int kHeight = 80;
    PcListRecordWidget(const HistoryRowContext &context, QWidget *parent = nullptr);
    void setMessage(fendal::MessageModelPtr message, QString keyword);
    LightText *contentText() const { return m_content; }
    QString senderText() const { return m_sender; }
    QRectF jumpRect() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return kHeight; }
    QSize sizeHint() const override { return {600, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_sender;
    QString m_time;
    QString m_keyword;
    LightText *m_content = nullptr;
};

// A file of the file tab: avatar, sender and time, the file card, "查看上下文" while hovered and
// "未下载" while the file is not on disk (looked up at every bind).
class PcFileRecordWidget : public HistoryRowBase {
    Q_OBJECT
public:
    static constexpr int kHeight = 12 + 22 + 8 + 56 + 18;
    PcFileRecordWidget(const HistoryRowContext &context, QWidget *parent = nullptr);
    void setMessage(fendal::MessageModelPtr message);
    bool fileExists() const { return m_fileExists; }
    QString senderText() const { return m_sender; }
    QRectF jumpRect() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return kHeight; }
    QSize sizeHint() const override { return {600, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _getFileExist();

    QString m_sender;
    QString m_time;
    bool m_fileExists = false;
};

// The multi-select bar: delete and cancel at its right end.
class PcRecordBottomWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 72;
    PcRecordBottomWidget(const Translations &translations, std::function<void()> onDelete,
                         std::function<void()> onCancel, QWidget *parent = nullptr);
    QWidget *deleteButton() const { return m_delete; }
    QWidget *cancelButton() const { return m_cancel; }
    QSize sizeHint() const override { return {600, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_delete = nullptr;
    QWidget *m_cancel = nullptr;
};

// The empty view: the no-data picture (96) and "no_data" 16 under it.
class HistoryEmptyView : public QWidget {
    Q_OBJECT
public:
    HistoryEmptyView(const Translations &translations, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override { return {200, 96 + 16 + 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace quorvi
