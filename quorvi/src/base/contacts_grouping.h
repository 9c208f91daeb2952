#pragma once

#include "base/base_controller.h"
#include "model/user_model.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

namespace quorvi {

// Friends by initial letter, keys in display order: the letters "A" to "Z" that occur, then "#".
using ContactGroups = QList<QPair<QString, QList<fendal::UserModel>>>;

// Sorting of contact lists by the pinyin of their display text (the remark when it has a
// non-blank character, else the trimmed nickname) and grouping by initial letter. Base of the
// contact controllers; the member picker uses the plain-list forms.
class ContactsGrouping : public BaseController {
    Q_OBJECT
public:
    using BaseController::BaseController;

    // The pinyin comparator on two sort keys: a key beginning with "@" comes before every other,
    // one beginning with "#" after every other, the rest by UTF-16 code unit (capitals first).
    static bool pinyinBefore(const QString &ka, const QString &kb);
    // The letter of a sort key: its first character upper-cased when that is A to Z, else "#".
    static QString letterOf(const QString &key);

    // Sorts a non-empty list in place with the pinyin comparator (stable).
    static void sortListBySuspensionTag(QList<fendal::UserModel> &users);
    // Sorts the list in place by letter ("#" last, stable within a letter) and gives the map from
    // letter to its users in list order.
    static ContactGroups groupUsers(QList<fendal::UserModel> &users);
    // groupUsers on a worker thread (the pinyin of thousands of names stays off the event loop);
    // the grouped map, whose concatenation is the sorted list.
    static QCoro::Task<ContactGroups> groupingOfContacts(QList<fendal::UserModel> users);
    // Sorts by pinyin then groups, on a worker thread: the order and map of a fresh friend list.
    struct Sorted {
        QList<fendal::UserModel> users;
        ContactGroups groups;
    };
    static Sorted sortAndGroup(QList<fendal::UserModel> users);
    static QCoro::Task<Sorted> sortAndGroupAsync(QList<fendal::UserModel> users);
};

} // namespace quorvi
