/*
 * Ties widgets to their window by a property on the root widget, found by walking up the parents.
 */
#include "engine/window_context.h"

#include <QVariant>
#include <QWidget>

namespace quorvi {

namespace {
constexpr const char *kContextProperty = "quorvi.window";
}

WindowContext *WindowContext::of(const QWidget *view)
{
    for (const QWidget *w = view; w; w = w->parentWidget()) {
        const QVariant v = w->property(kContextProperty);
        // The nearest marked ancestor decides; the walk goes no further.
        if (v.isValid())
            return qobject_cast<WindowContext *>(v.value<QObject *>());
    }
    return nullptr;
}

void WindowContext::markRoot(QWidget *root)
{
    root->setProperty(kContextProperty, QVariant::fromValue<QObject *>(this));
}

} // namespace quorvi
