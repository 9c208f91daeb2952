#pragma once

#include "theme/styles.h"

#include <QLabel>

namespace quorvi {

// A one-line label for outside text: shown literally and cut with "…" at whatever width it gets.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(const TextStyle &style, Qt::Alignment alignment, QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return m_full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_full;
};

} // namespace quorvi
