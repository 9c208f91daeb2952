#pragma once

#include "features/chat/phrases/useful_expressions_add_controller.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace quorvi {

class AnimationController;
class ThrottleButton;

namespace phrase_ui {
class CircleFace;
}

// The text field of the add page: several lines, at most `maxLength` characters (one more typed
// or pasted is refused), the hint while empty.
class PhraseTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PhraseTextField(int maxLength, QWidget *parent = nullptr);

protected:
    void insertFromMimeData(const QMimeData *source) override;

private:
    int m_maxLength;
};

// The page that adds a quick phrase or edits the text of one, slid in over the side panel.
class PcChatUsefulExpressionsAddWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kFieldHeight = 310;
    static constexpr int kSlideMs = 300;

    // Finds the registered add controller or makes and registers one.
    PcChatUsefulExpressionsAddWidget(const PageContext &pages, QWidget *parent = nullptr);
    ~PcChatUsefulExpressionsAddWidget() override;

    AnimationController *slide() const { return m_slide; }
    UsefulExpressionsAddController *controller() const { return m_controller; }
    ThrottleButton *backButton() const { return m_back; }
    ThrottleButton *okButton() const { return m_ok; }
    bool isOkDimmed() const;
    QLabel *title() const { return m_title; }
    PhraseTextField *field() const { return m_field; }
    QLabel *counter() const { return m_counter; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();
    void fieldEdited();

    QPointer<UsefulExpressionsAddController> m_controller;
    AnimationController *m_slide = nullptr;
    ThrottleButton *m_back = nullptr;
    ThrottleButton *m_ok = nullptr;
    phrase_ui::CircleFace *m_okFace = nullptr;
    QLabel *m_title = nullptr;
    PhraseTextField *m_field = nullptr;
    QLabel *m_counter = nullptr;
    bool m_syncing = false;
    QString m_accepted;
};

} // namespace quorvi
