#pragma once

#include "theme/styles.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace quorvi {

class CellText;

struct LabelledRow {
    QString title;
    QString value;
    std::optional<QColor> valueColor;
};

// The labelled rows of the business cells. Inline: title, the full-width colon "：" and the
// value as one wrapping text. Columns: the title in a fixed column and the value bold,
// right-aligned and scaled down to fit.
class LabelledRows : public QWidget {
    Q_OBJECT
public:
    enum class Form { inlineColon, columns };
    static constexpr int kTitleColumn = 120;
    static inline const QString kColon = QStringLiteral("：");

    LabelledRows(Form form, const TextStyle &titleStyle, const TextStyle &valueStyle, QWidget *parent = nullptr);
    void setRows(QList<LabelledRow> rows);

    int rowCount() const { return int(m_rows.size()); }
    const LabelledRow &row(int index) const { return m_rows.at(index); }
    // The row as read: "title：value" (columns: "title value").
    QString rowText(int index) const;
    // The colour the value is drawn in.
    QColor valueColor(int index) const;
    QWidget *rowView(int index) const { return m_views.at(index); }

private:
    Form m_form;
    TextStyle m_titleStyle;
    TextStyle m_valueStyle;
    QList<LabelledRow> m_rows;
    QList<QWidget *> m_views;
    QVBoxLayout *m_layout;
};

} // namespace quorvi
