/*
 * Checks that secrets are masked, first in the two helpers and then in what the pipeline logs. The
 * helper tests pass in nested JSON and loose text and look at the result directly. The last test
 * has the fake server return secrets in a JSON body, a header and a text body, then searches the
 * log that the failed calls leave behind.
 */
#include "pipeline_fixture.h"
#include "util/secret_mask.h"

using namespace nettest;

TEST(SecretMaskTest, MasksValuesUnderSecretKeysAtAnyDepth)
{
    const QJsonObject in{{"token", "abc"}, {"msg", "ok"},
                         {"data", QJsonObject{{"cms_token", "t2"}, {"list", QJsonArray{QJsonObject{{"password", "p"}}}}}}};
    const QJsonObject out = maskSecrets(in).toObject();
    EXPECT_EQ(out["token"].toString(), kSecretMask);
    EXPECT_EQ(out["msg"].toString(), QStringLiteral("ok"));
    EXPECT_EQ(out["data"]["cms_token"].toString(), kSecretMask);
    EXPECT_EQ(out["data"]["list"][0]["password"].toString(), kSecretMask);
}

TEST(SecretMaskTest, MasksSecretsInPlainText)
{
    const QString text = maskSecretsInText(QStringLiteral(R"(<p>{"token": "abc", "n": 1} Authorization: xyz&password=hunter2</p>)"));
    EXPECT_FALSE(text.contains(QStringLiteral("abc")));
    EXPECT_FALSE(text.contains(QStringLiteral("xyz")));
    EXPECT_FALSE(text.contains(QStringLiteral("hunter2")));
    // The harmless neighbour must survive, so masking may not swallow the rest of the text.
    EXPECT_TRUE(text.contains(QStringLiteral(R"("n": 1)")));
}

TEST_F(PipelineTest, ErrorDumpAndFailureLinesCarryNoSecrets)
{
    testkit::ApiReply failing = testkit::ApiReply::json(
        QJsonObject{{"status", 1}, {"data", QJsonObject{{"token", "server-token-123"}, {"pwd", "pw-456"}}}}, 500);
    failing.headers.append(std::pair<QByteArray, QByteArray>("Authorization", "echoed-secret-789"));
    server.on(QStringLiteral("usercenter/user/auto_login"), failing);
    server.on(QStringLiteral("core/odd"), testkit::ApiReply::text(R"({"token":"created-token-000"})", "text/plain", 201));

    EXPECT_EQ(callError(QStringLiteral("usercenter/user/auto_login")).code, 4);
    EXPECT_EQ(callError(QStringLiteral("core/odd")).code, 201);
    ASSERT_TRUE(waitForLog(QStringLiteral("==================== RESPONSE")));
    ASSERT_TRUE(waitForLog(QStringLiteral("Throwing error from repository")));
    // Log writes are detached, so both waits must come before this snapshot; otherwise a secret
    // could seem absent merely because its entry had not arrived.
    const QString log = logText();
    for (const char *secret : {"server-token-123", "pw-456", "echoed-secret-789", "created-token-000"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
    EXPECT_TRUE(log.contains(kSecretMask));
}
