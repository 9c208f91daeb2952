#pragma once

#include "features/voice_room/manager/voice_room_state.h"
#include "features/voice_room/room/voice_room_controller.h"
#include "routing/page.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QScrollArea;

namespace fendal::rtc {
class RtcVideoView;
}

namespace quorvi {

class AvatarPainter;
class ThrottleButton;
class UserInfoManager;
class VoiceCallManager;

// One shared screen: the frames of the engine's view of the stream, fitted into the widget on
// black, with rounded corners unless `rounded` is off.
class AgoraVideoUI : public QWidget {
    Q_OBJECT
public:
    AgoraVideoUI(qint64 uid, VoiceCallManager &manager, QWidget *parent = nullptr);
    ~AgoraVideoUI() override;

    qint64 uid() const { return m_uid; }
    void setRounded(bool rounded);
    // The engine's view; null when none could be made (no call).
    fendal::rtc::RtcVideoView *videoView() const { return m_view.get(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_uid;
    bool m_rounded = true;
    std::shared_ptr<fendal::rtc::RtcVideoView> m_view;
};

// The room's users as tiles in a centred wrap, painted in one widget: avatar, waiting marker,
// name pill with the mute mark, and the blue frame of the speaker. Tiles are 160 with gaps of 14,
// or 110 with gaps of 8 while a screen is shared.
class VoiceRoomTileArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTile = 160;
    static constexpr int kGap = 14;
    static constexpr int kSmallTile = 110;
    static constexpr int kSmallGap = 8;
    static constexpr int kSpeakerBorder = 3;
    static constexpr int kNameChars = 12;
    static inline const QColor kSpeakerColor{0x2F, 0x7C, 0xF6};
    // The waiting marker's dark circle: deep enough that the avatar's initials under it do not
    // compete with "room_invite".
    static inline const QColor kWaitingVeil{0, 0, 0, 250};

    VoiceRoomTileArea(VoiceRoomController &controller, UserInfoManager *users, QWidget *parent = nullptr);

    void setSmall(bool small);
    bool isSmall() const { return m_small; }
    int tileSize() const { return m_small ? kSmallTile : kTile; }
    int gap() const { return m_small ? kSmallGap : kGap; }
    // Lays the tiles out for `width`; the height follows.
    void setAvailableWidth(int width);
    int contentHeight() const { return m_contentHeight; }

    qsizetype tileCount() const { return m_tiles.size(); }
    QRect tileRect(qsizetype index) const;
    QString nameText(qsizetype index) const;
    bool showsMuteIcon(qsizetype index) const;
    bool showsWaiting(qsizetype index) const;
    // The tile framed as speaker; -1: none.
    qsizetype speakerIndex() const { return m_speaker; }

    // The state's list or speaker changed (called by the page; public for the benchmark).
    void reloadUsers();
    void updateSpeaker();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Tile {
        QString name;
        QString avatar;
        QString uuid;
        qint64 userId = 0;
        bool muted = true;
        bool waiting = false;
    };
    void relayout();
    QString displayName(const fendal::VoiceRoomUserModel &user) const;
    void paintTile(QPainter &p, qsizetype index);

    QPointer<VoiceRoomController> m_controller;
    UserInfoManager *m_users;
    AvatarPainter *m_avatars;
    QList<Tile> m_tiles;
    QList<QRect> m_rects;
    QSet<QString> m_checked;
    QString m_you;
    bool m_small = false;
    int m_width = 0;
    int m_contentHeight = 0;
    qsizetype m_speaker = -1;
};

// The voice room page of the one call: app bar, tiles or the shared screen, the bottom menu.
// Everything it shows is read from the call's state; every control calls the room controller
// or the manager.
class PcVoiceRoomPage : public Page {
    Q_OBJECT
public:
    static constexpr int kShareHeight = 315;
    static constexpr int kShareNameChars = 22;
    // A title from outside is cut before it is laid out (the bar elides what still does not fit).
    static constexpr int kTitleChars = 64;
    static constexpr int kMeetingPanelWidth = 400;
    static constexpr int kMenuButton = 56;

    // `meetingPanel`: makes the in-room meeting panel (none: the record button only marks itself).
    PcVoiceRoomPage(WindowContext &context, UserInfoManager *users,
                    std::function<QWidget *(QWidget *parent)> meetingPanel = {}, QWidget *parent = nullptr);
    ~PcVoiceRoomPage() override;

    void retranslate() override;

    VoiceRoomController *controller() const { return m_controller; }
    bool isMeetingPanelShown() const { return m_meetingShown; }
    void toggleMeetingPanel();

    // --- what a test or a picture looks at ---
    QWidget *appBar() const { return m_appBar; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    VoiceRoomTileArea *tileArea() const { return m_tiles; }
    QWidget *shareView() const { return m_shareView; }
    AgoraVideoUI *shareVideo() const { return m_shareVideo; }
    QWidget *enlargeButton() const { return m_enlarge; }
    QLabel *sharerLabel() const { return m_sharerName; }
    QWidget *fullScreenView() const { return m_fullScreen; }
    QWidget *shrinkButton() const { return m_shrink; }
    QWidget *menu() const { return m_menu; }
    QWidget *meetingPanel() const { return m_meetingPanel; }
    // The menu's buttons by name ("microphone", "share", "invite", "record", "hangup", "reject",
    // "answer"); null when not shown.
    QWidget *menuButton(const QString &name) const;
    QString menuIcon(const QString &name) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void rebuildMenu();
    void rebuildShare();
    void updateTitle();
    void updateFullScreen();
    void layoutBody();

    QPointer<VoiceRoomController> m_controller;
    QPointer<VoiceCallManager> m_manager;
    VoiceRoomStatePtr m_state;
    UserInfoManager *m_users;
    std::function<QWidget *(QWidget *)> m_meetingFactory;
    bool m_meetingShown = false;

    QWidget *m_main = nullptr;
    QWidget *m_appBar = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_body = nullptr;
    QScrollArea *m_scroll = nullptr;
    VoiceRoomTileArea *m_tiles = nullptr;
    QWidget *m_shareView = nullptr;
    AgoraVideoUI *m_shareVideo = nullptr;
    QWidget *m_enlarge = nullptr;
    QLabel *m_sharerName = nullptr;
    QWidget *m_sharerPill = nullptr;
    QWidget *m_fullSharerPill = nullptr;
    QWidget *m_fullScreen = nullptr;
    AgoraVideoUI *m_fullVideo = nullptr;
    QWidget *m_shrink = nullptr;
    QLabel *m_fullSharerName = nullptr;
    QWidget *m_menu = nullptr;
    QWidget *m_meetingPanel = nullptr;
    QHash<QString, QWidget *> m_menuButtons;
    QHash<QString, QString> m_menuIcons;
    qint64 m_shownShareUid = -1;
    QImage m_backdrop;
};

} // namespace quorvi
