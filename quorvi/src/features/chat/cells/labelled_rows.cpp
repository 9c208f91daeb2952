/*
 * Turns a list of title and value pairs into one child widget per pair, stacked top to bottom. The
 * form given at construction decides the spacing and whether a pair becomes one text or a line
 * with two columns. setRows replaces the rows and their widgets together, so one index means the
 * same row in m_rows and m_views; the readers by index rely on that and on the caller staying
 * below rowCount.
 */
#include "features/chat/cells/labelled_rows.h"

#include "features/chat/cells/cell_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvi {

LabelledRows::LabelledRows(Form form, const TextStyle &titleStyle, const TextStyle &valueStyle, QWidget *parent)
    : QWidget(parent), m_form(form), m_titleStyle(titleStyle), m_valueStyle(valueStyle)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(form == Form::columns ? 8 : 4);
}

void LabelledRows::setRows(QList<LabelledRow> rows)
{
    // A deleted view also leaves the layout, so m_layout needs no clearing; pointers got from
    // rowView are dead from here on.
    qDeleteAll(m_views);
    m_views.clear();
    m_rows = std::move(rows);
    for (const LabelledRow &row : std::as_const(m_rows)) {
        TextStyle value = m_valueStyle;
        if (row.valueColor)
            value.color = *row.valueColor;
        if (m_form == Form::inlineColon) {
            auto *text = new CellText(this);
            text->setSpans({TextSpan{.text = row.title + kColon, .style = m_titleStyle}, TextSpan{.text = row.value, .style = value}},
                           m_valueStyle);
            m_layout->addWidget(text);
            m_views << text;
            continue;
        }
        auto *line = new QWidget(this);
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto *title = new CellText(row.title, m_titleStyle, line);
        title->setFixedWidth(kTitleColumn);
        auto *shown = new CellText(row.value, value, line);
        shown->setMaxLines(1);
        shown->setScaleDownToFit(true);
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(title, 0, Qt::AlignTop);
        h->addWidget(shown, 1);
        m_layout->addWidget(line);
        m_views << line;
    }
}

QString LabelledRows::rowText(int index) const
{
    const LabelledRow &row = m_rows.at(index);
    return m_form == Form::inlineColon ? row.title + kColon + row.value : row.title + QLatin1Char(' ') + row.value;
}

QColor LabelledRows::valueColor(int index) const
{
    // The same choice as in setRows, with white when neither the row nor the style names a colour.
    return m_rows.at(index).valueColor.value_or(m_valueStyle.color.value_or(QColor(Qt::white)));
}

} // namespace quorvi
