#pragma once

#include "features/voice_room/invite/voice_invite_user_list_controller.h"
#include "routing/page.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace quorvi {

class AnimationController;
class AvatarPainter;
class AzListView;

// The strip of picked avatars (54 scaled each): no width with nobody picked, the count times 54
// up to 4, then 4.5 times 54 so that it scrolls with half an avatar at its right edge.
class SelectedAvatarStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kAvatar = 54;

    SelectedAvatarStrip(VoiceInviteUserListController &controller, QWidget *parent = nullptr);

    // The strip's width for `count` picked users, in design units.
    static qreal widthFor(qsizetype count);
    int scrollOffset() const { return m_offset; }
    int maxOffset() const;
    // Scrolls linearly to the end over `ms`.
    void animateToEnd(int ms);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QPointer<VoiceInviteUserListController> m_controller;
    AvatarPainter *m_avatars;
    AnimationController *m_scroll;
    int m_offset = 0;
    int m_from = 0;
    int m_to = 0;
};

// The invitation page's top bar: the picked avatars and the search field.
class SelectFriendPage : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kLeftInset = 24;

    SelectFriendPage(VoiceInviteUserListController &controller, const QString &hint, QWidget *parent = nullptr);

    SelectedAvatarStrip *strip() const { return m_strip; }
    QLineEdit *searchField() const { return m_search; }
    // The bar's left inset now (0 from 5 picked users on).
    int leftInset() const;
    void applySizes();

private:
    QPointer<VoiceInviteUserListController> m_controller;
    SelectedAvatarStrip *m_strip;
    QLineEdit *m_search;
};

// "/voiceInitUser": pick friends and group members to invite. The bar's button returns the
// picked users as the route's result.
class VoiceSelectMemberPage : public Page {
    Q_OBJECT
public:
    explicit VoiceSelectMemberPage(WindowContext &context, QWidget *parent = nullptr);

    void retranslate() override;

    VoiceInviteUserListController *controller() const { return m_controller; }
    SelectFriendPage *topBar() const { return m_topBar; }
    AzListView *list() const { return m_list; }
    QWidget *emptyView() const { return m_empty; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    QLabel *selectButtonLabel() const { return m_selectLabel; }
    QWidget *selectButton() const { return m_selectButton; }
    bool showsEmpty() const;
    // The rows shown: the search results while there are any, else every candidate.
    bool showsSearchResults() const { return m_showingSearch; }

private:
    void refreshList();
    void refreshSelectButton();
    void paintRow(QPainter &p, const QRect &rect, int item);

    QPointer<VoiceInviteUserListController> m_controller;
    SelectFriendPage *m_topBar = nullptr;
    AzListView *m_list = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QLabel *m_selectLabel = nullptr;
    QWidget *m_selectButton = nullptr;
    AvatarPainter *m_avatars = nullptr;
    bool m_showingSearch = false;
};

} // namespace quorvi
