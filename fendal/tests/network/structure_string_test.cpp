/*
 * Pins the exact text that the structure printer and the HTTP failure dump produce, and the way a
 * transport failure becomes an IMError. The printer tests compare strings in full, so spaces,
 * commas and line breaks are part of what is fixed here. The dump tests build replies and failures
 * by hand and send nothing. The dump passes reply headers and a JSON body through the same
 * printer, so a change of the printer's layout shows up in both groups.
 */
#include "network/interceptors/http_log_interceptor.h"
#include "network/structure_string.h"
#include "network/transport_error.h"
#include "util/json_reader.h"

#include <gtest/gtest.h>

using namespace fendal;

TEST(StructureStringTest, NestedMapPrintsAsSixLines)
{
    const QJsonObject map{{QStringLiteral("a"), QStringLiteral("1")},
                          {QStringLiteral("b"), QJsonObject{{QStringLiteral("c"), QStringLiteral("2")}}}};
    const QString text = mapToStructureString(map);
    // The inner closing brace stands at three spaces, one more than the two in front of its key
    // "b". The comma follows "1" because another entry comes after it.
    EXPECT_EQ(text.split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("{"), QStringLiteral("  \"a\" : \"1\","), QStringLiteral("  \"b\" : {"),
                           QStringLiteral("    \"c\" : \"2\""), QStringLiteral("   }"), QStringLiteral("}")}));
}

TEST(StructureStringTest, ListsScalarsAndEmptyContainers)
{
    // Header values are lists of texts; numbers and null print in their plain text form.
    StructureMap headers{{QStringLiteral("content-type"), QJsonArray{QStringLiteral("application/json")}},
                         {QStringLiteral("n"), 12},
                         {QStringLiteral("x"), 1.5},
                         {QStringLiteral("z"), QJsonValue::Null}};
    // A list under a key opens on the key's own line, after the colon and five spaces, and its
    // items and closing bracket stand at four. Numbers and null come out in quotes, so 12 cannot
    // be told from the text "12".
    EXPECT_EQ(mapToStructureString(headers),
              QStringLiteral("{\n  \"content-type\" :     [\n    \"application/json\"\n    ],"
                             "\n  \"n\" : \"12\",\n  \"x\" : \"1.5\",\n  \"z\" : \"null\"\n}"));

    // A map inside a list is printed in full and then wrapped in quotes like a scalar, so a quote
    // stands before its opening brace and another after its closing one.
    EXPECT_EQ(listToStructureString(QJsonArray{QJsonObject{{QStringLiteral("k"), true}}, 3}),
              QStringLiteral("  [\n  \"{\n    \"k\" : \"true\"\n   }\",\n  \"3\"\n  ]"));
    // The empty forms keep the quirk of dropping the opening bracket.
    EXPECT_EQ(mapToStructureString(QJsonObject{}), QStringLiteral("\n}"));
    EXPECT_EQ(listToStructureString(QJsonArray{}), QStringLiteral("  \n  ]"));
}

namespace {
RequestOptions requestTo(const QString &path)
{
    RequestOptions r;
    r.baseUrl = QStringLiteral("http://127.0.0.1:1/api/");
    r.path = path;
    return r;
}
} // namespace

TEST(ErrorDumpTest, ReplyWithJsonBodyShowsHeadersAndBody)
{
    HttpResponse response;
    response.statusCode = 404;
    response.headers = {{QStringLiteral("content-type"), {QStringLiteral("application/json")}}};
    response.text = QStringLiteral("{\"status\":1}");
    response.isJson = true;
    // With isJson set, the dump prints this value through the structure printer and not the raw
    // text above, hence "1" in quotes in the expected output.
    response.data = QJsonObject{{QStringLiteral("status"), 1}};
    const HttpFailure failure(TransportErrorKind::badResponse, QStringLiteral("status 404"), requestTo(QStringLiteral("core/x")),
                              response);
    EXPECT_EQ(HttpLogInterceptor::errorDump(failure),
              QStringLiteral("\n==================== RESPONSE ====================\n- URL:\n"
                             "http://127.0.0.1:1/api/core/x\n- METHOD: POST\n- HEADER:\n"
                             "{\n  \"content-type\" :     [\n    \"application/json\"\n    ]\n}\n"
                             "- ERROR:\n{\n  \"status\" : \"1\"\n}\n"));
}

TEST(ErrorDumpTest, FailureWithoutReplyOrBodyShowsKindAndMessage)
{
    // No reply and a null message: both the header section and the message line print the word
    // null.
    const HttpFailure noReply(TransportErrorKind::receiveTimeout, {}, requestTo(QStringLiteral("p")));
    EXPECT_EQ(HttpLogInterceptor::errorDump(noReply),
              QStringLiteral("\n==================== RESPONSE ====================\n- URL:\n"
                             "http://127.0.0.1:1/api/p\n- METHOD: POST\n- HEADER:\nnull\n"
                             "- ERRORTYPE: receiveTimeout\n- MSG: null\n"));

    HttpResponse empty;
    empty.statusCode = 500;
    // A reply without headers differs from no reply: its empty header map prints as a lone closing
    // brace. Without a body the dump falls back to the kind and message lines.
    const HttpFailure emptyBody(TransportErrorKind::badResponse, QStringLiteral("boom"), requestTo(QStringLiteral("p")), empty);
    EXPECT_TRUE(HttpLogInterceptor::errorDump(emptyBody).endsWith(QStringLiteral("- HEADER:\n\n}\n- ERRORTYPE: badResponse\n- MSG: boom\n")));

    HttpResponse text;
    text.statusCode = 502;
    text.text = QStringLiteral("Bad gateway");
    // A body not marked as JSON goes out unchanged, and the kind and message lines do not follow
    // it.
    const HttpFailure textBody(TransportErrorKind::badResponse, QStringLiteral("x"), requestTo(QStringLiteral("p")), text);
    EXPECT_TRUE(HttpLogInterceptor::errorDump(textBody).endsWith(QStringLiteral("- ERROR:\nBad gateway\n")));
}

TEST(TransportErrorTest, InnerIMErrorElse9999WithItsText)
{
    const RequestOptions r = requestTo(QStringLiteral("p"));
    // An IMError carried inside the failure comes out with its own code and text; the outer
    // message "m" is dropped.
    const IMError carried = fromTransportException(
        HttpFailure(TransportErrorKind::unknown, QStringLiteral("m"), r, std::nullopt,
                    std::make_exception_ptr(IMError(2005, QStringLiteral("x")))));
    EXPECT_EQ(carried.toString(), QStringLiteral("imerr(2005:x)"));

    // With nothing carried inside, the message "m" is not used either, and the text is null.
    EXPECT_EQ(fromTransportException(HttpFailure(TransportErrorKind::cancel, QStringLiteral("m"), r)).toString(),
              QStringLiteral("imerr(9999:null)"));
    EXPECT_EQ(fromTransportException(HttpFailure(TransportErrorKind::unknown, QStringLiteral("m"), r, std::nullopt,
                                                 std::make_exception_ptr(JsonTypeError(QStringLiteral("bad kind")))))
                  .toString(),
              QStringLiteral("imerr(9999:bad kind)"));
}
