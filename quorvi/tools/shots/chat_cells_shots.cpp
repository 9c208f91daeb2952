// The message cells of every kind, received (left) and own (right), with the messages of the
// stand-in world's chat of every kind. The rows around them (avatar, name, time) come with the
// message rows; here each cell sits in a plain bubble so that its own look can be judged.
#include "shots.h"

#include "features/chat/cells/business_cells.h"
#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/cells/chat_game_top_up_body.h"
#include "features/chat/cells/chat_voice_call_body.h"
#include "features/chat/cells/common_chat_text_body.h"
#include "features/chat/cells/emoji_reply_widget.h"
#include "features/chat/cells/notification_cells.h"
#include "config/fendal.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/burning_message_timer_manager.h"
#include "manager/user_info_manager.h"
#include "manager/chat_navigation.h"
#include "manager/fendal_manager.h"
#include "model/message_enums.h"
#include "testkit/chat_fixture.h"
#include "testkit/world/world.h"
#include "theme/styles.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>
#include <stdexcept>

namespace shots {

namespace {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;

// A chat bubble as the message rows draw one: light glass for received messages, the accent for
// one's own.
class Bubble : public QWidget {
public:
    Bubble(QWidget *content, bool own, QWidget *parent = nullptr) : QWidget(parent), m_own(own)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 9, 12, 9);
        layout->addWidget(content);
        setMaximumWidth(460);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(m_own ? Qt::NoPen : QPen(quorvi::AppColors::white(0.25), 1));
        p.setBrush(m_own ? QColor(157, 111, 255, 170) : quorvi::AppColors::white(0.14));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    bool m_own;
};

// The gallery page: two columns of cells over the window's backdrop. It owns the cells' context;
// the stage keeps it and ends it before the main window's owner.
class CellGallery : public QWidget {
public:
    CellGallery(quorvi::MainWindowApp &app, QSize size)
        : m_context(std::make_unique<quorvi::ChatCellContext>(app.engine(), app.fendalManager(), app.fileUtil()))
    {
        quorvi::AppTheme::applyTo(this);
        resize(size);
        m_page = new QWidget;
        auto *columns = new QHBoxLayout(m_page);
        columns->setContentsMargins(28, 24, 28, 24);
        columns->setSpacing(36);
        m_left = new QVBoxLayout;
        m_right = new QVBoxLayout;
        m_left->setSpacing(12);
        m_right->setSpacing(12);
        columns->addLayout(m_left, 1);
        columns->addLayout(m_right, 1);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(new quorvi::BackgroundWidget(m_page));
    }
    ~CellGallery() override
    {
        // The cells go before the context they were made with.
        delete layout();
        qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    }

    const quorvi::ChatCellContext &context() const { return *m_context; }

    // A cell in a bubble, or alone (`bare`), in the column of its side.
    void add(QWidget *cell, bool own, bool bare = false)
    {
        QVBoxLayout *column = own ? m_right : m_left;
        QWidget *shown = bare ? cell : new Bubble(cell, own);
        column->addWidget(shown, 0, own ? Qt::AlignRight : Qt::AlignLeft);
    }
    // A notice across both columns' width, centred in the column.
    void addCentred(QWidget *cell, bool right = false) { (right ? m_right : m_left)->addWidget(cell); }
    void finish()
    {
        m_left->addStretch(1);
        m_right->addStretch(1);
    }

private:
    std::unique_ptr<quorvi::ChatCellContext> m_context;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_left = nullptr;
    QVBoxLayout *m_right = nullptr;
};

// The main window of the signed-in account with the chat of every kind open (its controller is
// what the cells call), and the chat's messages as the fixture holds them.
struct Opened {
    quorvi::MainWindowApp &app;
    QList<MessageModelPtr> messages;
};

Opened openEveryKindChat(Stage &stage)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    const testkit::ChatFixture fixture(stage.world());
    const QString channel = fixture.everyKindChannel();
    const QString target = QString::number(testkit::World::productGroupId);
    app.chats().gotoChatRoom(channel, QStringLiteral("Product Team"), target);
    if (!quorvi::PcChatController::find(app.engine().registry())) {
        // Without the pane in the window, its controller is registered as the pane registers it.
        auto *chat = app.engine().registry().put<quorvi::ChatPaneController>(std::make_unique<quorvi::PcChatController>(
            app.pageContext(), quorvi::ChatServices{app.burningTimers(), app.userInfo()}));
        chat->setupChannel(channel, QStringLiteral("Product Team"), target, 0);
    }
    auto *chat = quorvi::PcChatController::find(app.engine().registry());
    if (!chat)
        throw std::runtime_error("the chat did not open");
    // The group loads (the user's rights in it decide what the keep-duration notice offers).
    stage.advanceUntil([&] { return chat->groupInfo.value().has_value(); }, 5000);
    QList<MessageModelPtr> messages = fixture.messages(channel);
    // Reactions hang under the message they answer, as the store attaches them.
    for (const MessageModelPtr &m : std::as_const(messages)) {
        if (m->messageType() != MessageType::emojiReply)
            continue;
        for (const MessageModelPtr &target : std::as_const(messages)) {
            if (target->pubTimeServer && QString::number(*target->pubTimeServer) == m->refPubToken.value_or(QString())) {
                if (!target->emojiReplies)
                    target->emojiReplies.emplace();
                target->emojiReplies->push_back(m);
            }
        }
    }
    return {app, messages};
}

QString meOf(quorvi::MainWindowApp &app)
{
    return app.fendalManager().currentFendal().uuid();
}

// The messages of a type (and sub-type, when given), in the chat's order.
QList<MessageModelPtr> ofType(const QList<MessageModelPtr> &messages, MessageType type, std::optional<qint64> subType = {})
{
    QList<MessageModelPtr> found;
    for (const MessageModelPtr &m : messages) {
        if (m->messageType() == type && (!subType || m->subType == subType))
            found << m;
    }
    return found;
}

MessageModelPtr first(const QList<MessageModelPtr> &messages, MessageType type, std::optional<qint64> subType = {})
{
    const QList<MessageModelPtr> found = ofType(messages, type, subType);
    if (found.isEmpty())
        throw std::runtime_error("the chat holds no message of a kind the gallery shows");
    return found.first();
}

// The same message as if the signed-in user had sent it.
MessageModelPtr asOwn(const MessageModelPtr &message, const QString &me)
{
    MessageModelPtr own = MessageModel::create(*message);
    own->id = message->id + QStringLiteral("-own");
    own->userUUID = me;
    own->userNickName = QStringLiteral("Tester");
    return own;
}


QWidget *textCells(Stage &stage)
{
    Opened chat = openEveryKindChat(stage);
    CellGallery *gallery = &stage.keep(std::make_unique<CellGallery>(chat.app, stage.size()));
    const quorvi::ChatCellContext &c = gallery->context();
    const QString me = meOf(chat.app);
    for (const MessageModelPtr &m : ofType(chat.messages, MessageType::text)) {
        const bool own = m->isFromMe(me);
        auto *column = new QWidget;
        auto *v = new QVBoxLayout(column);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        v->addWidget(new quorvi::CommonChatTextBody(c, m));
        if (m->emojiReplies)
            v->addWidget(new quorvi::EmojiReplyWidget(c, m), 0, own ? Qt::AlignRight : Qt::AlignLeft);
        gallery->add(column, own);
    }
    const MessageModelPtr link = first(chat.messages, MessageType::link);
    gallery->add(new quorvi::CommonChatTextBody(c, asOwn(link, me)), true);
    for (const MessageModelPtr &m : ofType(chat.messages, MessageType::image)) {
        if (!m->text.value_or(QString()).isEmpty())
            gallery->add(new quorvi::ChatDescText(c, *m->text), m->isFromMe(me));
    }
    gallery->add(new quorvi::ChatDescText(c, QStringLiteral("🎉🎉 www.example.com/photos")), true);
    gallery->finish();
    return gallery;
}

QWidget *callCells(Stage &stage)
{
    Opened chat = openEveryKindChat(stage);
    CellGallery *gallery = &stage.keep(std::make_unique<CellGallery>(chat.app, stage.size()));
    const quorvi::ChatCellContext &c = gallery->context();
    quorvi::PcChatController *controller = quorvi::PcChatController::find(chat.app.engine().registry());
    const QString me = meOf(chat.app);
    const MessageModelPtr close = first(chat.messages, MessageType::voiceCall, 11);
    gallery->add(new quorvi::ChatVoiceCallBody(c, close), false);
    gallery->add(new quorvi::ChatVoiceCallBody(c, first(chat.messages, MessageType::voiceCall, 3)), false);
    MessageModelPtr left = asOwn(close, me);
    left->subType = 6;
    left->duration = 3723;
    gallery->add(new quorvi::ChatVoiceCallBody(c, left), true);
    MessageModelPtr missed = asOwn(first(chat.messages, MessageType::voiceCall, 3), me);
    missed->subType = 4;
    gallery->add(new quorvi::ChatVoiceCallBody(c, missed), true);
    const MessageModelPtr card = first(chat.messages, MessageType::card);
    gallery->add(new quorvi::ChatCardBody(c, card), false);
    gallery->add(new quorvi::ChatCardBody(c, asOwn(card, me)), true);
    // The notices, centred in the list.
    gallery->addCentred(new quorvi::NotificationBody(c, first(chat.messages, MessageType::voiceCall, 1), controller));
    for (const MessageModelPtr &m : ofType(chat.messages, MessageType::system))
        gallery->addCentred(new quorvi::NotificationBody(c, m, controller), true);
    gallery->finish();
    return gallery;
}

QWidget *businessCells(Stage &stage)
{
    Opened chat = openEveryKindChat(stage);
    CellGallery *gallery = &stage.keep(std::make_unique<CellGallery>(chat.app, stage.size()));
    const quorvi::ChatCellContext &c = gallery->context();
    const QString me = meOf(chat.app);
    using PN = fendal::PlatformNotifySubType;
    const auto platform = [&](PN sub) { return first(chat.messages, MessageType::platformNotify, qint64(sub)); };
    gallery->add(new quorvi::TribeInvalidOrderBody(c, platform(PN::tribeInvalidOrder)), false, true);
    gallery->add(new quorvi::OrderStatusChangeBody(c, platform(PN::orderStatusChanged)), false, true);
    gallery->add(new quorvi::BotWarningCritical(c, platform(PN::pokerBotWarningCritical)), false, true);
    gallery->add(new quorvi::BotWarningNormal(c, platform(PN::pokerBotWarningNormal)), true, true);
    gallery->add(new quorvi::MatchOrderBody(c, first(chat.messages, MessageType::gameSupport, 1)), true, true);
    gallery->add(new quorvi::MatchOrderBody(c, first(chat.messages, MessageType::gameSupport, 2)), true, true);
    gallery->finish();
    return gallery;
}

QWidget *topUpCells(Stage &stage)
{
    Opened chat = openEveryKindChat(stage);
    CellGallery *gallery = &stage.keep(std::make_unique<CellGallery>(chat.app, stage.size()));
    const quorvi::ChatCellContext &c = gallery->context();
    const QString me = meOf(chat.app);
    const MessageModelPtr topUp = first(chat.messages, MessageType::clubTransfer);
    gallery->add(new quorvi::ChatGameTopUpBody(c, topUp), false, true);
    gallery->add(new quorvi::ChatGameTopUpBody(c, asOwn(topUp, me)), true, true);
    gallery->add(new quorvi::ServiceNotificationBody(c, first(chat.messages, MessageType::serviceNo)), false, true);
    gallery->finish();
    return gallery;
}

} // namespace

QList<Shot> chatCellsShots()
{
    const QList<QSize> size{QSize(1199, 857)};
    return {
        {QStringLiteral("cells"), QStringLiteral("texts"), textCells, QStringLiteral("en_US"), size},
        {QStringLiteral("cells"), QStringLiteral("calls_cards_notices"), callCells, QStringLiteral("en_US"), size},
        {QStringLiteral("cells"), QStringLiteral("calls_cards_notices_zh"), callCells, QStringLiteral("zh_TW"), size},
        {QStringLiteral("cells"), QStringLiteral("orders_warnings"), businessCells, QStringLiteral("en_US"), size},
        {QStringLiteral("cells"), QStringLiteral("top_ups"), topUpCells, QStringLiteral("en_US"), size},
    };
}

} // namespace shots
