/*
 * Checks the chat cells that present orders, warnings, service notices and top-ups, all built from
 * JSON held as text in a message's extra information. Each test makes such a message, shows the
 * cell in the fixture's window and reads back its rows, headings, colours or toasts. Expected
 * labels come from the same translations as the cells, so the checks do not hang on one language.
 * The last part feeds broken extra information to the same cells and requires that they still show
 * their rows.
 */
#include "cells_fixture.h"

#include "features/chat/cells/business_cells.h"
#include "features/chat/cells/cell_text.h"
#include "features/chat/cells/cell_values.h"
#include "features/chat/cells/chat_game_top_up_body.h"
#include "features/chat/cells/chat_voice_call_body.h"
#include "features/chat/cells/common_chat_text_body.h"
#include "features/chat/cells/emoji_reply_widget.h"
#include "features/chat/cells/notification_cells.h"
#include "utils/amount_utils.h"
#include "utils/time_format.h"

#include <QPushButton>

using namespace cellstest;

namespace {

// Gives label and value of every row as one list, so a single comparison covers texts, order and
// row count.
QStringList rowTexts(const LabelledRows *rows)
{
    QStringList out;
    for (int i = 0; i < rows->rowCount(); ++i)
        out << rows->rowText(i);
    return out;
}

// Turns the object into compact JSON text, because the cells receive their data as a string and
// have to parse it themselves. The default sender is not the user; passing kMe gives the user's
// own side of a cell.
MessageModelPtr business(int type, int subType, const QJsonObject &extra, const QString &sender = QStringLiteral("platform"))
{
    return MessageModel::create(QStringLiteral("b1"),
                                MessageFields{.extraInfo = QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact)),
                                              .type = type, .userUUID = sender, .subType = subType});
}

TEST(PlainDecimal, NumbersNeverUseExponents)
{
    EXPECT_EQ(plainDecimal(49.5), QStringLiteral("49.5"));
    EXPECT_EQ(plainDecimal(0.1), QStringLiteral("0.1"));
    // The usual short form of this number is 1e+21; it has to be written out as a 1 with 21 zeros.
    EXPECT_EQ(plainDecimal(1e21), QStringLiteral("1000000000000000000000"));
    EXPECT_EQ(plainDecimal(0.0000001), QStringLiteral("0.0000001"));
    // A number held as an integer gets no decimal point or trailing zeros.
    EXPECT_EQ(plainDecimal(fendal::JsonNumber(qint64(500))), QStringLiteral("500"));
}

class Business : public CellsTest {
protected:
    QString t(const char *key) { return tr(key); }
    // Expected times pass through the formatter itself, so no date text tied to a time zone or
    // pattern is written into the tests.
    QString time(qint64 seconds) { return IMTimeFormat::fromInt(seconds); }
};

TEST_F(Business, OrderStatusShowsItsStatusInItsColour)
{
    // Builds a fresh cell for each status and returns the text and colour of row 1, the status
    // row, as a pair, so that both are checked in one comparison.
    auto status = [&](QJsonValue value) {
        auto *cell = show(new OrderStatusChangeBody(*context, business(18, 3, {{QStringLiteral("status"), value},
                                                                              {QStringLiteral("order_no"), QStringLiteral("PO-1")}})));
        return std::pair(cell->rows()->row(1).value, cell->rows()->valueColor(1));
    };
    EXPECT_EQ(status(2), std::pair(t("success"), QColor::fromRgba(0xFF29C265)));
    // An unknown status has an empty text and the same neutral colour as status 1, not the colour
    // of a success or a failure.
    EXPECT_EQ(status(7), std::pair(QString(), QColor::fromRgba(0xFF312B3E)));
    EXPECT_EQ(status(3), std::pair(t("failed"), QColor::fromRgba(0xFFFF5F82)));
    EXPECT_EQ(status(5), std::pair(t("timeout"), QColor::fromRgba(0xFFFF8A00)));
    EXPECT_EQ(status(1), std::pair(t("waite_handle"), QColor::fromRgba(0xFF312B3E)));

    // Only two fields are given, yet all seven rows must be there: a missing value empties its row
    // and does not remove it, so the row indexes below stay fixed.
    auto *cell = show(new OrderStatusChangeBody(*context, business(18, 3, {{QStringLiteral("amount"), 300},
                                                                          {QStringLiteral("create_time"), 1700000000}})));
    EXPECT_EQ(cell->rows()->rowCount(), 7);
    EXPECT_EQ(cell->rows()->rowText(2), t("apply") + QStringLiteral(" UC：300"));
    EXPECT_EQ(cell->rows()->row(5).value, time(1700000000));
    EXPECT_EQ(cell->rows()->row(6).value, QString());
    EXPECT_EQ(cell->heading(), t("order_notify"));
}

TEST_F(Business, OrdersAndWarningsListTheirRows)
{
    auto *invalid = show(new TribeInvalidOrderBody(*context, business(18, 2, {{QStringLiteral("to_name"), QStringLiteral("Lotus")}})));
    // The message has no amount, which reads as 0 and still carries its unit.
    EXPECT_EQ(invalid->rows()->row(0).value, QStringLiteral("0 USDT"));
    EXPECT_EQ(invalid->rows()->row(1).value, QStringLiteral("Lotus"));
    EXPECT_EQ(invalid->closing(), t("order_info_not_match"));

    // The same order goes to both subtypes below, so any difference between the two cells comes
    // from the subtype alone.
    const QJsonObject order{{QStringLiteral("user_info"), QStringLiteral("Tester")}, {QStringLiteral("amount"), 500},
                            {QStringLiteral("pay_price"), 49.5}, {QStringLiteral("order_no"), QStringLiteral("TU-1")},
                            {QStringLiteral("timestamp"), 1700000000}, {QStringLiteral("address"), QStringLiteral("TQ7x")}};
    auto *recharge = show(new MatchOrderBody(*context, business(19, 1, order)));
    EXPECT_EQ(recharge->heading(), t("recharge_info"));
    // The order has an address but the recharge cell does not list it. The payment type is missing
    // from the order, so that row ends after its colon.
    EXPECT_EQ(rowTexts(recharge->rows()),
              (QStringList{t("recharge_user") + QStringLiteral("：Tester"), t("top_up_text") + QStringLiteral("UC：500"),
                           t("pay_price") + QStringLiteral("：49.5"), t("pay_type") + QStringLiteral("："),
                           t("order_no") + QStringLiteral("：TU-1"), t("apply_time") + QStringLiteral("：") + time(1700000000)}));
    auto *withdraw = show(new MatchOrderBody(*context, business(19, 2, order)));
    EXPECT_EQ(withdraw->heading(), t("withdraw_info"));
    EXPECT_EQ(withdraw->rows()->rowCount(), 7);
    // Withdrawal has one row more than recharge, and the address stands at index 4.
    EXPECT_EQ(withdraw->rows()->row(4).value, QStringLiteral("TQ7x"));

    auto *critical = show(new BotWarningCritical(*context, business(18, 5, {})));
    EXPECT_EQ(critical->heading(), QStringLiteral("【") + t("critical_warning") + QStringLiteral("】") + t("robot_group_connection_failed")
                                       + QStringLiteral("（") + t("systemic_risk") + QStringLiteral("）"));
    // With an empty object the three counts in the sentence are all written as 0, so no
    // placeholder is left unfilled.
    EXPECT_EQ(critical->rows()->row(1).value,
              engine->translations().trArgs(QStringLiteral("failure_scope_desc"), {"0", "0", "0"}));

    auto *normal = show(new BotWarningNormal(*context, business(18, 4, {{QStringLiteral("room_name"), QStringLiteral("Table 7")},
                                                                        {QStringLiteral("room_id"), 7}})));
    EXPECT_EQ(normal->rows()->rowCount(), 6);
    EXPECT_EQ(normal->rows()->row(1).value, QStringLiteral("Table 7/ID7"));
    // Row 1 joins name and id as "Table 7/ID7". With neither present the separators remain, which
    // gives "/ID".
    EXPECT_EQ(normal->rows()->row(2).value, QStringLiteral("/ID"));
}

TEST_F(Business, TheServiceOrderNoticeHasSixOrEightRowsAndItsTimeInUtc)
{
    // A creation time of 0 counts as a real time, not as a missing one. It gives the start of 1970
    // exactly, which holds on every machine because this notice is written in UTC.
    auto *plain = show(new ServiceNotificationBody(*context, business(17, 3, {{QStringLiteral("create_time"), 0},
                                                                             {QStringLiteral("gold_type"), 5}})));
    const QString coloured = t("colored_Diamond");
    EXPECT_EQ(plain->rows()->rowCount(), 6);
    // No nickname is given, so the heading falls back to the translated word for a player. Gold
    // type 5 selects the coloured diamond; type 4 in the second notice selects the plain one.
    EXPECT_EQ(plain->heading(), engine->translations().trArgs(QStringLiteral("finance_order_buy_remind"), {t("Player"), coloured}));
    EXPECT_EQ(plain->rows()->row(0).value, QStringLiteral("-"));
    // A missing exchange rate reads as 0, while the second notice keeps the fraction in 7.25.
    EXPECT_EQ(plain->rows()->row(2).value, QStringLiteral("1 ") + coloured + QStringLiteral(" = 0 USDT"));
    EXPECT_EQ(plain->rows()->row(5).value, QStringLiteral("1970-01-01 00:00:00"));

    auto *full = show(new ServiceNotificationBody(*context, business(17, 3, {{QStringLiteral("tribe_random_id"), 12},
                                                                            {QStringLiteral("user_random_id"), 34},
                                                                            {QStringLiteral("user_nicname"), QStringLiteral("Bo")},
                                                                            {QStringLiteral("source_type"), 1},
                                                                            {QStringLiteral("gold_type"), 4},
                                                                            {QStringLiteral("exchange_rate"), 7.25}})));
    EXPECT_EQ(full->rows()->rowCount(), 8);
    // The longer notice puts the tribe at row 5, where the short one has its time, and the user at
    // row 6. The tribe has an id but no name, so a dash takes the place of the name.
    EXPECT_EQ(full->rows()->row(5).value, QStringLiteral("- (ID:12)"));
    EXPECT_EQ(full->rows()->row(6).value, QStringLiteral("Bo (ID:34)"));
    EXPECT_EQ(full->rows()->row(2).value, QStringLiteral("1 ") + t("Diamond") + QStringLiteral(" = 7.25 USDT"));
}

TEST_F(Business, AnIncomingTopUpLeavesTheOrderToThePhone)
{
    registerChat(QStringLiteral("g70001"));
    const QJsonArray members{QJsonObject{{QStringLiteral("th_user_name"), QStringLiteral("Ann")}, {QStringLiteral("th_user_rid"), 5512}}};
    auto *incoming = show(new ChatGameTopUpBody(*context, business(15, 0, {{QStringLiteral("trade_type"), 1},
                                                                          {QStringLiteral("trade_amount"), 123456},
                                                                          {QStringLiteral("th_user_infos"), members}})), 600);
    EXPECT_TRUE(incoming->isTopUp());
    EXPECT_EQ(incoming->card()->width(), 480);
    // The amount is passed through the same step formatting as in the cell before the unit is
    // added, so grouping is not spelled out here.
    EXPECT_EQ(incoming->amountLine(),
              engine->translations().trArgs(QStringLiteral("top_up_cost"), {AmountUtils::getFormatStepCount(123456) + "UC"}));
    ASSERT_EQ(incoming->items().size(), 1);
    ChatTopUpItem *row = incoming->items().first();
    EXPECT_EQ(row->nameText(), QStringLiteral("Ann"));
    EXPECT_EQ(row->numberText(), QStringLiteral("ID:5512"));
    // Stops here if there is no button, since the lines below use the pointer.
    ASSERT_NE(row->button(), nullptr);
    EXPECT_EQ(row->button()->text(), t("top_up_text"));
    // Clicks 5 pixels from the left edge, clear of the button: on an incoming row the row itself
    // does nothing, and only the button answers with the toast.
    click(row, QPoint(5, row->height() / 2));
    EXPECT_EQ(toasts(), QStringList());
    QTest::mouseClick(row->button(), Qt::LeftButton);
    EXPECT_EQ(toasts(), QStringList{t("mobile_operation")});

    auto *own = show(new ChatGameTopUpBody(*context, business(15, 0, {{QStringLiteral("trade_type"), 2},
                                                                     {QStringLiteral("th_user_infos"), members}}, kMe)), 600);
    EXPECT_FALSE(own->isTopUp());
    EXPECT_EQ(own->titleText(), t("chat_withdraw_text"));
    EXPECT_EQ(own->amountLine(), engine->translations().trArgs(QStringLiteral("withdraw_cost_1"), {AmountUtils::getFormatStepCount(0) + "UC"}));
    // A card sent by the user does not start at the left edge.
    EXPECT_GT(own->card()->x(), 0);
    ChatTopUpItem *mine = own->items().first();
    // The user's own request has no button. It shows the state as text instead, and here a click
    // on the row itself brings up a toast.
    EXPECT_EQ(mine->button(), nullptr);
    EXPECT_EQ(mine->stateText(), t("not_yet_processed"));
    click(mine, QPoint(5, mine->height() / 2));
    // The list covers every toast still held by the overlay, so the one from the incoming card is
    // expected ahead of the new one.
    EXPECT_EQ(toasts(), (QStringList{t("mobile_operation"), t("mobile_view_detail")}));
}

TEST_F(Business, TopUpRowsFollowTheStatus)
{
    const QJsonArray members{QJsonObject{{QStringLiteral("th_user_name"), QStringLiteral("Ann")}}};
    auto stateOf = [&](int status) {
        auto *card = show(new ChatGameTopUpBody(*context, business(15, 0, {{QStringLiteral("status"), status},
                                                                          {QStringLiteral("th_user_infos"), members}})), 600);
        return card->items().first()->stateText();
    };
    EXPECT_EQ(stateOf(2), t("over_sure"));
    EXPECT_EQ(stateOf(3), t("expiration"));
    // An unknown status leaves the state text empty.
    EXPECT_EQ(stateOf(9), QString());
}

// --- bad input: every cell keeps its other rows and the list stays usable ---

struct BadInput {
    // Serves as the test's name suffix, so it must be unique and use only letters, digits and
    // underscores. It also selects the exact checks at the end of the test.
    const char *name;
    QString extra;   // the extra information as stored
};

// Runs one test body once for each BadInput, on the full cell fixture.
class BadExtraInfo : public CellsTest, public ::testing::WithParamInterface<BadInput> {
protected:
    MessageModelPtr bad(int type, int subType)
    {
        // The text goes into the message as it is. The business helper could not do this, as it
        // always writes a valid JSON object.
        return MessageModel::create(QStringLiteral("bad"), MessageFields{.extraInfo = GetParam().extra, .type = type,
                                                                         .userUUID = QStringLiteral("x"), .subType = subType});
    }
};

// The row counts are the ones good messages give, which shows that bad data empties values but
// never removes rows.
TEST_P(BadExtraInfo, EveryCellStillShowsItsRows)
{
    registerChat();
    const QString name = QString::fromLatin1(GetParam().name);
    auto *invalid = show(new TribeInvalidOrderBody(*context, bad(18, 2)));
    EXPECT_EQ(invalid->rows()->rowCount(), 5);
    auto *status = show(new OrderStatusChangeBody(*context, bad(18, 3)));
    EXPECT_EQ(status->rows()->rowCount(), 7);
    auto *normal = show(new BotWarningNormal(*context, bad(18, 4)));
    EXPECT_EQ(normal->rows()->rowCount(), 6);
    auto *critical = show(new BotWarningCritical(*context, bad(18, 5)));
    EXPECT_EQ(critical->rows()->rowCount(), 2);
    auto *recharge = show(new MatchOrderBody(*context, bad(19, 1)));
    EXPECT_EQ(recharge->rows()->rowCount(), 6);
    auto *service = show(new ServiceNotificationBody(*context, bad(17, 3)));
    // The service notice has six or eight rows depending on its fields, so only the lower limit is
    // fixed.
    EXPECT_GE(service->rows()->rowCount(), 6);
    auto *topUp = show(new ChatGameTopUpBody(*context, bad(15, 0)), 600);
    EXPECT_FALSE(topUp->titleText().isEmpty());
    auto *call = show(new ChatVoiceCallBody(*context, bad(12, 11)));
    EXPECT_EQ(call->callText(), tr("chat_end"));
    auto *card = show(new ChatCardBody(*context, bad(5, 0)));
    // Compares just the label at the front, because the number after it depends on the input.
    EXPECT_EQ(card->numberText().left(tr("user_im").size()), tr("user_im"));

    // Only this input is an object with fields to read, so only here can single values be checked.
    if (name == QLatin1String("wrong_kinds")) {
        // Text for a number, object for a list, null: those values are "" or 0, the others stay.
        EXPECT_EQ(status->rows()->row(0).value, QStringLiteral("PO-9"));
        // The status is the text "2", not the number 2. It is not converted, so the row stays
        // empty instead of showing a success.
        EXPECT_EQ(status->rows()->row(1).value, QString());
        EXPECT_EQ(status->rows()->row(2).value, QStringLiteral("0"));
        EXPECT_EQ(invalid->rows()->row(0).value, QStringLiteral("0 USDT"));
        // The bot count is the text "3" and reads as 0, the error count 4 is a real number and
        // stays, and the null percentage reads as 0.
        EXPECT_EQ(critical->rows()->row(1).value,
                  engine->translations().trArgs(QStringLiteral("failure_scope_desc"), {"0", "4", "0"}));
        // The members arrive as an object instead of a list, so the card has no items, though its
        // title is still there.
        EXPECT_EQ(topUp->items().size(), 0);
        EXPECT_EQ(call->meetingCard(), nullptr);
        EXPECT_EQ(service->rows()->row(0).value, QStringLiteral("PO-9"));
        // The reverse case: a number where text is expected gives an empty name, not "12.5".
        EXPECT_EQ(card->nameText(), QString());
    }
}

// The first four inputs offer no fields at all: broken JSON, a list, a bare number and no text.
// The last is valid JSON whose values mostly have the wrong kind; its raw strings are joined into
// one object.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadExtraInfo,
    ::testing::Values(
        BadInput{"not_json", QStringLiteral("{oops")}, BadInput{"an_array", QStringLiteral("[1,2]")},
        BadInput{"a_number", QStringLiteral("42")}, BadInput{"empty", QString()},
        BadInput{"wrong_kinds",
                 QStringLiteral(R"({"order_no":"PO-9","status":"2","amount":{"v":1},"value":"12","bot_count":"3","error_count":4,)"
                                R"("error_percent":null,"th_user_infos":{"a":1},"summaries":{"x":1},"meeting_users":"all",)"
                                R"("nickName":12.5,"create_time":"yesterday","trade_amount":"100","exchange_rate":"7"})")}),
    [](const ::testing::TestParamInfo<BadInput> &info) { return std::string(info.param.name); });

} // namespace
