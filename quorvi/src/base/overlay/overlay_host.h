#pragma once

#include <QWidget>

namespace quorvi {

class AppEngine;

// The window's layer above its pages: dialogs, pop-ups, toasts and banners are its children.
// It always covers the window and lets input through where none of them is.
class OverlayHost : public QWidget {
    Q_OBJECT
public:
    explicit OverlayHost(QWidget *window, AppEngine *engine = nullptr);
    AppEngine *engine() const { return m_engine; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void follow();

    AppEngine *m_engine;
};

} // namespace quorvi
