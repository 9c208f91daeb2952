#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <Qt>
#include <optional>

struct _XDisplay;

namespace testkit {

// A top-level window as the window manager lists it.
struct XClientWindow {
    unsigned long id = 0;
    QString title;
    // The window's own area (without the frame), in screen coordinates.
    QRect geometry;
    bool viewable = false;
};

// A connection to an X server, for what a person at it does: the windows the window manager lists,
// and pointer and key events synthesised through the XTEST extension. (The screen's pixels come
// from XDesktop::screen.)
class XDisplay {
public:
    explicit XDisplay(const QString &display);
    ~XDisplay();
    XDisplay(XDisplay &&other) noexcept;
    XDisplay &operator=(XDisplay &&other) noexcept;
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // A window manager has announced itself on the root window.
    bool hasWindowManager() const;
    QSize screenSize() const;

    // The managed top-level windows, bottom to top.
    QList<XClientWindow> clientWindows() const;
    // The viewable managed window whose title is `title`, topmost first.
    std::optional<XClientWindow> findWindow(const QString &title) const;

    // Asks the window manager to give `window` this size, as a person dragging its edge does.
    void resize(unsigned long window, QSize size);
    // Asks the window manager to close `window`, as its close button does.
    void close(unsigned long window);

    void moveTo(QPoint at);
    void click(QPoint at, int button = 1);
    // A key by its X name ("Return", "Escape", "a"), with Shift and Control as asked.
    void key(const QString &name, Qt::KeyboardModifiers modifiers = {});
    // Printable ASCII text, key by key.
    void type(const QString &text);
    // Waits until the server has handled every request sent so far.
    void sync() const;

private:
    void keyCode(unsigned int code, bool shift, bool control);
    unsigned long atom(const char *name) const;

    ::_XDisplay *m_display = nullptr;
};

// How many of `image`'s pixels lie within `tolerance` (per channel) of its most common colour,
// from 0 to 1: a window that paints nothing is (nearly) 1.
double oneColourShare(const QImage &image, int tolerance = 8);
// The mean brightness of `image`, from 0 (black) to 1 (white).
double meanBrightness(const QImage &image);

} // namespace testkit
