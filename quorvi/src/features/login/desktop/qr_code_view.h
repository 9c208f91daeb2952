#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

namespace quorvi {

// The modules of one QR code (libqrencode, error correction level L, byte mode); empty when the
// text cannot be encoded.
struct QrMatrix {
    int size = 0;
    QVector<bool> dark; // row by row

    static QrMatrix encode(const QString &text);
    bool isDark(int x, int y) const { return dark.at(y * size + x); }
    bool isEmpty() const { return size == 0; }
    // True inside one of the three 7 x 7 finder patterns.
    bool inFinder(int x, int y) const;
};

// Draws a text as a QR code: black modules on a translucent white panel, the quiet zone around
// them, the three finder patterns ("eyes") drawn round.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 220;
    static constexpr int kQuietZone = 20;

    explicit QrCodeView(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    const QrMatrix &matrix() const { return m_matrix; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QrMatrix m_matrix;
};

} // namespace quorvi
