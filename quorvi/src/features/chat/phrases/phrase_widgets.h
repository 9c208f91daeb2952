#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class QLabel;

namespace quorvi {

class AnimationController;
class ThrottleButton;

// Pieces the quick-phrase panel and its pages share.
namespace phrase_ui {

inline const QColor kPageColor = QColor(0x1E, 0x19, 0x30);
// Translucent only at the edge of sight: the chat's text must not show through the phrases.
inline const QColor kPanelColor = QColor(0x1E, 0x19, 0x30, 247);
inline const QColor kRowColor = QColor(255, 255, 255, 20);
inline const QColor kSelectedRowColor = QColor(255, 255, 255, 46);
inline const QColor kCaptureColor = QColor(0x00, 0xE5, 0xFF);
inline constexpr int kCircleButton = 36;
inline constexpr int kRowRadius = 14;

// A filled surface (opaque or translucent) with a faint line along its left edge.
class Surface : public QWidget {
public:
    Surface(QColor color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// A round button with a white icon; dimmed, it draws the icon faded but still takes taps.
class CircleFace : public QWidget {
public:
    CircleFace(const QString &icon, QSizeF iconSize, QWidget *parent = nullptr);
    void setDimmed(bool dimmed);
    bool isDimmed() const { return m_dimmed; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_icon;
    bool m_dimmed = false;
};

ThrottleButton *circleButton(const QString &icon, QSizeF iconSize, const QString &objectName, std::function<void()> onTap);
// A rounded button of an icon and a label.
ThrottleButton *iconTextButton(const QString &icon, const QString &text, const QString &objectName,
                               std::function<void()> onTap);
// Sets the label of a button made by iconTextButton (a language switch).
void setButtonText(ThrottleButton *button, const QString &text);
// The phrase's text: wrapped, never read as markup.
QLabel *phraseLabel(const QString &text, QWidget *parent = nullptr);
QLabel *titleLabel(const QString &text, QWidget *parent = nullptr);
// A rounded row background, lighter when selected; a click on it (not on its buttons) calls
// `onTap`.
class RowBox : public QWidget {
public:
    explicit RowBox(QWidget *parent = nullptr) : QWidget(parent) {}
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_selected = false;
};

// The eased slide of a page: 0 in place, 1 off to the right.
double easeInOutOffset(const AnimationController &animation);

} // namespace phrase_ui

} // namespace quorvi
