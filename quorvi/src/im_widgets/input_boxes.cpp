/*
 * Assembles ready-made input rows from a text field, icons, dividers and tap targets, while the
 * caller keeps the state. The boxes that can be rebuilt follow one pattern: the constructor
 * creates the widgets once, and apply() puts in what the current parameters say; rebuild()
 * replaces the parameters and calls apply() again, so the editor itself survives. Text flows
 * through the caller's controller, which has to exist at construction because it is dereferenced
 * there, and the clear buttons act on that controller and not on the field. InputBoxWidget and
 * CommonFormField read their parameters once and keep no copy.
 */
#include "im_widgets/input_boxes.h"

#include "i18n/translations.h"
#include "im_widgets/buttons.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "utils/image_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvi {

namespace {

const QColor kBoxColor(0xFD, 0xFA, 0xFF);
const QColor kDividerColor(0xD9, 0xD6, 0xE5);
const QColor kCursorPurple(0x9D, 0x6F, 0xFF);

// A widget and not layout spacing, because a widget can be hidden: CommonInputBox hides its gap
// together with the eye.
QWidget *fixedGap(int width, QWidget *parent = nullptr)
{
    auto *gap = new QWidget(parent);
    gap->setFixedSize(width, 1);
    return gap;
}

// A plain QWidget paints its palette's window colour only with autoFillBackground on; without it
// the line would not show.
QWidget *divider(int height)
{
    auto *line = new QWidget;
    line->setFixedSize(1, height);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kDividerColor);
    line->setPalette(palette);
    return line;
}

// The pill-shaped glass frame of the password boxes: a white hairline and two faint shadows.
BoxDecoration pillGlass(qreal radius)
{
    return BoxDecoration{.radius = BorderRadius::circular(radius),
                         .color = AppColors::white(0.1),
                         .borderColor = Qt::white,
                         .borderWidth = 0.5,
                         .shadows = {{AppColors::black(0.04), {0, 2}, 6, 0}, {AppColors::black(0.02), {0, 1}, 2, 0}}};
}

// A tap target showing one of two icons (the eye's two faces).
QWidget *twoFaces(QWidget *first, QWidget *second)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(first);
    row->addWidget(second);
    // showFace finds the icons by these names. The first icon is the one shown while the text is
    // obscured, so the order of the arguments matters.
    first->setObjectName(QStringLiteral("hide"));
    second->setObjectName(QStringLiteral("show"));
    return box;
}

// The search goes through all descendants, so either the box from twoFaces or a tap target around
// it can be passed. Both named icons have to be present.
void showFace(QWidget *faces, bool obscured)
{
    faces->findChild<QWidget *>(QStringLiteral("hide"))->setVisible(obscured);
    faces->findChild<QWidget *>(QStringLiteral("show"))->setVisible(!obscured);
}

ThrottleButton *throttled(QWidget *child, std::function<void()> onTap, QWidget *parent = nullptr)
{
    return new ThrottleButton(child, std::move(onTap), ThrottleButton::kDefaultDurationMs,
                              ThrottleButton::HitTestBehavior::translucent, false, parent);
}

// Installs the column on owner, so it can be called once per widget: Qt refuses a second layout.
// Callers that need margins set them afterwards.
QVBoxLayout *bareColumn(QWidget *owner)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// The fixed vertical policy keeps the label at its own height, so spare height does not stretch it
// away from the box below.
QLabel *labelAbove(const QString &text, qreal fontSize, int weight, QWidget *parent)
{
    QLabel *label = plainLabel(text, IMTextStyle::textStyle(Qt::white, fontSize, weight), parent,
                               Qt::AlignLeft | Qt::AlignVCenter);
    label->setObjectName(QStringLiteral("label"));
    label->setContentsMargins(20, 0, 0, 10);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

} // namespace

// ---- CommonDeleteWidget ----

CommonDeleteWidget::CommonDeleteWidget(std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
{
    // Centred, the button keeps its own size when this widget is made larger, as CommonFormField
    // does with its minimum of 28 x 28.
    auto *column = bareColumn(this);
    m_button = throttled(ImageUtils::assetsImageWebp(QStringLiteral("pc_search_clear"), {.height = 20, .width = 20}),
                         std::move(onTap), this);
    column->addWidget(m_button, 0, Qt::AlignCenter);
}

// ---- CommonInputBox ----

CommonInputBox::CommonInputBox(Params params, const Translations &translations, QWidget *parent)
    : QWidget(parent), m_params(std::move(params))
{
    // Designated initialisers have to follow the order in which Params declares its members. Hint,
    // icon, text style and height are read in this constructor alone; rebuild() changes just what
    // apply() writes.
    IMTextFormField::Params fieldParams{
        .focusNode = m_params.focusNode,
        .decoration = {.hintText = m_params.hintText.value_or(translations.tr(QStringLiteral("login_pwd"))),
                       .hintStyle = m_params.hintStyle,
                       .isDense = true},
        .style = m_params.textStyle,
        .obscureText = m_params.obscured,
        .validator = m_params.validator,
        .enabled = m_params.enabled,
        .cursorColor = QColor(Qt::white)};
    m_field = new IMTextFormField(*m_params.controller, std::move(fieldParams));

    m_frame = new TapBox;
    m_frame->setDecorations({pillGlass(77)});
    m_frame->row()->setContentsMargins(24, 0, 20, 0);
    // An aligned layout shrinks to its size hint. With the alignment cleared the row fills the
    // frame, and the stretch of 1 on the field takes up the spare width.
    m_frame->row()->setAlignment(Qt::Alignment());
    m_frame->row()->addWidget(ImageUtils::assetsImagePng(m_params.iconName, {.height = 30, .width = 30}));
    m_frame->row()->addSpacing(12);
    m_frame->row()->addWidget(m_field, 1);
    auto *hide = IconUtils::assetsSFIcon(QStringLiteral("icon_hide_password"), {});
    auto *show = IconUtils::assetsSFIcon(QStringLiteral("icon_show_password"), {});
    m_eye = throttled(twoFaces(hide, show), {});
    m_frame->row()->addWidget(m_eye);
    m_eyeGap = fixedGap(10);
    m_frame->row()->addWidget(m_eyeGap);
    auto *close = IconUtils::assetsSFIcon(QStringLiteral("icon_close"), {});
    m_clear = throttled(close, {});
    m_frame->row()->addWidget(m_clear);
    ScaledSizes::follow(this, [this, hide, show, close] {
        // The three icons get one shared side, so switching between the eye's faces does not shift
        // the row. The cast cuts the fraction: a scaled 15.9 gives 15.
        const int side = int(isTablet(this) ? ScreenUtil::sp(this, 15) : 20);
        for (QWidget *icon : {hide, show, close})
            icon->setFixedSize(side, side);
    });

    auto *container = new CustomContainer(
        m_frame, {.color = kBoxColor, .height = m_params.height, .radius = 6, .margin = QMargins(20, 0, 20, 0)});
    bareColumn(this)->addWidget(container);
    apply();
}

// The whole set is replaced, not merged: a callback or validator missing from the new parameters
// is gone after the call.
void CommonInputBox::rebuild(Params params)
{
    m_params = std::move(params);
    apply();
}

// hasText is the caller's word and is not read from the controller, so typing changes the buttons
// only after the caller rebuilds. With hasText true and showEye false, just the clear button
// shows; with hasText false, neither does.
void CommonInputBox::apply()
{
    const bool eye = m_params.hasText && m_params.showEye;
    m_eye->setVisible(eye);
    m_eyeGap->setVisible(eye);
    showFace(m_eye->child(), m_params.obscured);
    m_eye->setOnTap(m_params.onEye);
    m_clear->setVisible(m_params.hasText);
    // A weak pointer, since the controller comes from the caller and may be destroyed before the
    // button is tapped.
    QPointer<TextEditingController> controller(m_params.controller);
    m_clear->setOnTap([controller] {
        if (controller)
            controller->clear();
    });
    m_field->setObscureText(m_params.obscured);
    m_field->setEnabledField(m_params.enabled);
    m_field->setValidator(m_params.validator);
    // A disabled box shows its text and takes no input: a tap focuses nothing.
    QPointer<FocusNode> node(m_params.focusNode);
    // Copied by value: each apply() installs a new handler holding the state of that moment. The
    // handler sits on the whole frame, so a tap on the padding beside the text focuses the field
    // too.
    const bool enabled = m_params.enabled;
    m_frame->setOnTap([node, enabled] {
        if (node && enabled)
            node->requestFocus();
    });
}

// ---- CommonCodeInputBox ----

CommonCodeInputBox::CommonCodeInputBox(Params params, QWidget *parent)
    : QWidget(parent), m_params(std::move(params))
{
    m_field = new IMTextFormField(*m_params.controller, {.focusNode = m_params.focusNode,
                                                         .decoration = {.hintText = m_params.hintText,
                                                                        .hintStyle = m_params.hintStyle},
                                                         .style = m_params.textStyle,
                                                         .validator = m_params.validator,
                                                         .cursorColor = kCursorPurple});
    m_frame = new TapBox;
    m_frame->setDecorations({BoxDecoration{.radius = BorderRadius::circular(16), .color = kBoxColor}});
    m_frame->setFixedHeight(56);
    m_frame->row()->setContentsMargins(20, 0, 20, 0);
    m_frame->row()->setAlignment(Qt::Alignment());
    m_frame->row()->addWidget(ImageUtils::assetsImagePng(QStringLiteral("login_code"), {.height = 20, .width = 20}));
    m_frame->row()->addSpacing(6);
    m_frame->row()->addWidget(m_field, 1);

    // The button is wrapped so that its margins of 5 and 30 disappear with it; hiding the button
    // alone would leave 35 empty before the divider.
    m_clearGroup = new QWidget;
    auto *clearRow = new QHBoxLayout(m_clearGroup);
    clearRow->setContentsMargins(5, 0, 30, 0);
    m_clear = throttled(ImageUtils::assetsImageWebp(QStringLiteral("text_field_delete"), {.height = 24, .width = 24}), {});
    clearRow->addWidget(m_clear);
    m_frame->row()->addWidget(m_clearGroup);

    m_frame->row()->addWidget(divider(28));
    m_frame->row()->addSpacing(8);
    m_codeLabel = plainLabel(QString(), TextStyle{}, nullptr);
    m_codeLabel->setObjectName(QStringLiteral("code"));
    // Fixed, so that a changing text, such as a counter going down, does not move the divider or
    // resize the field.
    m_codeLabel->setFixedWidth(100);
    m_code = throttled(m_codeLabel, {});
    m_frame->row()->addWidget(m_code);

    auto *container = new CustomContainer(m_frame, {.color = kBoxColor, .height = 56, .radius = 6,
                                                    .margin = QMargins(28, 0, 28, 0)});
    bareColumn(this)->addWidget(container);
    apply();
}

void CommonCodeInputBox::rebuild(Params params)
{
    m_params = std::move(params);
    apply();
}

void CommonCodeInputBox::apply()
{
    m_clearGroup->setVisible(m_params.hasText);
    QPointer<TextEditingController> controller(m_params.controller);
    m_clear->setOnTap([controller] {
        if (controller)
            controller->clear();
    });
    m_codeLabel->setText(m_params.codeText);
    IMTextStyle::textStyle(m_params.codeColor, 12, 400).applyTo(m_codeLabel);
    // The box counts nothing down and refuses no tap beyond the usual 300 ms.
    m_code->setOnTap(m_params.onGetCode);
    m_field->setValidator(m_params.validator);
    QPointer<FocusNode> node(m_params.focusNode);
    m_frame->setOnTap([node] {
        if (node)
            node->requestFocus();
    });
}

// ---- CommonPhoneInputBox ----

CommonPhoneInputBox::CommonPhoneInputBox(Params params, QWidget *parent)
    : QWidget(parent), m_params(std::move(params))
{
    auto *areaBox = new QWidget;
    auto *areaRow = new QHBoxLayout(areaBox);
    areaRow->setContentsMargins(24, 0, 0, 0);
    areaRow->setSpacing(0);
    m_areaLabel = plainLabel(QString(), IMTextStyle::textStyle(QColor(0x31, 0x2B, 0x3E), 12, 500), areaBox);
    m_areaLabel->setObjectName(QStringLiteral("areaCode"));
    areaRow->addWidget(m_areaLabel);
    auto *downBox = new QWidget(areaBox);
    downBox->setFixedSize(28, 28);
    auto *downRow = new QHBoxLayout(downBox);
    downRow->setContentsMargins(0, 0, 0, 0);
    downRow->addWidget(ImageUtils::assetsImageWebp(QStringLiteral("down"),
                                                   {.color = QColor(0x91, 0x8F, 0x99), .height = 13, .width = 13}),
                       0, Qt::AlignCenter);
    areaRow->addWidget(downBox);
    areaRow->addSpacing(8);
    areaRow->addWidget(divider(26));
    areaRow->addSpacing(12);
    // Presses on the label, the arrow and the divider pass through to areaBox, so the whole strip
    // acts as one target. findChildren lists the widgets that exist now, so the loop has to stay
    // after the last one is added.
    for (QWidget *child : areaBox->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_area = throttled(areaBox, {});

    // The number is shown here; it is entered elsewhere.
    m_field = new IMTextFormField(*m_params.controller, {.focusNode = m_params.focusNode,
                                                         .decoration = {.hintText = m_params.hintText,
                                                                        .hintStyle = m_params.hintStyle},
                                                         .keyboardType = TextInputType::phone,
                                                         .style = m_params.textStyle,
                                                         .maxLength = kMaxDigits,
                                                         .validator = m_params.validator,
                                                         .inputFormatters = {digitsOnlyFormatter()},
                                                         .enabled = false,
                                                         .cursorColor = kCursorPurple});
    // The field being disabled leaves this button usable, because setEnabledField switches off the
    // editor alone.
    m_clear = throttled(ImageUtils::assetsImageWebp(QStringLiteral("text_field_delete"), {.height = 28, .width = 28}), {});

    auto *frame = new TapBox;   // a tap on the box itself does nothing
    frame->setDecorations({BoxDecoration{.radius = BorderRadius::circular(6), .color = kBoxColor}});
    frame->setFixedHeight(56);
    frame->row()->setContentsMargins(5, 0, 20, 0);
    frame->row()->setAlignment(Qt::Alignment());
    frame->row()->addWidget(m_area);
    frame->row()->addWidget(m_field, 1);
    frame->row()->addWidget(m_clear);

    auto *container = new CustomContainer(frame, {.color = kBoxColor, .height = 56, .radius = 16,
                                                  .margin = QMargins(28, 0, 28, 0)});
    bareColumn(this)->addWidget(container);
    // The clear button depends on the focus, which can change without a rebuild, so apply() runs
    // on each change. The connection is made once, for the node given at construction, and ends
    // with this box because the box is its context object.
    if (m_params.focusNode)
        connect(m_params.focusNode, &FocusNode::focusChanged, this, [this] { apply(); });
    apply();
}

void CommonPhoneInputBox::rebuild(Params params)
{
    m_params = std::move(params);
    apply();
}

void CommonPhoneInputBox::apply()
{
    // The plus sign is added here, so areaCode comes without it: "44" is shown as "+44".
    m_areaLabel->setText(QStringLiteral("+") + m_params.areaCode);
    m_area->setOnTap([onAreaCode = m_params.onAreaCode] {
        if (onAreaCode)
            onAreaCode();
    });
    // The null test comes before hasFocus() so that a box without a focus node can be built; its
    // clear button then stays hidden.
    m_clear->setVisible(m_params.hasText && m_params.focusNode && m_params.focusNode->hasFocus());
    QPointer<TextEditingController> controller(m_params.controller);
    m_clear->setOnTap([controller] {
        if (controller)
            controller->clear();
    });
    m_field->setValidator(m_params.validator);
}

// ---- PwdInputBoxNew ----

PwdInputBoxNew::PwdInputBoxNew(Params params, QWidget *parent)
    : QWidget(parent), m_params(std::move(params))
{
    // The margins set next replace the zeros from bareColumn. Without labelText no label is made,
    // hence the check in the sizing callback below.
    auto *outer = bareColumn(this);
    outer->setContentsMargins(m_params.margin);
    if (m_params.labelText) {
        m_label = labelAbove(*m_params.labelText, 10, 500, this);
        outer->addWidget(m_label);
    }
    TextFormField::Options options;
    options.decoration.hintText = m_params.hintText;
    options.decoration.hintStyle = IMTextStyle::textStyle(Qt::white, 13, 500);
    options.decoration.isDense = true;
    if (m_params.iconName) {
        options.decoration.prefixIcon = IconUtils::assetsSFIcon(*m_params.iconName, {.height = 30, .width = 30});
        options.decoration.prefixIconMinSize = QSize(38, 30);
    }
    options.style = IMTextStyle::textStyle(Qt::white, 13, 500);
    options.textInputAction = TextInputAction::next;
    options.obscureText = m_params.obscured;
    options.validator = m_params.validator;
    m_field = new TextFormField(*m_params.controller, std::move(options));

    auto *box = new TapBox(this);
    box->setDecorations({pillGlass(50)});
    box->row()->setContentsMargins(20, 0, 20, 0);
    box->row()->setAlignment(Qt::Alignment());
    box->row()->addWidget(m_field, 1);
    box->row()->addSpacing(5);
    box->row()->addSpacing(3);
    m_eye = new TapBox;   // not throttled
    // A target of 40 with margins of 9 leaves 40 - 2 * 9 = 22, exactly the icons' side.
    m_eye->setFixedSize(40, 40);
    m_eye->row()->setContentsMargins(9, 9, 9, 9);
    m_eye->row()->addWidget(twoFaces(IconUtils::assetsSFIcon(QStringLiteral("icon_hide_password"), {.height = 22, .width = 22}),
                                     IconUtils::assetsSFIcon(QStringLiteral("icon_show_password"), {.height = 22, .width = 22})));
    box->row()->addWidget(m_eye);
    outer->addWidget(box);
    // The height reads m_eye, so the eye has to be built first. If 46 units scale to 34.5, the
    // cast gives 34 and the eye's 40 wins.
    ScaledSizes::follow(this, [this, box] {
        // Scaled, but never below the size a label is read at: 10 units at a small window made
        // the labels too small to read.
        if (m_label)
            IMTextStyle::textStyle(Qt::white, std::max<qreal>(kMinLabelSize, ScreenUtil::sp(this, 10)), 500).applyTo(m_label);
        // Never lower than the eye it holds.
        box->setFixedHeight(std::max(int(ScreenUtil::h(this, 46)), m_eye->height()));
    });
    apply();
}

void PwdInputBoxNew::rebuild(Params params)
{
    m_params = std::move(params);
    apply();
}

// m_eye is the TapBox around the two faces, and showFace reaches them because it looks deeper than
// direct children. Label, hint, icon and margin stay as built.
void PwdInputBoxNew::apply()
{
    showFace(m_eye, m_params.obscured);
    m_eye->setOnTap(m_params.onEye);
    m_field->setObscureText(m_params.obscured);
    m_field->setValidator(m_params.validator);
}

// ---- InputBoxWidget ----

InputBoxWidget::InputBoxWidget(Params params, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = bareColumn(this);
    outer->setContentsMargins(params.margin);
    if (params.labelText) {
        m_label = labelAbove(*params.labelText, 12, 700, this);
        outer->addWidget(m_label);
    }
    TextFormField::Options options;
    options.decoration.hintText = params.hintText;
    options.decoration.hintStyle = IMTextStyle::textStyle(Qt::white, 13, 500);
    options.decoration.isDense = true;
    options.decoration.contentPadding = QMargins(10, 0, 10, 0);
    if (params.iconName) {
        options.decoration.prefixIcon = IconUtils::assetsSFIcon(*params.iconName, {.height = 15, .width = 15});
        options.decoration.prefixIconMinSize = QSize(25, 15);
    }
    options.style = IMTextStyle::textStyle(Qt::white, 13, 600);
    options.readOnly = params.readOnly;
    options.keyboardType = TextInputType::text;
    options.textInputAction = TextInputAction::next;
    options.validator = std::move(params.validator);
    m_field = new TextFormField(*params.controller, std::move(options));

    auto *box = new TapBox(this);
    box->setDecorations({BoxDecorationExtension::glassStyle()});
    box->row()->setAlignment(Qt::Alignment());
    box->row()->addSpacing(16);
    box->row()->addWidget(m_field, 1);
    outer->addWidget(box);
    ScaledSizes::follow(this, [this, box] {
        if (m_label)
            IMTextStyle::textStyle(Qt::white, ScreenUtil::sp(this, 12), 700).applyTo(m_label);
        box->setFixedHeight(int(ScreenUtil::h(this, 55)));
        // Only the right margin is scaled; the left inset is the fixed 16 added to the row above,
        // so the left margin stays zero here.
        box->row()->setContentsMargins(0, 0, int(ScreenUtil::w(this, 10)), 0);
    });
}

// ---- CommonFormField ----

CommonFormField::CommonFormField(Params params, QWidget *parent)
    : QWidget(parent)
{
    // Of the boxes here, this is the one that passes a line count on, so it can hold a multi-line
    // editor; the others stay at one line.
    TextFormField::Options options;
    options.focusNode = params.focusNode;
    options.keyboardType = params.keyboardType;
    // Two limits in different units: length counts UTF-16 units, maxCharacters counts characters
    // as the user sees them. If both are given, length is applied first.
    options.maxLength = params.length;
    options.maxCharacters = params.maxCharacters;
    options.maxLines = params.maxLines;
    options.style = params.textStyle;
    options.cursorColor = QColor(Qt::white);
    options.obscureText = false;
    options.decoration.hintText = params.hintText;
    options.decoration.hintStyle = params.hintStyle.value_or(TextStyle{.color = QColor(Qt::white), .fontSize = params.hintSize});
    options.decoration.fillColor = params.fillColor;
    options.decoration.radius = params.radius;
    options.decoration.contentPadding = QMargins(params.leftPadding, params.topPadding, 0, 0);
    if (params.showClear) {
        QPointer<TextEditingController> controller(params.controller);
        m_clear = new CommonDeleteWidget([controller] {
            if (controller)
                controller->clear();
        });
        // Its box is at least 28 x 28 and at most the given size.
        m_clear->setMinimumSize(28, 28);
        // The maximum is raised to at least 28 each way so that it cannot fall below the minimum:
        // 24 x 40 becomes 28 x 40.
        m_clear->setMaximumSize(params.clearBoxSize.expandedTo(QSize(28, 28)));
        // The margin of 20 belongs to the wrapper, so it lies outside the button's tap area. The
        // wrapper has no parent until TextFormField takes it over as its suffix.
        auto *suffix = new QWidget;
        auto *row = new QHBoxLayout(suffix);
        row->setContentsMargins(0, 0, 20, 0);
        row->addWidget(m_clear);
        options.decoration.suffixIcon = suffix;
    }
    m_field = new TextFormField(*params.controller, std::move(options));
    bareColumn(this)->addWidget(m_field);
}

} // namespace quorvi
