/*
 * Checks that a saved expression keeps the server's keys, including the spelling often_messsage,
 * through reading and writing, and that it picks the right keys to show for its shortcut. Values
 * of the wrong kind must throw, while an absent or null shortcut becomes empty text.
 */
#include "model/useful_expressions_model.h"
#include "util/json_reader.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace fendal;

namespace {
QJsonObject obj(const char *json)
{
    // Malformed text gives an empty object here rather than an error, so a slip in a literal shows
    // up as unset fields.
    return QJsonDocument::fromJson(json).object();
}
} // namespace

TEST(UsefulExpressionsModel, ReadsTheServersKeysAndWritesThemBackInOrder)
{
    const auto m = UsefulExpressionsModel::fromJson(obj(R"({"id":7,"user_id":42,"often_messsage":"On my way",
        "msg_type":1,"status":1,"sort_time":3.5,"msg_keyboard":"Ctrl+Alt+1",
        "create_time":"2024-05-01T08:30:00.000Z","update_time":"2024-05-02 09:00:00","description":null})"));
    EXPECT_EQ(m.id, 7);
    EXPECT_EQ(m.userId, 42);
    EXPECT_EQ(m.oftenMessage, QStringLiteral("On my way"));
    EXPECT_EQ(m.sortTime, 3.5) << "a fraction survives";
    EXPECT_EQ(m.msgKeyboard, QStringLiteral("Ctrl+Alt+1"));
    // Stops the test at this point if either time is unset, because both are dereferenced below.
    ASSERT_TRUE(m.createTime && m.updateTime);
    EXPECT_EQ(m.createTime->toMSecsSinceEpoch(), QDateTime::fromString("2024-05-01T08:30:00Z", Qt::ISODate).toMSecsSinceEpoch());
    EXPECT_EQ(m.description, std::nullopt);

    // create_time came with a Z and keeps it. update_time came without a zone, so its expected
    // text is built from the parsed value.
    EXPECT_EQ(m.toJsonText(),
              QByteArray(R"({"id":7,"user_id":42,"often_messsage":"On my way","msg_type":1,"status":1,"sort_time":3.5,)"
                         R"("msg_keyboard":"Ctrl+Alt+1","create_time":"2024-05-01T08:30:00.000Z","update_time":)")
                  + '"' + m.updateTime->toString(Qt::ISODateWithMs).toUtf8() + R"(","description":null})");
    EXPECT_EQ(UsefulExpressionsModel::fromJson(m.toJson()).sortTime, 3.5);
}

TEST(UsefulExpressionsModel, AbsentShortcutIsEmptyAndWrongKindsFail)
{
    const auto bare = UsefulExpressionsModel::fromJson(obj(R"({"id":1,"sort_time":1700000000000})"));
    EXPECT_EQ(bare.msgKeyboard, QString());
    EXPECT_TRUE(bare.showPressedKeys().isEmpty());
    EXPECT_EQ(bare.toJson().value("sort_time").toInteger(), 1700000000000);
    EXPECT_EQ(UsefulExpressionsModel::fromJson(obj(R"({"msg_keyboard":null})")).msgKeyboard, QString());

    EXPECT_THROW(UsefulExpressionsModel::fromJson(obj(R"({"id":"7"})")), JsonTypeError);
    EXPECT_THROW(UsefulExpressionsModel::fromJson(obj(R"({"sort_time":"3.5"})")), JsonTypeError);
    EXPECT_THROW(UsefulExpressionsModel::fromJson(obj(R"({"create_time":"yesterday"})")), JsonTypeError);

    // The keys being pressed win over the stored shortcut. With pressedKeys empty the shortcut is
    // shown, and with both empty, as in bare, nothing is.
    UsefulExpressionsModel captured = bare;
    captured.shortcutKeys = {Qt::Key_Control, Qt::Key_1};
    EXPECT_EQ(captured.showPressedKeys(), captured.shortcutKeys);
    captured.pressedKeys = {Qt::Key_Alt};
    EXPECT_EQ(captured.showPressedKeys(), captured.pressedKeys);
}
