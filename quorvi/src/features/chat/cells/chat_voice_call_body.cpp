/*
 * Turns a voice-call message into a line saying how the call went, with a card of its latest
 * meetings below. Each setMessage() leads to rebuild(), which drops the old child widgets, reads
 * the message's extra information into m_meetingInfo and builds the line, then the card if there
 * are meetings. The mouse handlers work on the body as a whole: a release is matched against the
 * geometry of m_line and m_card and goes to the chat controller or to the throttled
 * openMeetings(). That method passes on the m_meetingInfo kept by the last rebuild.
 */
#include "features/chat/cells/chat_voice_call_body.h"

#include "i18n/translations.h"

#include "engine/throttle_table.h"
#include "features/chat/cells/cell_text.h"
#include "features/chat/cells/cell_values.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "im_widgets/common_avatar_widget.h"
#include "theme/styles.h"
#include "utils/image_utils.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::VoiceCallSubType;

namespace {

// The items of a list that `read` takes, each read leniently; none when the value is no list.
template<typename Model>
std::optional<QList<Model>> listOf(const QJsonValue &value, Model (*read)(const QJsonObject &))
{
    // A value that is no array gives nullopt, while an empty array gives an empty list, so callers
    // can still tell the two apart.
    if (!value.isArray())
        return std::nullopt;
    QList<Model> list;
    for (const QJsonValue &item : value.toArray()) {
        // Items that are not objects are skipped, so one stray value does not cost the rest of the
        // list.
        if (item.isObject())
            list << readLenient(item.toObject(), read);
    }
    return list;
}

// Keys are read as Latin-1, so they have to stay plain literals without other characters.
QString text(const ChatCellContext &c, const char *key)
{
    return c.tr(QString::fromLatin1(key));
}

} // namespace

EIMeetingRecordInfo EIMeetingRecordInfo::fromJson(const QJsonObject &map)
{
    // The braces fill the fields in the order of their declaration: summaries, then meetingUsers.
    // A key missing from the map yields an undefined value, which listOf() turns into nullopt.
    return {listOf(map.value(QLatin1String("summaries")), &fendal::MeetingRecordModel::fromJson),
            listOf(map.value(QLatin1String("meeting_users")), &fendal::VoiceRoomUserModel::fromMap)};
}

// The fixed width and the one-line title keep items of a card equally wide however long the title
// is. The avatars are placed by hand in a plain widget, since a layout would not let them overlap.
MeetingRecordItem::MeetingRecordItem(const QString &title, const QList<fendal::VoiceRoomUserModel> &users,
                                     QWidget *parent)
    : QWidget(parent)
{
    setFixedWidth(kWidth);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);
    m_title = new CellText(title, TextStyle{.color = QColor(Qt::white), .fontSize = 13, .fontWeight = 600}, content);
    m_title->setMaxLines(1);
    column->addWidget(m_title);

    // All participants up to five, else the first four.
    const int shown = users.size() <= kMaxAvatars ? int(users.size()) : kMaxAvatars - 1;
    auto *avatars = new QWidget(content);
    // Children placed by hand give the row no size hint, so its height is set here; with no users
    // it takes no height.
    avatars->setFixedHeight(shown > 0 ? kAvatar : 0);
    for (int i = 0; i < shown; ++i) {
        auto *avatar = new AvatarView(users.at(i).avatar.value_or(QString()), CommonAvatarWidget::kDefaultAsset,
                                      kAvatar / 2.0, avatars);
        // Each avatar starts 24 - 8 = 16 pixels after the one before, so five begin at 0, 16, 32,
        // 48 and 64 and end at 88. Later ones lie on top, being created later.
        avatar->setGeometry(i * (kAvatar - kOverlap), 0, kAvatar, kAvatar);
    }
    m_avatars = shown;
    column->addWidget(avatars);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new Glassmorphism(10, content));
}

QString MeetingRecordItem::title() const
{
    return m_title->text();
}

// The context is kept by reference and has to outlive the body. The layout must exist before
// setMessage(), because rebuild() fetches it without a null check. The throttle key is taken once,
// so it stays the same when the body shows another message.
ChatVoiceCallBody::ChatVoiceCallBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : QWidget(parent), m_context(context), m_throttleKey(ThrottleTable::nextKey())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    setMessage(std::move(message));
}

// Only the kind of the value counts: an empty group name still marks a group call, while a missing
// or null one does not.
bool ChatVoiceCallBody::isGroupCall(const MessageModel &message)
{
    const QJsonValue name = cellExtraInfo(message).value(QLatin1String("groupName"));
    return name.isString();
}

QString ChatVoiceCallBody::formatDuration(qint64 seconds)
{
    // A negative duration is shown as "00:00".
    seconds = std::max<qint64>(0, seconds);
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // For 3723 seconds: 3723 / 3600 = 1 hour, the remaining 123 / 60 = 2 minutes, and 3723 % 60 =
    // 3 seconds. Two digits are a minimum width, so 100 hours keep all three digits.
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    if (hours == 0)
        return two(minutes) + QLatin1Char(':') + two(rest);
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(rest);
}

// Picks the wording by what happened and by whose message it is. `groupCall` matters only for
// invite and cancel, where the person is named by nickname instead of as the other party; the
// further cases read the same in both kinds of call.
QString ChatVoiceCallBody::getVoiceCallDisplayContent(const ChatCellContext &c, const MessageModel &message, bool mine,
                                                      bool groupCall)
{
    const QString other = text(c, "the_other_party");
    const QString nick = message.userNickName.value_or(QString());
    const QString blank = QStringLiteral(" ");
    switch (fendal::enumAt<VoiceCallSubType>(message.subType)) {
    case VoiceCallSubType::invite:
        if (groupCall)
            return (mine ? text(c, "you") : nick) + blank + text(c, "start_chat");
        return mine ? text(c, "start_chat") : other + blank + text(c, "start_chat");
    case VoiceCallSubType::cancel:
        if (groupCall)
            return mine ? text(c, "you") + blank + text(c, "callMessage_canceled") : nick + blank + text(c, "cancel_chat");
        return mine ? text(c, "callMessage_canceled") : other + blank + text(c, "callMessage_canceled");
    case VoiceCallSubType::reject:
        return mine ? text(c, "refused_label") : c.translations().joinWords({other, text(c, "refused_label")});
    case VoiceCallSubType::timeout:
        return mine ? text(c, "missed") : other + blank + text(c, "missed");
    case VoiceCallSubType::busy:
        return mine ? text(c, "chat_busy") : other + blank + text(c, "chat_busying");
    case VoiceCallSubType::leave:
        // A message without a duration counts as zero seconds and shows "00:00".
        return text(c, "chat_duration") + blank + formatDuration(message.duration.value_or(0));
    case VoiceCallSubType::close:
        return text(c, "chat_end");
    // Subtypes without a case of their own still get a text, so the line is not left blank.
    default:
        return text(c, "unknown_msg");
    }
}

QString ChatVoiceCallBody::callText() const
{
    return m_text ? m_text->text() : QString();
}

void ChatVoiceCallBody::setMessage(MessageModelPtr message)
{
    m_message = std::move(message);
    rebuild();
}

// Builds everything anew instead of updating in place, since the order of the row, the alignment
// and the existence of the card all depend on the message.
void ChatVoiceCallBody::rebuild()
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. The icon, texts and meeting items go with their parent widgets, which is why the
    // pointers to them must not be used afterwards.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_items.clear();
    m_card = nullptr;
    m_more = nullptr;
    if (!m_message)
        return;
    m_isFromMe = m_context.isFromMe(*m_message);
    m_meetingInfo = EIMeetingRecordInfo::fromJson(cellExtraInfo(*m_message));

    // The call line; mirrored for the user's own messages.
    m_line = new QWidget(this);
    m_line->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(m_line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_icon = ImageUtils::assetsImageWebp(QStringLiteral("ic_meeting_item"), {.height = 33, .width = 33}, m_line);
    // The callback holds this very icon instead of reading m_icon, which the next rebuild points
    // at a new widget.
    AssetImageView *icon = m_icon;
    ScaledSizes::follow(icon, [icon] {
        const int side = isTablet(icon) ? int(std::lround(ScreenUtil::w(icon, 25))) : 33;
        icon->setFixedSize(side, side);
    });
    m_text = new CellText(getVoiceCallDisplayContent(m_context, *m_message, m_isFromMe, isGroupCall(*m_message)),
                          TextStyle{.color = QColor(Qt::white), .fontSize = 14, .fontWeight = 700}, m_line);
    m_text->setMaxLines(2);
    m_text->setAlignment(Qt::AlignVCenter | (m_isFromMe ? Qt::AlignRight : Qt::AlignLeft));
    // The text has the stretch, so the icon stays at the outer edge: right for own messages, left
    // for others.
    if (m_isFromMe) {
        row->addWidget(m_text, 1);
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
    } else {
        row->addWidget(m_icon, 0, Qt::AlignVCenter);
        row->addWidget(m_text, 1);
    }
    layout->addWidget(m_line);

    // The newest meetings, last first.
    const QList<fendal::MeetingRecordModel> summaries = m_meetingInfo.summaries.value_or(QList<fendal::MeetingRecordModel>{});
    if (summaries.isEmpty())
        return;
    const QList<fendal::VoiceRoomUserModel> users = m_meetingInfo.meetingUsers.value_or(QList<fendal::VoiceRoomUserModel>{});
    m_card = new QWidget(this);
    m_card->setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const Qt::Alignment side = m_isFromMe ? Qt::AlignRight : Qt::AlignLeft;
    // With five summaries this shows those at index 4 and 3, and the line below counts the other 5
    // - 2 = 3. Each item gets the same users, as the list belongs to the call and not to a single
    // meeting.
    for (qsizetype i = summaries.size() - 1; i >= 0 && m_items.size() < 2; --i) {
        auto *item = new MeetingRecordItem(summaries.at(i).title.value_or(QString()), users, m_card);
        column->addWidget(item, 0, side);
        m_items << item;
    }
    if (summaries.size() > 2) {
        m_more = new CellText(text(m_context, "meeting_count") + QLatin1Char('+') + QString::number(summaries.size() - 2),
                              TextStyle{.color = AppColors::white(0.8), .fontSize = 12}, m_card);
        m_more->setAlignment(side);
        column->addWidget(m_more);
    }
    layout->addWidget(m_card, 0, side);
}

// Accepting the left press makes Qt send the matching release to this widget; the base class would
// pass the press on to the parent.
void ChatVoiceCallBody::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void ChatVoiceCallBody::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The line and the card are direct children, so their geometry is in the same coordinates as
    // the event position. Only the place of the release is tested, not that of the press.
    const QPoint at = event->position().toPoint();
    if (m_line && m_line->geometry().contains(at)) {
        if (PcChatController *chat = m_context.chat())
            chat->onTapVoiceCallMessage();
    } else if (m_card && m_card->geometry().contains(at)) {
        openMeetings();
    }
}

void ChatVoiceCallBody::openMeetings()
{
    ThrottleTable &throttle = ThrottleTable::forView(this);
    if (throttle.contains(m_throttleKey))
        return;
    // The key is entered before the popup opens, so a second click within kClickThrottleMs returns
    // above and does not open the details twice.
    throttle.enter(m_throttleKey, kClickThrottleMs);
    // The popup callback may be unset, and then the click has no effect. Absent lists are passed
    // as empty ones and an absent id as 0.
    if (m_context.popups().meetingRecordDetail && m_message)
        m_context.popups().meetingRecordDetail(m_meetingInfo.summaries.value_or(QList<fendal::MeetingRecordModel>{}),
                                               m_meetingInfo.meetingUsers.value_or(QList<fendal::VoiceRoomUserModel>{}),
                                               m_message->extraId.value_or(0));
}

} // namespace quorvi
