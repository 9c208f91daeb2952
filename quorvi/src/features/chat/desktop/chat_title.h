#pragma once

#include "model/message_model.h"
#include "theme/styles.h"

#include <QPointer>
#include <QWidget>

namespace quorvi {

class ChatBaseController;
class NetworkStatusSource;
class SvgIconView;
class Translations;

// One line of outside text, centred and cut with an ellipsis; never read as markup.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    explicit ElidedText(QWidget *parent = nullptr);
    void setText(const QString &text);
    void setStyle(const TextStyle &style);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color = Qt::white;
};

// The open chat's title: its name, a notice while offline, the selection count in multi-select,
// and the mute icon after it.
class ChatTitle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMuteIconSize = 22;

    ChatTitle(ChatBaseController &controller, NetworkStatusSource &network, const Translations &translations,
              TextStyle style, QWidget *parent = nullptr);

    QString text() const;
    ElidedText *label() const { return m_label; }
    SvgIconView *muteIcon() const { return m_mute; }
    bool isConnectingShown() const { return m_connecting; }

    void refresh();

private:
    ChatBaseController &m_controller;
    QPointer<NetworkStatusSource> m_network;
    const Translations &m_translations;
    TextStyle m_style;
    ElidedText *m_label;
    SvgIconView *m_mute;
    bool m_connecting = false;
};

// The day separator of the list's "timeMessage" rows.
class TimeMessage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 36;
    explicit TimeMessage(const Translations &translations, QWidget *parent = nullptr);
    void setMessage(const fendal::MessageModelPtr &message);
    QString text() const { return m_text; }
    QSize sizeHint() const override { return {200, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const Translations &m_translations;
    QString m_text;
};

// The line above the first unread message.
class UnreadMessage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 40;
    static inline const QColor kTextColor = QColor(0x99, 0x99, 0x99);
    explicit UnreadMessage(const Translations &translations, QWidget *parent = nullptr);
    QString text() const;
    QSize sizeHint() const override { return {200, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const Translations &m_translations;
};

} // namespace quorvi
