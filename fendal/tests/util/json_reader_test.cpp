/*
 * Holds the JSON reader to strict typing: a value is returned in the requested type or refused
 * with JsonTypeError, never converted. Text goes through parseObject first, and the getters then
 * work on the resulting object. Optional getters treat a missing key and null alike, while the
 * required ones throw on both.
 */
#include "util/json_reader.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace fendal;

namespace {
JsonReader reader(const char *json)
{
    return JsonReader(JsonReader::parseObject(QByteArray(json)));
}
}

TEST(JsonReaderTest, IntegersAreExactTo64Bits)
{
    // The first number lies above 2^53, where a double can no longer hold every integer, so a
    // detour through double could change it. 3.0 is accepted because it has no fraction.
    const auto r = reader(R"({"t": 17184093123456789, "max": 9223372036854775807, "neg": -42, "f": 3.0})");
    EXPECT_EQ(r.integer("t"), 17184093123456789LL);
    EXPECT_EQ(r.integer("max"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(r.optInt("neg"), -42);
    EXPECT_EQ(r.integer("f"), 3);
}

TEST(JsonReaderTest, AbsentAndNullAreEmptyButRequiredGettersThrow)
{
    const auto r = reader(R"({"n": null})");
    EXPECT_EQ(r.optString("n"), std::nullopt);
    EXPECT_EQ(r.optInt("missing"), std::nullopt);
    EXPECT_THROW(r.string("n"), JsonTypeError);
    EXPECT_THROW(r.integer("missing"), JsonTypeError);
}

// Pairs a document with the getter that must refuse it, so one test body covers all the types.
struct WrongKind {
    const char *json;
    std::function<void(const JsonReader &)> read;
};

class JsonReaderWrongKindTest : public ::testing::TestWithParam<WrongKind> {};

TEST_P(JsonReaderWrongKindTest, Throws)
{
    EXPECT_THROW(GetParam().read(reader(GetParam().json)), JsonTypeError);
}

// The integer getter refuses a number in quotes, a fraction and 1e30, which exceeds 64 bits. The
// numeral 0 is no boolean, and true is no number.
INSTANTIATE_TEST_SUITE_P(Cases, JsonReaderWrongKindTest, ::testing::Values(
    WrongKind{R"({"v": "1"})", [](const JsonReader &r) { r.optInt("v"); }},
    WrongKind{R"({"v": 1.5})", [](const JsonReader &r) { r.optInt("v"); }},
    WrongKind{R"({"v": 1e30})", [](const JsonReader &r) { r.optInt("v"); }},
    WrongKind{R"({"v": 1})", [](const JsonReader &r) { r.optString("v"); }},
    WrongKind{R"({"v": 0})", [](const JsonReader &r) { r.optBool("v"); }},
    WrongKind{R"({"v": "true"})", [](const JsonReader &r) { r.optBool("v"); }},
    WrongKind{R"({"v": []})", [](const JsonReader &r) { r.optObject("v"); }},
    WrongKind{R"({"v": {}})", [](const JsonReader &r) { r.optArray("v"); }},
    WrongKind{R"({"v": true})", [](const JsonReader &r) { r.optDouble("v"); }}));

TEST(JsonReaderTest, ParseObjectRejectsNonObjects)
{
    EXPECT_THROW(JsonReader::parseObject("[1]"), JsonTypeError);
    EXPECT_THROW(JsonReader::parseObject("{bad"), JsonTypeError);
    EXPECT_NO_THROW(JsonReader::parseObject("{}"));
}

TEST(JsonReaderTest, ErrorNamesTheKey)
{
    try {
        JsonReader(JsonReader::parseObject(R"({"fs": "big"})"), QStringLiteral("MessageModel")).optInt("fs");
        FAIL();
    } catch (const JsonTypeError &e) {
        // The context name given to the constructor is put before the quoted key, which tells
        // which model was being read.
        EXPECT_TRUE(e.message.contains(QStringLiteral("MessageModel.\"fs\"")));
    }
}
