#pragma once

#include <QAbstractButton>
#include <QTextCharFormat>
#include <QWidget>
#include <functional>

class QLabel;

namespace quorvi {

class Translations;

// The platform's on/off switch: white thumb, track #0197F3 when on and black at 12 % when off.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {51, 31}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A settings row: the title and an on/off switch. Turning the switch shows the new value first,
// then calls back with it; the row never reverts by itself: the owner rebuilds it (setValue)
// with the value it keeps.
class CommonSettingsItem : public QWidget {
    Q_OBJECT
public:
    CommonSettingsItem(QString title, QTextCharFormat titleStyle, bool value, std::function<void(bool)> onChanged,
                       QWidget *parent = nullptr);

    bool value() const { return m_value; }
    // The owner's rebuild with the value it wants shown.
    void setValue(bool value);
    SettingsSwitch *switchButton() const { return m_switch; }
    QLabel *titleLabel() const { return m_title; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
    QLabel *m_title;
    SettingsSwitch *m_switch;
};

// A row of a single-choice list: the title and, only when chosen, the "lan_select" mark. A tap
// calls back; the owner rebuilds the list to move the mark.
class CommonSingleChooseItem : public QWidget {
    Q_OBJECT
public:
    CommonSingleChooseItem(bool chosen, QString title, std::function<void()> onTap, QWidget *parent = nullptr);
    bool isChosen() const { return m_chosen; }
    // The whole title; the row shows it on one line, cut with an ellipsis when it does not fit.
    QString title() const { return m_title; }
    QLabel *titleLabel() const { return m_label; }
    QWidget *mark() const { return m_mark; }
    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elideTitle();

    bool m_chosen;
    QString m_title;
    QLabel *m_label = nullptr;
    std::function<void()> m_onTap;
    QWidget *m_mark = nullptr;
    bool m_hovered = false;
};

// The empty state of lists: the "logo_empty_state" picture above an empty space of 100.
QWidget *emptyPage(QWidget *parent = nullptr);
// The same with the text of "Add frequently used phrases for quick replies" (saved phrases).
QWidget *emptyPageUsefull(const Translations &translations, QWidget *parent = nullptr);

} // namespace quorvi
