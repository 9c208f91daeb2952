/*
 * Sends input method events to a line edit with the controller attached and checks that composing
 * text arrives without its underline while its range and the committed text are untouched. A spy
 * filter on the same field records what is left after the controller has acted.
 */
#include "utils/base_text_editing_controller.h"

#include <QApplication>
#include <QLineEdit>
#include <QTextCharFormat>
#include <gtest/gtest.h>

namespace {

using quorvi::BaseTextEditingController;

// Sees what reaches the field after the controller (filters run newest first).
class Spy : public QObject {
public:
    // Holds the formats of the latest input method event only; the list is cleared for each one.
    QList<QInputMethodEvent::Attribute> formats;
    QString preedit;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::InputMethod) {
            const auto *e = static_cast<QInputMethodEvent *>(event);
            preedit = e->preeditString();
            formats.clear();
            for (const auto &a : e->attributes())
                if (a.type == QInputMethodEvent::TextFormat)
                    formats << a;
        }
        // Returning false lets the event go on to the field, which the commit check needs.
        return false;
    }
};

TEST(BaseTextEditingController, ComposingTextLosesItsUnderline)
{
    QLineEdit field;
    field.setText(QStringLiteral("ab"));
    Spy spy;
    // Must come before attach(): installed later, the spy would run first and see the original
    // underline.
    field.installEventFilter(&spy);
    BaseTextEditingController controller;
    controller.attach(&field);

    QTextCharFormat underlined;
    underlined.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    QInputMethodEvent composing(QStringLiteral("ni"),
                                {QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, 2, underlined),
                                 QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1, QVariant())});
    QCoreApplication::sendEvent(&field, &composing);

    EXPECT_EQ(spy.preedit, QStringLiteral("ni"));
    ASSERT_EQ(spy.formats.size(), 1);
    EXPECT_EQ(spy.formats[0].start, 0);
    EXPECT_EQ(spy.formats[0].length, 2);
    EXPECT_EQ(spy.formats[0].value.value<QTextFormat>().toCharFormat().underlineStyle(), QTextCharFormat::NoUnderline);

    // Committing still reaches the field.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QCoreApplication::sendEvent(&field, &commit);
    // The cursor is at the end after setText(), so the committed character follows "ab".
    EXPECT_EQ(field.text(), QStringLiteral("ab你"));
}

} // namespace
