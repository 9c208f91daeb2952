#pragma once

#include <QWidget>
#include <functional>

namespace quorvi {

class Translations;

// The chat's side panel entry to the history: a row with the history icon, "search_chat_record"
// and an arrow; a tap opens the history of the open chat.
class HistoryEntryPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kRowHeight = 56;
    HistoryEntryPanel(const Translations &translations, std::function<void()> onOpen, QWidget *parent = nullptr);
    QWidget *historyRow() const { return m_row; }
    QSize sizeHint() const override { return {kWidth, 400}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_row = nullptr;
};

} // namespace quorvi
