#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace quorvi {

class ThrottleButton;

// What covers the QR code when applying for a login or polling its state has failed: a warning
// mark, the title and a retry button on the same translucent square as the spinner. The failure's
// own words go in the hint under the code, where a long text has room.
class LoginFailurePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 200;

    explicit LoginFailurePanel(std::function<void()> onRetry, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &retry);
    QString title() const;
    ThrottleButton *retryButton() const { return m_retry; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QLabel *m_retryLabel = nullptr;
    ThrottleButton *m_retry = nullptr;
};

} // namespace quorvi
