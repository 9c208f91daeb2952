#include "routing/page.h"

#include "engine/window_context.h"
#include "i18n/translations.h"

namespace quorvi {

Page::Page(WindowContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    // The subclass sets its texts once in its own constructor; the window's changes reach it here.
    context.translations().onChange(this, [this] { retranslate(); });
}

QString Page::translate(const QString &key) const { return m_context.translations().tr(key); }

QString Page::translate(const QString &key, const QStringList &args) const
{
    return m_context.translations().trArgs(key, args);
}

} // namespace quorvi
