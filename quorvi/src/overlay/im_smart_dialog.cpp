#include "overlay/im_smart_dialog.h"

#include <QCoroSignal>

namespace quorvi {

OverlayDialog *ImSmartDialog::open(OverlayHost &overlay, QWidget *content, DialogOptions options)
{
    return overlay.showDialog(content, std::move(options));
}

QCoro::Task<QVariant> ImSmartDialog::result(OverlayDialog *dialog)
{
    const std::shared_ptr<DialogResultChannel> channel = dialog ? dialog->resultChannel() : nullptr;
    if (!channel)
        co_return QVariant();
    if (channel->isDone())
        co_return channel->result();
    auto finishing = qCoro(channel.get(), &DialogResultChannel::finished);
    QVariant answer = co_await std::move(finishing);
    co_return answer;
}

QCoro::Task<QVariant> ImSmartDialog::show(OverlayHost &overlay, QWidget *content, DialogOptions options)
{
    OverlayDialog *dialog = open(overlay, content, std::move(options));
    auto closing = result(dialog);
    QVariant answer = co_await std::move(closing);
    co_return answer;
}

} // namespace quorvi
