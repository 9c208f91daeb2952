/*
 * Draws the settings menu: a header with the account's picture, name and id, and five rows below
 * it. The menu opens no page itself; name and row taps set MeController's pageIndex, and the
 * change comes back through a subscription that redraws the rows with the new selection. Avatar,
 * texts and rows are refreshed separately, each by the values it depends on. The constructor must
 * make the header and the rows before the first refresh, since the refresh methods use those
 * widgets without testing them. The last row opens a dialog for the memory threshold.
 */
#include "features/settings/menu/pc_settings_left_view.h"

#include "overlay/im_smart_dialog.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "desktop/app_memory_manager.h"
#include "engine/window_context.h"
#include "features/settings/menu/me_controller.h"
#include "features/settings/setting_item.h"
#include "im_widgets/buttons.h"
#include "im_widgets/image_load.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QClipboard>
#include <QGraphicsBlurEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvi {

namespace {

// The dark veil over the blurred header picture.
class Veil : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), AppColors::black(0.45));
    }
};

// The header: its picture and veil fill it whatever its size; the column lies on top.
class Header : public QWidget {
public:
    using QWidget::QWidget;
    // Set by rebuildAvatar and null until its first run. The header does not manage these
    // pointers, so they must be replaced whenever the widgets are deleted.
    QWidget *picture = nullptr;
    QWidget *veil = nullptr;

protected:
    // Picture and veil are not in the header's layout, as they have to overlap the column, so
    // their size is kept in step here.
    void resizeEvent(QResizeEvent *) override
    {
        if (picture)
            picture->setGeometry(rect());
        if (veil)
            veil->setGeometry(rect());
    }
};

// A line of the header: a text and an icon, tapped through a 300 ms throttle.
ThrottleButton *headerLine(SettingText *text, const QString &icon, std::function<void()> onTap)
{
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The stretches on both sides keep text and icon together in the middle of the line.
    row->addStretch(1);
    row->addWidget(text, 0);
    auto *mark = IconUtils::assetsSFIcon(icon, {.color = Qt::white, .height = 16, .width = 16});
    mark->setFixedSize(16, 16);
    row->addWidget(mark);
    row->addStretch(1);
    // Caps a long name or id so that the icon still fits beside it within the menu's width.
    text->setMaximumWidth(PCSettingsLeftView::kWidth - 120);
    return new ThrottleButton(line, std::move(onTap));
}

} // namespace

PCSettingsLeftView::PCSettingsLeftView(WindowContext &window, QWidget *parent) : Page(window, parent)
{
    setObjectName(QStringLiteral("PCSettingsLeftView"));
    m_me = &MeController::of(window.registry());
    setFixedWidth(kWidth);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 10, 16, 16);
    column->setSpacing(10);
    m_title = new QLabel(content);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFixedHeight(40);
    IMTextStyle::textStyle(Qt::white, 17, IMFontWeight::semiBold).applyTo(m_title);
    column->addWidget(m_title);

    auto *card = new QWidget;
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 10);
    cardColumn->setSpacing(0);
    cardColumn->addWidget(buildHeader());
    // The rows start empty and are filled by rebuildRows, which addresses them by fixed index 0 to
    // 4. A change of this count needs a matching change there.
    for (int i = 0; i < 5; ++i) {
        auto *row = new SettingItem({}, card);
        m_rows << row;
        cardColumn->addWidget(row);
    }
    auto *glass = new Glassmorphism(20, card);
    column->addWidget(glass);
    column->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns the automatic background on for the widget it
    // receives; set earlier, it would be undone and the menu would lose its transparency.
    content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    MeController *me = m_me;
    me->avatarUrl.subscribe(this, [this](const QString &) { rebuildAvatar(); });
    // The name and the id share one handler, because refreshTexts writes both.
    for (auto *text : {&me->displayName, &me->imId})
        text->subscribe(this, [this](const QString &) { refreshTexts(); });
    for (auto *value : {&me->versionText})
        value->subscribe(this, [this](const QString &) { rebuildRows(); });
    me->pageIndex.subscribe(this, [this](const int &) { rebuildRows(); });
    // Without a memory manager there is nothing to follow, and the row shows the default
    // threshold.
    if (AppMemoryManager *memory = me->services().memory)
        memory->currentThreshold.subscribe(this, [this](const QString &) { rebuildRows(); });
    // The first drawing is done by hand: rebuildAvatar also puts the name and id lines into the
    // header, and retranslate fills the title, the texts and the rows.
    rebuildAvatar();
    retranslate();
}

QWidget *PCSettingsLeftView::buildHeader()
{
    auto *header = new Header;
    m_header = header;
    header->setFixedHeight(kHeaderHeight);
    // The column is left empty here; rebuildAvatar fills it, and does so again for each new
    // picture.
    m_headerColumn = new QVBoxLayout(header);
    m_headerColumn->setContentsMargins(16, 24, 16, 16);
    m_headerColumn->setSpacing(10);
    m_name = new SettingText(QString(), Qt::white, 18, IMFontWeight::semiBold);
    m_nameButton = headerLine(m_name, QStringLiteral("ic_edit"), [this] {
        if (m_me)
            m_me->pageIndex.set(0);
    });
    m_nameButton->setObjectName(QStringLiteral("settingsName"));
    m_im = new SettingText(QString(), AppColors::white(0.8), 14, 400);
    m_imButton = headerLine(m_im, QStringLiteral("ic_copy"), [this] { copyImId(); });
    m_imButton->setObjectName(QStringLiteral("settingsImId"));
    return header;
}

void PCSettingsLeftView::rebuildAvatar()
{
    // The cast holds because buildHeader stores nothing but a Header in m_header.
    auto *header = static_cast<Header *>(m_header);
    const QString url = m_me ? m_me->avatarUrl.value() : QString();
    // The header still holds the two old pointers after these deletes. They are replaced further
    // down, and nothing before that point may resize the header.
    delete m_headerPicture;
    delete m_veil;
    // The picture fills the header: the widest of the two sides is the menu's width.
    auto *picture = new ImageLoad(url, 0, kWidth, kWidth, {}, header);
    // Lifts any size limits on the picture, so that it can be stretched to the header's real size
    // and not stay a square of the menu's width.
    picture->setMinimumSize(0, 0);
    picture->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    auto *blur = new QGraphicsBlurEffect(picture);
    blur->setBlurRadius(40);
    picture->setGraphicsEffect(blur);
    m_headerPicture = picture;
    m_veil = new Veil(header);
    header->picture = picture;
    header->veil = m_veil;
    // Exchanging the children does not resize the header, so no resize event would place the new
    // ones; they get their geometry here.
    picture->setGeometry(header->rect());
    m_veil->setGeometry(header->rect());
    // A child added to a parent that is already visible stays hidden until it is shown, which is
    // the case for every avatar change after the menu has appeared.
    picture->show();
    m_veil->show();
    picture->lower();
    m_veil->stackUnder(m_nameButton);

    // Empties the column until takeAt returns null. An item taken out belongs to the caller and
    // must be deleted; that frees the spacers but not the widgets, so the name and id lines
    // survive and are added again below.
    while (QLayoutItem *item = m_headerColumn->takeAt(0))
        delete item;
    delete m_avatar;
    // The corner radius is half the side, which makes the square avatar a circle.
    m_avatar = new ImageLoad(url, kAvatarSize / 2.0, kAvatarSize, kAvatarSize, {}, header);
    m_avatar->setObjectName(QStringLiteral("settingsAvatar"));
    m_headerColumn->addStretch(1);
    m_headerColumn->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_headerColumn->addWidget(m_nameButton);
    m_headerColumn->addWidget(m_imButton);
    m_headerColumn->addStretch(1);
    // These calls fix the final stacking from bottom to top: picture, veil, avatar, name, id.
    // Without them a new veil or avatar could cover the lines and take their taps.
    m_veil->raise();
    m_avatar->raise();
    m_nameButton->raise();
    m_imButton->raise();
}

void PCSettingsLeftView::refreshTexts()
{
    if (!m_me)
        return;
    m_name->setText(m_me->displayName.value());
    m_im->setText(translate(QStringLiteral("user_im")) + QStringLiteral(": ") + m_me->imId.value());
}

void PCSettingsLeftView::rebuildRows()
{
    if (!m_me)
        return;
    MeController *me = m_me;
    const int page = me->pageIndex.value();
    AppMemoryManager *memory = me->services().memory;
    // Without a memory manager the row still shows a value, the built-in default.
    const QString threshold = memory ? memory->currentThreshold.value() : AppMemoryManager::kDefaultThreshold;
    // Makes a tap handler for one page. go(2) gives a closure that sets pageIndex to 2; the
    // subscription then calls rebuildRows, where page == 2 marks the password row. The numbers
    // must agree with the pages shown beside the menu.
    const auto go = [this](int index) {
        return [this, index] {
            if (m_me)
                m_me->pageIndex.set(index);
        };
    };
    // The designated initialisers in these calls must keep the order in which the fields are
    // declared, or the code does not compile.
    m_rows[0]->rebuild({.icon = QStringLiteral("password"), .title = translate(QStringLiteral("update_pwd")),
                        .selected = page == 2, .onTap = go(2)});
    m_rows[1]->rebuild({.icon = QStringLiteral("ic_lang"), .title = translate(QStringLiteral("setting_local")),
                        .liquidIcon = false, .selected = page == 3, .onTap = go(3)});
    // This row only informs: it shows the version, has no arrow, is never selected, and its tap
    // does nothing.
    m_rows[2]->rebuild({.icon = QStringLiteral("ic_version"), .title = translate(QStringLiteral("setting_version")),
                        .value = me->versionText.value(), .liquidIcon = false, .showArrow = false, .onTap = [] {}});
    m_rows[3]->rebuild({.icon = QStringLiteral("ic_feedback"), .title = translate(QStringLiteral("nav_suggest")),
                        .selected = page == 6, .onTap = go(6)});
    // Opens a dialog and leaves pageIndex alone, so the page beside the menu stays. As the last
    // row it has no divider.
    m_rows[4]->rebuild({.icon = QStringLiteral("ic_setting"), .title = translate(QStringLiteral("memory_threshold")),
                        .value = threshold, .showDivider = false, .onTap = [this] { showMemoryThresholdDialog(); }});
}

void PCSettingsLeftView::retranslate()
{
    m_title->setText(translate(QStringLiteral("Address Book")));
    refreshTexts();
    rebuildRows();
}

void PCSettingsLeftView::copyImId()
{
    if (!m_me)
        return;
    // Copies the bare id, without the label and colon that refreshTexts puts in front of it on
    // screen.
    QGuiApplication::clipboard()->setText(m_me->imId.value());
    showToastTextCenter(context().overlay(), translate(QStringLiteral("copy")));
}

OverlayDialog *PCSettingsLeftView::showMemoryThresholdDialog()
{
    // The tag is what the option buttons use to dismiss this dialog, so both places must name the
    // same one.
    return ImSmartDialog::open(context().overlay(), memoryThreshold(), {.tag = kThresholdDialogTag});
}

QWidget *PCSettingsLeftView::memoryThreshold()
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto *desc = new QLabel(translate(QStringLiteral("memory_threshold_desc")), panel);
    desc->setTextFormat(Qt::PlainText);
    desc->setWordWrap(true);
    desc->setAlignment(Qt::AlignCenter);
    IMTextStyle::textStyle(Qt::white, 15, 500).applyTo(desc);
    column->addWidget(desc);
    AppMemoryManager *memory = m_me ? m_me->services().memory : nullptr;
    // Without a memory manager the list is empty and the dialog shows only its description.
    const QStringList options = memory ? memory->thresholdOptions : QStringList{};
    const QString current = memory ? memory->currentThreshold.value() : QString();
    for (const QString &option : options) {
        const bool chosen = option == current;
        // The closure guards the manager and the overlay, since the dialog lies in the overlay and
        // can outlast this view. The change runs detached and the dialog is dismissed at once,
        // without waiting for the result. The button is 48 narrower than the dialog, which matches
        // the panel's margins of 24 on each side.
        auto *button = new CommonButton(
            option,
            [memory = QPointer<AppMemoryManager>(memory), overlay = QPointer<OverlayHost>(&context().overlay()), option] {
                if (memory)
                    fendal::runDetached(memory->changeMemoryThreshold(option), memory, QStringLiteral("memory threshold"));
                if (overlay)
                    overlay->dismiss({.tag = kThresholdDialogTag});
            },
            kDialogWidth - 48, 44,
            {.backgroundColor = chosen ? QColor(Qt::white) : AppColors::white(0.15), .radius = 12,
             .textColor = chosen ? QColor(Qt::black) : QColor(Qt::white)},
            panel);
        // The name carries the option's own text, so each button can be found by its threshold.
        button->setObjectName(QStringLiteral("threshold_") + option);
        column->addWidget(button);
    }
    auto *glass = new Glassmorphism(20, panel, AppColors::black(0.35));
    glass->setFixedWidth(kDialogWidth);
    return glass;
}

} // namespace quorvi
