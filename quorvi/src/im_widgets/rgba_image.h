#pragma once

#include <QCoroTask>
#include <QImage>
#include <QWidget>
#include <optional>

namespace quorvi {

// Raw pixels (the window and screen thumbnails of screen sharing) decoded once, off the event
// loop; pixels that cannot be decoded leave the view empty.
class RgbaImage : public QWidget {
    Q_OBJECT
public:
    enum class PixelFormat { rgba8888 };

    RgbaImage(QByteArray pixels, int width, int height, PixelFormat pixelFormat = PixelFormat::rgba8888,
              QWidget *parent = nullptr);
    ~RgbaImage() override;

    const std::optional<QImage> &image() const { return m_image; }
    QSize sizeHint() const override;

    // The picture of the pixels; null when they are too few, the size is not positive or claims
    // more than 100 megapixels. Safe on any thread.
    static QImage decodePixels(const QByteArray &pixels, int width, int height, PixelFormat format);

Q_SIGNALS:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> _loadImage();

    QByteArray m_pixels;
    int m_width;
    int m_height;
    PixelFormat m_pixelFormat;
    std::optional<QImage> m_image;
};

// The magnifier of desktop search fields.
class PcCommonSearchIcon : public QWidget {
    Q_OBJECT
public:
    explicit PcCommonSearchIcon(QWidget *parent = nullptr);
};

// The empty state of desktop search results: takes the free space, 167 wide, the picture in
// its vertical middle.
class PcNoDataView : public QWidget {
    Q_OBJECT
public:
    explicit PcNoDataView(QWidget *parent = nullptr);
};

} // namespace quorvi
