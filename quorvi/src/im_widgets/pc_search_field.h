#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLineEdit;

namespace quorvi {

class FocusNode;
class PcCommonDeleteWidget;
class TextEditingController;

// The desktop search box: a rounded field 32 high with the magnifier at the left, one line of
// white text and, while asked for, the clear button at the right. It shows and edits the text of
// `text`; `focus` (optional) follows its editor.
class PcSearchField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 32;

    PcSearchField(TextEditingController &text, FocusNode *focus, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    PcCommonDeleteWidget *clearButton() const { return m_clear; }
    void setHint(const QString &hint);
    void setClearVisible(bool visible);

    // Every change the user makes to the text.
    std::function<void(const QString &)> onChanged;
    // The clear button was pressed (the field is not emptied by itself).
    std::function<void()> onClear;
    // The field was pressed (before it takes the focus).
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<TextEditingController> m_text;
    QLineEdit *m_edit;
    PcCommonDeleteWidget *m_clear;
};

} // namespace quorvi
