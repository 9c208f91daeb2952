/*
 * Fills a sub-window with either the media preview or a plain dark surface, chosen by the "type"
 * in the arguments it was started with.
 */
#include "sub_window/sub_window.h"

#include "channel/multi_window.h"
#include "features/preview/window/pc_preview_view.h"

#include <QJsonDocument>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

SubWindow::SubWindow(WindowContext &context, int windowId, QJsonObject arguments, ChannelMessenger *messenger,
                     QWidget *parent)
    : QWidget(parent), m_windowId(windowId), m_arguments(std::move(arguments))
{
    setObjectName(QStringLiteral("SubWindow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!isVoiceCall()) {
        // m_preview stays null for a voice call, so users of preview() must check it.
        m_preview = new PcPreviewView(context, QString::number(windowId), previewData().toVariantMap(),
                                      MultiWindow(messenger));
        layout->addWidget(m_preview);
    }
}

bool SubWindow::isVoiceCall() const
{
    return m_arguments.value(QLatin1String("type")).toString() == QLatin1String("voice_call");
}

QJsonObject SubWindow::previewData() const
{
    // The data may come as a JSON object or as text holding one; other values turn into an empty
    // string and so an empty object.
    const QJsonValue data = m_arguments.value(QLatin1String("previewData"));
    if (data.isObject())
        return data.toObject();
    return QJsonDocument::fromJson(data.toString().toUtf8()).object();
}

void SubWindow::paintEvent(QPaintEvent *)
{
    if (!isVoiceCall())
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1A, 0x1A, 0x1A));
}

} // namespace quorvi
