/*
 * Captures the text a widget paints by rendering it into a paint device that keeps strings instead
 * of pixels. of() makes a TextDevice as large as the widget, QWidget::render() paints through the
 * engine the device hands out, and drawTextItem() adds each run to the list that of() returns.
 * Shapes, pixmaps and images are dropped, so lettering painted as a path or an image isn't in the
 * result.
 */
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

// Every run of text a widget and its children draw, in drawing order: what a user reads on it,
// labels and custom-painted texts alike (placeholders of empty fields included).
namespace drawntexts {

class TextRecorder : public QPaintEngine {
public:
    // Claiming all features tells QPainter that nothing needs emulating, so text isn't turned into
    // shapes that this engine would drop.
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &, const QTextItem &item) override
    {
        // Trimming serves only the test: a run of blanks is skipped, while a kept run is stored
        // with its blanks.
        if (!item.text().trimmed().isEmpty())
            texts << item.text();
    }
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
};

class TextDevice : public QPaintDevice {
public:
    explicit TextDevice(QSize size) : m_size(size) {}
    QPaintEngine *paintEngine() const override { return &m_recorder; }
    QStringList texts() const { return m_recorder.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        // At 96 dots per inch, 960 pixels are 254 mm; integer division drops the fraction, so 100
        // pixels give 26.
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // Qt reads this metric as a fixed-point number, so a plain 1 here would not mean the ratio
        // of 1 given above.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const, yet must hand out an engine that painting changes.
    mutable TextRecorder m_recorder;
};

inline QStringList of(QWidget *widget)
{
    // Each side is at least 1, so a widget of 0 x 20 is still rendered, on a device of 1 x 20.
    TextDevice device(widget->size().expandedTo(QSize(1, 1)));
    widget->render(&device);
    return device.texts();
}

} // namespace drawntexts
