#pragma once

#include "im_widgets/throttle_button.h"
#include "theme/styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>

namespace quorvi {

class SvgIconView;

struct BorderSide {
    QColor color;
    qreal width = 1;
};

// A painted box of decorations (drawn in order) with a hover fill and a row of content in the
// middle; a click runs its callback at once, without throttling. Without a callback it is inert.
class TapBox : public QWidget {
    Q_OBJECT
public:
    explicit TapBox(QWidget *parent = nullptr);

    void setDecorations(QList<BoxDecoration> decorations);
    const QList<BoxDecoration> &decorations() const { return m_decorations; }
    // Drawn over the box while the pointer is on it (none: no hover fill).
    void setHoverColor(std::optional<QColor> color) { m_hoverColor = color; }
    std::optional<QColor> hoverColor() const { return m_hoverColor; }
    void setOnTap(std::function<void()> onTap);
    bool isHovered() const { return m_hovered; }
    QHBoxLayout *row() const { return m_row; }

Q_SIGNALS:
    void hoverChanged(bool hovered);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<BoxDecoration> m_decorations;
    std::optional<QColor> m_hoverColor;
    std::function<void()> m_onTap;
    QHBoxLayout *m_row;
    bool m_hovered = false;
    bool m_down = false;
};

struct ButtonOptions {
    std::optional<QColor> backgroundColor;
    qreal radius = 4;
    std::optional<QColor> textColor;
    std::optional<TextStyle> textStyle;
    QMargins padding{10, 0, 10, 0};
    Qt::Alignment alignment = Qt::AlignCenter;
    std::optional<BorderSide> border;
    std::optional<QColor> hoverColor;
    std::optional<QColor> hoverTextColor;
};

// A labelled box; with `hoverTextColor` its label takes that colour while the pointer is over it.
class ButtonWithTextAliment : public TapBox {
    Q_OBJECT
public:
    static inline const QColor kDefaultHoverTextFill{0xF0, 0xED, 0xF5};
    // The toolkit's hover fill when none is given.
    static inline const QColor kToolkitHoverColor = AppColors::black(0.04);

    ButtonWithTextAliment(QString title, std::function<void()> onTap, qreal width, qreal height, TextStyle textStyle,
                          ButtonOptions options, QWidget *parent = nullptr);
    QLabel *label() const { return m_label; }
    bool isHovering() const { return m_isHovering; }
    TextStyle textStyle() const { return m_textStyle; }

private:
    QLabel *m_label;
    TextStyle m_textStyle;
    std::optional<QColor> m_hoverTextColor;
    bool m_isHovering = false;
};

// The most complete ready-made button: resolves the defaults (white label of size 15, weight
// 500) and draws a ButtonWithTextAliment.
class CommonButton : public QWidget {
    Q_OBJECT
public:
    CommonButton(QString title, std::function<void()> onTap, qreal width, qreal height, ButtonOptions options = {},
                 QWidget *parent = nullptr);
    ButtonWithTextAliment *button() const { return m_button; }

    static TextStyle resolvedStyle(const ButtonOptions &options);

private:
    ButtonWithTextAliment *m_button;
};

// The finishing button of the quick-phrase editor.
class ImPlaneTextButton : public CommonButton {
    Q_OBJECT
public:
    ImPlaneTextButton(QString title, std::function<void()> onTap, qreal width = 280, qreal height = 50,
                      std::optional<TextStyle> textStyle = {}, QWidget *parent = nullptr);
};

// A pill tab: enabled or not only changes the look; taps run in both states.
class MyButton : public TapBox {
    Q_OBJECT
public:
    struct Options {
        qreal width = 116;
        qreal height = 49;
        bool enabled = true;
        std::optional<TextStyle> textStyle;
        QColor backgroundColor{0x67, 0x15, 0xFF};
    };
    MyButton(QString title, std::function<void()> onTap, Options options, QWidget *parent = nullptr);
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label;
};

// A glass pill with an optional icon before the title; taps run in both states.
class MyLiquidButton : public TapBox {
    Q_OBJECT
public:
    struct Options {
        qreal width = 116;
        qreal height = 49;
        bool enabled = true;
        QColor backgroundColor = Qt::transparent;
        std::optional<QColor> textColor;
        qreal fontSize = 13;
        std::optional<TextStyle> textStyle;
        std::optional<BorderSide> border;
        std::optional<QString> iconName;
        QColor iconColor = Qt::white;
    };
    MyLiquidButton(QString title, std::function<void()> onTap, Options options, QWidget *parent = nullptr);
    QLabel *label() const { return m_label; }
    SvgIconView *icon() const { return m_icon; }

private:
    QLabel *m_label;
    SvgIconView *m_icon = nullptr;
};

// A pill: primary (white, blue title) or secondary (white 26 %, white title).
class CommonLiquidButton : public TapBox {
    Q_OBJECT
public:
    struct Options {
        std::optional<qreal> width;   // fixed; when absent it follows the window:
        qreal desktopWidth = 116;     // this, or 120 scaled font units in a tablet-sized window
        qreal height = 48;
        bool isPrimary = true;
        std::optional<QColor> textColor;
        std::optional<QColor> backgroundColor;
        std::optional<TextStyle> textStyle;
    };
    CommonLiquidButton(QString title, std::function<void()> onTap, Options options, QWidget *parent = nullptr);
    QLabel *label() const { return m_label; }
    QColor fillColor() const { return m_fill; }

private:
    QLabel *m_label;
    QColor m_fill;
};

// A glass pill with an icon and a text, behind a 300 ms throttle that catches the whole rectangle.
class ImLiquidIconTextButton : public ThrottleButton {
    Q_OBJECT
public:
    struct Options {
        qreal iconWidth = 20;
        qreal iconHeight = 20;
        std::optional<TextStyle> textStyle;
        qreal width = 120;
        qreal height = 40;
        std::optional<QColor> backgroundColor;
        std::optional<QColor> iconColor;
    };
    ImLiquidIconTextButton(QString iconName, QString text, std::function<void()> onTap, Options options,
                           QWidget *parent = nullptr);
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label = nullptr;
};

// A round glass button with an icon; not throttled.
class CommonLiqAssetsImageButton : public TapBox {
    Q_OBJECT
public:
    struct Options {
        qreal iconMargin = 8;
        std::optional<QColor> iconColor;
        QColor backgroundColor = AppColors::white(0.9);
        // A side of its own (a page that names its button's size), else the shared 36 or 25
        // scaled font units on a tablet-sized window.
        std::optional<qreal> side;
    };
    CommonLiqAssetsImageButton(QString iconName, std::function<void()> onTap, Options options,
                               QWidget *parent = nullptr);
};

// A box with corners of 26 and a hover fill holding `child`.
class CommonDownColorButton : public TapBox {
    Q_OBJECT
public:
    static inline const QColor kHoverColor{0xEC, 0xF1, 0xF9};
    CommonDownColorButton(qreal width, qreal height, QColor backgroundColor, std::function<void()> onTap,
                          QWidget *child, QColor hoverColor = kHoverColor, QWidget *parent = nullptr);
};

// A 40 x 40 picture button of a webp asset.
class CommonAssetsImage : public CommonDownColorButton {
    Q_OBJECT
public:
    CommonAssetsImage(QString imageName, std::function<void()> onTap, QWidget *parent = nullptr);
};

// A text button of a fixed size (64 x 24 in every use).
class IMTextButton : public TapBox {
    Q_OBJECT
public:
    IMTextButton(QWidget *child, std::function<void()> onTap, QSizeF size, QColor backgroundColor, qreal radius = 8,
                 QWidget *parent = nullptr);
};

// The trailing arrow of the settings rows.
class RightArrow : public QWidget {
    Q_OBJECT
public:
    explicit RightArrow(QWidget *parent = nullptr);
    SvgIconView *icon() const { return m_icon; }

private:
    SvgIconView *m_icon;
};

// The clear button of the desktop search fields.
class PcCommonDeleteWidget : public ThrottleButton {
    Q_OBJECT
public:
    explicit PcCommonDeleteWidget(std::function<void()> onTap, QWidget *parent = nullptr);
};

} // namespace quorvi
