/*
 * Shows the wallet part of the settings: a stack of sub-page slots, with the message list in one
 * of them under a bar with a back arrow. The visible slot follows the controller's walletPage, and
 * the list follows its walletMessages. A card is a snapshot of one message, with its texts
 * translated while it is built, so new data or a new language reaches the screen through a full
 * rebuild of the list. A card's state button starts the controller's readMessage and changes
 * nothing on the card itself.
 */
#include "features/settings/wallet/pc_wallet_view.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/settings/version/pc_version_view.h"
#include "features/settings/wallet/pc_wallet_controller.h"
#include "i18n/translations.h"
#include "im_widgets/im_app_bar.h"
#include "im_widgets/light_text.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvi {

namespace {

const QColor kTagColor{0xE6, 0xF4, 0xFE};
const QColor kTagText{0x01, 0x97, 0xF3};
const QColor kPurple{0x8B, 0x5C, 0xF6};
const QColor kGrey{0xB8, 0xB8, 0xC0};
const QColor kTitleColor{0x1F, 0x1A, 0x2E};
const QColor kTextColor{0x6B, 0x67, 0x78};
const QColor kSeenColor{0x22, 0xB5, 0x73};

// The layout is installed on the widget, so the widget owns it and parentWidget() of the result
// leads back to it. Margins start at zero instead of the style's default; a caller that wants an
// inset sets it afterwards.
QVBoxLayout *walletColumn(QWidget *widget, int spacing = 0)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QTextCharFormat charFormat(QColor color, int pixelSize, int weight)
{
    QTextCharFormat format;
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    format.setFont(font);
    format.setForeground(color);
    return format;
}

// A pill label painted in its own colour.
class PillLabel : public QLabel {
public:
    PillLabel(const QString &text, QColor fill, QColor textColor, int pixelSize, QWidget *parent)
        : QLabel(parent), m_fill(fill)
    {
        // Set before the text, so that markup in a translation is shown as typed and not read as
        // rich text.
        setTextFormat(Qt::PlainText);
        setText(text);
        setAlignment(Qt::AlignCenter);
        QFont f = font();
        f.setPixelSize(pixelSize);
        f.setWeight(QFont::DemiBold);
        setFont(f);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, textColor);
        setPalette(p);
        // The margins count in the label's size hint, so the pill grows to its text plus 20 pixels
        // in width and 6 in height.
        setContentsMargins(10, 3, 10, 3);
    }
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        // This painter must end before the base class draws the text, since QLabel opens its own
        // painter on the same widget and a device takes one at a time.
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    QColor m_fill;
};

} // namespace

// ---- MessageCard ----

QString MessageCard::timeText(const QDateTime &time)
{
    // An invalid time gives an empty text, which leaves the card's time label blank.
    if (!time.isValid())
        return QString();
    // Midnight alone is renumbered and the date is not moved back: five past midnight on the 2nd
    // reads as the 2nd at 24:05, not the 1st.
    const int hour = time.time().hour() == 0 ? 24 : time.time().hour();
    return time.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" \u2013 ") +
           QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(time.time().minute(), 2, 10, QLatin1Char('0'));
}

QString MessageCard::stateKey(std::optional<bool> state)
{
    // Tested before the dereference below, which is undefined for an empty optional.
    if (!state)
        return QStringLiteral("view");
    return *state ? QStringLiteral("processed") : QStringLiteral("audit");
}

MessageCard::MessageCard(const fendal::WalletMessage &message, const Translations &translations,
                         std::function<void()> onState, QWidget *parent)
    : QWidget(parent)
    , m_isRecharge(message.isRecharge)
    , m_state(message.isProcessed)
    , m_seen(message.isRead)
{
    setObjectName(QStringLiteral("MessageCard"));
    auto *layout = walletColumn(this, 10);
    layout->setContentsMargins(16, 14, 16, 14);

    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    m_tag = new PillLabel(translations.tr(m_isRecharge ? QStringLiteral("recharge") : QStringLiteral("withdraw")), kTagColor,
                          kTagText, 12, this);
    m_tag->setObjectName(QStringLiteral("walletTag"));
    top->addWidget(m_tag);
    top->addStretch(1);
    // For an unread message neither the icon nor the label is made, so seenLabel() returns null
    // and its callers must check.
    if (m_seen) {
        top->addWidget(IconUtils::assetsSFIcon(QStringLiteral("icon_select"), {.color = kSeenColor, .height = 14, .width = 14}, this));
        // Not translated.
        m_seenLabel = plainLabel(QStringLiteral("Seen"), IMTextStyle::textStyle(kSeenColor, 12, 500), this);
        top->addWidget(m_seenLabel);
    }
    layout->addLayout(top);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    // The column is made on a new widget that no variable holds yet; the next line gets it back
    // from the layout to use as parent of the texts.
    auto *left = walletColumn(new QWidget(this), 4);
    QWidget *leftBox = left->parentWidget();
    const QTextCharFormat heading = charFormat(kTitleColor, 15, 600);
    m_title = new LightText(message.messageTitle, QString(), heading, heading, 1, LightText::Overflow::ellipsis, leftBox);
    m_title->setObjectName(QStringLiteral("walletTitle"));
    left->addWidget(m_title);
    const QTextCharFormat body = charFormat(kTextColor, 13, 400);
    m_content = new LightText(message.messageContent, QString(), body, body, 3, LightText::Overflow::ellipsis, leftBox);
    m_content->setObjectName(QStringLiteral("walletContent"));
    left->addWidget(m_content);
    // darker(130) divides the brightness by 1.3, so the blue part of the grey falls from 192 to
    // about 148.
    m_time = plainLabel(timeText(message.createTime), IMTextStyle::textStyle(kGrey.darker(130), 12, 400), leftBox,
                        Qt::AlignLeft | Qt::AlignVCenter);
    m_time->setObjectName(QStringLiteral("walletTime"));
    left->addWidget(m_time);
    row->addWidget(leftBox, 3);

    auto *right = new QWidget(this);
    auto *rightColumn = walletColumn(right);
    // Grey needs a state that is present and true. No state and false both give purple, so those
    // two differ by their text alone.
    const QColor fill = m_state && *m_state ? kGrey : kPurple;
    m_stateLabel = new PillLabel(translations.tr(stateKey(m_state)), fill, Qt::white, 13, nullptr);
    m_stateLabel->setObjectName(QStringLiteral("walletState"));
    // A minimum and not a fixed width: short words share one button width, while a longer
    // translation can still widen it.
    m_stateLabel->setMinimumWidth(88);
    m_stateLabel->setFixedHeight(32);
    m_stateButton = new ThrottleButton(m_stateLabel, std::move(onState), ThrottleButton::kDefaultDurationMs,
                                       ThrottleButton::HitTestBehavior::opaque, false, right);
    // Equal stretches above and below keep the button at mid height when the text column is
    // taller.
    rightColumn->addStretch(1);
    rightColumn->addWidget(m_stateButton, 0, Qt::AlignRight);
    rightColumn->addStretch(1);
    row->addWidget(right, 1);
    layout->addLayout(row);
}

// Fills the rounded shape alone, so the page shows at the four corners. The child widgets are
// drawn after it, on top.
void MessageCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- PcWalletMessagesView ----

PcWalletMessagesView::PcWalletMessagesView(WindowContext &window, PcWalletController &controller,
                                           QPointer<MeController> me, QWidget *parent)
    : QWidget(parent)
    , m_window(window)
    , m_controller(&controller)
    , m_me(std::move(me))
{
    setObjectName(QStringLiteral("PcWalletMessagesView"));
    // Kept as a member because rebuild() adds every new body to it, below the bar.
    m_layout = walletColumn(this);
    IMAppBar::Options options;
    options.leading = new NavBackButton([this] {
        // The pointer is guarded, so a click after the controller is destroyed does nothing.
        if (m_controller)
            m_controller->back(m_me);
    });
    const QString title = window.translations().tr(QStringLiteral("wallet_message"));
    options.title = title;
    QLabel *label = plainLabel(title, IMTextStyle::textStyle(Qt::black, 17, IMFontWeight::semiBold));
    // No member holds this label; retranslate() finds it by this name, so the two strings must
    // stay equal.
    label->setObjectName(QStringLiteral("settingsBarTitle"));
    options.titleWidget = label;
    options.backgroundColor = AppColors::white(0.9);
    // At the tab's top right, rounded as the tab's panel is.
    options.backgroundRadius = BorderRadius{.topRight = kSettingsPanelRadius};
    m_bar = new IMAppBar(options, nullptr, this);
    m_layout->addWidget(m_bar);
    // The list passed in is ignored, since rebuild() reads the current value from the controller
    // itself.
    m_controller->walletMessages.subscribe(this, [this](const QList<fendal::WalletMessage> &) { rebuild(); });
    rebuild();
}

QWidget *PcWalletMessagesView::backButton() const
{
    return m_bar ? m_bar->leading() : nullptr;
}

// Replaces everything under the bar. If the controller is gone it returns before deleting
// anything, so the last body stays on screen.
void PcWalletMessagesView::rebuild()
{
    if (!m_controller)
        return;
    // Deleting the body destroys its cards or the empty label with it, so the pointers to them are
    // dropped right after. On the first call m_body is null and the delete does nothing.
    delete m_body;
    m_cards.clear();
    m_empty = nullptr;
    const QList<fendal::WalletMessage> &messages = m_controller->walletMessages.value();
    if (messages.isEmpty()) {
        m_empty = translatedLabel(m_window.translations(), QStringLiteral("you_don't_have_messages"),
                             IMTextStyle::textStyle(AppColors::white(0.85), 15, 500), this);
        m_empty->setObjectName(QStringLiteral("walletEmpty"));
        // The label is the body itself here, so the next rebuild frees it through m_body and
        // m_empty must not be deleted separately.
        m_body = m_empty;
        m_layout->addWidget(m_body, 1);
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the viewport's width, so the cards reflow with the window; this is what lets
    // the horizontal bar stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    auto *cards = walletColumn(list, 12);
    cards->setContentsMargins(24, 16, 24, 24);
    for (const fendal::WalletMessage &message : messages) {
        auto *card = new MessageCard(message, m_window.translations(),
                                     [controller = m_controller] {
                                         if (controller)
                                             fendal::runDetached(controller->readMessage(), controller,
                                                                 QStringLiteral("PcWalletController readMessage"));
                                     },
                                     list);
        cards->addWidget(card);
        m_cards << card;
    }
    // Takes up the spare height, so that a few cards stay at the top instead of spreading over the
    // page.
    cards->addStretch(1);
    // The scroll area owns the list from here on. The layout has to be on the list before this
    // call, and the fill is switched off again after it because the call switches it on.
    scroll->setWidget(list);
    // The area fills what it holds; here the page's background shows through.
    list->setAutoFillBackground(false);
    m_body = scroll;
    m_layout->addWidget(m_body, 1);
}

// The bar stays and its label gets new text in place, while the cards or the empty text are made
// anew.
void PcWalletMessagesView::retranslate()
{
    if (auto *label = m_bar->findChild<QLabel *>(QStringLiteral("settingsBarTitle")))
        label->setText(m_window.translations().tr(QStringLiteral("wallet_message")));
    rebuild();
}

// ---- PCWalletView ----

PCWalletView::PCWalletView(WindowContext &window, SettingsContext settings, QWidget *parent) : Page(window, parent)
{
    setObjectName(QStringLiteral("PCWalletView"));
    QPointer<MeController> me = &MeController::of(window.registry());
    m_controller = &PcWalletController::of(settings.pages, settings.route);
    auto *layout = walletColumn(this);
    m_slots = new QStackedWidget(this);
    for (int i = 0; i < kSlotCount; ++i) {
        if (i == PcWalletController::kMessagesPage) {
            m_messages = new PcWalletMessagesView(window, *m_controller, me, m_slots);
            m_slots->addWidget(m_messages);
        } else {
            // A blank widget holds the place, so that an index in the stack equals the page
            // number. Without these the messages would sit at index 0 and walletPage would select
            // the wrong slot.
            m_slots->addWidget(new QWidget(m_slots));
        }
    }
    layout->addWidget(m_slots);
    const auto follow = [this](const int &page) {
        // A page outside the stack, such as -1 or 9 with nine slots, is ignored and the slot shown
        // before stays.
        if (page >= 0 && page < m_slots->count())
            m_slots->setCurrentIndex(page);
    };
    m_controller->walletPage.subscribe(this, follow);
    // Applies the page already held by the controller, which may have been chosen before this view
    // was built.
    follow(m_controller->walletPage.value());
}

void PCWalletView::retranslate()
{
    if (m_messages)
        m_messages->retranslate();
}

} // namespace quorvi
