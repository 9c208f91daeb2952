#pragma once

#include <QWidget>

namespace quorvi {

class Translations;

// One line of outside text (a name, a remark): drawn as plain text, line breaks as blanks, cut
// with an ellipsis; a huge text is cut before it is laid out.
class OneLineText : public QWidget {
    Q_OBJECT
public:
    // Longer texts are cut to this many characters before layout: no line holds more.
    static constexpr int kMaxShown = 512;

    OneLineText(const QString &text, QFont font, QColor color, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter,
                QWidget *parent = nullptr);
    void setText(const QString &text);
    // The whole text as given.
    QString text() const { return m_text; }
    // What is drawn at the current width.
    QString shownText() const;
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QString m_line;
    QColor m_color;
    Qt::Alignment m_alignment;
};

// The user head of the contacts tab's right panes: the avatar as a large picture (310 x 290,
// rounded), below it a centred row with the avatar again (44, round), the name and the line
// "user_im: <account number>".
class PcUserDetailCommonHead : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPictureWidth = 310;
    static constexpr int kPictureHeight = 290;
    static constexpr int kSmallAvatar = 44;

    PcUserDetailCommonHead(const Translations &translations, const QString &avatar, const QString &name,
                           const QString &accountNumber, QWidget *parent = nullptr);

    QString avatar() const { return m_avatar; }
    OneLineText *nameText() const { return m_name; }
    OneLineText *accountText() const { return m_account; }
    QWidget *picture() const { return m_picture; }

private:
    QString m_avatar;
    QWidget *m_picture;
    OneLineText *m_name;
    OneLineText *m_account;
};

} // namespace quorvi
