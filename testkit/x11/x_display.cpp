/*
 * Wraps one Xlib connection to look at a desktop's windows and to drive it with simulated input,
 * and measures pictures to tell painted windows from blank ones. Windows are found through the
 * properties the window manager keeps on the root window; resizing and closing are requests sent
 * to that manager, while pointer and keys go through the XTest extension. Input and requests are
 * flushed but not waited for, so a caller that needs the server to have handled them must sync
 * afterwards. Opening a connection also replaces Xlib's error handler for the whole process.
 */
#include "testkit/x11/x_display.h"

#include <QHash>
#include <QtGlobal>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace testkit {

namespace {
// A window property of 32-bit items (windows, cardinals); empty when absent.
QList<unsigned long> longProperty(Display *display, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QList<unsigned long> values;
    // Reads at most 4096 items; a longer list is cut there. A property of another type or format
    // is treated as absent.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &format, &count, &after, &data) == Success
        && data && format == 32 && actualType == type) {
        // Xlib hands over 32-bit items as longs, 8 bytes each on 64-bit Linux, so reading them as
        // 32-bit integers would give wrong values.
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        values = QList<unsigned long>(items, items + count);
    }
    // Memory from Xlib has to go back through XFree, also when the property was not of the wanted
    // kind.
    if (data)
        XFree(data);
    return values;
}

// Prefers the UTF-8 title of the desktop conventions and falls back to the older WM_NAME when that
// is absent or empty.
QString titleOf(Display *display, Window window)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    QString title;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // The length counts 32-bit units, so up to 4096 bytes of title are read.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &actualType, &format, &count, &after, &data) == Success
        && data && format == 8)
        title = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(count));
    if (data)
        XFree(data);
    if (title.isEmpty()) {
        char *name = nullptr;
        if (XFetchName(display, window, &name) && name)
            title = QString::fromLocal8Bit(name);
        if (name)
            XFree(name);
    }
    return title;
}

} // namespace

namespace {
// Windows come and go while they are looked at: a request about one that is gone fails, and that
// is no reason to end the program (Xlib's own handler would).
int ignoreErrors(Display *, XErrorEvent *) { return 0; }
} // namespace

// A display that cannot be opened leaves a null connection, which isOpen() callers can check and
// retry. The handler set here covers failed requests; a lost connection goes through a separate
// handler in Xlib and still ends the program.
XDisplay::XDisplay(const QString &display) : m_display(XOpenDisplay(display.toLocal8Bit().constData()))
{
    XSetErrorHandler(ignoreErrors);
}

XDisplay::~XDisplay()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// The source is left with null, so its destructor does not close the connection that moved here.
XDisplay::XDisplay(XDisplay &&other) noexcept : m_display(std::exchange(other.m_display, nullptr)) {}

XDisplay &XDisplay::operator=(XDisplay &&other) noexcept
{
    // Without this check, moving an object onto itself would close the connection and then keep
    // the dead pointer.
    if (this != &other) {
        if (m_display)
            XCloseDisplay(m_display);
        m_display = std::exchange(other.m_display, nullptr);
    }
    return *this;
}

// False makes the server create a name it does not know yet, so the result can be used at once.
// Needs an open connection.
unsigned long XDisplay::atom(const char *name) const { return XInternAtom(m_display, name, False); }

bool XDisplay::hasWindowManager() const
{
    if (!m_display)
        return false;
    const Window root = DefaultRootWindow(m_display);
    // A window manager following the desktop conventions puts the id of a window of its own here;
    // no property, or a 0, means none has announced itself.
    const QList<unsigned long> check = longProperty(m_display, root, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    return !check.isEmpty() && check.first() != 0;
}

QSize XDisplay::screenSize() const
{
    if (!m_display)
        return {};
    const int screen = DefaultScreen(m_display);
    return {DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
}

// The result is ordered from the bottom window to the top one, as the window manager lists them;
// findWindow() depends on that. Without a window manager's list it is empty.
QList<XClientWindow> XDisplay::clientWindows() const
{
    QList<XClientWindow> windows;
    if (!m_display)
        return windows;
    const Window root = DefaultRootWindow(m_display);
    for (const unsigned long id : longProperty(m_display, root, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW)) {
        XWindowAttributes attributes{};
        // The window may have gone since the list was read; it is then left out.
        if (!XGetWindowAttributes(m_display, id, &attributes))
            continue;
        int x = 0, y = 0;
        Window child = 0;
        // The attributes give a position relative to the parent, usually the window manager's
        // frame. For a frame at (100, 50) with the content at (1, 20) inside it, this gives (101,
        // 70) on the screen.
        XTranslateCoordinates(m_display, id, root, 0, 0, &x, &y, &child);
        windows.append(XClientWindow{id, titleOf(m_display, id), QRect(x, y, attributes.width, attributes.height),
                                     attributes.map_state == IsViewable});
    }
    return windows;
}

std::optional<XClientWindow> XDisplay::findWindow(const QString &title) const
{
    const QList<XClientWindow> windows = clientWindows();
    // Searched from the top down, so of several visible windows with the same title the uppermost
    // is found. The title must match exactly.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if (it->viewable && it->title == title)
            return *it;
    return std::nullopt;
}

namespace {
// The message has five slots, so `data` may hold at most five values; those not given stay 0.
void sendToWindowManager(Display *display, Window window, Atom type, std::initializer_list<long> data)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    int i = 0;
    for (const long value : data)
        event.xclient.data.l[i++] = value;
    // Sent to the root window with these masks, the event reaches the window manager, which
    // listens there on behalf of all windows.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}
} // namespace

void XDisplay::resize(unsigned long window, QSize size)
{
    if (!m_display)
        return;
    // Gravity from the window, width and height given (bits 10 and 11), from a pager (source 2).
    const long flags = (1L << 10) | (1L << 11) | (2L << 12);
    // The flags add up to 1024 + 2048 + 8192 = 11264. The bits for x and y are not set, so the two
    // zeros do not move the window.
    sendToWindowManager(m_display, window, atom("_NET_MOVERESIZE_WINDOW"), {flags, 0, 0, size.width(), size.height()});
}

void XDisplay::close(unsigned long window)
{
    if (!m_display)
        return;
    // A request and not a kill: the program may still ask its user or refuse, and the window can
    // outlive this call. The 2 again names a pager as the source.
    sendToWindowManager(m_display, window, atom("_NET_CLOSE_WINDOW"), {CurrentTime, 2});
}

void XDisplay::moveTo(QPoint at)
{
    if (!m_display)
        return;
    // -1 means the screen the pointer is on; the position is in root window coordinates, the same
    // as in clientWindows().
    XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
    XFlush(m_display);
}

void XDisplay::click(QPoint at, int button)
{
    if (!m_display)
        return;
    // The pointer must arrive first, as the press goes to whatever lies under it.
    moveTo(at);
    XTestFakeButtonEvent(m_display, unsigned(button), True, CurrentTime);
    // The delay holds the button down for 30 ms before the release.
    XTestFakeButtonEvent(m_display, unsigned(button), False, 30);
    XFlush(m_display);
}

// Modifiers go down before the key and come up after it, in the reverse order, so none stays
// pressed for the next input. There is no connection check here: key() and type() make it before
// they call.
void XDisplay::keyCode(unsigned int code, bool shift, bool control)
{
    const unsigned int shiftCode = XKeysymToKeycode(m_display, XK_Shift_L);
    const unsigned int controlCode = XKeysymToKeycode(m_display, XK_Control_L);
    if (control)
        XTestFakeKeyEvent(m_display, controlCode, True, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(m_display, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, 10);
    if (shift)
        XTestFakeKeyEvent(m_display, shiftCode, False, CurrentTime);
    if (control)
        XTestFakeKeyEvent(m_display, controlCode, False, CurrentTime);
    XFlush(m_display);
}

void XDisplay::key(const QString &name, Qt::KeyboardModifiers modifiers)
{
    if (!m_display)
        return;
    // Takes X key symbol names such as "Return" or "Escape". Of the modifiers, Shift and Control
    // are passed on and others are ignored.
    const KeySym symbol = XStringToKeysym(name.toLatin1().constData());
    const KeyCode code = XKeysymToKeycode(m_display, symbol);
    // 0 means no key of the current keyboard carries the symbol; nothing is sent then.
    if (code)
        keyCode(code, modifiers & Qt::ShiftModifier, modifiers & Qt::ControlModifier);
}

void XDisplay::type(const QString &text)
{
    if (!m_display)
        return;
    for (const QChar c : text) {
        // Printable Latin-1 characters are their own key symbols.
        const KeySym symbol = c == QLatin1Char('\n') ? XK_Return : KeySym(c.unicode());
        const KeyCode code = XKeysymToKeycode(m_display, symbol);
        // A character without a key on the current layout is left out and the rest is still typed.
        if (!code)
            continue;
        // Compares with what the key gives unshifted: for "A" that is "a", so Shift is held; for
        // "a" the two are equal and it is not.
        const bool shift = XkbKeycodeToKeysym(m_display, code, 0, 0) != symbol;
        keyCode(code, shift, false);
    }
}

void XDisplay::sync() const
{
    // Waits until the server has handled the requests sent so far; False keeps queued events. The
    // programs on the display may still be reacting afterwards.
    if (m_display)
        XSync(m_display, False);
}

// Finds the commonest colour and answers the share of samples, from 0 to 1, that lie close to it.
// A missing or empty picture gives 1, the same as one painted in a single colour.
double oneColourShare(const QImage &image, int tolerance)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return 1;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Every third pixel of every third line: enough to tell a painted window from an empty one.
    QHash<QRgb, int> counts;
    int sampled = 0;
    // A picture of 100x50 gives 34 samples a line on 17 lines, 578 in all.
    for (int y = 0; y < rgb.height(); y += 3) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        // The top byte is set to ff so that it cannot split one colour into several entries.
        for (int x = 0; x < rgb.width(); x += 3, ++sampled)
            ++counts[line[x] | 0xff000000u];
    }
    QRgb common = 0;
    // Starts below any real count, so the first colour met is always taken.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(most, common) = std::make_pair(it.value(), it.key());
    int near = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QRgb c = it.key();
        // Each channel is compared by itself: with a common colour of (240, 240, 240) and a
        // tolerance of 8, (246, 240, 235) counts and (250, 240, 240) does not.
        if (std::abs(qRed(c) - qRed(common)) <= tolerance && std::abs(qGreen(c) - qGreen(common)) <= tolerance
            && std::abs(qBlue(c) - qBlue(common)) <= tolerance)
            near += it.value();
    }
    return sampled ? double(near) / sampled : 1;
}

// Averages the grey value of every pixel and scales it to 0 for black and 1 for white; a picture
// half black and half white gives 0.5. A null picture gives 0, so it reads as black.
double meanBrightness(const QImage &image)
{
    if (image.isNull())
        return 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    qint64 count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x, ++count)
            sum += qGray(line[x]);
    }
    return count ? sum / count / 255.0 : 0;
}

} // namespace testkit
