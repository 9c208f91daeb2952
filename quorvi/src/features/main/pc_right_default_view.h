#pragma once

#include <QImage>
#include <QWidget>

namespace quorvi {

// The empty right pane: the "empty_state" picture, 180 by 180 (smaller when the pane is), centred.
class PcRightDefaultView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPictureSize = 180;

    explicit PcRightDefaultView(QWidget *parent = nullptr);
    // Where the picture is drawn.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
    QImage m_scaled;
};

} // namespace quorvi
