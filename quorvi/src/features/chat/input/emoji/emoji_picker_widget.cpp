/*
 * Shows a searchable emoji chooser in which a single widget paints all cells instead of having one
 * child per emoji. The picker reads the recent emoji and the built-in set, waits briefly behind a
 * spinner, and then rebuild turns the current search state into sections for the grid. The grid
 * derives its size, painting and hit testing from the same section geometry, so those calculations
 * must stay in step. A tap travels back from the grid through onTap to the callback given to the
 * picker.
 */
#include "features/chat/input/emoji/emoji_picker_widget.h"
#include "features/chat/input/emoji/emoji_font.h"

#include "i18n/translations.h"
#include "storage/storage.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/clock_timer.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// A white ring with a gap, shown while the emoji load.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree. The arc starts at twelve o'clock and
        // runs 270 degrees clockwise, which leaves the upper left quarter open. The inset of 2
        // keeps the 3 pixel pen inside the widget.
        p.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), 90 * 16, -270 * 16);
    }
};

// The rounded row of the search field.
class SearchRow : public QWidget {
public:
    explicit SearchRow(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        fillRoundedBox(p, rect(), height() / 2, AppColors::white(0.1));
    }
};

} // namespace

// ---- the painted column ----

EmojiPickerGrid::EmojiPickerGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emojiPickerGrid"));
    // The fixed vertical policy makes the height follow sizeHint, so the surrounding scroll area
    // gets the full height of the content to scroll over.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void EmojiPickerGrid::setSections(QList<Section> sections, QString selected, QString emptyText)
{
    m_sections = std::move(sections);
    m_selected = std::move(selected);
    m_emptyText = std::move(emptyText);
    // The picture is rendered when an empty result first appears and then kept. It is drawn at
    // device pixels and tagged with the ratio, so it still measures 80 logical pixels.
    if (!m_emptyText.isEmpty() && m_emptyPicture.isNull()) {
        const qreal dpr = devicePixelRatioF();
        m_emptyPicture = SvgIconView(IconUtils::iconResStr(QStringLiteral("im_icon_default")), {})
                             .render(QSize(kEmptyPicture, kEmptyPicture) * dpr);
        m_emptyPicture.setDevicePixelRatio(dpr);
    }
    // The number of rows may have changed, so the layout has to ask for sizeHint again; update
    // alone would repaint at the old height.
    updateGeometry();
    update();
}

// Rows are rounded up: 17 emoji give (17 + 7) / 8 = 3 rows, which at a cell of 25 is 75 pixels, or
// 105 with a heading. An empty section has no rows.
int EmojiPickerGrid::sectionHeight(const Section &section) const
{
    const int rows = int((section.emoji.size() + kColumns - 1) / kColumns);
    return (section.heading.isEmpty() ? 0 : kHeading) + rows * section.cell;
}

// There is a gap of 6 pixels above the first section and after each one. If the first is 105 high,
// the second starts at 6 + 105 + 6 = 117. Passing the number of sections gives the end of the last
// one, which sizeHint relies on.
int EmojiPickerGrid::sectionTop(int section) const
{
    int top = kPadding / 2;
    for (int i = 0; i < section && i < m_sections.size(); ++i)
        top += sectionHeight(m_sections.at(i)) + kPadding / 2;
    return top;
}

QSize EmojiPickerGrid::sizeHint() const
{
    // The width is reckoned with the larger search cell, 24 + 8 * 32 = 280, so switching between
    // browsing and searching does not change it.
    const int width = 2 * kPadding + kColumns * kSearchCell;
    if (!m_emptyText.isEmpty())
        return {width, 2 * kPadding + kEmptyPicture + 12 + fontMetrics().height()};
    return {width, sectionTop(int(m_sections.size())) + kPadding / 2};
}

int EmojiPickerGrid::gridLeft(const Section &section) const
{
    // The grid is centred in the column.
    return std::max(kPadding, (width() - kColumns * section.cell) / 2);
}

QRect EmojiPickerGrid::headingRect(int section) const
{
    if (section < 0 || section >= m_sections.size() || m_sections.at(section).heading.isEmpty())
        return {};
    const int left = gridLeft(m_sections.at(section));
    return {left, sectionTop(section), std::max(0, width() - 2 * left), kHeading};
}

// Cells run row by row: index 10 is row 1, column 2. An index outside the section gives an empty
// rectangle.
QRect EmojiPickerGrid::cellRect(int section, int index) const
{
    if (section < 0 || section >= m_sections.size() || index < 0 || index >= m_sections.at(section).emoji.size())
        return {};
    const Section &s = m_sections.at(section);
    const int top = sectionTop(section) + (s.heading.isEmpty() ? 0 : kHeading);
    return {gridLeft(s) + int(index % kColumns) * s.cell, top + int(index / kColumns) * s.cell, s.cell, s.cell};
}

// The inverse of cellRect. A point below a section's last emoji yields an index past its end, so
// the loop moves on to the next section; a point in a heading or a gap matches none.
QString EmojiPickerGrid::emojiAt(QPoint point) const
{
    for (int i = 0; i < m_sections.size(); ++i) {
        const Section &s = m_sections.at(i);
        const int top = sectionTop(i) + (s.heading.isEmpty() ? 0 : kHeading);
        const int x = point.x() - gridLeft(s);
        const int y = point.y() - top;
        // Negative offsets must be ruled out before the division, which truncates towards zero: -5
        // / 25 is 0 and would count as the first column.
        if (x < 0 || y < 0 || x >= kColumns * s.cell)
            continue;
        const qsizetype index = qsizetype(y / s.cell) * kColumns + x / s.cell;
        if (index < s.emoji.size())
            return s.emoji.at(index).emoji.toString();
    }
    return {};
}

bool EmojiPickerGrid::isMarked(int section, int index) const
{
    if (section < 0 || section >= m_sections.size() || m_selected.isEmpty())
        return false;
    const Section &s = m_sections.at(section);
    return s.marks && index >= 0 && index < s.emoji.size() && s.emoji.at(index).emoji == m_selected;
}

// The key joins size and emoji, so the 25 and 30 pixel versions are kept apart. The returned
// reference points into the hash and may dangle after a later insertion, so use it before asking
// for another glyph.
const QPixmap &EmojiPickerGrid::glyph(QStringView emoji, int side)
{
    const QString key = QString::number(side) + QLatin1Char(':') + emoji.toString();
    auto it = m_glyphs.find(key);
    if (it != m_glyphs.end())
        return *it;
    // Colour emoji are bitmaps that are costly to scale: each is drawn once per size and kept.
    const qreal dpr = devicePixelRatioF();
    // The pixmap is allocated in device pixels, but with its ratio set the painter below works in
    // logical units from 0 to side.
    QPixmap pixmap(QSize(side, side) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The glyph's box is the cell's height; the emoji itself is a little smaller inside it.
    p.setFont(emojiFont(int(side * 0.8)));
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, emoji.toString());
    p.end();
    return *m_glyphs.insert(key, pixmap);
}

void EmojiPickerGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An empty text takes precedence: the picture and the message are painted and any sections are
    // ignored.
    if (!m_emptyText.isEmpty()) {
        const int left = (width() - kEmptyPicture) / 2;
        p.drawImage(QPoint(left, kPadding), m_emptyPicture);
        p.setPen(AppColors::white(0.6));
        p.drawText(QRect(kPadding, kPadding + kEmptyPicture + 12, std::max(0, width() - 2 * kPadding), fontMetrics().height()),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, m_emptyText);
        return;
    }
    const QRect exposed = event->rect();
    QFont headingFont = font();
    headingFont.setPixelSize(12);
    headingFont.setWeight(QFont::DemiBold);
    for (int i = 0; i < m_sections.size(); ++i) {
        const Section &s = m_sections.at(i);
        const QRect heading = headingRect(i);
        if (!heading.isEmpty() && heading.intersects(exposed)) {
            p.setFont(headingFont);
            p.setPen(AppColors::white(0.7));
            p.drawText(heading, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QFontMetrics(headingFont).elidedText(s.heading, Qt::ElideRight, heading.width()));
        }
        const int top = sectionTop(i) + (s.heading.isEmpty() ? 0 : kHeading);
        const int rows = int((s.emoji.size() + kColumns - 1) / kColumns);
        // Turns the exposed strip into a range of rows. With top at 36, cells of 25 and a strip
        // from 100 to 199, the rows are (100 - 36) / 25 = 2 to (199 - 36) / 25 = 6. For a section
        // wholly above the strip the first row exceeds the last, so nothing is drawn.
        const int firstRow = std::max(0, (exposed.top() - top) / s.cell);
        const int lastRow = std::min(rows - 1, (exposed.bottom() - top) / s.cell);
        for (int row = firstRow; row <= lastRow; ++row) {
            for (int column = 0; column < kColumns; ++column) {
                const int index = row * kColumns + column;
                // The last row may be only partly filled.
                if (index >= s.emoji.size())
                    break;
                const QRect cell = cellRect(i, index);
                // The mark goes down before the glyph so that it lies behind it.
                if (isMarked(i, index))
                    fillRoundedBox(p, cell.adjusted(1, 1, -1, -1), 6, kMarkColor);
                const QPixmap &picture = glyph(s.emoji.at(index).emoji, s.glyph);
                // A glyph smaller than its cell is centred: 30 in a search cell of 32 leaves one
                // pixel on each side.
                p.drawPixmap(cell.left() + (cell.width() - s.glyph) / 2, cell.top() + (cell.height() - s.glyph) / 2, picture);
            }
        }
    }
}

// Remembers what was under the press so that the release can compare. Another button, or a press
// beside the emoji, stores an empty string, which can't lead to a tap.
void EmojiPickerGrid::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton ? emojiAt(event->position().toPoint()) : QString();
    event->accept();
}

void EmojiPickerGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const QString emoji = emojiAt(event->position().toPoint());
    // The remembered press is cleared before onTap runs, so it can't carry over into a later
    // release. The handler gets a local copy and may therefore replace the sections.
    const QString pressed = std::exchange(m_pressed, QString());
    if (event->button() == Qt::LeftButton && !emoji.isEmpty() && emoji == pressed && onTap)
        onTap(emoji);
}

// ---- the picker ----

EmojiPickerWidget::EmojiPickerWidget(std::function<void(const QString &)> onEmojiSelected, QString selectedEmoji,
                                     const Translations &translations, QWidget *parent)
    : QWidget(parent)
    , m_onEmojiSelected(std::move(onEmojiSelected))
    , m_selectedEmoji(std::move(selectedEmoji))
    , m_translations(translations)
{
    setObjectName(QStringLiteral("EmojiPickerWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_spinner = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(m_spinner);
    spinnerLayout->addWidget(new Spinner, 0, Qt::AlignCenter);
    // The spinner and the scroll area share this layout with equal stretch; rebuild shows one and
    // hides the other, so whichever is visible fills the picker.
    layout->addWidget(m_spinner, 1);

    // One scrolling column: the search field, then the painted grids.
    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, EmojiPickerGrid::kPadding, 0, 0);
    columnLayout->setSpacing(0);
    auto *searchRow = new SearchRow;
    searchRow->setObjectName(QStringLiteral("emojiSearchRow"));
    searchRow->setFixedHeight(kSearchHeight);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(14, 0, 14, 0);
    searchLayout->setSpacing(8);
    searchLayout->addWidget(IconUtils::assetsSFIcon(QStringLiteral("icon_search"),
                                                    {.color = AppColors::white(0.7), .height = 18, .width = 18}));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("emojiSearchField"));
    m_field->setFrame(false);
    m_translations.followPlaceholder(m_field, QStringLiteral("search"));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; font-size: 14px; }"));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::PlaceholderText, AppColors::white(0.45));
    m_field->setPalette(palette);
    searchLayout->addWidget(m_field, 1);
    auto *searchHolder = new QWidget;
    auto *holderLayout = new QHBoxLayout(searchHolder);
    holderLayout->setContentsMargins(EmojiPickerGrid::kPadding, 0, EmojiPickerGrid::kPadding, 0);
    holderLayout->addWidget(searchRow);
    columnLayout->addWidget(searchHolder);
    m_grid = new EmojiPickerGrid;
    m_grid->onTap = [this](const QString &emoji) { _onEmojiTap(emoji); };
    columnLayout->addWidget(m_grid);
    // The stretch takes up spare height below the grid, which keeps a short result at the top.
    columnLayout->addStretch(1);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("emojiPickerScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column follows the viewport's width, which the grid needs for centring, and scrolls when
    // its minimum height is larger than the viewport.
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(column);
    m_scroll->viewport()->setAutoFillBackground(false);
    // This has to come after setWidget, which turns on background filling for the widget it is
    // given.
    column->setAutoFillBackground(false);
    m_scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 4px; background: transparent; } "
                       "QScrollBar::handle:vertical { background: rgba(255,255,255,90); border-radius: 2px; } "
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    m_scroll->hide();
    layout->addWidget(m_scroll, 1);

    connect(m_field, &QLineEdit::textChanged, this, [this] { _onSearchChanged(); });
    // Loading comes last because rebuild works on the spinner, the field, the scroll area and the
    // grid made above.
    _loadEmojis();
}

EmojiPickerWidget::~EmojiPickerWidget() = default;

// An entry has the form {"emoji": {"emoji": "😀"}}, with other keys ignored. A value of another
// type reads as an empty object, so it falls out at the string check instead of failing.
QStringList EmojiPickerWidget::readRecent(const QString &stored)
{
    QStringList emoji;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
    if (!document.isArray())
        return emoji;
    const QJsonArray entries = document.array();
    // The limit counts stored entries, not usable ones: if 2 of the first 28 are malformed, 26
    // emoji come back and entry 29 is not used to fill up.
    for (qsizetype i = 0; i < std::min(entries.size(), kMaxRecent); ++i) {
        const QJsonValue entry = entries.at(i);
        const QJsonValue inner = entry.toObject().value(QStringLiteral("emoji"));
        const QJsonValue text = inner.toObject().value(QStringLiteral("emoji"));
        if (!text.isString() || text.toString().isEmpty())
            continue;
        emoji << text.toString();
    }
    // The store keeps the most used first; the picker lists them the other way round.
    std::reverse(emoji.begin(), emoji.end());
    return emoji;
}

void EmojiPickerWidget::_loadEmojis()
{
    // A second run would append the whole set again, so a filled list ends the call.
    if (!m_all.isEmpty())
        return;
    m_recentTexts = readRecent(fendal::Storage::getString(kRecentKey));
    m_recent.clear();
    // The entries in m_recent view the strings in m_recentTexts, and the grid's sections hold
    // copies of those views. The strings must stay unchanged for as long as either is in use.
    for (const QString &text : std::as_const(m_recentTexts))
        m_recent << Emoji{text, {}, false};
    const int smileys = EmojiSet::firstCategory();
    for (int i = 0; i < EmojiSet::emojiCount(smileys); ++i)
        m_all << EmojiSet::emojiAt(smileys, i);
    m_shown = m_all;
    for (int c = 0; c < EmojiSet::categoryCount(); ++c) {
        for (int i = 0; i < EmojiSet::emojiCount(c); ++i) {
            const Emoji e = EmojiSet::emojiAt(c, i);
            // Both lists grow together, so position i in m_lowerNames belongs to position i in
            // m_everything. The search depends on this.
            m_everything.push_back(e);
            m_lowerNames << e.name.toString().toLower();
        }
    }
    // The picker settles for a moment before it shows its grids.
    fendal::ClockTimer::singleShot(kLoadPauseMs, this, [this] {
        m_loading = false;
        rebuild();
    });
    // Headings and the message for no result are translated while the sections are built, so a
    // change of language needs a rebuild.
    m_translations.follow(this, [this] { rebuild(); });
}

// Matches any part of a name regardless of case: "HEA" finds one called "Red Heart". Browsing is
// limited to the first category, whereas a search covers all of them in set order. Clearing the
// field brings the first category back.
void EmojiPickerWidget::_onSearchChanged()
{
    const QString key = m_field->text().toLower();
    if (key.isEmpty()) {
        m_shown = m_all;
    } else {
        m_shown.clear();
        for (size_t i = 0; i < m_everything.size(); ++i) {
            if (m_lowerNames.at(qsizetype(i)).contains(key))
                m_shown << m_everything[i];
        }
    }
    rebuild();
}

void EmojiPickerWidget::_onEmojiTap(const QString &emoji)
{
    // Calling an empty std::function throws, so a picker made without a callback ignores taps.
    if (m_onEmojiSelected)
        m_onEmojiSelected(emoji);
}

// Passes the current state to the grid. While loading it just shows the spinner and leaves the
// grid as it is, so an early call is harmless; the timer calls it again once m_loading is false.
void EmojiPickerWidget::rebuild()
{
    m_spinner->setVisible(m_loading);
    m_scroll->setVisible(!m_loading);
    if (m_loading)
        return;
    using Section = EmojiPickerGrid::Section;
    // The field's text, not the content of m_shown, decides between search and browsing, because a
    // search without matches also leaves m_shown empty.
    if (!m_field->text().isEmpty()) {
        if (m_shown.isEmpty()) {
            m_grid->setSections({}, m_selectedEmoji, m_translations.tr(QStringLiteral("no_search_result")));
        } else {
            m_grid->setSections({Section{.emoji = m_shown, .cell = EmojiPickerGrid::kSearchCell,
                                         .glyph = EmojiPickerGrid::kSearchGlyph, .marks = true}},
                                m_selectedEmoji);
        }
        return;
    }
    QList<Section> sections;
    // With nothing recent the section is left out, so no heading stands over an empty grid.
    if (!m_recent.isEmpty())
        sections << Section{.heading = m_translations.tr(QStringLiteral("Recently used")), .emoji = m_recent};
    sections << Section{.heading = m_translations.tr(QStringLiteral("All emoticons")), .emoji = m_shown};
    // Leaving out the third argument resets the empty text, which would otherwise keep covering
    // the grid after a search that found nothing.
    m_grid->setSections(std::move(sections), m_selectedEmoji);
}

} // namespace quorvi
