#pragma once

#include "features/voice_room/call_banner/voice_call_notification_view.h"
#include "features/voice_room/float_window/voice_call_float_view.h"
#include "features/voice_room/manager/voice_call_views.h"

#include <QObject>

namespace quorvi {

class VoiceCallManager;
class WindowContext;

// The main window's incoming-call banner and floating call window, as the call manager shows
// them. The floating window is a child of the page wrapper above the page stack; the banner a
// layer of the window's overlay.
class VoiceCallOverlays : public QObject, public VoiceCallViews {
    Q_OBJECT
public:
    VoiceCallOverlays(WindowContext &window, VoiceCallManager &manager, QObject *parent = nullptr);
    ~VoiceCallOverlays() override;

    void showInvite(VoiceCallInvite invite) override { m_banner.show(std::move(invite)); }
    void closeInvite() override { m_banner.handleClose(); }
    void showFloat(std::function<void()> onTap) override { m_float.show(std::move(onTap)); }
    void hideFloat() override { m_float.hide(); }

    VoiceCallNotificationView &banner() { return m_banner; }
    VoiceCallFloatView &floatView() { return m_float; }

private:
    VoiceCallNotificationView m_banner;
    VoiceCallFloatView m_float;
};

} // namespace quorvi
