#pragma once

#include "utils/text_editing.h"
#include "theme/styles.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QMenu;

namespace quorvi {

// What the field is for; on the desktop it only tells the input method what to offer.
enum class TextInputType { text, multiline, phone, number, emailAddress };
// What the Return key does in a one-line field.
enum class TextInputAction { none, done, next };

// The caller's check of the current text: an error text, or nothing when it is fine.
using FieldValidator = std::function<std::optional<QString>(const QString &)>;
// Turns the text an edit would give into the text the field accepts.
using InputFormatter = std::function<QString(const QString &)>;
// Keeps digits only.
InputFormatter digitsOnlyFormatter();

// The field's hint, icons, inner margins and fill.
struct InputDecoration {
    QString hintText;
    std::optional<TextStyle> hintStyle;
    QWidget *prefixIcon = nullptr;      // taken over
    QSize prefixIconMinSize;
    QWidget *suffixIcon = nullptr;      // taken over
    QSize suffixIconMinSize;
    std::optional<QSize> suffixIconMaxSize;
    bool isDense = false;
    QMargins contentPadding;
    std::optional<QColor> fillColor;
    qreal radius = 0;
};

// The toolkit's text form field: an editor bound to the caller's controller and focus node, with
// the decoration around it and the validator's error below it (shown once the form is
// validated). One line by default; more lines give a multi-line editor as high as `maxLines`.
class TextFormField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        InputDecoration decoration;
        FocusNode *focusNode = nullptr;              // none: the field keeps one of its own
        std::optional<TextInputType> keyboardType;   // none: by the number of lines
        TextStyle style;
        bool obscureText = false;
        QChar obscuringCharacter = QChar(0x2022);
        std::optional<int> maxLength;
        // At most this many user-perceived characters (an emoji of several code points is
        // one): a character typed at the limit is refused, a paste is cut.
        std::optional<int> maxCharacters;
        std::optional<int> maxLines = 1;             // none: unbounded
        std::optional<int> minLines;
        FieldValidator validator;
        QList<InputFormatter> inputFormatters;
        bool enabled = true;
        bool readOnly = false;
        std::optional<QColor> cursorColor;
        int cursorWidth = 2;
        TextInputAction textInputAction = TextInputAction::none;
        bool autofocus = false;
        std::function<void(const QString &)> onChanged;
        std::function<void()> onEditingComplete;
        std::function<void(const QString &)> onSubmitted;
        // Runs when the editor is pressed, before it takes the focus itself.
        std::function<void()> onTap;
    };

    TextFormField(TextEditingController &controller, Options options, QWidget *parent = nullptr);

    TextEditingController &controller() const { return *m_controller; }
    FocusNode &focusNode() const { return *m_focusNode; }
    const Options &options() const { return m_options; }
    TextInputType keyboardType() const;
    // The editor: a one-line or a multi-line one.
    QWidget *editor() const;
    QLineEdit *lineEdit() const { return m_line; }
    QPlainTextEdit *textEdit() const { return m_multi; }
    QLabel *errorLabel() const { return m_error; }
    // The text the user sees (the controller's).
    QString text() const;

    void setObscureText(bool obscure);
    void setEnabledField(bool enabled);
    void setReadOnly(bool readOnly);
    void setValidator(FieldValidator validator) { m_options.validator = std::move(validator); }
    void setOnTap(std::function<void()> onTap) { m_options.onTap = std::move(onTap); }

    // Runs the validator and shows its error below the field; true when there is none.
    bool validate();
    std::optional<QString> errorText() const { return m_errorText; }
    // The editor's context menu (the standard items).
    QMenu *createContextMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onEdited(const QString &text);
    void showControllerText(const QString &text);
    void applyStyle();

    QPointer<TextEditingController> m_controller;
    Options m_options;
    FocusNode *m_focusNode;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_multi = nullptr;
    QLabel *m_error;
    std::optional<QString> m_errorText;
    bool m_applying = false;
};

// Validates every form field inside `form` (all of them, also after a failure); true when none
// has an error.
bool validateForm(QWidget *form);

// The application's plain text field: never obscured, autocorrection and smart punctuation on,
// the standard context menu, and a tap that takes the focus through ImFocnsNodeManager.
class IMTextField : public TextFormField {
    Q_OBJECT
public:
    struct Params {
        InputDecoration decoration;
        FocusNode *focusNode = nullptr;
        std::optional<TextInputType> keyboardType;
        std::optional<int> maxLength;
        int maxLines = 1;
        std::optional<int> minLines;
        std::function<void(const QString &)> onChanged;
        std::function<void()> onEditingComplete;
        std::function<void(const QString &)> onSubmitted;
        bool readOnly = false;
        TextStyle style;
        TextInputAction textInputAction = TextInputAction::none;
    };
    IMTextField(TextEditingController &controller, Params params, QWidget *parent = nullptr);
};

// The application's form field: one line, Return moves to the next field, a cursor 2 wide.
class IMTextFormField : public TextFormField {
    Q_OBJECT
public:
    struct Params {
        FocusNode *focusNode = nullptr;
        InputDecoration decoration;
        std::optional<TextInputType> keyboardType;
        TextStyle style;
        bool obscureText = false;
        std::optional<int> maxLength;
        FieldValidator validator;
        QList<InputFormatter> inputFormatters;
        std::optional<bool> enabled;   // none: enabled
        std::optional<QColor> cursorColor;
    };
    IMTextFormField(TextEditingController &controller, Params params, QWidget *parent = nullptr);
};

} // namespace quorvi
