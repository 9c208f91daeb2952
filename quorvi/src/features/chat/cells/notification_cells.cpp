/*
 * Builds the bodies of a business card, a centred notice and a service-account order from a
 * message's fields and extra information. Each body stores the message in setMessage and then
 * fills itself in rebuild: the card and the notice delete their content widget and make another,
 * while the order body keeps its heading and rows and refills them. The notice also computes its
 * own width and height, because its box is placed by hand and limited by the window. The bodies
 * hold the cell context by reference, so it must outlive them.
 */
#include "features/chat/cells/notification_cells.h"

#include "features/chat/cells/cell_text.h"
#include "features/chat/cells/cell_values.h"
#include "features/chat/cells/chat_voice_call_body.h"
#include "features/chat/cells/labelled_rows.h"
#include "features/chat/cells/span_text_view.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "i18n/translations.h"
#include "im_widgets/common_avatar_widget.h"
#include "theme/styles.h"
#include "util/dropped_failure.h"
#include "utils/chat_util.h"
#include "utils/image_utils.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QTimeZone>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::VoiceCallSubType;

namespace {

// A text under the first of two keys that holds one (a whole number counts as its digits).
QString textOf(const QJsonObject &map, const char *first, const char *second)
{
    // An empty string under the first key is already an answer; the second key is tried only when
    // the first is missing or holds another kind of value.
    for (const char *key : {first, second}) {
        const QJsonValue v = map.value(QLatin1String(key));
        if (v.isString())
            return v.toString();
        // isDouble is true for whole and broken numbers alike, so floor tells them apart: 12 gives
        // "12", 12.5 is passed over.
        if (v.isDouble() && std::floor(v.toDouble()) == v.toDouble())
            return QString::number(v.toInteger());
    }
    return QString();
}

// The first whole number under the two keys, or 0. Unlike textOf it doesn't cross kinds: the
// string "12" counts as absent.
qint64 integerOf(const QJsonObject &map, const char *first, const char *second)
{
    for (const char *key : {first, second}) {
        const QJsonValue v = map.value(QLatin1String(key));
        if (v.isDouble() && std::floor(v.toDouble()) == v.toDouble())
            return v.toInteger();
    }
    return 0;
}

// A box in the shared glass style.
class GlassBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        BoxDecorationExtension::glassStyle().paint(p, QRectF(rect()));
    }
};

} // namespace

// --- business card ---

ChatCardBody::ChatCardBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setMaximumWidth(kMaxWidth);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Comes last, as rebuild adds its content to the layout made above.
    setMessage(std::move(message));
}

// Looks under the camel-case key first and the snake-case key second, so a card written either way
// is read. {"user_id": 7, "nickName": "Fox"} gives userId 7 and nickName "Fox", with the other
// texts empty.
fendal::UserModel ChatCardBody::cardUser(const MessageModel &message)
{
    const QJsonObject map = cellExtraInfo(message);
    fendal::UserModel user;
    user.userId = integerOf(map, "userId", "user_id");
    user.userUUid = textOf(map, "userUUid", "user_uuid");
    user.nickName = textOf(map, "nickName", "nick_name");
    user.randomNo = textOf(map, "randomNo", "random_no");
    user.avatar = textOf(map, "avatar", "avatar");
    return user;
}

QString ChatCardBody::nameText() const
{
    return m_name ? m_name->text() : QString();
}

QString ChatCardBody::numberText() const
{
    // This is the text put together in rebuild: the translated label, a colon and the number.
    return m_number ? m_number->text() : QString();
}

void ChatCardBody::setMessage(MessageModelPtr message)
{
    m_message = std::move(message);
    rebuild();
}

void ChatCardBody::rebuild()
{
    // Takes the old avatar and texts with it. m_name and m_number point to deleted widgets until
    // they are set again below, so nothing in between may read them.
    delete m_content;
    // Without a message the card is still built, from an empty user.
    m_user = m_message ? cardUser(*m_message) : fendal::UserModel{};
    m_content = new QWidget(this);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *avatar = new AvatarView(m_user.avatar.value_or(QString()), CommonAvatarWidget::kDefaultAsset, kAvatar / 2.0, m_content);
    avatar->setFixedSize(kAvatar, kAvatar);
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_name = new CellText(m_user.nickName, TextStyle{.color = QColor(Qt::white), .fontSize = 15, .fontWeight = 700}, m_content);
    m_name->setMaxLines(1);
    m_number = new CellText(m_context.tr(QStringLiteral("user_im")) + QLatin1Char(':') + m_user.randomNo,
                            TextStyle{.color = AppColors::white(0.6), .fontSize = 12}, m_content);
    m_number->setMaxLines(1);
    column->addWidget(m_name);
    column->addWidget(m_number);
    row->addLayout(column, 1);
    layout()->addWidget(m_content);
}

void ChatCardBody::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes this widget the one that receives the release, which is where the
    // click is decided.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void ChatCardBody::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the card is no click and falls through to QWidget, as other buttons do.
    // Inside, the event is used up even when there is no popup to open or no user id.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The card's user, not its sender.
        if (m_context.popups().userInfo && !m_user.userUUid.isEmpty())
            m_context.popups().userInfo(m_user.userUUid, false);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// --- notice ---

NotificationBody::NotificationBody(const ChatCellContext &context, MessageModelPtr message, PcChatController *controller,
                                   QWidget *parent)
    : QWidget(parent), m_context(context), m_controller(controller)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMessage(std::move(message));
}

int NotificationBody::boxWidth(int width) const
{
    if (!m_content)
        return 0;
    // Without a parent, window() is this widget itself and says nothing about the real window, so
    // the row's width is the limit then.
    const QWidget *top = window();
    const int share = top && top != this ? int(top->width() * kMaxWindowShare) : width;
    // The smallest of need, window share and row wins: a need of 900 in a window of 1000 and a row
    // of 800 gives 700.
    return std::max(0, std::min({m_content->sizeHint().width(), share, width}));
}

int NotificationBody::heightForWidth(int width) const
{
    // Measures at the width resizeEvent gives the box, so the height reserved and the height used
    // agree.
    return m_content ? m_content->heightForWidth(boxWidth(width)) : 0;
}

QSize NotificationBody::sizeHint() const
{
    if (!m_content)
        return {0, 0};
    // The width asked for is the box's unlimited need, while the height is that of the box after
    // boxWidth has narrowed it.
    const int width = m_content->sizeHint().width();
    return {width, heightForWidth(width)};
}

void NotificationBody::resizeEvent(QResizeEvent *event)
{
    // The callback set in rebuild passes null to place the box again; there is no event to hand on
    // then.
    if (event)
        QWidget::resizeEvent(event);
    if (!m_content)
        return;
    const int w = boxWidth(width());
    // Centred across, at the top: in a row of 900 a box of 700 starts at 100.
    m_content->setGeometry((width() - w) / 2, 0, w, m_content->heightForWidth(w));
}

QString NotificationBody::voiceCallText(const ChatCellContext &c, const MessageModel &message)
{
    const bool mine = c.isFromMe(message);
    // The subject of the sentence. A missing nickname leaves it empty, and the text then starts
    // with the blank.
    const QString who = mine ? c.tr(QStringLiteral("you")) : message.userNickName.value_or(QString());
    const QString blank = QStringLiteral(" ");
    switch (fendal::enumAt<VoiceCallSubType>(message.subType)) {
    case VoiceCallSubType::invite:
        return who + blank + c.tr(QStringLiteral("start_chat"));
    case VoiceCallSubType::cancel:
        return who + blank + c.tr(QStringLiteral("cancel_chat"));
    case VoiceCallSubType::reject:
        return who + blank + c.tr(QStringLiteral("rejected_chat"));
    case VoiceCallSubType::timeout:
        return who + blank + c.tr(QStringLiteral("missed"));
    // Busy is worded differently for each side, so it can't put one shared key after the name as
    // the cases above do.
    case VoiceCallSubType::busy:
        return mine ? c.tr(QStringLiteral("you")) + blank + c.tr(QStringLiteral("chat_busy"))
                    : message.userNickName.value_or(QString()) + blank + c.tr(QStringLiteral("chat_busying"));
    // An ended call names nobody; a missing duration is formatted as 0.
    case VoiceCallSubType::leave:
        return c.tr(QStringLiteral("chat_duration")) + blank + ChatVoiceCallBody::formatDuration(message.duration.value_or(0));
    case VoiceCallSubType::close:
        return c.tr(QStringLiteral("chat_end"));
    default:
        return c.tr(QStringLiteral("unknown_msg"));
    }
}

void NotificationBody::setMessage(MessageModelPtr message)
{
    m_message = std::move(message);
    rebuild();
}

void NotificationBody::rebuild()
{
    delete m_content;
    // The size methods and resizeEvent test m_content, so it must be null once the box is gone.
    // Without a message it stays null and the notice asks for no room.
    m_content = nullptr;
    m_view = nullptr;
    m_text.clear();
    m_offersChange = false;
    if (!m_message)
        return;
    if (m_message->messageType() == fendal::MessageType::voiceCall) {
        m_text = voiceCallText(m_context, *m_message);
    } else if (fendal::Fendal *instance = m_context.currentFendal()) {
        // No exception leaves rebuild from here: on a failure m_text stays empty and the box is
        // built all the same.
        try {
            m_text = ChatUtil::systemMessageText(*m_message, m_controller ? m_controller->title.value() : QString(), *instance,
                                                 m_context.translations());
        } catch (...) {
            fendal::dropFailure("NotificationBody::rebuild");
        }
    }

    auto *box = new GlassBox(this);
    m_content = box;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(4);
    const TextStyle style{.color = QColor(Qt::white), .fontSize = 12};
    // Made for both kinds of notice, so textView isn't null while there is a box; the plain kind
    // hides it and shows a CellText instead.
    m_view = new SpanTextView(box);
    m_view->setSelectable(false);
    m_view->setAlignment(Qt::AlignHCenter);
    if (m_message->subType == kKeepDurationSubType) {
        column->addWidget(ImageUtils::assetsImageWebp(QStringLiteral("icon_rounded_bubbles"), {.height = 20}, box), 0,
                          Qt::AlignHCenter);
        // Three conditions: a duration above 0, a controller that still exists, and the right to
        // change it, which only a group chat ties to canChangeBurnTimer.
        m_offersChange = m_message->duration.value_or(0) > 0 && m_controller
                         && (!m_controller->isGroupChat() || m_controller->canChangeBurnTimer);
        TextSpans spans{TextSpan{.text = m_text, .style = style}};
        if (m_offersChange)
            spans << TextSpan{.text = QLatin1Char(' ') + m_context.tr(QStringLiteral("click_to_change")),
                              .kind = TextSpan::Kind::link,
                              .style = style.merge(TextStyle{.fontWeight = IMFontWeight::semiBold})};
        m_view->setSpans(spans, style);
        // Tested at the click, not when the box is built: m_controller turns null by itself when
        // the controller is destroyed. The duration is also read at that moment.
        connect(m_view, &SpanTextView::linkActivated, this, [this] {
            if (m_controller && m_message)
                m_controller->jumpToMsgTimeLimitedConfig(m_message->duration.value_or(0));
        });
        column->addWidget(m_view);
    } else {
        auto *line = new CellText(m_text, style, box);
        line->setMaxLines(1);
        line->setAlignment(Qt::AlignHCenter);
        column->addWidget(line);
        m_view->hide();
    }
    // The box follows the window's width (at most 70 % of it).
    ScaledSizes::follow(this, [this] {
        // updateGeometry makes a parent layout ask for the size again. If this widget's own size
        // stays the same, no resize event follows, so the box is placed by hand.
        updateGeometry();
        if (m_content)
            resizeEvent(nullptr);
    });
    // A child added to a parent already on screen stays hidden until it is shown, and this widget
    // has no layout to do that. It matters when setMessage is called again later.
    box->show();
    updateGeometry();
}

// --- service-account order notice ---

ServiceNotificationBody::ServiceNotificationBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    auto *box = new GlassBox(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    m_heading = new CellText(box);
    column->addWidget(m_heading);
    m_rows = new LabelledRows(LabelledRows::Form::columns, TextStyle{.color = AppColors::white(0.7), .fontSize = 13},
                              TextStyle{.color = QColor(Qt::white), .fontSize = 13, .fontWeight = 700}, box);
    column->addWidget(m_rows);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Must follow the widgets above, since rebuild uses m_heading and m_rows without testing them.
    setMessage(std::move(message));
}

fendal::PaymentOrderModel ServiceNotificationBody::orderOf(const MessageModel &message)
{
    return readLenient(cellExtraInfo(message), &fendal::PaymentOrderModel::fromJson);
}

QString ServiceNotificationBody::heading() const
{
    return m_heading->text();
}

void ServiceNotificationBody::setMessage(MessageModelPtr message)
{
    m_message = std::move(message);
    rebuild();
}

void ServiceNotificationBody::rebuild()
{
    const fendal::PaymentOrderModel order = m_message ? orderOf(*m_message) : fendal::PaymentOrderModel{};
    const ChatCellContext &c = m_context;
    // Only goldType 4 gives "Diamond"; other values give "colored_Diamond". The word is used in
    // the heading and again in the rate row.
    const QString gold = c.tr(order.goldType == 4 ? QStringLiteral("Diamond") : QStringLiteral("colored_Diamond"));
    m_heading->setText(c.trArgs(QStringLiteral("finance_order_buy_remind"),
                                {c.tr(order.sourceType == 1 ? QStringLiteral("Alliance") : QStringLiteral("Player")), gold}),
                       TextStyle{.color = QColor(Qt::white), .fontSize = 15, .fontWeight = 700});
    const QString dash = QStringLiteral("-");
    // Missing texts show a dash and missing quantities 0. A text that is present but empty stays
    // empty, since value_or looks only at absence.
    QList<LabelledRow> rows{
        {c.tr(QStringLiteral("order_no")), order.orderNo.value_or(dash)},
        {c.tr(QStringLiteral("order_buy_num")), plainDecimal(order.orderGold.value_or(0))},
        {c.tr(QStringLiteral("order_rate")),
         c.translations().joinWords({QStringLiteral("1"), gold}) + QStringLiteral(" = ") + plainDecimal(order.exchangeRate)
             + QStringLiteral(" USDT")},
        {c.tr(QStringLiteral("amount")), order.amount ? plainDecimal(*order.amount) : QStringLiteral("0")},
        {c.tr(QStringLiteral("order_wallet_id")), order.walletAddress.value_or(dash)},
    };
    // A missing id and an id of 0 both leave the row out, so the id can be dereferenced below.
    // Name "Foo" with id 42 reads "Foo (ID:42)", and without a name "- (ID:42)".
    if (order.tribeRandomId.value_or(0) != 0)
        rows << LabelledRow{c.tr(QStringLiteral("order_tribe_info")),
                            order.tribeName.value_or(dash) + QStringLiteral(" (ID:") + QString::number(*order.tribeRandomId)
                                + QLatin1Char(')')};
    // Decided apart from the tribe row: an order can show both, either or neither.
    if (order.userRandomId.value_or(0) != 0)
        rows << LabelledRow{c.tr(QStringLiteral("order_tribe_user")),
                            order.userNicname.value_or(dash) + QStringLiteral(" (ID:") + QString::number(*order.userRandomId)
                                + QLatin1Char(')')};
    // createTime counts seconds and is shown in UTC whatever the machine's time zone; a missing
    // time reads 1970-01-01 00:00:00.
    rows << LabelledRow{c.tr(QStringLiteral("order_time2")),
                        QDateTime::fromSecsSinceEpoch(order.createTime.value_or(0), Qt::UTC)
                            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
    m_rows->setRows(rows);
}

} // namespace quorvi
