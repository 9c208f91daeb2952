/*
 * Types and clicks through the input widgets: the plain text field, the boxes with eye, clear,
 * code and area buttons, and the fields that validate in a form. The views share a text controller
 * and a focus node owned by the test, so each check compares what the widget shows with what the
 * caller's objects hold. Boxes take their flags from a parameter set; a test changes the set and
 * calls rebuild() to apply it. The manual clock decides whether a repeated tap on a throttled
 * button counts.
 */
#include "../english_translations.h"
#include "im_widgets/buttons.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/throttle_button.h"
#include "util/clock.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

// A shown, active window to put the views in (focus needs one).
class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        column = new QVBoxLayout(window.get());
        window->resize(600, 400);
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    // Adds the view to the window and returns it with its own type. The layout is activated at
    // once, because a click aims at the middle of a widget and needs its final geometry.
    template<typename View>
    View *put(View *view)
    {
        column->addWidget(view);
        view->show();
        column->activate();
        return view;
    }
    static void click(QWidget *target) { QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center()); }

    fendal::ManualClock clock;
    std::unique_ptr<QWidget> window;
    QVBoxLayout *column = nullptr;
    TextEditingController controller;
    FocusNode focus;
};

// ---- the plain field ----

struct KeyboardCase {
    int maxLines;
    // Empty leaves the choice to the field, which then goes by the number of lines.
    std::optional<TextInputType> given;
    TextInputType expected;
};
// Joins the window fixture with the parameters. The bare interface is used because TestWithParam
// would bring in a second Test base.
class IMTextFieldKeyboard : public Window, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(IMTextFieldKeyboard, FollowsTheLinesUnlessGiven)
{
    auto *field = put(new IMTextField(controller, {.keyboardType = GetParam().given, .maxLines = GetParam().maxLines}));
    EXPECT_EQ(field->keyboardType(), GetParam().expected);
    // A single line is backed by a line edit; with more lines there is none, and the text edit is
    // used instead.
    EXPECT_EQ(field->lineEdit() != nullptr, GetParam().maxLines == 1);
    // Never obscured, whatever the lines.
    EXPECT_FALSE(field->options().obscureText);
}

INSTANTIATE_TEST_SUITE_P(Cases, IMTextFieldKeyboard,
                         ::testing::Values(KeyboardCase{1, {}, TextInputType::text},
                                           KeyboardCase{3, {}, TextInputType::multiline},
                                           KeyboardCase{1, TextInputType::phone, TextInputType::phone}));

TEST_F(Window, TheFieldEditsTheCallersTextBothWays)
{
    int changes = 0;
    auto *field = put(new IMTextField(controller, {.maxLength = 5, .onChanged = [&](const QString &) { ++changes; }}));
    field->lineEdit()->setFocus();
    // Seven keys against a limit of five: f and g are refused and must not be reported, so five
    // changes are counted.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("abcdefg"));
    EXPECT_EQ(controller.text(), QStringLiteral("abcde"));
    EXPECT_EQ(changes, 5);
    controller.setText(QStringLiteral("xy"));
    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("xy"));
    EXPECT_EQ(changes, 5);   // the caller's own change is not an edit

    // A multi-line field stops at its length too.
    TextEditingController notes;
    // QPlainTextEdit has no length limit of its own, so the field has to enforce it. Both the
    // controller and the widget are checked, as they could drift apart.
    auto *multi = put(new IMTextField(notes, {.maxLength = 4, .maxLines = 3}));
    multi->textEdit()->setFocus();
    QTest::keyClicks(multi->textEdit(), QStringLiteral("123456"));
    EXPECT_EQ(notes.text(), QStringLiteral("1234"));
    EXPECT_EQ(multi->textEdit()->toPlainText(), QStringLiteral("1234"));
}

// The region refuses focus requests made by code, but a tap on the field opens the region again
// and takes the focus.
TEST_F(Window, ATappedFieldTakesTheFocusInsideARegionThatKeepsItAway)
{
    auto *region = put(new FocusScope);
    auto *inner = new QVBoxLayout(region);
    auto *field = new IMTextField(controller, {.focusNode = &focus});
    inner->addWidget(field);
    region->setDescendantsAreFocusable(false);
    // The field was added after the region had been laid out, so the column is activated again
    // before the click.
    column->activate();

    focus.requestFocus();
    // Shows that the region really blocks the focus; without this the result of the tap would
    // prove nothing.
    EXPECT_FALSE(focus.hasFocus());

    click(field->lineEdit());
    EXPECT_TRUE(region->descendantsAreFocusable());
    EXPECT_TRUE(focus.hasFocus());
}

// ---- CommonInputBox ----

struct ButtonsCase {
    bool hasText;
    bool showEye;
};
// Runs on the window fixture with one pair of flags per case.
class InputBoxButtons : public Window, public ::testing::WithParamInterface<ButtonsCase> {};

TEST_P(InputBoxButtons, EyeAndGapNeedBothFlagsClearNeedsText)
{
    const auto [hasText, showEye] = GetParam();
    auto *box = put(new CommonInputBox({.controller = &controller, .focusNode = &focus, .iconName = QStringLiteral("login_code"),
                                        .hasText = hasText, .showEye = showEye},
                                       english()));
    // Visibility is asked relative to the box, so it reflects what the box itself has hidden.
    EXPECT_EQ(box->eyeButton()->isVisibleTo(box), hasText && showEye);
    EXPECT_EQ(box->eyeGap()->isVisibleTo(box), hasText && showEye);
    EXPECT_EQ(box->clearButton()->isVisibleTo(box), hasText);
}

// All four combinations: the eye shows in the last one alone, the clear button in the last two.
INSTANTIATE_TEST_SUITE_P(Flags, InputBoxButtons,
                         ::testing::Values(ButtonsCase{false, false}, ButtonsCase{false, true}, ButtonsCase{true, false},
                                           ButtonsCase{true, true}));

TEST_F(Window, InputBoxEyeClearHintAndTheDisabledBox)
{
    controller.setText(QStringLiteral("secret"));
    int eyes = 0;
    // Kept by the test and passed again to rebuild(), which is how a caller changes what the box
    // shows.
    CommonInputBox::Params params{.controller = &controller, .focusNode = &focus, .hasText = true, .showEye = true,
                                  .obscured = true, .onEye = [&] { ++eyes; }};
    auto *box = put(new CommonInputBox(params, english()));
    // No hint was given, so the box falls back to the one for the login password.
    EXPECT_EQ(box->field()->lineEdit()->placeholderText(), QStringLiteral("Please enter the login password"));
    EXPECT_EQ(box->field()->lineEdit()->echoMode(), QLineEdit::Password);
    // The icon follows the current state: "hide" while the text is obscured and "show" once it is
    // readable.
    EXPECT_TRUE(box->eyeButton()->child()->findChild<QWidget *>(QStringLiteral("hide"))->isVisibleTo(box));

    // The eye only calls back; the box never flips the flag itself.
    click(box->eyeButton());
    EXPECT_EQ(eyes, 1);
    EXPECT_EQ(box->field()->lineEdit()->echoMode(), QLineEdit::Password);
    params.obscured = false;
    box->rebuild(params);
    EXPECT_EQ(box->field()->lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(box->eyeButton()->child()->findChild<QWidget *>(QStringLiteral("show"))->isVisibleTo(box));

    click(box->clearButton());
    // Clearing empties the caller's controller, not just the widget.
    EXPECT_TRUE(controller.text().isEmpty());

    // A tap on the frame, not on the field inside, also gives the focus to the field.
    click(box->frame());
    EXPECT_TRUE(focus.hasFocus());
    // The focus is dropped here because the disabled box is checked for not gaining it below.
    focus.unfocus();

    // Disabled: the text shows, no input, and a tap on the box focuses nothing.
    controller.setText(QStringLiteral("kept"));
    params.enabled = false;
    box->rebuild(params);
    EXPECT_FALSE(box->field()->lineEdit()->isEnabled());
    EXPECT_EQ(box->field()->lineEdit()->text(), QStringLiteral("kept"));
    click(box->frame());
    EXPECT_FALSE(focus.hasFocus());
}

// ---- CommonCodeInputBox ----

TEST_F(Window, GetCodeRunsAtEachTapOutsideTheThrottleWhateverTheCallerShows)
{
    // Counts the taps that pass the throttle.
    int requests = 0;
    CommonCodeInputBox::Params params{.controller = &controller, .focusNode = &focus, .codeText = QStringLiteral("Get code"),
                                      .codeColor = Qt::black, .onGetCode = [&] { ++requests; }};
    auto *box = put(new CommonCodeInputBox(params));
    // Without the text flag the clear button stays hidden.
    EXPECT_FALSE(box->clearButton()->isVisibleTo(box));
    click(box->codeButton());
    EXPECT_EQ(requests, 1);

    // The caller shows its countdown; the box still passes taps on.
    params.codeText = QStringLiteral("59s");
    box->rebuild(params);
    EXPECT_EQ(box->codeLabel()->text(), QStringLiteral("59s"));
    // The taps fall at 0, 100 and 300 ms. The second is inside the throttle and is dropped, while
    // the third counts, although the label shows a countdown.
    clock.advanceMs(100);
    click(box->codeButton());
    EXPECT_EQ(requests, 1);
    clock.advanceMs(200);
    click(box->codeButton());
    EXPECT_EQ(requests, 2);

    // The box goes by this flag for its clear button, so it is set together with the text.
    params.hasText = true;
    controller.setText(QStringLiteral("1234"));
    box->rebuild(params);
    EXPECT_TRUE(box->clearButton()->isVisibleTo(box));
    click(box->clearButton());
    EXPECT_TRUE(controller.text().isEmpty());
    click(box->frame());
    EXPECT_TRUE(focus.hasFocus());
}

// ---- CommonPhoneInputBox ----

TEST_F(Window, PhoneBoxShowsThePlusAndItsClearOnlyWithTheFocus)
{
    controller.setText(QStringLiteral("5551234"));
    CommonPhoneInputBox::Params params{.controller = &controller, .focusNode = &focus, .areaCode = QStringLiteral("86"),
                                       .hasText = true};
    auto *box = put(new CommonPhoneInputBox(params));
    // The caller passes the bare digits, and the box adds the plus sign.
    EXPECT_EQ(box->areaLabel()->text(), QStringLiteral("+86"));
    EXPECT_FALSE(box->field()->lineEdit()->isEnabled());
    EXPECT_EQ(box->field()->lineEdit()->maxLength(), CommonPhoneInputBox::kMaxDigits);
    EXPECT_EQ(box->field()->keyboardType(), TextInputType::phone);
    // The field cannot take the focus, so the clear button never shows.
    focus.requestFocus();
    EXPECT_FALSE(box->clearButton()->isVisibleTo(box));

    // No callback: a tap does nothing; with one, it is called.
    click(box->areaButton());
    int taps = 0;
    // The callback is absent from the first parameter set and arrives through rebuild().
    params.onAreaCode = [&] { ++taps; };
    box->rebuild(params);
    // Moves past the tap made without a callback, so that this one is not taken for a repeat of
    // it.
    clock.advanceMs(400);
    click(box->areaButton());
    EXPECT_EQ(taps, 1);

    // Drops everything but digits and keeps their order, so the plus, the spaces, the brackets and
    // the dash all go.
    EXPECT_EQ(digitsOnlyFormatter()(QStringLiteral("+1 (555) 12-34")), QStringLiteral("155512" "34"));
}

// ---- boxes with the toolkit's form field ----

TEST_F(Window, PasswordBoxValidatesInTheFormAndItsEyeIsNotThrottled)
{
    int eyes = 0;
    // An empty result means valid, and a string is the error to show. "abc" has 3 characters and
    // fails; "abcdef" has 6 and passes.
    const FieldValidator atLeastSix = [](const QString &text) -> std::optional<QString> {
        if (text.size() < 6)
            return QStringLiteral("too short");
        return std::nullopt;
    };
    // Holds both fields, because validateForm() is given this common parent and not the single
    // fields.
    auto *form = new QWidget;
    auto *formColumn = new QVBoxLayout(form);
    auto *password = new PwdInputBoxNew({.controller = &controller, .validator = atLeastSix, .onEye = [&] { ++eyes; },
                                         .labelText = QStringLiteral("New password")});
    TextEditingController nickname;
    // Has no validator and stays empty, yet it does not keep the form from being valid.
    auto *name = new InputBoxWidget({.controller = &nickname, .readOnly = true, .hintText = QStringLiteral("Nickname")});
    formColumn->addWidget(password);
    formColumn->addWidget(name);
    put(form);
    EXPECT_EQ(password->label()->text(), QStringLiteral("New password"));
    EXPECT_EQ(password->field()->lineEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(name->field()->lineEdit()->isReadOnly());
    // Without a label text no label is created at all.
    EXPECT_EQ(name->label(), nullptr);

    // Errors show only once the form is validated.
    controller.setText(QStringLiteral("abc"));
    EXPECT_FALSE(password->field()->errorLabel()->isVisibleTo(form));
    EXPECT_FALSE(validateForm(form));
    EXPECT_TRUE(password->field()->errorLabel()->isVisibleTo(form));
    EXPECT_EQ(password->field()->errorLabel()->text(), QStringLiteral("too short"));
    // Changing the text is not enough to remove the error; the check comes after the form has been
    // validated again.
    controller.setText(QStringLiteral("abcdef"));
    EXPECT_TRUE(validateForm(form));
    EXPECT_FALSE(password->field()->errorLabel()->isVisibleTo(form));

    click(password->eyeButton());
    // The clock does not move between the two clicks, so a throttled button would count one.
    click(password->eyeButton());
    EXPECT_EQ(eyes, 2);
}

TEST_F(Window, FormFieldClearsThroughItsDeleteButton)
{
    controller.setText(QStringLiteral("a reason"));
    // With four lines the field is backed by a text edit, which is why the checks read that one.
    auto *field = put(new CommonFormField({.controller = &controller, .focusNode = &focus, .length = 10, .maxLines = 4,
                                           .hintText = QStringLiteral("Reason"), .fillColor = QColor(0x31, 0x2B, 0x3E),
                                           .radius = 8, .clearBoxSize = QSize(40, 40), .showClear = true}));
    ASSERT_NE(field->clearButton(), nullptr);
    EXPECT_EQ(field->field()->textEdit()->toPlainText(), QStringLiteral("a reason"));
    // The clear widget wraps the part that can be tapped, so the click goes to the inner button.
    click(field->clearButton()->button());
    EXPECT_TRUE(controller.text().isEmpty());
    EXPECT_TRUE(field->field()->textEdit()->toPlainText().isEmpty());

    // Clearing has to be asked for: by default there is no button, not a hidden one.
    auto *plain = put(new CommonFormField({.controller = &controller}));
    EXPECT_EQ(plain->clearButton(), nullptr);
}

} // namespace
