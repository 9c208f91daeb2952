#pragma once

#include "features/settings/menu/me_controller.h"
#include "features/settings/wallet/pc_wallet_controller.h"
#include "model/wallet_models.h"
#include "routing/page.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quorvi {

class IMAppBar;
class LightText;
class ThrottleButton;
class Translations;

// One wallet message: its kind, the "Seen" mark, title, text (3 lines at most), time and the
// processing state, whose button reloads the list.
class MessageCard : public QWidget {
    Q_OBJECT
public:
    // "yyyy-MM-dd – kk:mm" with kk the hour from 1 to 24 (00:05 reads 24:05), as parsed.
    static QString timeText(const QDateTime &time);
    // The state's key: "view" for none, "audit" for false, "processed" for true.
    static QString stateKey(std::optional<bool> state);

    MessageCard(const fendal::WalletMessage &message, const Translations &translations, std::function<void()> onState,
                QWidget *parent = nullptr);

    bool isRecharge() const { return m_isRecharge; }
    std::optional<bool> state() const { return m_state; }
    bool seen() const { return m_seen; }
    QLabel *tag() const { return m_tag; }
    QLabel *seenLabel() const { return m_seenLabel; }
    LightText *titleText() const { return m_title; }
    LightText *contentText() const { return m_content; }
    QLabel *timeLabel() const { return m_time; }
    ThrottleButton *stateButton() const { return m_stateButton; }
    QLabel *stateLabel() const { return m_stateLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isRecharge;
    std::optional<bool> m_state;
    bool m_seen;
    QLabel *m_tag = nullptr;
    QLabel *m_seenLabel = nullptr;
    LightText *m_title = nullptr;
    LightText *m_content = nullptr;
    QLabel *m_time = nullptr;
    ThrottleButton *m_stateButton = nullptr;
    QLabel *m_stateLabel = nullptr;
};

// The wallet-messages sub-page: the bar with its back arrow, then the cards or the empty text.
class PcWalletMessagesView : public QWidget {
    Q_OBJECT
public:
    PcWalletMessagesView(WindowContext &window, PcWalletController &controller, QPointer<MeController> me,
                         QWidget *parent = nullptr);

    QList<MessageCard *> cards() const { return m_cards; }
    // Null while there are cards.
    QLabel *emptyText() const { return m_empty; }
    QWidget *backButton() const;
    void retranslate();

private:
    void rebuild();

    WindowContext &m_window;
    QPointer<PcWalletController> m_controller;
    QPointer<MeController> m_me;
    IMAppBar *m_bar = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
    QList<MessageCard *> m_cards;
    QLabel *m_empty = nullptr;
};

// Settings page 1: nine sub-page slots of which the desktop fills only the messages (slot 3);
// the slot at `walletPage` is shown.
class PCWalletView : public Page {
    Q_OBJECT
public:
    static constexpr int kSlotCount = 9;

    PCWalletView(WindowContext &window, SettingsContext settings, QWidget *parent = nullptr);

    PcWalletController &controller() const { return *m_controller; }
    QStackedWidget *slotStack() const { return m_slots; }
    PcWalletMessagesView *messagesView() const { return m_messages; }
    void retranslate() override;

private:
    QPointer<PcWalletController> m_controller;
    QStackedWidget *m_slots = nullptr;
    PcWalletMessagesView *m_messages = nullptr;
};

} // namespace quorvi
