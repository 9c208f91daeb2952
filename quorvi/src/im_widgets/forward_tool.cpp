/*
 * Builds the preview text for forwarded messages and the small menu that opens from the forward
 * button. getMessageText labels the senders and stands apart from the menu. showForwardPopDialog
 * puts three ForwardMenuItem rows in a box and hands it to the window's overlay. Two rows write
 * the sender name preference, the third runs the caller's callback, and all three then close the
 * menu through a shared handle. The menu and showSenderNamePreference() share nothing but the
 * stored value.
 */
#include "im_widgets/forward_tool.h"

#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "i18n/translations.h"
#include "im_widgets/throttle_button.h"
#include "model/message_model.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "theme/styles.h"
#include "user/user_service.h"
#include "utils/chat_util.h"
#include "utils/image_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QtDebug>
#include <QVBoxLayout>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcWidgets, "quorvi.widgets")

const QColor kGrey(0xC4, 0xC4, 0xC4);

QString senderLabel(const fendal::MessageModel &message, const QString &myUuid, const Translations &translations)
{
    if (message.isFromMe(myUuid))
        return translations.tr(QStringLiteral("you"));
    // A sender without a nickname gets an empty label, so a single message then starts with ": ".
    return message.userNickName.value_or(QString());
}

// The purple check mark of the first two rows; an unset one is hidden but keeps its room.
class CheckMark : public QWidget {
public:
    explicit CheckMark(bool visible, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("mark"));
        setFixedSize(15, 15);
        QSizePolicy policy = sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        setSizePolicy(policy);
        // Never shown before it has a parent (it would become a window of its own).
        if (!visible)
            hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(0x9D, 0x6F, 0xFF), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const qreal s = width();
        // The points are fractions of the width, so the mark scales with the widget. At 15 they
        // are (2.25, 8.25), (6.3, 12) and (13.2, 3.3).
        const QPointF points[] = {{s * 0.15, s * 0.55}, {s * 0.42, s * 0.8}, {s * 0.88, s * 0.22}};
        p.drawPolyline(points, 3);
    }
};

// The pop-up's box: white at 20 %, a grey border 1.4 wide, rounded corners.
class ForwardPopBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kGrey, 1.4));
        p.setBrush(AppColors::white(0.2));
        // The pen is centred on the outline, so the rectangle shrinks by half of the 1.4 pen
        // width; otherwise the outer half of the border would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7), 8, 8);
    }
};

} // namespace

QString ForwardTool::getMessageText(const QList<std::shared_ptr<fendal::MessageModel>> &messages,
                                    fendal::Fendal &fendal, const Translations &translations)
{
    // A single message is the one case that shows content; several messages show just their
    // senders.
    if (messages.size() == 1) {
        const fendal::MessageModel &message = *messages.first();
        const QString myUuid = fendal.user().loginUser().uuid();
        return senderLabel(message, myUuid, translations) + QStringLiteral(": ")
               + ChatUtil::getMessageToText(message, fendal, translations);
    }
    QString text = translations.tr(QStringLiteral("from")) + QStringLiteral("：");
    // Returning here keeps an empty list from touching the user service, which the labels below
    // need.
    if (messages.isEmpty())
        return text;
    const QString myUuid = fendal.user().loginUser().uuid();
    QStringList seen;
    for (const auto &message : messages) {
        const QString label = senderLabel(*message, myUuid, translations);
        // Senders are told apart by label, not by account, so two people with the same nickname
        // appear once. Messages from the own account, Ann and the own account again give the
        // labels for "you" and Ann, joined by one "、".
        if (seen.contains(label))
            continue;
        seen.append(label);
        text += label + QStringLiteral("、");
    }
    // The loop puts a separator after each label, so the last one is cut off here.
    if (text.endsWith(QStringLiteral("、")))
        text.chop(1);
    return text;
}

bool showSenderNamePreference()
{
    // The second argument is the value used while nothing has been stored, so names are shown
    // until the user hides them.
    return fendal::Storage::getBool(kShowSenderNameKey, true);
}

// The row takes over the leading view by placing it in its layout, so a view created without a
// parent may be passed.
ForwardMenuItem::ForwardMenuItem(QWidget *leading, const QString &title, std::function<void()> onTap, bool divider,
                                 QWidget *parent)
    : QWidget(parent), m_leading(leading), m_divider(divider)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *rowBox = new QWidget;
    auto *row = new QHBoxLayout(rowBox);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(0);
    row->addWidget(leading);
    row->addSpacing(8);
    QLabel *titleLabel = plainLabel(title, IMTextStyle::textStyle(Qt::white, 14), rowBox, Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleLabel->setWordWrap(false);
    row->addWidget(titleLabel, 1);
    // Taps anywhere on the row count, not only on its views.
    for (QWidget *child : {leading, static_cast<QWidget *>(titleLabel)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The button wraps rowBox with its margins, so the padding around the icon and title belongs
    // to the tap area too. The divider is added outside it and does not react to taps.
    auto *button = new ThrottleButton(rowBox, std::move(onTap), ThrottleButton::kDefaultDurationMs,
                                      ThrottleButton::HitTestBehavior::opaque, false, this);
    button->setCursor(Qt::PointingHandCursor);
    m_tapTarget = button;
    column->addWidget(button);

    if (divider) {
        column->addSpacing(8);
        auto *lineRow = new QHBoxLayout;
        lineRow->setContentsMargins(36, 0, 0, 0);
        auto *line = new QWidget(this);
        line->setObjectName(QStringLiteral("divider"));
        line->setFixedHeight(1);
        // A plain child widget paints no background of its own; without this the palette colour
        // set below would not show.
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, kGrey);
        line->setPalette(palette);
        lineRow->addWidget(line);
        column->addLayout(lineRow);
        column->addSpacing(8);
    }
}

OverlayDialog *showForwardPopDialog(QWidget *anchor, std::function<void()> onSend, const Translations &translations)
{
    OverlayHost *overlay = OverlayHost::of(anchor);
    // Checked before any widget is made, so the early return leaves nothing behind to delete.
    if (!overlay)
        return nullptr;
    // Read once per opening. The marks need no update while the menu is open, because choosing
    // either row closes it.
    const bool showSender = showSenderNamePreference();

    auto *box = new ForwardPopBox;
    box->setObjectName(QStringLiteral("forwardPop"));
    box->setFixedSize(250, 150);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);

    // The rows need a way to close a dialog that does not exist until showAttach() returns, so
    // they share this holder, which is filled at the end. The inner QPointer does not own the
    // dialog and turns null when it is deleted, which makes a late close() do nothing.
    auto dialog = std::make_shared<QPointer<OverlayDialog>>();
    auto close = [dialog] {
        if (*dialog)
            (*dialog)->close();
    };
    // Makes the tap handler for one of the two preference rows; value is what that row stores.
    auto choose = [close](bool value) {
        return [close, value] {
            // The stored choice is read when a batch of forwards starts; the write reaches the file later.
            fendal::Storage::putBool(kShowSenderNameKey, value);
            close();
        };
    };
    // The two marks get opposite flags, so exactly one shows. The other is hidden but keeps its 15
    // wide space, which lines up both titles.
    auto *show = new ForwardMenuItem(new CheckMark(showSender), translations.tr(QStringLiteral("showSender")),
                                     choose(true), false, box);
    show->setObjectName(QStringLiteral("showSender"));
    auto *hide = new ForwardMenuItem(new CheckMark(!showSender), translations.tr(QStringLiteral("hideSender")),
                                     choose(false), true, box);
    hide->setObjectName(QStringLiteral("hideSender"));
    auto *send = new ForwardMenuItem(
        ImageUtils::assetsImageWebp(QStringLiteral("transmit_more_gray"), {.height = 20, .width = 20}),
        translations.tr(QStringLiteral("send")),
        [close, onSend = std::move(onSend)] {
            // The pop-up goes whatever the sending does; the sending reports its own failures.
            try {
                // An empty onSend is allowed and just closes the menu. Exceptions derived from
                // std::exception are logged below and do not leave the tap handler, so close()
                // still runs after them.
                if (onSend)
                    onSend();
            } catch (const std::exception &error) {
                qCWarning(lcWidgets, "forward failed to start: %s", error.what());
            }
            close();
        },
        false, box);
    send->setObjectName(QStringLiteral("send"));
    column->addWidget(show);
    column->addWidget(hide);
    column->addWidget(send);
    column->addStretch(1);

    *dialog = overlay->showAttach(anchor, box, {.clickMaskDismiss = true});
    return *dialog;
}

} // namespace quorvi
