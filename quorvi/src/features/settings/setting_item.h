#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;

namespace quorvi {

class ThrottleButton;

// One line of plain text cut with an ellipsis at the right when it does not fit: names and ids
// from the server are never read as markup and never wrap.
class SettingText : public QWidget {
    Q_OBJECT
public:
    SettingText(QString text, QColor color, qreal fontSize, int fontWeight = 400, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QColor color() const { return m_color; }
    void setColor(QColor color);
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};

// A row of the settings menu and of the profile panel: icon, title, optional picture, check box,
// value and arrow, with a divider under it. Its owner rebuilds it with new parameters when what it
// shows changes.
class SettingItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr int kIconSize = 20;
    static constexpr int kImageSize = 36;
    static inline const QColor kSelectedColor{0x01, 0x97, 0xF3};

    struct Params {
        QString icon;
        QString title;
        std::optional<QString> value;
        std::optional<QString> imageUrl;
        bool showDivider = true;
        bool liquidIcon = true;
        bool showArrow = true;
        bool selected = false;
        bool showCheckBox = false;
        bool ticked = false;
        bool showImage = false;
        std::function<void()> onTap;
    };

    explicit SettingItem(Params params, QWidget *parent = nullptr);
    void rebuild(Params params);
    const Params &params() const { return m_params; }

    QWidget *icon() const { return m_icon; }
    SettingText *titleText() const { return m_title; }
    SettingText *valueText() const { return m_value; }
    // Null unless shown.
    QWidget *image() const { return m_image; }
    QWidget *checkBox() const { return m_checkBox; }
    QWidget *arrow() const { return m_arrow; }
    // The colour of the icon and the title.
    QColor foreground() const;
    void tap();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void build();

    Params m_params;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_icon = nullptr;
    SettingText *m_title = nullptr;
    QWidget *m_image = nullptr;
    QWidget *m_checkBox = nullptr;
    SettingText *m_value = nullptr;
    QWidget *m_arrow = nullptr;
};

// A card row of the settings pages: the title at the left, then an optional widget and a grey
// arrow at the right; a tap goes through a 300 ms throttle.
class PCSettingsItem : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kCardColor = QColor(255, 255, 255, 230);

    struct Options {
        QWidget *rightWidget = nullptr;
        std::function<void()> onTap;
        qreal height = 60;
        qreal borderRadius = 6;
        int fontWeight = 400;
        int padding = 20;
    };

    PCSettingsItem(bool showArrow, QString title, Options options, QWidget *parent = nullptr);

    SettingText *titleText() const { return m_title; }
    QWidget *arrow() const { return m_arrow; }
    ThrottleButton *button() const { return m_button; }
    qreal borderRadius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    qreal m_radius;
    SettingText *m_title;
    QWidget *m_arrow = nullptr;
    ThrottleButton *m_button;
};

} // namespace quorvi
