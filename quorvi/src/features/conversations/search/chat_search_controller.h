#pragma once

#include "base/base_controller.h"
#include "engine/screen_controllers.h"
#include "model/conversation_model.h"
#include "model/group_model.h"
#include "model/message_model.h"
#include "model/user_model.h"
#include "utils/text_editing.h"
#include "utils/text_excerpt.h"

#include <QCoroTask>
#include <QStringList>
#include <variant>

namespace quorvi {

enum class SearchItemType { item, title };
enum class SearchTabType { all, address };

// One row of the search results: a section title or a found friend, group or message.
struct SearchItem {
    SearchItemType kind = SearchItemType::item;
    std::variant<QString, fendal::UserModel, fendal::GroupModel, fendal::MessageModelPtr> data;
    QString channel;
    QString title;
    QString excerpt;
    QString targetId;
    QStringList avatars;

    // The message of a message result, else null.
    fendal::MessageModelPtr message() const;
};

// A tab of a result view: its kind, its title and a count (0).
struct SearchTab {
    SearchTabType type = SearchTabType::all;
    QString title;
    int count = 0;
};

class ChatSearchController;

// How the frame and the contacts tab reach the search.
class ChatSearchLink : public ConversationSearchController {
public:
    explicit ChatSearchLink(ChatSearchController &controller) : m_controller(controller) {}
    void switchAccount() override;
    void searchValueChanged(QString text) override;
    Rx<QString> &currentSearchText() override;

private:
    ChatSearchController &m_controller;
};

// The search of the selected account's stored friends, groups and messages as the user types,
// shared by the chat tab's and the contacts tab's fields. Every search reads the local stores
// only; the newest search started is the one whose results are shown.
class ChatSearchController : public BaseController {
    Q_OBJECT
public:
    // The first characters of a line around the keyword that an excerpt keeps.
    static constexpr int kExcerptLength = quorvi::kExcerptLength;
    static inline const QString kEllipsis = kExcerptEllipsis;

    explicit ChatSearchController(const PageContext &context, QObject *parent = nullptr);

    // The keyword of the results shown (changes when a search completes or is cleared).
    Rx<QString> searchText{QString()};
    QList<SearchItem> friendItems;
    QList<SearchItem> groupItems;
    QList<SearchItem> messageItems;
    FocusNode searchFocus;
    TextEditingController chatSearchInput;
    TextEditingController contactSearchInput;

    // Searches for the text, or clears the results for the empty text.
    QCoro::Task<> searchValueChanged(QString text);
    // Takes the selected account's instance; the text and the results stay.
    void switchAccount();
    // The found messages of every listed conversation, newest first.
    QCoro::Task<QList<SearchItem>> searchChatHistoryByKeyword(QString keyword);
    // The second line of a message result.
    QString getContent(const fendal::MessageModel &message, const QString &keyword);
    // The part of `text` around `keyword` that an excerpt shows (no file or sender prefix).
    static QString excerptOf(const QString &text, const QString &keyword);
    // Pictures, videos, voice, system and self-destructing messages (and replies and edits of
    // such content) are never results.
    static bool isSearchable(const fendal::MessageModel &message);

    ConversationSearchController &searchLink() { return m_link; }

private:
    QString messageText(const fendal::MessageModel &message);

    ChatSearchLink m_link{*this};
    quint64 m_generation = 0;
};

} // namespace quorvi
