#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <optional>

namespace quorvi {

// A vector icon of the assets drawn at its box size, optionally tinted in one colour (every drawn
// pixel takes the colour, keeping its coverage). A missing file draws nothing.
class SvgIconView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QColor> color;
        std::optional<qreal> width;
        std::optional<qreal> height;
    };
    SvgIconView(const QString &path, Options options, QWidget *parent = nullptr);

    QString path() const { return m_path; }
    std::optional<QColor> color() const { return m_options.color; }
    bool isLoaded() const;
    void setColor(std::optional<QColor> color);
    QSize sizeHint() const override;
    // The icon as drawn at `size` (device pixels).
    QImage render(QSize size) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Reads what the file says (valid, natural size) the first time it is asked: most icons are
    // given their size, and a list row makes icons it shows only in some states.
    void parse() const;

    QString m_path;
    Options m_options;
    QByteArray m_data;
    mutable QSize m_natural;
    mutable bool m_loaded = false;
    mutable bool m_parsed = false;
    // The icon as drawn, shared by every view of the same icon, size and colour through Qt's
    // pixmap cache: parsing and drawing the SVG again for every view and paint is costly.
    QPixmap m_drawn;
};

// The icon loader of the whole interface.
class IconUtils {
public:
    struct Options {
        std::optional<QColor> color;
        std::optional<qreal> height;
        std::optional<qreal> width;
    };
    // "assets/common/liquid/icons/<name>.svg"
    static QString sfIconResStr(const QString &name);
    // "assets/common/images/<name>.svg"
    static QString iconResStr(const QString &name);
    static SvgIconView *assetsSFIcon(const QString &name, Options options = {}, QWidget *parent = nullptr);
    static SvgIconView *assetsIcon(const QString &name, Options options = {}, QWidget *parent = nullptr);
    // The red mark shown in place of a view whose building failed.
    static QWidget *assetsSFIconPng(QWidget *parent = nullptr);
    // The vector icon `name` (as `sfIconResStr` names it) drawn `size` pixels square, every drawn
    // pixel in `color`; transparent for a missing file.
    static QImage tintedSFIcon(const QString &name, int size, const QColor &color);
    static inline const QString kErrorPicture = QStringLiteral("assets/desktop/images/liquid/icon_error_red.png");
};

// Tinted icons drawn once per name, size, colour and pixel ratio: views that paint many rows, or
// repaint on every step of an animation, ask for the same few icons on every paint.
class TintedIconCache {
public:
    QPixmap icon(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1);

private:
    QHash<QString, QPixmap> m_icons;
};

} // namespace quorvi
