#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

namespace quorvi {

class AvatarPainter;
class OverlayDialog;
class OverlayHost;

// Who the own-profile card shows.
struct PcPersonInfo {
    QString nickName;
    QString randomNo;
    qint64 userId = 0;
    QString uuid;
    QString avatar;
};

// The own-profile card: 300 by 140 glass with the nickname over the account number, the avatar
// (80, rounded) at the right. No controls; a tap beside it closes it.
class PcPersonInfoDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 140;
    static constexpr int kAvatarSize = 80;
    // The card's corner goes this far left of and above the tap, kept this far inside the window.
    static constexpr int kLeftOfTap = 300;
    static constexpr int kAboveTap = 50;
    static constexpr int kEdge = 10;
    static inline const QString kTag = QStringLiteral("PcPersonInfoDialog");

    // `accountLabel`: the translation of "user_im".
    PcPersonInfoDialog(PcPersonInfo person, const QString &accountLabel, QWidget *parent = nullptr);

    // Shows the card for a tap at `globalTap` over a clear mask, fading in.
    static OverlayDialog *show(OverlayHost &overlay, PcPersonInfo person, QPoint globalTap);
    // The card's top-left corner in a window of `window` for a tap at `tap` (window coordinates).
    static QPoint cardPosition(QPoint tap, QSize window);

    QString nameText() const { return m_person.nickName; }
    QString accountText() const { return m_accountText; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PcPersonInfo m_person;
    QString m_accountText;
    AvatarPainter *m_avatars;
};

} // namespace quorvi
