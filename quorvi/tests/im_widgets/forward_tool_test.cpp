/*
 * Checks the one-line preview and the pop-up of the forward tool. The preview half is a table: a
 * list of sender names is turned into messages for a signed-in instance, and the resulting string
 * is compared. The pop-up half builds a sub-window engine with a button, opens the dialog anchored
 * to it and taps rows found by object name. Effects are then read from the overlay's dialogs, the
 * stored preference and a send counter.
 */
#include "overlay/overlay_host.h"
#include "main/app_engine.h"
#include "../english_translations.h"
#include "model/message_enums.h"
#include "model/message_model.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "testkit/signed_in.h"
#include "util/clock.h"
#include "im_widgets/forward_tool.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

// A sender: "me" is the signed-in account; any other name is a nickname (empty: none). Every
// message is a text "text<n>" except the picture of the "Picture" case.
struct PreviewCase {
    const char *name;
    QStringList senders;
    QString expected;
    // Applies to every message of the case; the default lets text cases leave it out.
    bool picture = false;
};

class ForwardPreview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(ForwardPreview, LabelsEachSenderOnceInOrder)
{
    // This uuid ties the account to the "me" messages below, which carry the same one.
    auto instance = testkit::signedInInstance({.uuid = QStringLiteral("me-uuid")});
    QList<std::shared_ptr<fendal::MessageModel>> messages;
    int n = 0;
    for (const QString &sender : GetParam().senders) {
        // The counter rises here, so texts count from 0 while the identifiers below count from 1:
        // "text0" gets 23 zeros and a 1.
        fendal::MessageFields fields{.text = QStringLiteral("text%1").arg(n++),
                                     .type = qint64(GetParam().picture ? fendal::MessageType::image
                                                                       : fendal::MessageType::text)};
        if (sender == QLatin1String("me")) {
            fields.userUUID = QStringLiteral("me-uuid");
            // Set although no expected string contains it: an own message must read "You" even
            // when it carries a nickname.
            fields.userNickName = QStringLiteral("My own nickname");
        } else {
            // Equal names give equal uuids, so both "Ann" messages come from one sender. An empty
            // name leaves the nickname unset.
            fields.userUUID = QStringLiteral("uuid-") + sender;
            if (!sender.isEmpty())
                fields.userNickName = sender;
        }
        messages.append(fendal::MessageModel::create(QStringLiteral("%1").arg(n, 24, 10, QLatin1Char('0')), fields));
    }
    // One message gives label and content; none or several give "from：" and the labels. Ann, me,
    // Bob, me becomes Ann、You、Bob, each at its first place.
    EXPECT_EQ(ForwardTool::getMessageText(messages, *instance, english()), GetParam().expected);
    testkit::destroyInstance(instance);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForwardPreview,
    ::testing::Values(PreviewCase{"OneOwn", {QStringLiteral("me")}, QStringLiteral("You: text0")},
                      PreviewCase{"OneOther", {QStringLiteral("Ann")}, QStringLiteral("Ann: text0")},
                      PreviewCase{"Picture", {QStringLiteral("Ann")}, QStringLiteral("Ann: [Picture]"), true},
                      PreviewCase{"OneWithoutNickname", {QString()}, QStringLiteral(": text0")},
                      PreviewCase{"None", {}, QStringLiteral("from：")},
                      PreviewCase{"TwoFromOneOther", {QStringLiteral("Ann"), QStringLiteral("Ann")}, QStringLiteral("from：Ann")},
                      PreviewCase{"RepeatedSender",
                                  {QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Ann")},
                                  QStringLiteral("from：Ann、Bob")},
                      PreviewCase{"OwnFirstPlace",
                                  {QStringLiteral("Ann"), QStringLiteral("me"), QStringLiteral("Bob"), QStringLiteral("me")},
                                  QStringLiteral("from：Ann、You、Bob")},
                      // A nickname that reads like markup or a separator stays as written.
                      PreviewCase{"PlainNicknames",
                                  {QStringLiteral("<b>x</b>"), QStringLiteral("a、b")},
                                  QStringLiteral("from：<b>x</b>、a、b")}),
    [](const auto &info) { return std::string(info.param.name); });

class ForwardPop : public ::testing::Test {
protected:
    void SetUp() override
    {
        testkit::await(fendal::Storage::getInstance());
        engine = std::make_unique<AppEngine>(AppEngine::Role::subWindow);
        auto *page = new QWidget;
        button = new QPushButton(QStringLiteral("forward"), page);
        button->setGeometry(300, 400, 80, 30);
        engine->setContent(page);
        engine->root()->resize(800, 600);
        engine->root()->show();
    }
    // Each call opens a new dialog whose send callback counts into the fixture.
    OverlayDialog *open()
    {
        return showForwardPopDialog(button, [this] { ++sends; }, english());
    }
    // A missing row also reads as unmarked, so the tests check both rows and expect one of them to
    // be marked.
    static bool marked(OverlayDialog *pop, const char *row)
    {
        auto *item = pop->findChild<ForwardMenuItem *>(QLatin1String(row));
        return item && item->leading()->isVisibleTo(item);
    }
    // The assertion leaves this helper but not the calling test. It also requires the return type
    // to be void.
    static void tap(OverlayDialog *pop, const char *row)
    {
        auto *item = pop->findChild<ForwardMenuItem *>(QLatin1String(row));
        ASSERT_NE(item, nullptr);
        // Clicks 3 pixels from the top right corner, so the row must react across its width and
        // not just over its text.
        QTest::mouseClick(item->tapTarget(), Qt::LeftButton, {}, QPoint(item->tapTarget()->width() - 3, 3));
    }
    OverlayHost &overlay() { return engine->overlay(); }

    // Declared before the engine and therefore destroyed after it.
    fendal::ManualClock clock;
    std::unique_ptr<AppEngine> engine;
    QPushButton *button = nullptr;
    int sends = 0;
};

TEST_F(ForwardPop, MarksTheStoredChoiceAndWritesItWithoutSending)
{
    // Absent: the sender's name is shown.
    OverlayDialog *pop = open();
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->options().anchor, button);
    EXPECT_TRUE(marked(pop, "showSender"));
    EXPECT_FALSE(marked(pop, "hideSender"));
    EXPECT_EQ(pop->content()->size(), QSize(250, 150));

    tap(pop, "hideSender");
    EXPECT_TRUE(overlay().dialogs().isEmpty());
    EXPECT_TRUE(fendal::Storage::contains(QStringLiteral("showSenderName ")));
    // The fallback is true, so false can come only from a stored value.
    EXPECT_FALSE(fendal::Storage::getBool(QStringLiteral("showSenderName "), true));
    // The key in use ends in a space; this guards against a trimmed key, under which an earlier
    // choice would not be found.
    EXPECT_FALSE(fendal::Storage::contains(QStringLiteral("showSenderName")));
    EXPECT_EQ(sends, 0);

    pop = open();
    EXPECT_FALSE(marked(pop, "showSender"));
    EXPECT_TRUE(marked(pop, "hideSender"));
    // The manual clock stands still unless moved, so time has to be added before the next tap.
    clock.advanceMs(400);
    tap(pop, "showSender");
    EXPECT_TRUE(showSenderNamePreference());
    EXPECT_TRUE(overlay().dialogs().isEmpty());
}

TEST_F(ForwardPop, SendCallsOnceClosesAndChangesNoPreference)
{
    OverlayDialog *pop = open();
    tap(pop, "send");
    EXPECT_EQ(sends, 1);
    EXPECT_TRUE(overlay().dialogs().isEmpty());
    // The key must still be absent, not merely hold the default.
    EXPECT_FALSE(fendal::Storage::contains(QStringLiteral("showSenderName ")));

    // A sending that fails at once still closes the pop-up.
    pop = showForwardPopDialog(button, [] { throw std::runtime_error("no network"); }, english());
    clock.advanceMs(400);
    tap(pop, "send");
    // Reached only if the exception was caught on the way, since it would otherwise leave the
    // click and end the test.
    EXPECT_TRUE(overlay().dialogs().isEmpty());
}

TEST_F(ForwardPop, AClickOutsideClosesWithoutAChoice)
{
    OverlayDialog *pop = open();
    // The click goes to the dialog widget itself, near its corner and away from the content.
    QTest::mouseClick(pop, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(overlay().dialogs().isEmpty());
    EXPECT_FALSE(fendal::Storage::contains(QStringLiteral("showSenderName ")));
    EXPECT_EQ(sends, 0);
}

} // namespace
