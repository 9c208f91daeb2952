#pragma once

#include "base/base_controller.h"
#include "engine/observable.h"
#include "engine/screen_controllers.h"
#include "im_widgets/picker_widgets.h"
#include "model/conversation_model.h"
#include "model/message_model.h"
#include "utils/text_editing.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;

namespace quorvi {

class PcSearchField;
class ThrottleButton;
class Translations;
class WindowContext;

// What the forward dialog shows: the conversations offered and searched, and the chosen ones.
struct PcSelectConventionState {
    QList<fendal::ConversationModel> allConversations;
    RxList<fendal::ConversationModel> showConversations;
    RxList<fendal::ConversationModel> selectedConversations;
    RxList<QString> selectedIds;
    TextEditingController searchController;
    TextEditingController messageController;
};

// The forward dialog's controller: the conversations of the selected account, the choice, and the
// send that hands the batch to the chat.
class PcSelectConvController : public BaseController {
    Q_OBJECT
public:
    explicit PcSelectConvController(const PageContext &context);

    PcSelectConventionState state;

    void _loadConversationData();
    void searchFriend();
    void selectConversation(const fendal::ConversationModel &conversation);
    void deleteSelectedFriend(const fendal::ConversationModel &conversation);
    bool isSelected(const QString &fromId) const { return m_selected.contains(fromId); }
    // The own uuid of the controller's instance ("" when unknown).
    QString myUuid();
    // Starts the forward of `messages` (oldest first) to the chosen conversations and closes; with
    // nothing chosen only says so.
    void sendMessage(QList<fendal::MessageModelPtr> messages);
    void finish();
    // Sorted in place by server time, a message without one first.
    static void sortByServerTime(QList<fendal::MessageModelPtr> &messages);

    // Closes the dialog (the opener sets it).
    std::function<void()> close;
    // Starts the batch on the chat (the opener sets it: channels, messages, note).
    std::function<void(QStringList, QList<fendal::MessageModelPtr>, QString)> startForward;
    // Ends the chat's multi-select mode (the opener sets it).
    std::function<void()> endMultiSelect;

protected:
    void onReady() override;

private:
    QSet<QString> m_selected;
    QStringList m_searchKeys;
};

// A chosen conversation in the dialog's right column.
class ConventionSelectWidget : public SelectionTile {
    Q_OBJECT
public:
    using SelectionTile::SelectionTile;
};

// The card of what is forwarded: the forward icon (its pop-up shows or hides the sender's name
// and sends), the title and the preview.
class ForwardInfoView : public QWidget {
    Q_OBJECT
public:
    ForwardInfoView(WindowContext &window, const QList<fendal::MessageModelPtr> &messages, fendal::Fendal *instance,
                    std::function<void()> onSend, QWidget *parent = nullptr);
    QLabel *title() const { return m_title; }
    QLabel *preview() const { return m_preview; }
    ThrottleButton *forwardIcon() const { return m_icon; }
    // "pop_transpond", a blank, the number and "clause" for several, a blank and "message".
    static QString titleText(const Translations &translations, qsizetype count);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QLabel *m_preview = nullptr;
    ThrottleButton *m_icon = nullptr;
};

// The forward dialog, 700 by 510: the conversations at the left (300 wide), the chosen ones, the
// card, the note and the buttons at the right.
class PcForwardPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 510;
    static constexpr int kLeftWidth = 300;

    PcForwardPage(WindowContext &window, PcSelectConvController &controller, QList<fendal::MessageModelPtr> messages,
                  QWidget *parent = nullptr);

    PcSearchField *searchField() const { return m_search; }
    PickerListView *list() const { return m_list; }
    QLabel *recentTitle() const { return m_recent; }
    QLabel *emptyText() const { return m_empty; }
    SelectionTileGrid *tiles() const { return m_tiles; }
    ForwardInfoView *card() const { return m_card; }
    QPlainTextEdit *noteField() const { return m_note; }
    PickerButton *cancelButton() const { return m_cancel; }
    PickerButton *sendButton() const { return m_send; }
    const QList<fendal::ConversationModel> &rowConversations() const { return m_rows; }

private:
    void followList();
    void followSelection();

    WindowContext &m_window;
    QPointer<PcSelectConvController> m_controller;
    QList<fendal::MessageModelPtr> m_messages;
    PcSearchField *m_search = nullptr;
    PickerListView *m_list = nullptr;
    QLabel *m_recent = nullptr;
    QLabel *m_empty = nullptr;
    SelectionTileGrid *m_tiles = nullptr;
    ForwardInfoView *m_card = nullptr;
    QPlainTextEdit *m_note = nullptr;
    PickerButton *m_cancel = nullptr;
    PickerButton *m_send = nullptr;
    QList<fendal::ConversationModel> m_rows;
};

// Opens the forward dialog over the main window; the chat's batch does the forwarding.
class PcForwardPageOpener : public ForwardPageController {
    Q_OBJECT
public:
    explicit PcForwardPageOpener(const PageContext &pages);
    void showForwardPage(QList<fendal::MessageModelPtr> messages) override;
    // The dialog open now (null when none).
    PcForwardPage *openPage() const { return m_page; }

private:
    PageContext m_pages;
    QPointer<PcForwardPage> m_page;
};

} // namespace quorvi
