/*
 * Turns business messages into light cards of a heading, labelled rows and sometimes a closing
 * line. Each card's constructor ends by handing its message to setMessage, which hides the parts
 * left from an earlier message and then calls the card's own build. The build reads the message's
 * extra information into a typed record, converts its fields to text with the small helpers here,
 * and fills the card through setHeading or setWarningHeading, setRows and setClosing. The base
 * class owns the widgets, the fixed width and the painted background, so a new card needs little
 * more than a build.
 */
#include "features/chat/cells/business_cells.h"

#include "i18n/translations.h"

#include "features/chat/cells/cell_text.h"
#include "features/chat/cells/cell_values.h"
#include "model/extra_info_models.h"
#include "theme/styles.h"
#include "utils/time_format.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;

namespace {

// The title colour is the text colour at 60 % opacity (alpha 0x99, 153 of 255), so a label stands
// back from its value although both have size 13.
const TextStyle kTitleStyle{.color = BusinessCardColors::title, .fontSize = 13};
const TextStyle kValueStyle{.color = BusinessCardColors::text, .fontSize = 13};
const TextStyle kHeadingStyle{.color = BusinessCardColors::text, .fontSize = 15, .fontWeight = 700};

// A time in seconds as the local "yyyy-MM-dd hh:mm:ss"; "" when absent.
QString timeText(const std::optional<qint64> &seconds)
{
    // Absence is tested, not the value: a time of 0 is present and goes through the formatter.
    return seconds ? IMTimeFormat::fromInt(*seconds) : QString();
}

// A number, 0 when absent.
QString numberText(const std::optional<fendal::JsonNumber> &number)
{
    // For amounts that must read as a number, such as the "0 USDT" of a payment without an amount.
    return number ? plainDecimal(*number) : QStringLiteral("0");
}

// A number, "" when absent.
QString numberOrEmpty(const std::optional<fendal::JsonNumber> &number)
{
    // The matching orders use this one, so a missing amount leaves the value blank and is not
    // mistaken for an amount of zero.
    return number ? plainDecimal(*number) : QString();
}

} // namespace

LabelledRowsBody::LabelledRowsBody(const ChatCellContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    // The width is fixed and the height depends on the content; the policy makes a surrounding
    // layout ask heightForWidth for it.
    setFixedWidth(kWidth);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The content sits in a child with its own layout. The card itself has no layout, which is why
    // heightForWidth and resizeEvent have to reach into m_body.
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    m_headingRow = new QWidget(m_body);
    auto *row = new QHBoxLayout(m_headingRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_kind = new CellText(m_headingRow);
    // Of the 300 width, 272 remain inside the margins. With the kind at its widest, 150, and a gap
    // of 2, the title still gets 120.
    m_kind->setMaximumWidth(150);
    m_kind->setMaxLines(1);
    // A hidden widget takes no room in a layout, so a plain heading starts at the left margin.
    m_kind->hide();
    m_heading = new CellText(m_headingRow);
    // Aligned to the top, the kind stays beside the title's first line when the title wraps.
    row->addWidget(m_kind, 0, Qt::AlignTop);
    row->addWidget(m_heading, 1);
    column->addWidget(m_headingRow);
    m_rows = new LabelledRows(LabelledRows::Form::inlineColon, kTitleStyle, kValueStyle, m_body);
    column->addWidget(m_rows);
    m_closing = new CellText(m_body);
    m_closing->hide();
    column->addWidget(m_closing);
}

int LabelledRowsBody::heightForWidth(int) const
{
    // The offered width is ignored, as the rows are laid out at kWidth in any case. The layout's
    // total includes its margins of 12 above and below.
    return m_body->layout()->totalHeightForWidth(kWidth);
}

QSize LabelledRowsBody::sizeHint() const
{
    return {kWidth, heightForWidth(kWidth)};
}

void LabelledRowsBody::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout places m_body, so without this it would keep its initial geometry.
    m_body->setGeometry(rect());
}

void LabelledRowsBody::setMessage(MessageModelPtr message)
{
    m_message = std::move(message);
    // Both optional parts are hidden before the build, which shows again what it needs. Otherwise
    // a card given a second message could keep the first one's kind or closing line.
    m_kind->hide();
    m_closing->hide();
    if (m_message)
        build(*m_message);
    // Other rows can mean another height, so the surrounding layout has to ask again.
    updateGeometry();
}

QString LabelledRowsBody::text(const char *key) const
{
    return m_context.tr(QString::fromLatin1(key));
}

QString LabelledRowsBody::heading() const
{
    // isVisibleTo ignores whether the card itself is on screen, so the heading can be read before
    // the card is first shown. A shown kind "K" with title "T" reads "【K】T".
    return (m_kind->isVisibleTo(this) ? m_kind->text() : QString()) + m_heading->text();
}

QString LabelledRowsBody::closing() const
{
    return m_closing->isVisibleTo(this) ? m_closing->text() : QString();
}

void LabelledRowsBody::setHeading(const QString &text, Qt::Alignment alignment)
{
    // The alignment is set along with the text, so a left heading replaces an earlier centred one.
    m_heading->setText(text, kHeadingStyle);
    m_heading->setAlignment(alignment);
}

void LabelledRowsBody::setWarningHeading(const QString &kind, const QString &title)
{
    // The brackets are added here, so the translation holds the bare word.
    m_kind->setText(QStringLiteral("【") + kind + QStringLiteral("】"),
                    kHeadingStyle.withColor(BusinessCardColors::red));
    m_kind->show();
    setHeading(title);
}

void LabelledRowsBody::setClosing(const QString &text)
{
    m_closing->setText(text, kValueStyle);
    // Needed because the line starts hidden and setMessage hides it again before a build.
    m_closing->show();
}

void LabelledRowsBody::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The fill has alpha 242 of 255, so a little of what lies behind the card shows through. The
    // child widgets paint over it afterwards.
    p.setBrush(BusinessCardColors::fill);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// --- incoming payment without an order ---

TribeInvalidOrderBody::TribeInvalidOrderBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : LabelledRowsBody(context, parent)
{
    // Called here and not in the base constructor: build is virtual and reaches this class's
    // version only once the base part is complete. The other cards do the same for this reason.
    setMessage(std::move(message));
}

void TribeInvalidOrderBody::build(const MessageModel &message)
{
    const auto order = readLenient(cellExtraInfo(message), &fendal::EITribeInvalidOrder::fromJson);
    setHeading(text("incoming_payment_alert"));
    // An absent amount still gives "0 USDT", while an absent time leaves its value empty.
    setRows({
        {text("amount"), numberText(order.value) + QStringLiteral(" USDT")},
        {text("payee_name"), valueText(order.toName)},
        {text("receiving_address"), valueText(order.to)},
        {text("sender_address"), valueText(order.from)},
        {text("received_time"), timeText(order.timestamp)},
    });
    setClosing(text("order_info_not_match"));
}

// --- order status ---

OrderStatusChangeBody::OrderStatusChangeBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : LabelledRowsBody(context, parent)
{
    // The heading's size follows the window (12 scaled units in a window of 600 or more).
    CellText *heading = headingView();
    ScaledSizes::follow(heading, [heading] {
        const qreal size = isTablet(heading) ? ScreenUtil::sp(heading, 12) : 14;
        // CellText takes a style only together with a text, so the present text is set again. Just
        // the size differs from kHeadingStyle, whose 15 is replaced.
        heading->setText(heading->text(), kHeadingStyle.merge(TextStyle{.fontSize = size}));
    });
    setMessage(std::move(message));
}

std::pair<QString, QColor> OrderStatusChangeBody::statusOf(std::optional<qint64> status)
{
    // An absent status counts as 0, which matches no case and so ends in the default.
    switch (status.value_or(0)) {
    case 1:
        return {QStringLiteral("waite_handle"), BusinessCardColors::text};
    case 2:
        return {QStringLiteral("success"), BusinessCardColors::green};
    case 3:
        return {QStringLiteral("failed"), BusinessCardColors::red};
    case 4:
        return {QStringLiteral("cancel"), BusinessCardColors::red};
    case 5:
        return {QStringLiteral("timeout"), BusinessCardColors::orange};
    default:
        return {QString(), BusinessCardColors::text};
    }
}

void OrderStatusChangeBody::build(const MessageModel &message)
{
    const auto order = readLenient(cellExtraInfo(message), &fendal::EIOrderStatusChange::fromJson);
    CellText *heading = headingView();
    // setHeading would bring back the size 15 of kHeadingStyle, so the heading is set directly
    // with the same size rule as in the constructor. Change both places together.
    const qreal size = isTablet(heading) ? ScreenUtil::sp(heading, 12) : 14;
    heading->setText(text("order_notify"), kHeadingStyle.merge(TextStyle{.fontSize = size}));
    heading->setAlignment(Qt::AlignHCenter);
    const auto [statusKey, statusColor] = statusOf(order.status);
    // Status 5 gives the "timeout" text in orange. An unknown status, say 9, has an empty key,
    // which is not looked up: its row stays, with an empty value.
    setRows({
        {text("order_no"), valueText(order.orderNo)},
        {text("order_status"), statusKey.isEmpty() ? QString() : m_context.tr(statusKey), statusColor},
        {m_context.translations().joinWords({text("apply"), QStringLiteral("UC")}), numberText(order.amount)},
        {text("apply_user"), valueText(order.userInfo)},
        {text("channel_name"), valueText(order.payTypeName)},
        {text("apply_time"), timeText(order.createTime)},
        {text("review_time"), timeText(order.updateTime)},
    });
}

// --- bot warnings ---

BotWarningNormal::BotWarningNormal(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : LabelledRowsBody(context, parent)
{
    setMessage(std::move(message));
}

void BotWarningNormal::build(const MessageModel &message)
{
    const auto warning = readLenient(cellExtraInfo(message), &fendal::EIPokerBotNormalWarning::fromJson);
    setWarningHeading(text("warning"), text("some_robot_connections_failed"));
    // Name and id share a row: the name "A" with the id 42 reads "A/ID42". The status, processing
    // and description values are fixed translations and take nothing from the message.
    setRows({
        {text("current_status"), text("bot_current_status_desc")},
        {text("table_name_id"), valueText(warning.roomName) + QStringLiteral("/ID") + valueText(warning.roomId)},
        {text("user_name_id"), valueText(warning.userName) + QStringLiteral("/ID") + valueText(warning.userRid)},
        {text("disconnection_time"), timeText(warning.errorTime)},
        {text("processing"), text("switched_to_manual_template")},
        {text("description"), text("system_has_automatically_intervened")},
    });
}

BotWarningCritical::BotWarningCritical(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : LabelledRowsBody(context, parent)
{
    setMessage(std::move(message));
}

void BotWarningCritical::build(const MessageModel &message)
{
    const auto warning = readLenient(cellExtraInfo(message), &fendal::EIPokerBotCriticalWarning::fromJson);
    // Only the kind is red and bracketed; the risk note belongs to the title, in full-width
    // parentheses, and wraps with it.
    setWarningHeading(text("critical_warning"),
                      text("robot_group_connection_failed") + QStringLiteral("（") + text("systemic_risk") + QStringLiteral("）"));
    // The arguments go in the order bot count, error count, error percent. An absent one is passed
    // as 0, so the sentence keeps all its numbers.
    setRows({
        {text("current_status"), text("bot_current_status_desc2")},
        {text("failure_scope"),
         m_context.trArgs(QStringLiteral("failure_scope_desc"),
                          {plainDecimal(warning.botCount.value_or(0)), plainDecimal(warning.errorCount.value_or(0)),
                           plainDecimal(warning.errorPercent.value_or(0))})},
    });
}

// --- matching orders ---

MatchOrderBody::MatchOrderBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : LabelledRowsBody(context, parent)
{
    setMessage(std::move(message));
}

void MatchOrderBody::build(const MessageModel &message)
{
    const QJsonObject extra = cellExtraInfo(message);
    // Only the withdrawal is tested for; any other sub-type is shown as a recharge. Both records
    // are read from the same extra information, but with different readers.
    if (fendal::enumAt<fendal::GameSupportSubType>(message.subType) == fendal::GameSupportSubType::matchOrderWithdraw) {
        const auto order = readLenient(extra, &fendal::EIMatchWithdrawOrder::fromJson);
        setHeading(text("withdraw_info"));
        setRows({
            {text("withdraw_user"), valueText(order.userInfo)},
            {m_context.translations().joinWords({text("recovery"), QStringLiteral("UC")}), numberOrEmpty(order.amount)},
            {text("recovery_amount"), numberOrEmpty(order.payPrice)},
            {text("receiving_type"), valueText(order.typeName)},
            {text("remark_info"), valueText(order.address)},
            {text("order_no"), valueText(order.orderNo)},
            {text("apply_time"), timeText(order.timestamp)},
        });
        // Leaves before the recharge part, which would overwrite the heading and rows just set.
        return;
    }
    const auto order = readLenient(extra, &fendal::EIMatchRechargeOrder::fromJson);
    setHeading(text("recharge_info"));
    setRows({
        {text("recharge_user"), valueText(order.userInfo)},
        {m_context.translations().joinWords({text("top_up_text"), QStringLiteral("UC")}), numberOrEmpty(order.amount)},
        {text("pay_price"), numberOrEmpty(order.payPrice)},
        {text("pay_type"), valueText(order.typeName)},
        {text("order_no"), valueText(order.orderNo)},
        {text("apply_time"), timeText(order.timestamp)},
    });
}

} // namespace quorvi
