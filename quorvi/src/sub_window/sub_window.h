#pragma once

#include <QJsonObject>
#include <QWidget>

namespace quorvi {

class WindowContext;

// The root page of a sub-window: an empty dark page for a voice call, else the media
// preview of the window's "previewData".
class SubWindow : public QWidget {
    Q_OBJECT
public:
    SubWindow(WindowContext &context, int windowId, QJsonObject arguments, QWidget *parent = nullptr);

    int windowId() const { return m_windowId; }
    const QJsonObject &arguments() const { return m_arguments; }
    bool isVoiceCall() const;
    // The preview's description decoded from "previewData" (empty when absent or not an object).
    QJsonObject previewData() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_windowId;
    QJsonObject m_arguments;
};

} // namespace quorvi
