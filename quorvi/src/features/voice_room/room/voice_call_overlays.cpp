/*
 * Owns the incoming-call banner and the floating call view for one window; the floating view asks
 * for its parent widget through a callback, which yields null while the router or its stack is
 * missing.
 */
#include "features/voice_room/room/voice_call_overlays.h"

#include "engine/window_context.h"
#include "routing/router.h"

#include <QStackedWidget>

namespace quorvi {

VoiceCallOverlays::VoiceCallOverlays(WindowContext &window, VoiceCallManager &manager, QObject *parent)
    : QObject(parent), m_banner(window, manager),
      m_float(manager, [&window]() -> QWidget * {
          // The navigator's overlay: whatever holds the page stack.
          const Router *router = window.router();
          return router && router->stack() ? router->stack()->parentWidget() : nullptr;
      })
{
}

VoiceCallOverlays::~VoiceCallOverlays() = default;

} // namespace quorvi
