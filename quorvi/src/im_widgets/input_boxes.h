#pragma once

#include "im_widgets/im_text_field.h"

#include <QMargins>
#include <QWidget>
#include <functional>
#include <optional>

namespace quorvi {

class ThrottleButton;
class TapBox;
class Translations;

// The shared input boxes keep no state of their own: the page's controller owns the text
// controller, the focus node and every flag, and calls rebuild() with new values when one of
// them changes.

// The clear button of search and form fields: "pc_search_clear" as a throttled tap target.
class CommonDeleteWidget : public QWidget {
    Q_OBJECT
public:
    explicit CommonDeleteWidget(std::function<void()> onTap, QWidget *parent = nullptr);
    ThrottleButton *button() const { return m_button; }

private:
    ThrottleButton *m_button;
};

// Icon, field, show-password and clear buttons in a pill-shaped glass frame.
class CommonInputBox : public QWidget {
    Q_OBJECT
public:
    struct Params {
        TextEditingController *controller = nullptr;   // required
        FocusNode *focusNode = nullptr;                 // required
        FieldValidator validator;
        TextStyle textStyle;
        TextStyle hintStyle;
        std::optional<QString> hintText;                // none: the text of "login_pwd"
        QString iconName;                               // a png
        bool hasText = false;
        bool showEye = false;
        bool obscured = false;
        std::function<void()> onEye;
        bool enabled = true;
        qreal height = 45;
    };
    CommonInputBox(Params params, const Translations &translations, QWidget *parent = nullptr);
    void rebuild(Params params);

    IMTextFormField *field() const { return m_field; }
    ThrottleButton *eyeButton() const { return m_eye; }
    QWidget *eyeGap() const { return m_eyeGap; }
    ThrottleButton *clearButton() const { return m_clear; }
    TapBox *frame() const { return m_frame; }

private:
    void apply();

    Params m_params;
    IMTextFormField *m_field;
    TapBox *m_frame;
    ThrottleButton *m_eye;
    QWidget *m_eyeGap;
    ThrottleButton *m_clear;
};

// A verification-code field with the get-code button; the caller supplies the button's text
// (a countdown while one runs) and decides in its callback whether a tap asks for a code.
class CommonCodeInputBox : public QWidget {
    Q_OBJECT
public:
    struct Params {
        TextEditingController *controller = nullptr;
        FocusNode *focusNode = nullptr;
        FieldValidator validator;
        TextStyle textStyle;
        TextStyle hintStyle;
        QString hintText;
        bool hasText = false;
        QString codeText;
        QColor codeColor;
        std::function<void()> onGetCode;
    };
    explicit CommonCodeInputBox(Params params, QWidget *parent = nullptr);
    void rebuild(Params params);

    IMTextFormField *field() const { return m_field; }
    ThrottleButton *clearButton() const { return m_clear; }
    ThrottleButton *codeButton() const { return m_code; }
    QLabel *codeLabel() const { return m_codeLabel; }
    TapBox *frame() const { return m_frame; }

private:
    void apply();

    Params m_params;
    IMTextFormField *m_field;
    TapBox *m_frame;
    QWidget *m_clearGroup;
    ThrottleButton *m_clear;
    ThrottleButton *m_code;
    QLabel *m_codeLabel;
};

// The area code (a button) and the phone number, which is shown but not edited here.
class CommonPhoneInputBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxDigits = 20;
    struct Params {
        TextEditingController *controller = nullptr;
        FocusNode *focusNode = nullptr;
        FieldValidator validator;
        TextStyle textStyle;
        TextStyle hintStyle;
        QString hintText;
        QString areaCode;                    // digits without "+"
        std::function<void()> onAreaCode;    // may be none
        bool hasText = false;
    };
    explicit CommonPhoneInputBox(Params params, QWidget *parent = nullptr);
    void rebuild(Params params);

    IMTextFormField *field() const { return m_field; }
    ThrottleButton *areaButton() const { return m_area; }
    QLabel *areaLabel() const { return m_areaLabel; }
    ThrottleButton *clearButton() const { return m_clear; }

private:
    void apply();

    Params m_params;
    IMTextFormField *m_field;
    ThrottleButton *m_area;
    QLabel *m_areaLabel;
    ThrottleButton *m_clear;
};

// A password field with a show/hide button and an optional label above it.
class PwdInputBoxNew : public QWidget {
    Q_OBJECT
public:
    // The label's smallest font size, in pixels.
    static constexpr qreal kMinLabelSize = 12;
    struct Params {
        TextEditingController *controller = nullptr;
        FieldValidator validator;
        bool obscured = true;
        std::function<void()> onEye;
        QString hintText;
        std::optional<QString> labelText;
        std::optional<QString> iconName;     // an svg
        QMargins margin{16, 0, 16, 0};
    };
    explicit PwdInputBoxNew(Params params, QWidget *parent = nullptr);
    void rebuild(Params params);

    TextFormField *field() const { return m_field; }
    TapBox *eyeButton() const { return m_eye; }
    QLabel *label() const { return m_label; }

private:
    void apply();

    Params m_params;
    TextFormField *m_field;
    TapBox *m_eye;
    QLabel *m_label = nullptr;
};

// A labelled glass box holding one field (remarks, IM numbers, nicknames).
class InputBoxWidget : public QWidget {
    Q_OBJECT
public:
    struct Params {
        TextEditingController *controller = nullptr;
        FieldValidator validator;
        bool readOnly = false;
        QString hintText;
        std::optional<QString> labelText;
        std::optional<QString> iconName;     // an svg
        QMargins margin{16, 0, 16, 0};
    };
    explicit InputBoxWidget(Params params, QWidget *parent = nullptr);

    TextFormField *field() const { return m_field; }
    QLabel *label() const { return m_label; }

private:
    TextFormField *m_field;
    QLabel *m_label = nullptr;
};

// A filled, possibly multi-line field with an optional clear button.
class CommonFormField : public QWidget {
    Q_OBJECT
public:
    struct Params {
        TextEditingController *controller = nullptr;
        FocusNode *focusNode = nullptr;
        std::optional<TextInputType> keyboardType;
        std::optional<int> length;
        // A limit in user-perceived characters (see TextFormField).
        std::optional<int> maxCharacters;
        std::optional<int> maxLines = 1;
        TextStyle textStyle;
        QString hintText;
        std::optional<TextStyle> hintStyle;   // none: white at `hintSize`
        qreal hintSize = 14;
        QColor fillColor = Qt::transparent;
        qreal radius = 0;
        QSize clearBoxSize{28, 28};
        bool showClear = false;
        int leftPadding = 20;
        int topPadding = 0;
    };
    explicit CommonFormField(Params params, QWidget *parent = nullptr);

    TextFormField *field() const { return m_field; }
    CommonDeleteWidget *clearButton() const { return m_clear; }

private:
    TextFormField *m_field;
    CommonDeleteWidget *m_clear = nullptr;
};

} // namespace quorvi
