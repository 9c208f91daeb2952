/*
 * Builds three settings pages of the same shape: a light title bar and, below it, a slot holding
 * at most one card. Each page gets the shared MeController, builds its frame, subscribes to one of
 * that controller's values and calls rebuild() for the first card; later changes of the value call
 * rebuild() again, which deletes the card and makes a new one where there is something to show.
 * The frame must exist before rebuild() runs, since the card goes into its slot. A language change
 * arrives through retranslate(), which rewrites the bar's title in place.
 */
#include "features/settings/version/pc_version_view.h"

#include "overlay/toast.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/settings/setting_item.h"
#include "features/settings/wallet/pc_wallet_controller.h"
#include "im_widgets/im_app_bar.h"
#include "theme/styles.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

namespace {

QVBoxLayout *versionColumn(QWidget *widget, int spacing = 0)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A page's frame: the bar, 40 of space, then a slot whose one card is rebuilt in place.
QWidget *pageFrame(QWidget *page, IMAppBar *bar)
{
    auto *layout = versionColumn(page);
    layout->addWidget(bar);
    layout->addSpacing(40);
    auto *slot = new QWidget(page);
    versionColumn(slot);
    slot->layout()->setContentsMargins(24, 0, 24, 0);
    layout->addWidget(slot);
    // The stretch takes the spare height, so the card stays near the top.
    layout->addStretch(1);
    return slot;
}

// The unread count on a blue circle (a pill past one digit).
class CountBadge : public QLabel {
public:
    CountBadge(int count, QWidget *parent) : QLabel(QString::number(count), parent)
    {
        setObjectName(QStringLiteral("walletBadge"));
        setAlignment(Qt::AlignCenter);
        QFont f = font();
        f.setPixelSize(12);
        setFont(f);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, Qt::white);
        setPalette(p);
        setContentsMargins(6, 6, 6, 6);
        // Read after the font and margins are set, because both count in the hint. A hint of 19 by
        // 27 gives a 27 by 27 circle, one of 33 by 27 a pill 33 wide. The size is fixed from here
        // on, so a new count needs a new badge.
        const QSize hint = QLabel::sizeHint();
        setFixedSize(std::max(hint.width(), hint.height()), hint.height());
    }
    static inline const QColor kColor{0x01, 0x97, 0xF3};

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kColor);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The painter must end before the label draws the number, since a widget can have only one
        // active painter at a time.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

IMAppBar *settingsPageBar(const QString &title, bool light, QWidget *parent)
{
    const QColor color = light ? QColor(Qt::black) : QColor(Qt::white);
    IMAppBar::Options options;
    options.leading = new QWidget;
    options.leadingWidth = 0;
    options.title = title;
    // The title keeps its size whatever the window.
    QLabel *label = plainLabel(title, IMTextStyle::textStyle(color, 17, IMFontWeight::semiBold));
    // setSettingsBarTitle() finds the label by this name; changing it in one place only would stop
    // titles from following the language.
    label->setObjectName(QStringLiteral("settingsBarTitle"));
    options.titleWidget = label;
    options.backgroundColor = light ? AppColors::white(0.9) : QColor(Qt::transparent);
    // The pages stand at the tab's top right: a light bar rounds that corner as the tab's dark
    // panel does, instead of cutting across it.
    options.backgroundRadius = BorderRadius{.topRight = kSettingsPanelRadius};
    options.titleColor = color;
    return new IMAppBar(options, nullptr, parent);
}

void setSettingsBarTitle(IMAppBar *bar, const QString &title)
{
    // A null bar, or one without the named label, is left alone.
    if (auto *label = bar ? bar->findChild<QLabel *>(QStringLiteral("settingsBarTitle")) : nullptr)
        label->setText(title);
}

IMAppBar *lightSettingsBar(const QString &title, QWidget *parent)
{
    return settingsPageBar(title, true, parent);
}

// ---- PCVersionView ----

PCVersionView::PCVersionView(WindowContext &window, SettingsContext, QWidget *parent) : Page(window, parent)
{
    setObjectName(QStringLiteral("PCVersionView"));
    m_me = &MeController::of(window.registry());
    m_bar = lightSettingsBar(translate(QStringLiteral("setting_version")), this);
    m_slot = pageFrame(this, m_bar);
    m_me->versionText.subscribe(this, [this](const QString &) { rebuild(); });
    rebuild();
}

QString PCVersionView::versionToast() const
{
    // With application version 1.2.3 and build number 45 the text ends in 1.2.3.45. The version
    // comes from the application here, while the card shows versionText.
    return QStringLiteral("当前版本") + QCoreApplication::applicationVersion() + QLatin1Char('.') +
           (m_me ? m_me->buildNumber : QString());
}

void PCVersionView::rebuild()
{
    // Deleting the card also takes it out of the slot's layout, so cards do not pile up; on the
    // first call the pointer is null and nothing happens.
    delete m_item;
    PCSettingsItem::Options options;
    options.height = 55;
    options.borderRadius = 6;
    options.fontWeight = 500;
    options.padding = 24;
    options.onTap = [this] { showToastTextCenter(context().overlay(), versionToast()); };
    m_item = new PCSettingsItem(false, QStringLiteral("v") + m_me->versionText.value(), options, m_slot);
    m_slot->layout()->addWidget(m_item);
}

void PCVersionView::retranslate()
{
    setSettingsBarTitle(m_bar, translate(QStringLiteral("setting_version")));
}

// ---- PCVersionBuildView ----

PCVersionBuildView::PCVersionBuildView(WindowContext &window, SettingsContext, QWidget *parent) : Page(window, parent)
{
    setObjectName(QStringLiteral("PCVersionBuildView"));
    m_me = &MeController::of(window.registry());
    m_bar = lightSettingsBar(translate(QStringLiteral("build_version")), this);
    m_slot = pageFrame(this, m_bar);
    m_me->versionText.subscribe(this, [this](const QString &) { rebuild(); });
    rebuild();
}

void PCVersionBuildView::rebuild()
{
    delete m_item;
    // Cleared before the early return, so that item() gives null for an empty version instead of a
    // deleted card.
    m_item = nullptr;
    const QString version = m_me->versionText.value();
    if (version.isEmpty())
        return;
    m_item = new PCSettingsItem(false, version, {}, m_slot);
    m_slot->layout()->addWidget(m_item);
}

void PCVersionBuildView::retranslate()
{
    setSettingsBarTitle(m_bar, translate(QStringLiteral("build_version")));
}

// ---- PcInformationView ----

PcInformationView::PcInformationView(WindowContext &window, SettingsContext settings, QWidget *parent)
    : Page(window, parent)
    , m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("PcInformationView"));
    m_me = &MeController::of(window.registry());
    m_bar = lightSettingsBar(translate(QStringLiteral("information")), this);
    m_slot = pageFrame(this, m_bar);
    m_me->walletUnreadCount.subscribe(this, [this](const int &) { rebuild(); });
    rebuild();
}

QWidget *PcInformationView::badge() const
{
    // The search covers the card's whole widget tree, because PCSettingsItem puts the badge inside
    // its content widget and not directly under itself.
    return m_item ? m_item->findChild<QWidget *>(QStringLiteral("walletBadge")) : nullptr;
}

void PcInformationView::rebuild()
{
    delete m_item;
    PCSettingsItem::Options options;
    const int count = m_me->walletUnreadCount.value();
    // Made without a parent, since the card takes it over when adding it to its row. A count of 0
    // or less shows no badge.
    if (count > 0)
        options.rightWidget = new CountBadge(count, nullptr);
    options.onTap = [this] { openWallet(); };
    m_item = new PCSettingsItem(true, translate(QStringLiteral("wallet_message")), options, m_slot);
    m_slot->layout()->addWidget(m_item);
}

// Moves the page index off the information page, then has the wallet switch to its messages and
// load them; PcWalletController::back() can lead back here. If MeController is gone, only the page
// change is skipped.
void PcInformationView::openWallet()
{
    PcWalletController &wallet = PcWalletController::of(m_settings.pages, m_settings.route);
    if (m_me)
        m_me->pageIndex.set(1);
    wallet.goToWalletMessages();
}

void PcInformationView::retranslate()
{
    setSettingsBarTitle(m_bar, translate(QStringLiteral("information")));
    // The row's title was translated when the card was made, so it takes a new card to show the
    // new language.
    if (m_slot)
        rebuild();
}

} // namespace quorvi
