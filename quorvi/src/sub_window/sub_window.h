#pragma once

#include <QJsonObject>
#include <QWidget>

namespace quorvi {

class ChannelMessenger;
class PcPreviewView;
class WindowContext;

// The root page of a sub-window: an empty dark page for a voice call, else the media
// preview of the window's "previewData".
class SubWindow : public QWidget {
    Q_OBJECT
public:
    // `messenger`: the window's channels, through which the preview reaches the main window.
    SubWindow(WindowContext &context, int windowId, QJsonObject arguments, ChannelMessenger *messenger,
              QWidget *parent = nullptr);

    int windowId() const { return m_windowId; }
    const QJsonObject &arguments() const { return m_arguments; }
    bool isVoiceCall() const;
    // The media preview; null in a voice-call window.
    PcPreviewView *preview() const { return m_preview; }
    // The preview's description decoded from "previewData" (empty when absent or not an object).
    QJsonObject previewData() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_windowId;
    QJsonObject m_arguments;
    PcPreviewView *m_preview = nullptr;
};

} // namespace quorvi
