#pragma once

#include "base/chat_pane_controller.h"
#include "engine/observable.h"
#include "features/chat/chat_draft.h"
#include "features/chat/chat_list_positions.h"
#include "features/chat/input/emoji/custom_emoji_add_state.h"
#include "model/group_model.h"
#include "model/message_model.h"
#include "model/pin_message_model.h"
#include "model/service_model.h"
#include "model/user_model.h"
#include "model/voice_room_models.h"
#include "util/cancel_token.h"
#include "util/one_at_a_time.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class QWidget;

namespace quorvi {

class BurningMessageTimerManager;
class ChatBaseController;
class ChatSendController;
class ControllerRegistry;
class FileDownloadManager;
class IMFileUtil;
class MethodChannel;
class PcVoiceMsgPlayManager;
class UserInfoManager;
class WindowContext;

// What the chat's controller works with besides its page context.
struct ChatServices {
    BurningMessageTimerManager &burningTimers;
    UserInfoManager &userInfo;
    // The host's "com.quorvi.channel" (HEIC pictures are converted there before they are sent).
    MethodChannel *appChannel = nullptr;
    // Opens received files and shows them in their folder; without it no file is opened.
    IMFileUtil *files = nullptr;
    // Downloads of file messages (the download card starts them there).
    FileDownloadManager *fileDownloads = nullptr;
    // The download card of a file that is not on disk yet; without it no card is shown.
    std::function<QWidget *(ChatBaseController &chat, fendal::MessageModelPtr message)> downloadCard;
    // The window's voice-message player; without it voice messages do not play.
    PcVoiceMsgPlayManager *voicePlayer = nullptr;
};

// The two buttons of a club top-up card: the desktop leaves club orders to the phone and only
// says so.
class GameOperationMixin {
public:
    explicit GameOperationMixin(WindowContext &window) : m_gameWindow(window) {}
    void onTapToOrderDetail();
    void onHandleTopUpWithdraw();

private:
    WindowContext &m_gameWindow;
};

// The state and logic of the one open chat, shared by every layout: which conversation it is,
// the message list with its day separators and unread line, loading and paging, read reports,
// translation of the rows on screen, the group's pins, the draft and the input's modes. The
// desktop's controller derives from it and re-targets it to every opened chat.
//
// Loads answered late never reach another chat: every load of the chat carries the chat's
// generation (bumped by each loadData), and a reload also its own (the last reload started wins).
class ChatBaseController : public ChatPaneController, public GameOperationMixin {
    Q_OBJECT
public:
    static constexpr qsizetype kReloadLimit = 200;   // a reload reads at least this many
    static constexpr qsizetype kPageSize = 30;       // an older page
    static constexpr int kLoadMoreDistance = 8;      // rows from the list's end that load a page
    static constexpr int kMaxChecked = 9;
    static constexpr int kHighlightMs = 1000;
    static constexpr int kMembersDelayMs = 1000;
    static constexpr qint64 kMembersPage = 100;
    static constexpr double kRestSpeed = 0.001;      // list heights per millisecond

    ChatBaseController(const PageContext &context, ChatServices services);
    ~ChatBaseController() override;

    // The registered chat controller; null when none is registered (callers skip).
    static ChatBaseController *getController(ControllerRegistry &registry);

    // --- the open chat ---
    QString channel;
    QString targetId;
    std::optional<qint64> targetMsgPubTime;
    Rx<QString> title{QString()};
    Rx<bool> isMute{false};
    std::optional<fendal::UserModel> userInfo;
    Rx<std::optional<fendal::GroupModel>> groupInfo;
    std::optional<fendal::ServiceModel> serviceInfo;

    // Newest first, with the "timeMessage" and "unreadLine" pseudo-rows.
    RxList<fendal::MessageModelPtr> messageList;
    bool hasMore = true;
    bool isLoadingMore = false;
    qint64 lastReadPubTime = 0;
    RxList<fendal::PinMessageModel> pinList;
    Rx<int> currentPinIndex{0};
    RxList<fendal::VoiceRoomUserModel> voiceUserList;
    Rx<bool> voiceCallPermission{false};
    Rx<bool> tempChat{false};
    Rx<bool> autoTranslate{false};
    fendal::ImCancelToken translateCancelToken;
    QSet<qint64> translatingPubTimes;
    bool canChangeBurnTimer = false;
    Rx<QString> floatingDayText{QString()};

    // The previous scroll notification.
    int lastScrollIndex = 0;
    qint64 lastScrollTime = 0;
    double lastLeadingEdge = 0;
    Rx<int> highlightIndex{-1};

    // --- the input's modes ---
    Rx<bool> isReplyMode{false};
    fendal::MessageModelPtr replyMessage;
    Rx<bool> isEditMode{false};
    fendal::MessageModelPtr editMessage;
    Rx<bool> isBurnMode{false};
    Rx<bool> isMultiSelect{false};
    RxMap<QString, bool> checkedMessageMap;
    QList<fendal::MessageModelPtr> checkedMessages;
    Rx<bool> isShowAtList{false};
    Rx<CustomEmojiAddState> collectEmojiState{CustomEmojiAddState::none};
    QString selectedText;
    Rx<QString> playingVoiceMessageId{QString()};

    // --- kind of chat, by the channel's prefix ---
    bool isGroupChat() const { return channel.startsWith(QLatin1Char('g')); }
    bool isServiceChat() const { return channel.startsWith(QLatin1String("chsn")); }
    // The group id of a group chat (an empty or unreadable target gives 0), else 0.
    qint64 groupId() const;
    // The user's role in the open group: 1 without a group (one-to-one chats too), else the
    // group's "current_member_type", 0 when it has none.
    int currentMemberType() const;
    // The one-to-one peer is a temporary contact.
    bool isTempChat() const;

    // The message list the pane shows: set when the list view is made, cleared when it goes.
    void setListPositions(ChatListPositions *list);
    ChatListPositions *listPositions() const { return m_list; }

    // --- loading ---
    // Everything the open chat shows; a new generation of the chat begins.
    QCoro::Task<> loadData();
    QCoro::Task<> getLocalConversationInfo();
    // Replaces the list with the newest stored messages (as many as it holds, at least 200).
    QCoro::Task<> getLocalMessage();
    // Newest first in, oldest first out, each day's first message below a "timeMessage" row.
    static QList<fendal::MessageModelPtr> _buildDateTime(const QList<fendal::MessageModelPtr> &newestFirst);
    void _onScroll();
    QCoro::Task<> _loadMore();
    // Reads the list again after changes, once more when more came while it read.
    void handleMessageUpdate(const fendal::MessageModelPtr &message);
    // A received message that announces members joining or leaving the open group reads the
    // group again, so that the title's member count follows.
    void handleMessageReceived(const fendal::MessageModelPtr &message);
    // Reports the loaded list as read (the desktop only while its window has the focus).
    virtual void updateReadTime();

    // --- jumping ---
    void jumpToMessageByTime(qint64 timeToken) override;
    void listViewScroll(int index, double alignment = 0.1, bool isShowShadow = true);

    // --- what the chat's header, banners and panels show ---
    // Pin notices may come by the thousand: while one load runs, the calls meanwhile make one
    // more load after it, not one each.
    void getPinList() override;
    QCoro::Task<> loadPinList();
    // True from getPinList() until its load, and the one more it may make, have ended.
    bool pinsLoading() const { return m_pinLoads.running(); }
    QCoro::Task<> getGroupInfo();
    QCoro::Task<> getGroupMemberList(qint64 offset = 0);
    QCoro::Task<> getUserInfo();
    QCoro::Task<> getServiceAccountInfo();
    void requestVoiceUserList() override;
    QString currentChannelId() const override { return channel; }
    QCoro::Task<> loadVoiceUserList();
    void setVoiceCallPermission(bool allowed) override { voiceCallPermission.set(allowed); }

    // --- translation ---
    QCoro::Task<> translateMessage();
    void cancelTranslate() override;

    // --- sending ---
    ChatSendController &sendController() { return *m_send; }
    // The "@" of a sender's avatar menu: the sender goes into the input as a mention at the caret
    // (group chats, others' messages with a sender).
    QCoro::Task<> onAtMessageUser(fendal::MessageModelPtr message);

    // --- drafts ---
    // Stores the input as the chat's draft; nothing while the chat's stored draft is still being
    // restored into an input that holds nothing (it would be overwritten with nothing).
    void saveDraft();
    // The same from a given input (one that is going away and no longer registered).
    void saveDraftFrom(ChatDraftInput &input);
    // Restores the stored draft into the input; with `clearStored`, the stored draft is cleared
    // once it has been read and restored.
    QCoro::Task<> loadDraft(bool clearStored = false);
    // The open chat's stored draft is still being read.
    bool isDraftLoading() const { return m_draftLoading != 0 && m_draftLoading == m_chatGeneration; }

    // Saves the message's file (its "originUrl" and "phonePath" first) into the picked folder,
    // else the downloads folder, under the loading mask; tells the outcome.
    QCoro::Task<> handleFileSave(fendal::MessageModelPtr message,
                                 std::optional<QString> pcPickedFileSavedLocalPath = std::nullopt) override;

    // --- deleting ---
    // Asks in the chat's pop-up, then deletes.
    QCoro::Task<DeleteOutcome> handleMsgDeleteConfirm(QList<fendal::MessageModelPtr> messages) override;
    // Deletes on the server and in the store when the user may delete every one: true when deleted.
    QCoro::Task<bool> handleMsgDelete(QList<fendal::MessageModelPtr> messages) override;
    // The chat's delete confirmation alone: true for "sure".
    QCoro::Task<bool> askDeleteConfirm();
    // Owners and managers of a group may delete any message; everyone else only their own.
    bool mayDeleteMessages(const QList<fendal::MessageModelPtr> &messages);

    // --- multi-select and the rest ---
    void changeAtViewShowStatus(bool show) { isShowAtList.set(show); }
    bool getMessageCheckStatus(const fendal::MessageModel &message) const;
    void addMessageCheckItem(const fendal::MessageModelPtr &message);
    void clearSelection() { selectedText.clear(); }

    // The signed-in user of the controller's instance, whose messages count as own.
    QString myUuid();

    // --- what the message cells call ---
    // Another user's self-destructing message is opened: its countdown starts (once), the start
    // is stored with the message and sent to the server when the message has a server token.
    void burningMessageClick(const fendal::MessageModelPtr &message);
    // Rings the peer of a one-to-one chat, or the group, through the call manager.
    void onTapCallVoice();
    // The picture of `message` joins the user's custom emoji: a toast on success, a dialog when
    // the collection is full or the server refuses.
    QCoro::Task<> handleCollectEmojiMessage(fendal::MessageModelPtr message);
    // A tap on a call record: rings the peer in a one-to-one chat; nothing in a group.
    void onTapVoiceCallMessage();
    // Asks the router for the keep-duration settings ("/messageTimeLimited") with the chat's
    // arguments. No page answers that name, so nothing opens.
    void jumpToMsgTimeLimitedConfig(qint64 time);
    // The arguments of that request.
    QVariantMap msgTimeLimitedArguments(qint64 time) const;

    // --- stepping through pins ---
    // The pinned bar's tap: the list jumps to the pin at `currentPinIndex`, and the index moves
    // to the previous pin (from the first to the last), so repeated taps walk through all pins.
    void jumpToPinMessage();

    // --- message actions: reactions, pins, files, self-destructing voice, the voice room ---
    // A reaction from the menu's strip or the picker: the own reaction's emoji again removes it,
    // another changes it, and without one a new reaction goes to the message of `parentToken`.
    QCoro::Task<> handleEmojiMsg(QString emoji, std::optional<qint64> parentToken, fendal::MessageModelPtr ownReaction);
    // Pins (`isPinned` false) or unpins a group message; true when the server did it. Members
    // who are neither owner nor manager unpin only their own pins.
    QCoro::Task<bool> handleTopOrCancelTop(fendal::MessageModelPtr message, bool isPinned);
    // The voice cell's taps: playing pauses the countdown of a received self-destructing voice
    // message; the end of playing lets it count on with the seconds it had left.
    void burningVideoMessageClick(const fendal::MessageModelPtr &message, bool playing);
    // The file on disk goes to the system's handler (a program or script is shown in its folder
    // instead); a file not on disk opens its download card.
    void openFile(fendal::MessageModelPtr message) override;
    // The download card of the message in a centred dialog that a tap on the mask leaves open.
    void pushDownloadPage(fendal::MessageModelPtr message);
    // The join pill of the voice-room banner: the loading mask, then the call manager joins the
    // chat's room (a busy user is told so there).
    virtual void onTapJoinVoiceRoom();
    // What the chat's download card is made with.
    FileDownloadManager *fileDownloads() const { return m_fileDownloads; }
    IMFileUtil *files() const { return m_files; }
    // The window's voice-message player (the voice cells play through it); null without one.
    PcVoiceMsgPlayManager *voicePlayer() const { return m_voicePlayer; }
    // The users the chat knows (names and avatars of the reaction details).
    UserInfoManager &userInfoManager() const { return m_userInfo; }

    // --- forwarding ---
    // Forwards every message to every target, in the given orders, each target's copies followed
    // by the note when it is not empty. A target that fails is left and the next one goes on; at
    // the end one toast tells of any failure.
    QCoro::Task<> sendBatchedForwardedMessages(QStringList channels, QList<fendal::MessageModelPtr> messages,
                                               QString leaveMessage);
protected:
    // One target of the batch: its copies in order, then the note when it is not empty.
    virtual QCoro::Task<> forwardToTarget(QString channel, QList<fendal::MessageModelPtr> messages, QString leaveMessage,
                                          bool showSenderName);

public:

    // --- the group panel ---
    QString chatTargetId() const override { return targetId; }
    std::optional<fendal::GroupModel> chatGroupInfo() const override { return groupInfo.value(); }
    void groupInfoChanged(fendal::GroupModel group) override;
    void setChatMute(bool mute) override { isMute.set(mute); }

protected:
    void onInit() override;
    void onClose() override;

    // The input the draft is saved from and restored into: the registered input controller
    // (the desktop's controller answers it); null while there is none.
    virtual ChatDraftInput *draftInput() { return nullptr; }
    // Writes a failure line to the account's log store (never fails).
    void writeLog(const QString &text);

private:
    fendal::OneAtATime m_pinLoads;
    // Which load of the chat a coroutine belongs to.
    struct Ticket {
        quint64 chat = 0;
        QString channel;
    };
    Ticket ticket() const { return {m_chatGeneration, channel}; }
    bool isCurrent(const Ticket &ticket) const
    {
        return !isClosed() && ticket.chat == m_chatGeneration && ticket.channel == channel;
    }
    // Real messages (no pseudo-rows) in the list.
    qsizetype realMessageCount() const;
    void startMemberLoad(Ticket ticket);
    void applyGroup(const fendal::GroupModel &group);
    void startCountdowns(const QList<fendal::MessageModelPtr> &messages);
    void afterFrame(std::function<void()> work);

    BurningMessageTimerManager &m_burningTimers;
    UserInfoManager &m_userInfo;
    // The message actions' services.
    IMFileUtil *m_files = nullptr;
    FileDownloadManager *m_fileDownloads = nullptr;
    std::function<QWidget *(ChatBaseController &, fendal::MessageModelPtr)> m_downloadCard;
    PcVoiceMsgPlayManager *m_voicePlayer = nullptr;
    QCoro::Task<> openLocalFile(QString path);
    QPointer<ChatListPositions> m_list;
    QMetaObject::Connection m_listConnection;
    QMetaObject::Connection m_messageSubscription;
    QMetaObject::Connection m_receivedSubscription;
    // A group read asked for by received messages is waiting for the next loop turn.
    bool m_groupReadQueued = false;
    std::unique_ptr<ChatSendController> m_send;
    // The chat whose stored draft is being read (0: none).
    quint64 m_draftLoading = 0;
    quint64 m_chatGeneration = 0;
    quint64 m_reloadGeneration = 0;
    // Changes to the chat's messages are read in one reload at a time: a burst of thousands (a
    // peer's reactions) reads the store a few times, not once each.
    fendal::OneAtATime m_changeReloads;
    quint64 m_pageGeneration = 0;
};

} // namespace quorvi
