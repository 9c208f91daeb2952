/*
 * Keeps an editor widget and a text controller in step, and checks what the user enters. A user's
 * edit goes through onEdited, where the input formatters, the length limit and the character limit
 * apply in that order; the result is written back to the editor if it differs, then to the
 * controller. A change made on the controller comes back through showControllerText and does not
 * count as an edit, so onChanged runs for user edits alone. Validation is separate and happens
 * when validate or validateForm is called.
 */
#include "im_widgets/im_text_field.h"

#include "utils/grapheme_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace quorvi {

// Tests for the ASCII characters 0 to 9, so digits of other scripts are dropped along with
// letters, spaces and signs: "+1 (23)" becomes "123".
InputFormatter digitsOnlyFormatter()
{
    return [](const QString &text) {
        QString digits;
        for (QChar c : text)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                digits.append(c);
        return digits;
    };
}

namespace {

// The hints steer an input method and filter nothing themselves; what the field accepts is decided
// in onEdited.
Qt::InputMethodHints hintsFor(TextInputType type)
{
    switch (type) {
    case TextInputType::multiline:
        return Qt::ImhMultiLine;
    case TextInputType::phone:
        return Qt::ImhDialableCharactersOnly;
    case TextInputType::number:
        return Qt::ImhDigitsOnly;
    case TextInputType::emailAddress:
        return Qt::ImhEmailCharactersOnly;
    case TextInputType::text:
        break;
    }
    return Qt::ImhNone;
}

} // namespace

// The kind of editor is settled here for good: either m_line or m_multi is set and the other stays
// null. m_focusNode is chosen from m_options, so m_options has to be declared before it.
TextFormField::TextFormField(TextEditingController &controller, Options options, QWidget *parent)
    : QWidget(parent),
      m_controller(&controller),
      m_options(std::move(options)),
      m_focusNode(m_options.focusNode ? m_options.focusNode : new FocusNode(this)),
      m_error(new QLabel(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(m_options.decoration.contentPadding);
    row->setSpacing(0);
    if (QWidget *prefix = m_options.decoration.prefixIcon) {
        prefix->setParent(this);
        prefix->setMinimumSize(prefix->minimumSize().expandedTo(m_options.decoration.prefixIconMinSize));
        row->addWidget(prefix, 0, Qt::AlignCenter);
    }

    const bool oneLine = m_options.maxLines && *m_options.maxLines == 1;
    QWidget *editor = nullptr;
    if (oneLine) {
        m_line = new QLineEdit(this);
        m_line->setFrame(false);
        if (m_options.maxLength)
            m_line->setMaxLength(*m_options.maxLength);
        connect(m_line, &QLineEdit::textEdited, this, &TextFormField::onEdited);
        // Both callbacks run before the focus moves. A multi-line editor has no such handler:
        // Return there adds a line, and textInputAction plays no part.
        connect(m_line, &QLineEdit::returnPressed, this, [this] {
            if (m_options.onEditingComplete)
                m_options.onEditingComplete();
            if (m_options.onSubmitted)
                m_options.onSubmitted(text());
            if (m_options.textInputAction == TextInputAction::next)
                focusNextChild();
            else if (m_options.textInputAction == TextInputAction::done)
                m_line->clearFocus();
        });
        editor = m_line;
    } else {
        m_multi = new QPlainTextEdit(this);
        m_multi->setFrameShape(QFrame::NoFrame);
        m_multi->setCursorWidth(m_options.cursorWidth);
        m_multi->setTabChangesFocus(true);
        // Unlike textEdited above, textChanged is also sent when the program sets the text.
        // Without the m_applying check, showControllerText would lead back into onEdited.
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_applying)
                onEdited(m_multi->toPlainText());
        });
        // As high as its lines: at least `minLines`, at most `maxLines`.
        const int lineHeight = m_multi->fontMetrics().lineSpacing();
        // With Qt's usual document margin of 4 this is 4 * 2 + 2 = 10; at a line spacing of 16,
        // three minimum lines then give 16 * 3 + 10 = 58.
        const int frame = int(m_multi->document()->documentMargin() * 2) + 2;
        m_multi->setMinimumHeight(lineHeight * std::max(1, m_options.minLines.value_or(1)) + frame);
        if (m_options.maxLines)
            m_multi->setMaximumHeight(lineHeight * *m_options.maxLines + frame);
        // The field is as high as its editor, not as the room it is given.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        editor = m_multi;
    }
    editor->setInputMethodHints(hintsFor(keyboardType()));
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor->installEventFilter(this);
    m_focusNode->attach(editor);
    row->addWidget(editor, 1);

    if (QWidget *suffix = m_options.decoration.suffixIcon) {
        suffix->setParent(this);
        suffix->setMinimumSize(suffix->minimumSize().expandedTo(m_options.decoration.suffixIconMinSize));
        if (m_options.decoration.suffixIconMaxSize)
            suffix->setMaximumSize(*m_options.decoration.suffixIconMaxSize);
        row->addWidget(suffix, 0, Qt::AlignCenter);
    }
    column->addLayout(row);

    m_error->setTextFormat(Qt::PlainText);
    m_error->setObjectName(QStringLiteral("error"));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, AppColors::warning);
    m_error->setPalette(errorPalette);
    m_error->hide();
    column->addWidget(m_error);

    // These calls reach through editor(), so the editor has to exist by now. Showing the
    // controller's first text does not run onChanged.
    applyStyle();
    setObscureText(m_options.obscureText);
    setEnabledField(m_options.enabled);
    setReadOnly(m_options.readOnly);
    showControllerText(controller.text());
    connect(&controller, &TextEditingController::textChanged, this, &TextFormField::showControllerText);
    if (m_options.autofocus)
        m_focusNode->requestFocus();
}

TextInputType TextFormField::keyboardType() const
{
    if (m_options.keyboardType)
        return *m_options.keyboardType;
    return m_options.maxLines && *m_options.maxLines == 1 ? TextInputType::text : TextInputType::multiline;
}

QWidget *TextFormField::editor() const
{
    return m_line ? static_cast<QWidget *>(m_line) : static_cast<QWidget *>(m_multi);
}

QString TextFormField::text() const
{
    return m_controller ? m_controller->text() : QString();
}

// The editor's base is made transparent so that the fill drawn by paintEvent shows behind it. Of
// hintStyle only the colour is used here.
void TextFormField::applyStyle()
{
    QWidget *e = editor();
    e->setFont(m_options.style.font(e->font()));
    QPalette palette = e->palette();
    if (m_options.style.color) {
        palette.setColor(QPalette::Text, *m_options.style.color);
        palette.setColor(QPalette::WindowText, *m_options.style.color);
    }
    if (m_options.decoration.hintStyle && m_options.decoration.hintStyle->color)
        palette.setColor(QPalette::PlaceholderText, *m_options.decoration.hintStyle->color);
    palette.setColor(QPalette::Base, Qt::transparent);
    e->setPalette(palette);
    if (m_line)
        m_line->setPlaceholderText(m_options.decoration.hintText);
    else
        m_multi->setPlaceholderText(m_options.decoration.hintText);
    if (m_options.decoration.isDense)
        e->setContentsMargins(0, 0, 0, 0);
}

// The style sheet takes the masking character as a number, so the default 0x2022 goes in as 8226.
// For a multi-line editor the option is stored and nothing else happens.
void TextFormField::setObscureText(bool obscure)
{
    m_options.obscureText = obscure;
    if (!m_line)
        return;
    m_line->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    m_line->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; lineedit-password-character: %1; }")
                              .arg(m_options.obscuringCharacter.unicode()));
}

void TextFormField::setEnabledField(bool enabled)
{
    m_options.enabled = enabled;
    editor()->setEnabled(enabled);
}

void TextFormField::setReadOnly(bool readOnly)
{
    m_options.readOnly = readOnly;
    if (m_line)
        m_line->setReadOnly(readOnly);
    else
        m_multi->setReadOnly(readOnly);
}

// Each step works on the result of the one before. In a digits-only field holding "12", typing "a"
// gives edited "12a" and accepted "12": the editor is set back, but the controller already holds
// "12", so onChanged does not run.
void TextFormField::onEdited(const QString &edited)
{
    QString accepted = edited;
    for (const InputFormatter &format : m_options.inputFormatters)
        accepted = format(accepted);
    // size and truncate count UTF-16 units, so one emoji can use up two or more.
    if (m_options.maxLength && accepted.size() > *m_options.maxLength)
        accepted.truncate(*m_options.maxLength);
    int cursor = -1;
    if (m_options.maxCharacters)
        accepted = GraphemeText::limitEdit(m_controller ? m_controller->text() : QString(), accepted, *m_options.maxCharacters,
                                           &cursor);
    if (accepted != edited) {
        // The editor is corrected before the controller is told. The controller's textChanged then
        // finds the editor already equal and leaves it alone, which keeps the cursor position set
        // here.
        showControllerText(accepted);
        if (cursor >= 0 && m_line) {
            m_line->setCursorPosition(cursor);
        } else if (cursor >= 0 && m_multi) {
            QTextCursor at = m_multi->textCursor();
            // characterCount includes the closing paragraph mark: for "abc" it is 4, so 3 is the
            // last valid position.
            at.setPosition(std::min(cursor, int(m_multi->document()->characterCount() - 1)));
            m_multi->setTextCursor(at);
        }
    }
    if (m_controller && accepted != m_controller->text()) {
        m_controller->setText(accepted);
        if (m_options.onChanged)
            m_options.onChanged(accepted);
    }
}

// Equal text is left untouched, because setting it again would move the cursor and drop the undo
// history. setPlainText puts the cursor at the start, hence the move to the end.
void TextFormField::showControllerText(const QString &value)
{
    m_applying = true;
    if (m_line && m_line->text() != value) {
        m_line->setText(value);
    } else if (m_multi && m_multi->toPlainText() != value) {
        m_multi->setPlainText(value);
        m_multi->moveCursor(QTextCursor::End);
    }
    m_applying = false;
}

// What counts is whether the validator returned a value, not its text: an empty message makes the
// field invalid but keeps the label hidden. Without a validator the field is valid.
bool TextFormField::validate()
{
    m_errorText = m_options.validator ? m_options.validator(text()) : std::nullopt;
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value() && !m_errorText->isEmpty());
    return !m_errorText.has_value();
}

// The caller owns the returned menu and has to delete it.
QMenu *TextFormField::createContextMenu()
{
    return m_line ? m_line->createStandardContextMenu() : m_multi->createStandardContextMenu();
}

bool TextFormField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editor() && event->type() == QEvent::MouseButtonPress && m_options.onTap && editor()->isEnabled())
        m_options.onTap();
    return QWidget::eventFilter(watched, event);
}

void TextFormField::paintEvent(QPaintEvent *)
{
    if (!m_options.decoration.fillColor)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(*m_options.decoration.fillColor);
    const qreal r = m_options.decoration.radius;
    p.drawRoundedRect(QRectF(rect()), r, r);
}

bool validateForm(QWidget *form)
{
    bool ok = true;
    // validate() stands before ok in the expression; the other order would stop calling it after
    // the first failure and leave later errors unshown.
    for (TextFormField *field : form->findChildren<TextFormField *>())
        ok = field->validate() && ok;
    return ok;
}

namespace {

// Options not named here keep their defaults, so this field has no validator, formatters or
// character limit. maxLines is always set, so the editor is never unbounded.
TextFormField::Options textFieldOptions(IMTextField::Params p)
{
    TextFormField::Options o;
    o.decoration = std::move(p.decoration);
    o.focusNode = p.focusNode;
    o.keyboardType = p.keyboardType;
    o.maxLength = p.maxLength;
    o.maxLines = p.maxLines;
    o.minLines = p.minLines;
    o.onChanged = std::move(p.onChanged);
    o.onEditingComplete = std::move(p.onEditingComplete);
    o.onSubmitted = std::move(p.onSubmitted);
    o.readOnly = p.readOnly;
    o.style = std::move(p.style);
    o.textInputAction = p.textInputAction;
    o.obscureText = false;
    return o;
}

TextFormField::Options formFieldOptions(IMTextFormField::Params p)
{
    TextFormField::Options o;
    o.focusNode = p.focusNode;
    o.decoration = std::move(p.decoration);
    o.keyboardType = p.keyboardType;
    o.style = std::move(p.style);
    o.obscureText = p.obscureText;
    o.maxLength = p.maxLength;
    o.validator = std::move(p.validator);
    o.inputFormatters = std::move(p.inputFormatters);
    o.enabled = p.enabled.value_or(true);
    o.cursorColor = p.cursorColor;
    o.textInputAction = TextInputAction::next;
    o.maxLines = 1;
    o.cursorWidth = 2;
    return o;
}

} // namespace

IMTextField::IMTextField(TextEditingController &controller, Params params, QWidget *parent)
    : TextFormField(controller, textFieldOptions(std::move(params)), parent)
{
    // The tap reaches the focus even inside a region that keeps it from its children.
    FocusNode *node = &focusNode();
    // The node may belong to the caller and be destroyed before the field, so the handler holds it
    // weakly.
    QPointer<FocusNode> guard(node);
    setOnTap([guard] {
        if (guard)
            ImFocnsNodeManager::requestFocus(*guard);
    });
}

IMTextFormField::IMTextFormField(TextEditingController &controller, Params params, QWidget *parent)
    : TextFormField(controller, formFieldOptions(std::move(params)), parent)
{
}

} // namespace quorvi
