/*
 * Keeps a window's pop-up layer: a widget as large as the window, raised above its other children,
 * that holds the dialogs, one loading indicator and the toasts. A dialog joins the list when shown
 * and leaves it through its `closed` signal, so list order is the order of showing and searches
 * for the topmost run backwards. Whenever children come, go or change, the layer works out again
 * whether it takes the mouse or lets it through to the pages. Changes to the window reach it
 * through an event filter.
 */
#include "base/overlay/overlay_host.h"

#include "base/overlay/toast.h"
#include "util/clock_timer.h"

#include <QChildEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quorvi {

namespace {

// A clear layer that holds input while a long task runs, with a turning arc in the middle.
class LoadingIndicator : public QWidget {
public:
    LoadingIndicator(const QString &message, QWidget *parent) : QWidget(parent), m_message(message)
    {
        m_timer = new fendal::ClockTimer(this);
        m_timer->setInterval(16);
        connect(m_timer, &fendal::ClockTimer::timeout, this, [this] {
            // A full turn takes 60 ticks.
            m_angle = (m_angle + 6) % 360;
            update();
        });
        m_timer->start();
    }
    QString message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(width() / 2.0 - 50, height() / 2.0 - 50, 100, 100);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 160));
        p.drawRoundedRect(box, 12, 12);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Without a message the ring is centred: (100 - 32) / 2 = 34. With one it moves up to 22
        // and ends at 54, leaving room for the text from 60 to 84.
        const QRectF ring(box.center().x() - 16, box.top() + (m_message.isEmpty() ? 34 : 22), 32, 32);
        // Qt counts arcs in sixteenths of a degree, counter-clockwise when positive, so the
        // negated angle turns the arc clockwise.
        p.drawArc(ring, -m_angle * 16, 270 * 16);
        if (!m_message.isEmpty()) {
            p.setPen(Qt::white);
            p.drawText(QRectF(box.left() + 6, ring.bottom() + 6, box.width() - 12, 24), Qt::AlignCenter,
                       fontMetrics().elidedText(m_message, Qt::ElideRight, int(box.width()) - 12));
        }
    }
    // An ignored press would travel on to the parent widgets.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    QString m_message;
    fendal::ClockTimer *m_timer;
    int m_angle = 0;
};

} // namespace

OverlayHost::OverlayHost(QWidget *window, const Translations *translations)
    : QWidget(window), m_translations(translations)
{
    setObjectName(QStringLiteral("overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_toasts = new ToastQueue(*this);
    window->installEventFilter(this);
    // Needs the toast queue, so it comes after its creation.
    follow();
}

OverlayHost::~OverlayHost()
{
    // The dialogs go with the layer and still answer whoever awaits them, but not the layer.
    for (const auto &dialog : m_dialogs)
        if (dialog)
            disconnect(dialog, nullptr, this, nullptr);
    // Taken down while the layer is still whole: a content going may close another dialog,
    // which tells the layer (after this body the layer is only a QWidget).
    const QList<QPointer<OverlayDialog>> dialogs = m_dialogs;
    // A dialog already destroyed by an earlier deletion reads as null here, and deleting null does
    // nothing.
    for (const auto &dialog : dialogs)
        delete dialog.data();
}

// Climbs from `view` to the nearest layer: a view inside a dialog meets the layer as an ancestor,
// a view in a page finds it as a direct child of the window. Null when neither turns up.
OverlayHost *OverlayHost::of(const QWidget *view)
{
    for (const QWidget *w = view; w; w = w->parentWidget()) {
        if (auto *self = qobject_cast<OverlayHost *>(const_cast<QWidget *>(w)))
            return self;
        if (auto *host = w->findChild<OverlayHost *>(QString(), Qt::FindDirectChildrenOnly))
            return host;
    }
    return nullptr;
}

OverlayDialog *OverlayHost::showDialog(QWidget *content, DialogOptions options)
{
    auto *dialog = new OverlayDialog(*this, content, std::move(options));
    m_dialogs.append(dialog);
    // The dialog emits this from `close` or, if it was never closed, from its destructor, so the
    // entry goes either way.
    connect(dialog, &OverlayDialog::closed, this, [this, dialog] {
        m_dialogs.removeIf([dialog](const QPointer<OverlayDialog> &d) { return !d || d == dialog; });
        updateInput();
    });
    // The toast and the loading indicator stay above dialogs.
    if (QWidget *toast = m_toasts->current())
        toast->raise();
    if (m_loading)
        m_loading->raise();
    updateInput();
    return dialog;
}

OverlayDialog *OverlayHost::showAttach(QWidget *anchor, QWidget *content, DialogOptions options)
{
    options.anchor = anchor;
    return showDialog(content, std::move(options));
}

QList<OverlayDialog *> OverlayHost::dialogs() const
{
    QList<OverlayDialog *> out;
    // A closing dialog runs its onDismiss while still listed, hence the `isClosed` test.
    for (const auto &d : m_dialogs)
        if (d && !d->isClosed())
            out.append(d);
    return out;
}

OverlayDialog *OverlayHost::findDialog(const QString &tag) const
{
    // Untagged dialogs carry an empty tag, which must not match.
    if (tag.isEmpty())
        return nullptr;
    const QList<OverlayDialog *> open = dialogs();
    for (auto it = open.crbegin(); it != open.crend(); ++it)
        if ((*it)->tag() == tag)
            return *it;
    return nullptr;
}

// With a tag, only the newest dialog of that tag is considered. Without one, permanent dialogs are
// skipped unless forced: with A below a permanent B, a plain call closes A and a forced one closes
// B.
bool OverlayHost::dismiss(DismissOptions options)
{
    OverlayDialog *target = nullptr;
    if (!options.tag.isEmpty()) {
        target = findDialog(options.tag);
    } else {
        const QList<OverlayDialog *> open = dialogs();
        for (auto it = open.crbegin(); it != open.crend() && !target; ++it)
            if (!(*it)->isPermanent() || options.force)
                target = *it;
    }
    if (!target || (target->isPermanent() && !options.force))
        return false;
    target->close(options.result);
    return true;
}

bool OverlayHost::dismissTop()
{
    if (m_loading) {
        dismissLoading();
        return true;
    }
    return dismiss();
}

void OverlayHost::showLoading(const QString &message)
{
    dismissLoading();
    auto *loading = new LoadingIndicator(message, this);
    loading->setGeometry(rect());
    loading->show();
    loading->raise();
    m_loading = loading;
    updateInput();
}

void OverlayHost::dismissLoading()
{
    if (!m_loading)
        return;
    QWidget *loading = m_loading;
    m_loading = nullptr;
    loading->hide();
    // Detached now because the object lives until a later loop turn, and `childEvent` counts
    // hidden children too.
    loading->setParent(nullptr);
    loading->deleteLater();
    updateInput();
}

void OverlayHost::updateInput()
{
    bool takesInput = false;
    bool covered = false;
    for (QObject *child : children()) {
        auto *w = qobject_cast<QWidget *>(child);
        takesInput = takesInput || (w && !w->isHidden() && !w->testAttribute(Qt::WA_TransparentForMouseEvents));
        // A dialog whose mask is opaque hides every page below: the window then paints none of them.
        covered = covered
                  || (qobject_cast<OverlayDialog *>(w) && !w->isHidden() && w->testAttribute(Qt::WA_OpaquePaintEvent)
                      && w->geometry() == rect());
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, !takesInput);
    // The flag promises Qt that every pixel gets painted, so the dialog must match the layer's
    // size exactly.
    setAttribute(Qt::WA_OpaquePaintEvent, covered);
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    // A view added to the window later would otherwise stack above the layer.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        follow();
    return QWidget::eventFilter(watched, event);
}

void OverlayHost::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType()) {
        // A new view takes input until it says otherwise (updateInput after it is set up).
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
    } else if (event->type() == QEvent::ChildRemoved) {
        bool shown = false;
        // The leaving child may be partly destroyed, so it is only compared by address.
        for (QObject *child : children())
            shown = shown || (child != event->child() && child->isWidgetType()
                              && !static_cast<QWidget *>(child)->testAttribute(Qt::WA_TransparentForMouseEvents));
        setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    }
}

void OverlayHost::follow()
{
    setGeometry(parentWidget()->rect());
    // Resizing a dialog makes it place its content again; toasts are not stretched but laid out by
    // their queue.
    for (QObject *child : children())
        if (auto *w = qobject_cast<QWidget *>(child); w && (qobject_cast<OverlayDialog *>(w) || w == m_loading))
            w->setGeometry(rect());
    m_toasts->relayout();
    raise();
}

} // namespace quorvi
