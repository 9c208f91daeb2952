#pragma once

#include "features/chat/download/down_file_controller.h"
#include "model/message_model.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace quorvi {

class ElidedText;
class FendalManager;
class FileDownloadManager;
class SpinningIndicator;
class ThrottleButton;
class WindowContext;

// The bar of a running download on the card: filled from the left by the fraction, the
// downloaded and the total size over it, a turning mark at its right end.
class DownloadProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static inline const QColor kTextColor = QColor(0x01, 0x97, 0xF3, 230);
    explicit DownloadProgressBar(QWidget *parent = nullptr);
    void setState(double fraction, qint64 totalBytes);
    double fraction() const { return m_fraction; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double m_fraction = 0;
    qint64 m_total = 0;
    SpinningIndicator *m_spinner = nullptr;
};

// The download card of a file message that is not on disk: a centred 200 x 220 card with the
// file's icon, name and size, and the download button, the running download's bar or the open
// button. It registers its DownFileController while it is shown and removes it when it goes; a
// running download goes on without it.
class PcDownloadFileView : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{200, 220};
    static constexpr int kRadius = 26;
    static constexpr int kNameLength = 25;
    static inline const QColor kButtonText = QColor::fromRgba(0xFF1E2429);

    PcDownloadFileView(WindowContext &window, FendalManager &instances, FileDownloadManager &downloads,
                       fendal::MessageModelPtr message, QWidget *parent = nullptr);
    ~PcDownloadFileView() override;

    // The card's name: the part before the last dot cut to 25 characters (never half a
    // character), "... ." and the extension; a name without a dot as it is.
    static QString displayName(const std::optional<QString> &fileName);
    // The card's label: "unknown" for no name or the translation of "unknown", else the part
    // after the last dot (the whole name without one).
    static QString extensionLabel(const std::optional<QString> &fileName, const QString &unknown);

    DownFileController *controller() const { return m_controller; }
    QString nameText() const;
    QString labelText() const;
    QString sizeText() const;
    // "re_file", "open_file" (translated) or "" while the bar shows.
    QString buttonText() const;
    ThrottleButton *button() const { return m_button; }
    DownloadProgressBar *bar() const { return m_bar; }
    ThrottleButton *closeButton() const { return m_close; }
    // Closes the card (its dialog, when it is in one).
    void close();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    WindowContext &m_window;
    fendal::MessageModelPtr m_message;
    QPointer<DownFileController> m_controller;
    QLabel *m_label = nullptr;
    QString m_labelText;
    QLabel *m_name = nullptr;
    ElidedText *m_size = nullptr;
    ThrottleButton *m_button = nullptr;
    QLabel *m_buttonText = nullptr;
    DownloadProgressBar *m_bar = nullptr;
    ThrottleButton *m_close = nullptr;
};

} // namespace quorvi
