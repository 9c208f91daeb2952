/*
 * Draws the card for one file message and switches its lower row between a progress bar and a
 * button. The constructor lays out the fixed parts from the message, registers a controller with
 * the window and subscribes follow to its state and progress. follow alone maps a state to what
 * the row shows and what a tap does; taps go to the controller, and a state it then sets comes
 * back through follow. The window must outlive the card, since the destructor still uses its
 * registry.
 */
#include "features/chat/cells/pc_download_file_view.h"

#include "base/overlay/overlay_dialog.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/cells/medium_progress_view.h"
#include "features/chat/cells/pc_chat_file_body.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/download/down_file_controller.h"
#include "file/file_utils.h"
#include "i18n/translations.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/safe_path.h"
#include "utils/file_names.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace quorvi {

using fendal::MessageModelPtr;

namespace {

// The first `count` characters of `text`, a character outside the basic plane counted once and
// never cut in half.
QString firstCharacters(const QString &text, int count)
{
    // `at` counts UTF-16 units and `taken` counts characters: for a letter, an emoji and a letter,
    // a count of 2 ends with `at` at 3. A lone surrogate counts as one character.
    qsizetype at = 0;
    for (int taken = 0; taken < count && at < text.size(); ++taken) {
        const bool pair = text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate();
        at += pair ? 2 : 1;
    }
    return text.left(at);
}

// A full-width button of the card: white at 80 %, dark text.
class CardButtonFace : public QWidget {
public:
    // Makes `text` its child; the card keeps a pointer to the label only to change the wording.
    explicit CardButtonFace(QLabel *text, QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 0);
        text->setParent(this);
        layout->addWidget(text);
        // The same height as the bar, so the card's column does not shift when follow swaps one
        // for the other.
        setFixedHeight(DownloadProgressBar::kHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        fillRoundedBox(p, rect(), height() / 2, AppColors::white(0.8));
    }
};

} // namespace

// ---- the bar ----

DownloadProgressBar::DownloadProgressBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
    m_spinner = new SpinningIndicator(18, AppColors::white(0.8), 2, this);
}

void DownloadProgressBar::setState(double fraction, qint64 totalBytes)
{
    // Without the clamp, text() would report more bytes done than the file has; 1.2 becomes 1.
    m_fraction = std::clamp(fraction, 0.0, 1.0);
    m_total = totalBytes;
    update();
}

QString DownloadProgressBar::text() const
{
    // The bytes done are worked out from the fraction, not counted: 0.25 of 4,000,000 gives
    // 1,000,000.
    const qint64 done = std::llround(double(std::max<qint64>(0, m_total)) * m_fraction);
    return fendal::FileUtils::formatBytes(done) + QStringLiteral(" / ") + fendal::FileUtils::formatBytes(m_total);
}

void DownloadProgressBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The spinner is in no layout, so each resize has to put it back 14 from the right edge.
    m_spinner->move(width() - m_spinner->width() - 14, (height() - m_spinner->height()) / 2);
}

void DownloadProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    const QPainterPath shape = BorderRadius::circular(box.height() / 2).path(box);
    p.fillPath(shape, AppColors::white(0.3));
    if (m_fraction > 0) {
        p.save();
        // The filled part is a plain rectangle; the clip gives it the bar's round ends. The
        // restore below lifts the clip again before the text is drawn.
        p.setClipPath(shape);
        p.fillRect(QRectF(0, 0, box.width() * m_fraction, box.height()), AppColors::white(0.7));
        p.restore();
    }
    QFont font = TextStyle{.fontSize = 12, .fontWeight = 500}.font(p.font());
    p.setFont(font);
    p.setPen(kTextColor);
    // The 40 kept free on the right hold the spinner: 18 for itself and 14 for its margin leave a
    // gap of 8.
    p.drawText(QRectF(16, 0, box.width() - 16 - 40, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- the card ----

QString PcDownloadFileView::displayName(const std::optional<QString> &fileName)
{
    if (!fileName || fileName->isEmpty())
        return {};
    // Done before the split, so that neither the head nor the ending carries a direction control
    // into the shown name.
    const QString name = fendal::withoutDirectionControls(*fileName);
    const QStringList parts = name.split(QLatin1Char('.'));
    // A name without a dot comes back whole, however long; the label wraps it.
    if (parts.size() == 1)
        return name;
    // Only the last dot separates the ending: "archive.tar.gz" gives the head "archive.tar" and is
    // shown as "archive.tar... .gz".
    QString head = parts.mid(0, parts.size() - 1).join(QLatin1Char('.'));
    if (head.size() > kNameLength)
        head = firstCharacters(head, kNameLength);
    // The dots are added even when nothing was cut, so "report.pdf" becomes "report... .pdf".
    return head + QStringLiteral("... .") + parts.last();
}

QString PcDownloadFileView::extensionLabel(const std::optional<QString> &fileName, const QString &unknown)
{
    // `unknown` is the translated word, which can itself stand as the file name; the fixed label
    // then takes the place of the whole word.
    if (!fileName || *fileName == unknown)
        return QStringLiteral("unknown");
    const QString name = fendal::withoutDirectionControls(*fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.b.pdf" gives "pdf", a name without a dot gives itself, and one that ends in a dot gives
    // an empty label.
    return dot < 0 ? name : name.mid(dot + 1);
}

// `message` must not be null: it is read at once, without a check.
PcDownloadFileView::PcDownloadFileView(WindowContext &window, FendalManager &instances, FileDownloadManager &downloads,
                                       MessageModelPtr message, QWidget *parent)
    : QWidget(parent), m_window(window), m_message(std::move(message))
{
    setObjectName(QStringLiteral("PcDownloadFileView"));
    setFixedSize(kSize);
    const Translations &t = window.translations();
    const fendal::MessageModel &m = *m_message;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 18, 16, 6);
    column->setSpacing(6);

    // The file's icon with its label over the lower part.
    auto *icon = new QWidget(this);
    icon->setFixedSize(40, 60);
    auto *picture = IconUtils::assetsIcon(QStringLiteral("icon_file_bg"), {.height = 60, .width = 40}, icon);
    picture->setGeometry(0, 0, 40, 60);
    m_label = plainLabel(QString(), TextStyle{.color = QColor(Qt::white), .fontSize = 14, .fontWeight = 600}, icon);
    m_label->setGeometry(0, 34, 40, 22);
    // Kept apart from the label, so that labelText() returns the whole ending whatever fitLabel
    // puts on the icon.
    m_labelText = extensionLabel(m.fileName, t.tr(QStringLiteral("unknown")));
    PcChatFileBody::fitLabel(m_label, m_labelText, 38, 14);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    m_name = plainLabel(shownFileName(displayName(m.fileName)), TextStyle{.color = QColor(Qt::white), .fontSize = 12}, this);
    m_name->setWordWrap(true);
    column->addWidget(m_name);

    m_size = new ElidedText(this);
    m_size->setStyle(TextStyle{.color = AppColors::white(0.6), .fontSize = 12});
    m_size->setText(t.tr(QStringLiteral("file_size")) + fendal::FileUtils::formatBytes(m.fileSize.value_or(0)));
    column->addWidget(m_size, 0, Qt::AlignHCenter);
    column->addStretch(1);

    m_buttonText = plainLabel(QString(), TextStyle{.color = kButtonText, .fontSize = 16}, nullptr);
    auto *face = new CardButtonFace(m_buttonText);
    // The button starts without an action; the follow() at the end of the constructor gives it one
    // unless a download is running.
    m_button = new ThrottleButton(face, {}, ThrottleButton::kDefaultDurationMs, ThrottleButton::HitTestBehavior::opaque,
                                  false, this);
    m_button->setFixedHeight(DownloadProgressBar::kHeight);
    m_button->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_button);
    m_bar = new DownloadProgressBar(this);
    column->addWidget(m_bar);

    auto *closeIcon = IconUtils::assetsIcon(QStringLiteral("delete"), {.height = 28, .width = 28});
    m_close = new ThrottleButton(closeIcon, [this] { close(); }, ThrottleButton::kDefaultDurationMs,
                                 ThrottleButton::HitTestBehavior::opaque, false, this);
    m_close->setFixedSize(28, 28);
    // The close button is not part of the column, so it is placed by hand, 10 from the top and
    // right edges. This holds because the card's size is fixed.
    m_close->move(kSize.width() - 28 - 10, 10);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->raise();

    // The card's controller, registered while the card is shown.
    m_controller = window.registry().put<FileDownloadViewController>(
        std::make_unique<DownFileController>(window, instances, downloads));
    // Comes before the subscriptions, so what it sets here does not reach follow(); the call at
    // the end picks it up.
    m_controller->setupDownloadState(m_message);
    m_controller->downloadState.subscribe(this, [this](const int &) { follow(); });
    m_controller->downloadProgress.subscribe(this, [this](const double &) { follow(); });
    follow();
}

// The registry holds one controller under this type. Another card may have put its own there
// since, so the entry is removed only if it is still this card's; otherwise the newer card would
// lose its controller.
PcDownloadFileView::~PcDownloadFileView()
{
    // The controller goes with the card; a running download goes on.
    if (m_controller && m_window.registry().find<FileDownloadViewController>() == m_controller.data())
        m_window.registry().remove<FileDownloadViewController>();
}

// State 1 shows the bar, 2 offers to open the file, and any other value offers to start the
// download. Runs for each change of state or progress, so it must be cheap to repeat.
void PcDownloadFileView::follow()
{
    if (!m_controller)
        return;
    const int state = m_controller->downloadState.value();
    const Translations &t = m_window.translations();
    m_bar->setVisible(state == 1);
    m_button->setVisible(state != 1);
    if (state == 1) {
        m_bar->setState(m_controller->downloadProgress.value(), m_message->fileSize.value_or(0));
        // The button keeps its earlier action here, which does no harm while it is hidden; leaving
        // state 1 sets a new one before the next tap.
        return;
    }
    // The actions hold a guarded pointer and not `this`, so a tap after the controller has gone
    // does nothing.
    const QPointer<DownFileController> controller = m_controller;
    const MessageModelPtr message = m_message;
    if (state == 2) {
        m_buttonText->setText(t.tr(QStringLiteral("open_file")));
        m_button->setOnTap([controller, message] {
            if (controller)
                controller->openFile(message);
        });
    } else {
        m_buttonText->setText(t.tr(QStringLiteral("re_file")));
        m_button->setOnTap([controller, message] {
            if (controller)
                controller->startDownFile(message);
        });
    }
}

QString PcDownloadFileView::nameText() const
{
    return m_name->text();
}

QString PcDownloadFileView::labelText() const
{
    return m_labelText;
}

QString PcDownloadFileView::sizeText() const
{
    return m_size->text();
}

QString PcDownloadFileView::buttonText() const
{
    // Empty while the bar has taken the button's place. isHidden looks at the button's own flag,
    // so the answer does not depend on the card being on screen.
    return m_button->isHidden() ? QString() : m_buttonText->text();
}

// Closes the nearest dialog around the card, so the card need not know who opened it; a card
// outside a dialog removes itself.
void PcDownloadFileView::close()
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<OverlayDialog *>(w)) {
            dialog->close();
            return;
        }
    }
    // Deferred because the call comes from a tap on m_close, a child of the card: deleting at once
    // would destroy the button while its handler still runs.
    deleteLater();
}

void PcDownloadFileView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    fillRoundedBox(p, rect(), kRadius, AppColors::white(0.1));
}

} // namespace quorvi
