/*
 * Builds the desktop client's modal dialogs as widgets and hands each to an OverlayHost, whose
 * OverlayDialog goes back to the caller. Button callbacks are made before that dialog exists, so
 * most of them share a QPointer that is filled once the host has returned it; a press after the
 * dialog is gone finds it null and skips the close. PCCommonAlterDialog leaves closing to its
 * caller, and the new-version card is dismissed by tag. Labels are looked up through the overlay's
 * translations when a dialog is built, so an open dialog keeps the texts it started with.
 */
#include "base/overlay/common_dialog.h"

#include "base/overlay/dialog_glass.h"
#include "base/overlay/my_pop_up.h"
#include "base/overlay/overlay_host.h"
#include "i18n/translations.h"
#include "im_widgets/buttons.h"
#include "utils/im_file_util.h"
#include "utils/image_utils.h"
#include "util/clock.h"
#include "util/detached.h"

#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

namespace {

const QColor kGrey(0x99, 0x99, 0x99);
const QColor kRule(0xE5, 0xE5, 0xEA);
// Ties the new-version dialog to the two places that dismiss it, the cancel button and updateStep,
// neither of which holds its OverlayDialog.
const QString kNewVersionTag = QStringLiteral("new_version");
// The last "now_update" step of a window, on its layer.
constexpr const char *kLastUpdateStep = "quorvi.lastUpdateStepMs";

// Word wrap makes a label's height depend on its width, so the cards that use this fix or cap
// their own width.
QLabel *wrapped(const QString &text, const TextStyle &style, QWidget *parent)
{
    QLabel *label = plainLabel(text, style, parent);
    label->setWordWrap(true);
    return label;
}

QFrame *rule(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    // A child widget paints no background of its own by default; without this the palette colour
    // set below would not show and the line would be invisible.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, kRule);
    line->setPalette(pal);
    // Only the thickness is fixed; the length is left to the layout, which stretches the line
    // along its row or column.
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

} // namespace

// Without translations the key itself is returned, so a button would read "cancel" or "now_update"
// rather than stay empty.
QString overlayText(const OverlayHost &overlay, const QString &key)
{
    return overlay.translations() ? overlay.translations()->tr(key) : key;
}

// ---- CustomAlertBox ----

CustomAlertBox::CustomAlertBox(std::optional<QString> cancelText, AlertDialogOptions options,
                               std::function<void()> close, QWidget *parent)
    : QWidget(parent), m_cancelText(std::move(cancelText)), m_options(std::move(options)), m_close(std::move(close))
{
    setFixedWidth(300);
    // Reads m_options, not the constructor's parameter, which has been moved from by now. The
    // choice is made once: the box keeps its layout for life.
    if (m_options.isSameMobileStyle)
        buildMobile(m_options);
    else
        buildDesktop(m_options);
}

// Title, content and each button are optional, and the 12 pixel gap appears only between a title
// and a content. With a title alone the column is 20 of margin, the title, 24 of space, the button
// row and 20 of margin.
void CustomAlertBox::buildDesktop(const AlertDialogOptions &o)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 20, 16, 20);
    layout->setSpacing(0);
    if (o.title)
        layout->addWidget(wrapped(*o.title, IMTextStyle::textStyle(Qt::black, 16), this));
    if (o.title && o.content)
        layout->addSpacing(12);
    if (o.content)
        layout->addWidget(wrapped(*o.content, IMTextStyle::textStyle(kGrey, 14), this));
    layout->addSpacing(24);
    auto *row = new QHBoxLayout;
    row->setSpacing(18);
    row->setAlignment(Qt::AlignCenter);
    if (m_cancelText) {
        // Closes only: the first button's action belongs to the mobile layout.
        auto *first = new CommonButton(*m_cancelText, [this] { m_close(); }, 90, 30,
                                       {.textStyle = IMTextStyle::textStyle(kGrey, 14)}, this);
        row->addWidget(first);
        m_first = first;
    }
    if (o.button2Text) {
        // The dialog is told to close before the action runs, so an action that shows another
        // dialog does so after this one has begun to go. A missing action leaves a button that
        // only closes.
        auto *second = new CommonButton(
            *o.button2Text,
            [close = m_close, then = o.button2OnPressed] {
                close();
                if (then)
                    then();
            },
            90, 30, {.textStyle = IMTextStyle::textStyle(o.button2Color, 14)}, this);
        row->addWidget(second);
        m_second = second;
    }
    layout->addLayout(row);
}

void CustomAlertBox::buildMobile(const AlertDialogOptions &o)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // With one text the space above equals the 45 below, which centres it over the rule. With
    // both, the column runs 28, title, 24, content, 45.
    layout->addSpacing(o.title && o.content ? 28 : 45);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(16, 0, 16, 0);
    texts->setSpacing(0);
    if (o.title)
        texts->addWidget(wrapped(*o.title, IMTextStyle::textStyle(Qt::black, 17, 500), this));
    if (o.title && o.content)
        texts->addSpacing(24);
    if (o.content)
        texts->addWidget(wrapped(*o.content, IMTextStyle::textStyle(Qt::black, 17), this));
    layout->addLayout(texts);
    layout->addSpacing(45);
    layout->addWidget(rule(Qt::Horizontal, this));
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    // Makes one half of the bottom row: a tappable box at least 50 high whose label is limited to
    // maxLines lines. The caller decides in `tap` whether the action or the close comes first.
    auto makeButton = [this](const QString &text, QColor color, int maxLines, std::function<void()> tap) {
        auto *button = new TapBox(this);
        button->setMinimumHeight(50);
        button->setOnTap(std::move(tap));
        QLabel *label = wrapped(text, IMTextStyle::textStyle(color, 17), button);
        // Lets presses on the text reach the TapBox beneath, which holds the tap handler.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The cap is in pixels, taken from the label's own font: at a line spacing of 20, three
        // lines allow 60. Longer text is cut off there, not shortened with an ellipsis.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * maxLines);
        button->row()->setContentsMargins(8, 8, 8, 8);
        button->row()->addWidget(label);
        return button;
    };
    if (m_cancelText) {
        // The action runs before the close here, the reverse of the second button, so it still
        // finds the dialog open.
        m_first = makeButton(*m_cancelText, kGrey, 1, [close = m_close, first = o.button1OnPressed] {
            if (first)
                first();
            close();
        });
        // Both buttons have stretch 1, so two share the row equally and a single one fills it.
        row->addWidget(m_first, 1);
    }
    // The divider stands between two buttons only; a lone button gets none.
    if (m_cancelText && o.button2Text)
        row->addWidget(rule(Qt::Vertical, this));
    if (o.button2Text) {
        m_second = makeButton(*o.button2Text, o.button2Color, 3, [close = m_close, then = o.button2OnPressed] {
            close();
            if (then)
                then();
        });
        row->addWidget(m_second, 1);
    }
    layout->addLayout(row);
}

void CustomAlertBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    BoxDecoration{.radius = BorderRadius::circular(12), .color = QColor(Qt::white)}.paint(p, rect());
}

// ---- CommonDialog ----

OverlayDialog *CommonDialog::showAlertDialog(OverlayHost &overlay, std::optional<QString> cancelText,
                                             AlertDialogOptions options)
{
    // A box without buttons could not be left, since a click on the mask does not dismiss it; a
    // cancel button is added when the caller asked for neither.
    if (!cancelText && !options.button2Text)
        cancelText = overlayText(overlay, QStringLiteral("cancel"));
    // On the heap and shared, because the close callback lives on in the box after this function
    // has returned. The inner QPointer turns null when the dialog is deleted, so a late call does
    // nothing.
    auto dialog = std::make_shared<QPointer<OverlayDialog>>();
    auto *box = new CustomAlertBox(std::move(cancelText), std::move(options), [dialog] {
        if (*dialog)
            (*dialog)->close();
    });
    *dialog = overlay.showDialog(box, {.clickMaskDismiss = false});
    return *dialog;
}

// The second button is always present, reading `conform` or else "sure". An explicit `cancel` text
// shows the first button even when isShowCancelBtn is false; with neither, the dialog has the one
// button. onCancel travels as the first button's action, which buildMobile alone connects.
OverlayDialog *CommonDialog::show(OverlayHost &overlay, const QString &title, CommonDialogShowOptions o)
{
    std::optional<QString> cancel = o.cancel;
    if (!cancel && o.isShowCancelBtn)
        cancel = overlayText(overlay, QStringLiteral("cancel"));
    return showAlertDialog(overlay, cancel,
                           {.title = title,
                            .button1OnPressed = std::move(o.onCancel),
                            .button2Text = o.conform.value_or(overlayText(overlay, QStringLiteral("sure"))),
                            .button2OnPressed = std::move(o.onSure)});
}

// A popup with a single action, labelled "close", that does nothing but close it. The message goes
// in as the content; the cancel label and the title are passed empty.
OverlayDialog *CommonDialog::showImSnackBar(OverlayHost &overlay, const QString &message)
{
    QPointer<OverlayHost> host(&overlay);
    auto dialog = std::make_shared<QPointer<OverlayDialog>>();
    *dialog = showMyPopUp(overlay, overlayText(overlay, QStringLiteral("close")), QString(), QString(), message,
                          [dialog] {
                              if (*dialog)
                                  (*dialog)->close();
                          },
                          {.isOneAction = true});
    return *dialog;
}

// ---- PCCommonAlterDialog ----

PCCommonAlterDialog::PCCommonAlterDialog(OverlayHost &overlay, const QString &title, std::function<void()> confirm,
                                         PcAlterDialogOptions o, QWidget *parent)
    : QWidget(parent), m_glass(new DialogGlass(*this, kBackdropBlur))
{
    setMaximumWidth(330);
    setMinimumHeight(200);
    // The height stays between 200 and this cap, 350 unless the caller gives another; a fractional
    // value is cut to whole pixels.
    setMaximumHeight(int(o.maxHeight.value_or(350)));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    // This stretch and the one after the buttons share the spare height, keeping a short text
    // centred in the 200 pixel minimum.
    layout->addStretch();
    QLabel *titleLabel = wrapped(title, IMTextStyle::textStyle(Qt::white, 20), this);
    // A title without a message gets 12 extra pixels above and below, in place of the line that is
    // missing.
    if (!o.msg)
        titleLabel->setContentsMargins(0, 12, 0, 12);
    layout->addWidget(titleLabel);
    if (o.msg)
        layout->addWidget(wrapped(*o.msg, IMTextStyle::textStyle(AppColors::white(0.9), 14), this));
    auto *row = new QHBoxLayout;
    row->setSpacing(20);
    row->setAlignment(Qt::AlignCenter);
    if (!o.hiddenCancelBtn) {
        // Without onDismiss the button does nothing; neither button closes the dialog.
        m_cancel = new CommonButton(o.cancelBtnText.value_or(overlayText(overlay, QStringLiteral("cancel"))),
                                    [onDismiss = o.onDismiss] {
                                        if (onDismiss)
                                            onDismiss();
                                    },
                                    120, 56, {.textColor = QColor(Qt::white)}, this);
        row->addWidget(m_cancel);
    }
    // `confirm` is moved into the button and may be empty, in which case a press has no effect. It
    // can run more than once, because the dialog stays up until the caller closes it.
    m_confirm = new CommonButton(o.sureBtnText.value_or(overlayText(overlay, QStringLiteral("sure"))),
                                 [confirm = std::move(confirm)] {
                                     if (confirm)
                                         confirm();
                                 },
                                 120, 56, {.textColor = AppColors::warning}, this);
    row->addWidget(m_confirm);
    layout->addLayout(row);
    layout->addStretch();
}

void PCCommonAlterDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Only the tint of the shared glass style is replaced. Its radius also shapes the path given
    // to the blur, so blur and tint end at the same rounded corners; the blur has to be painted
    // first, as the tint goes over it.
    BoxDecoration glass = BoxDecorationExtension::glassStyle();
    glass.color = AppColors::black(0.4);
    // Glass: the tint over what lies behind, blurred.
    m_glass->paint(p, glass.radius.path(QRectF(rect())));
    glass.paint(p, rect());
}

// Takes any widget as content and fixes the look of the large dialogs: the dark mask and a 250 ms
// fade with a downward slide. barrierDismissible decides whether a click on the mask closes the
// dialog.
OverlayDialog *showPCLargeDialog(OverlayHost &overlay, QWidget *content, bool barrierDismissible, QMargins margins)
{
    return overlay.showDialog(content, {.clickMaskDismiss = barrierDismissible,
                                        .maskColor = AppColors::black(0.54),
                                        .animation = DialogAnimation::fadeSlideDown,
                                        .animationMs = 250,
                                        .margins = margins});
}

// Neither the mask nor the buttons close this dialog, so the caller must keep the returned handle
// and close it from `confirm` and from the options' onDismiss.
OverlayDialog *showPcAlterDialog(OverlayHost &overlay, const QString &title, std::function<void()> confirm,
                                 PcAlterDialogOptions options)
{
    return showPCLargeDialog(overlay, new PCCommonAlterDialog(overlay, title, std::move(confirm), std::move(options)),
                             false);
}

// ---- BottomSheetDialog ----

OverlayDialog *BottomSheetDialog::show(OverlayHost &overlay, std::function<void()> confirm, const QString &title,
                                       const QString &content, std::function<void()> onCancel)
{
    auto dialog = std::make_shared<QPointer<OverlayDialog>>();
    // Wraps a callback so that the popup closes first and the callback, if there is one, runs
    // after. Both buttons go through it, so confirm and cancel differ only in what follows the
    // close.
    auto closeThen = [dialog](std::function<void()> then) {
        return [dialog, then = std::move(then)] {
            if (*dialog)
                (*dialog)->close();
            if (then)
                then();
        };
    };
    *dialog = showMyPopUp(overlay, overlayText(overlay, QStringLiteral("confirm")),
                          overlayText(overlay, QStringLiteral("cancel")), title, content,
                          closeThen(std::move(confirm)), {.functionCancel = closeThen(std::move(onCancel))});
    return *dialog;
}

// ---- service stopped ----

namespace {

// 560 by 740 where the window holds it; in a lower window it takes the window's height less a
// margin, and its picture gives up the difference, so the texts and the button stay whole.
class StopServiceCard : public QWidget {
public:
    StopServiceCard()
    {
        setFixedWidth(kStopServiceSize.width());
        setMaximumHeight(kStopServiceSize.height());
    }
    // The wish is the full size whatever the layout would ask for; with the height merely capped,
    // not fixed, the overlay can still make the card lower.
    QSize sizeHint() const override { return kStopServiceSize; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        BoxDecoration{.radius = {20, 20, 0, 0}, .color = QColor(Qt::white)}.paint(p, rect());
    }
};

} // namespace

OverlayDialog *showStopServiceAlertDialog(OverlayHost &overlay, std::function<void()> action)
{
    auto *card = new StopServiceCard;
    card->setObjectName(QStringLiteral("stopService"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 24);
    layout->setSpacing(12);
    // Rounded at the top with the card.
    auto *picture = new AssetImageView(ImageUtils::imageWebpResStr(QStringLiteral("stop_service")),
                                       {.fit = BoxFit::cover, .width = 560, .height = kStopServicePictureHeight,
                                        .radius = {20, 20, 0, 0}},
                                       card);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setMinimumHeight(0);
    picture->setMaximumHeight(kStopServicePictureHeight);
    // Ignored drops the image's own height as a wish, and the zero minimum lets it shrink fully.
    // As the one item with a stretch factor, it takes what the texts and the button leave, up to
    // its maximum: a card 100 pixels too low for everything costs the picture 100.
    picture->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    layout->addWidget(picture, 1);
    // The card's layout has no side margins, so that the picture reaches both edges; each label
    // therefore brings its own 24 pixels left and right.
    const auto text = [&](const QString &value, const TextStyle &style) {
        QLabel *label = wrapped(value, style, card);
        label->setContentsMargins(24, 0, 24, 0);
        // A new policy drops the wrapped label's height-for-width (Qt only puts it back when the
        // label's text or font changes): without it the layout gives the label its plain size
        // hint, too low for its lines at the card's width.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        layout->addWidget(label);
    };
    text(overlayText(overlay, QStringLiteral("server_stop")), IMTextStyle::textStyle(Qt::black, 32));
    text(overlayText(overlay, QStringLiteral("server_not_available")), IMTextStyle::textStyle(kGrey, 24));
    // No maintenance time is known: the label stands alone.
    text(overlayText(overlay, QStringLiteral("server_maintenance_time")) + QStringLiteral("："),
         IMTextStyle::textStyle(kGrey, 24));
    layout->addSpacing(12);
    auto dialog = std::make_shared<QPointer<OverlayDialog>>();
    // The inner button gets an empty callback and supplies the looks; the handler belongs to the
    // ThrottleButton around it. Unlike the alert's second button, it runs the action first and
    // closes afterwards.
    auto *known = new ThrottleButton(
        new CommonButton(overlayText(overlay, QStringLiteral("known")), {}, 241, 48,
                         {.backgroundColor = AppColors::accent.lighter(175), .radius = 24, .textColor = AppColors::accent,
                          .textStyle = IMTextStyle::textStyle(AppColors::accent, 16, 500),
                          .border = BorderSide{AppColors::accent, 1}}),
        [dialog, action = std::move(action)] {
            if (action)
                action();
            if (*dialog)
                (*dialog)->close();
        });
    known->setObjectName(QStringLiteral("known"));
    layout->addWidget(known, 0, Qt::AlignHCenter);
    *dialog = overlay.showDialog(card, {.clickMaskDismiss = false, .margins = QMargins(0, kStopServiceMargin, 0, kStopServiceMargin)});
    return *dialog;
}

// ---- new version ----

namespace {

// Paints the glass tint alone, with no DialogGlass blur beneath it as PCCommonAlterDialog has.
class NewVersionCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        BoxDecoration glass = BoxDecorationExtension::glassStyle();
        glass.color = AppColors::black(0.35);
        glass.paint(p, rect());
    }
};

// Compares text, not a number: exactly "2" forces the update, and every other value leaves it
// optional.
bool isForced(const fendal::VersionModel &version) { return version.isMustUpdate == QStringLiteral("2"); }

// `files` lives as long as the window that shows `overlay`.
QCoro::Task<> updateStep(QPointer<OverlayHost> overlay, IMFileUtil &files, fendal::VersionModel version)
{
    // The step runs detached from the button that started it, so the window may already be gone.
    if (!overlay)
        co_return;
    const qint64 now = fendal::Clock::nowMs();
    const QVariant last = overlay->property(kLastUpdateStep);
    // Presses within a second of the last accepted one are dropped. After a step at 10000, a press
    // at 11000 is ignored and one at 11001 goes through. A dropped press returns before the time
    // is stored, so repeated clicking does not prolong the wait.
    if (last.isValid() && now - last.toLongLong() <= 1000)
        co_return;
    // Kept on the overlay, not the card, so the limit also holds across a dialog that is closed
    // and shown again in the same window. It is set before the await, or a second press during the
    // opening would pass.
    overlay->setProperty(kLastUpdateStep, now);
    // The launcher hands on only what may be opened (https addresses); anything else opens nothing.
    auto opening = files.openFileMethod(version.downloadUrl.value_or(QString()));
    co_await std::move(opening);
    // The overlay is checked again because it can be destroyed while the opening is awaited. A
    // forced update keeps its dialog on screen after the download was opened.
    if (overlay && !isForced(version))
        overlay->dismiss({.tag = kNewVersionTag, .force = true});
}

} // namespace

OverlayDialog *showNewVersionAlertDialog(OverlayHost &overlay, IMFileUtil &files, fendal::VersionModel version)
{
    auto *card = new NewVersionCard;
    card->setObjectName(QStringLiteral("newVersion"));
    card->setFixedWidth(360);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);
    layout->addWidget(plainLabel(overlayText(overlay, QStringLiteral("new_version_online")),
                                 IMTextStyle::textStyle(Qt::white, 22, 700), card));
    layout->addWidget(ImageUtils::assetsLiquidPng(QStringLiteral("app_logo"), {.height = 96, .width = 96}, card), 0,
                      Qt::AlignHCenter);
    layout->addWidget(wrapped(overlayText(overlay, QStringLiteral("update_text")), IMTextStyle::textStyle(Qt::white, 16), card));
    QPointer<OverlayHost> guard(&overlay);
    // A button callback cannot await, so each press starts its own detached step. The overlay
    // pointer and the version are copied into the coroutine, which therefore does not depend on
    // the card's lifetime; `files` is held by reference and must outlive it.
    auto update = [guard, &files, version] {
        fendal::runDetached(updateStep(guard, files, version), nullptr, QStringLiteral("update step"));
    };
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    const QString now = overlayText(overlay, QStringLiteral("now_update"));
    // A forced update offers no cancel button. Its single button is 304 wide, the 360 card less
    // two margins of 28, which is also what the optional pair takes: 148 + 8 + 148.
    if (isForced(version)) {
        auto *button = new CommonButton(now, update, 304, 44,
                                        {.backgroundColor = QColor(Qt::white), .radius = 22,
                                         .textColor = QColor(Qt::black)}, card);
        button->setObjectName(QStringLiteral("now_update"));
        row->addWidget(button);
    } else {
        auto *button = new CommonButton(now, update, 148, 44,
                                        {.backgroundColor = QColor(Qt::white), .radius = 22,
                                         .textColor = QColor(Qt::black)}, card);
        button->setObjectName(QStringLiteral("now_update"));
        auto *cancel = new CommonButton(overlayText(overlay, QStringLiteral("cancel_update")),
                                        [guard] {
                                            if (guard)
                                                guard->dismiss({.tag = kNewVersionTag, .force = true});
                                        },
                                        148, 44,
                                        {.backgroundColor = AppColors::white(0.15), .radius = 22,
                                         .textColor = QColor(Qt::white)}, card);
        cancel->setObjectName(QStringLiteral("cancel_update"));
        row->addWidget(button);
        row->addWidget(cancel);
    }
    layout->addLayout(row);
    // Shown as permanent, which is why both dismiss calls pass `force` with the tag. With the mask
    // click off as well, nothing in the card closes a forced update.
    return overlay.showDialog(card, {.clickMaskDismiss = false, .tag = kNewVersionTag, .permanent = true});
}

} // namespace quorvi
