/*
 * Checks that the environment config takes its server address from the current settings and shares
 * it with the release config, and pins two file extensions, the 300 MiB send limit (314,572,800
 * bytes) and the language path's ending.
 */
#include "config/config.h"
#include "util/settings.h"

#include <gtest/gtest.h>

using namespace quorvi;

TEST(Config, EveryInstanceTalksToTheConfiguredServer)
{
    EXPECT_EQ(Config::_getEnvConfig().baseUrl, fendal::Settings::current().baseUrl());
    EXPECT_EQ(Config::_getEnvConfig().baseUrl, Config::releaseConfig().baseUrl);
    EXPECT_TRUE(Config::supportImagesFileExtends.contains(QStringLiteral("heic")));
    EXPECT_TRUE(Config::supportVideoFileExtends.contains(QStringLiteral("rmvb")));
    EXPECT_EQ(Config::maxSendFileSize, 300 * 1024 * 1024);
    EXPECT_TRUE(Config::defaultLanguagePath().endsWith(QStringLiteral("/app/lang")));
}
