#pragma once

#include "voice_call/rtc/rtc_engine.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QGridLayout;
class QLabel;

namespace quorvi {

class OverlayHost;
class ScreenSharingLogic;
class Translations;

// One capture source of the picker: a panel (blue when picked, translucent white otherwise)
// with the source's picture above its name. A window's picture keeps 130:73 with rounded
// corners; a display's is drawn as it is; a picture that cannot be read is an empty 50 x 50 box.
class ScreenSourceCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEmptyBox = 50;
    static inline const QColor kSelectedColor{0x3D, 0x7B, 0xFF};
    // Names longer than this are cut before they are measured.
    static constexpr int kMaxNameChars = 200;

    ScreenSourceCell(const fendal::rtc::ScreenCaptureSourceInfo &source, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    bool isWindow() const { return m_isWindow; }
    // The decoded picture (null: the empty box is drawn).
    const QImage &thumbnail() const { return m_thumb; }
    QString name() const { return m_name; }
    // Where the picture (or the empty box) is drawn.
    QRectF pictureRect() const;
    QColor fillColor() const;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF nameRect() const;

    QImage m_thumb;
    QString m_name;
    bool m_isWindow = false;
    bool m_selected = false;
};

// The screen-source picker: the displays and windows of the registered logic in a grid of three
// columns (cells of 160:137), "cancel" and "sure" below, a close picture at the top right. "sure"
// closes with the picked source, "cancel" and the close picture without one.
class ScreenShareLiseView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTag = QStringLiteral("ScreenShareLiseView");
    static constexpr int kColumns = 3;
    static constexpr qreal kCellRatio = 160.0 / 137.0;

    ScreenShareLiseView(ScreenSharingLogic &logic, const Translations &translations, QWidget *parent = nullptr);

    // Opens the picker over `overlay` (a clear mask that ignores clicks) and completes with the
    // source picked, or none.
    static QCoro::Task<std::optional<fendal::rtc::ScreenCaptureSourceInfo>> showPicker(OverlayHost &overlay,
                                                                                  const Translations &translations,
                                                                                  ScreenSharingLogic &logic);

    QList<ScreenSourceCell *> cells() const { return m_cells; }
    QWidget *sureButton() const { return m_sure; }
    QWidget *cancelButton() const { return m_cancel; }
    QWidget *closeButton() const { return m_close; }
    QLabel *titleLabel() const { return m_title; }

    // Closes the dialog holding the view: with the picked source's index when `withSource`.
    void finish(bool withSource);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void layoutCells();
    void showSelection();

    QPointer<ScreenSharingLogic> m_logic;
    QLabel *m_title;
    QWidget *m_close;
    QWidget *m_grid;
    QWidget *m_gridBody;
    QWidget *m_sure;
    QWidget *m_cancel;
    QList<ScreenSourceCell *> m_cells;
};

} // namespace quorvi
