/*
 * Covers the two JSON forms of the protobuf payloads: the strict receive form, which fills a
 * message from text or from a parsed object, and the short-keyed send form, which turns a message
 * into a JSON object. The receive tests establish which spellings and value kinds are accepted and
 * that a rejected payload leaves the target message untouched. The send tests establish that the
 * presence of a field, not its value, decides whether it is written. A message type built at run
 * time then takes both forms through lists and maps, which the payload types do not have.
 */
#include "model/message_model.h"
#include "model/proto_json.h"
#include "util/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

using namespace fendal;
namespace pb = im::message::pb;

namespace {

// Serves for inputs as well as expected results, so the integers in those literals have to survive
// this parse exactly, even above 2^53.
QJsonObject schemaObject(const char *json) { return JsonReader::parseObject(QByteArray(json)); }

// Sorting makes the comparison depend on which keys exist, not on the order in which they come.
QStringList sortedKeys(const QJsonObject &o)
{
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

} // namespace

// ---- receive form ----

TEST(ReceiveFormTest, TypeByNameOrNumberIsTheSame)
{
    const auto byName = parseProto3Json<pb::ChannelMessage>(R"({"txt":"hi","md":{"t":"MSG_TEXT"}})");
    const auto byNumber = parseProto3Json<pb::ChannelMessage>(R"({"txt":"hi","md":{"t":1}})");
    EXPECT_EQ(byName.meta_data().type(), pb::MSG_TEXT);
    EXPECT_EQ(byNumber.meta_data().type(), pb::MSG_TEXT);
    EXPECT_EQ(byName.text(), "hi");
}

TEST(ReceiveFormTest, ServerTokenAsTextOrNumberFillsTheSameField)
{
    // The token is an odd number above 2^53, where doubles are 2 apart, so a detour through double
    // would change its last digit. Both spellings must therefore reach the integer field without
    // one.
    const auto asText = parseProto3Json<pb::ChannelMessage>(R"({"md":{"_p":"17184093123456789"}})");
    const auto asNumber = parseProto3Json<pb::ChannelMessage>(R"({"md":{"_p":17184093123456789}})");
    EXPECT_EQ(asText.meta_data().pubtime_server(), 17184093123456789LL);
    EXPECT_EQ(asNumber.meta_data().pubtime_server(), 17184093123456789LL);

    // The object overload has to be as exact as the one taking bytes, since the digits could also
    // be lost in the QJsonObject in between.
    pb::ChannelMessage decoded; // handed over as a decoded object
    mergeFromProto3Json(decoded, schemaObject(R"({"md":{"_p":17184093123456789,"p":"17184093120000001"}})"));
    EXPECT_EQ(decoded.meta_data().pubtime_server(), 17184093123456789LL);
    EXPECT_EQ(decoded.meta_data().pubtime_local(), 17184093120000001LL);
}

TEST(ReceiveFormTest, FinanceOrderOnlyAsSpelt)
{
    // The enumerator is matched letter by letter. The usual English spelling, another letter case
    // and a leading space are all refused, so renaming the enumerator would change what can be
    // received.
    EXPECT_EQ(parseProto3Json<pb::ChannelMessage>(R"({"md":{"t":"MSG_FIANCE_ORDER"}})").meta_data().type(),
              pb::MSG_FIANCE_ORDER);
    for (const char *json : {R"({"md":{"t":"MSG_FINANCE_ORDER"}})", R"({"md":{"t":"msg_fiance_order"}})",
                             R"({"md":{"t":"Msg_Fiance_Order"}})", R"({"md":{"t":" MSG_FIANCE_ORDER"}})"}) {
        EXPECT_THROW(parseProto3Json<pb::ChannelMessage>(json), JsonTypeError) << json;
    }
}

TEST(ReceiveFormTest, ProtoNamesAndNullsFollowTheMapping)
{
    // A field may come under its short JSON name or its proto name, at the top level and inside
    // meta_data. A null counts as not sent: the field stays without presence instead of being set
    // to a default.
    const auto m = parseProto3Json<pb::ChannelMessage>(
        R"({"text":"a","ref_pubtoken":"1","url":null,"meta_data":{"pubtime_server":5,"user_uuid":"u","st":null}})");
    EXPECT_EQ(m.text(), "a");
    EXPECT_EQ(m.ref_pubtoken(), "1");
    EXPECT_FALSE(m.has_url());
    EXPECT_EQ(m.meta_data().pubtime_server(), 5);
    EXPECT_EQ(m.meta_data().user_uuid(), "u");
    EXPECT_FALSE(m.meta_data().has_status());

    // The same mapping is run through the object overload; the user id given as text also ends up
    // in an unsigned integer field.
    const auto fromObject = [] {
        pb::ChannelMessage message;
        mergeFromProto3Json(message, schemaObject(R"({"txt":"b","md":{"t":"MSG_IMAGE","uid":"42"}})"));
        return message;
    }();
    EXPECT_EQ(fromObject.text(), "b");
    EXPECT_EQ(fromObject.meta_data().type(), pb::MSG_IMAGE);
    EXPECT_EQ(fromObject.meta_data().user_id(), 42u);
}

// Each parameter is one payload that has to be refused as a whole.
class ReceiveFormRejectsTest : public ::testing::TestWithParam<const char *> {};

TEST_P(ReceiveFormRejectsTest, WholePayloadFailsAndNothingIsUsed)
{
    pb::ChannelMessage message;
    // The earlier text shows that the target is not cleared on failure. Almost all payloads also
    // start with a valid url, so a merge that wrote fields as it went would leave has_url() true.
    message.set_text("before");
    EXPECT_THROW(mergeFromProto3Json(message, QByteArray(GetParam())), JsonTypeError);
    EXPECT_EQ(message.text(), "before");
    EXPECT_FALSE(message.has_meta_data());
    EXPECT_FALSE(message.has_url());
}

// Some entries sit right at a limit: 4294967296 is 2^32, one more than an unsigned 32-bit field
// can hold, and uid is unsigned, so -1 is out of range. Text is accepted for integers, as in "5",
// but not with a space in front.
INSTANTIATE_TEST_SUITE_P(
    Payloads, ReceiveFormRejectsTest,
    ::testing::Values(R"({"url":"x","md":{"t":20}})",             // enumeration number it lacks
                      R"({"url":"x","md":{"t":-1}})",
                      R"({"url":"x","md":{"st":3}})",
                      R"({"url":"x","extra":1})",                 // key outside the schema
                      R"({"url":"x","md":{"t":1,"color":"red"}})",
                      R"({"url":"x","txt":5})",                   // value of the wrong kind
                      R"({"url":"x","fs":"twelve"})",
                      R"({"url":"x","fs":1.5})",
                      R"({"url":"x","dur":true})",
                      R"({"url":"x","md":{"uid":-1}})",
                      R"({"url":"x","md":{"v":4294967296}})",
                      R"({"url":"x","md":"text"})",
                      R"({"url":"x","txt":["a"]})",
                      R"({"url":"x","md":{"t":"1"}})",            // a number as text is no name
                      R"({"url":"x","fs":" 5"})",
                      R"({"url":"x","txt":"a","text":"b"})",      // one field under two names
                      R"(["not an object"])",
                      R"({"url":"x", broken)"));

TEST(ReceiveFormTest, NotifyMessageIsAsStrict)
{
    // Here the digits belong to a string field and stay text, unlike the token in meta_data, which
    // becomes an integer.
    const auto read = parseProto3Json<pb::NotifyMessage>(R"({"t":"NTF_READ","txt":"17184093123456789","uuid":"u"})");
    EXPECT_EQ(read.type(), pb::NTF_READ);
    EXPECT_EQ(read.text(), "17184093123456789");
    EXPECT_THROW(parseProto3Json<pb::NotifyMessage>(R"({"t":20})"), JsonTypeError);
    EXPECT_THROW(parseProto3Json<pb::NotifyMessage>(R"({"t":10,"md":{}})"), JsonTypeError);
}

// A cast to the enumeration would compile for 20 or -1 as well; valueOf gives no value for them,
// which lets a caller tell an undeclared number from a real enumerator.
TEST(ProtoEnumTest, ValueOfKnowsOnlyDeclaredNumbers)
{
    EXPECT_EQ(valueOf<pb::MessageType>(13), pb::MSG_FIANCE_ORDER);
    EXPECT_EQ(valueOf<pb::MessageType>(20), std::nullopt);
    EXPECT_EQ(valueOf<pb::MessageStatus>(2), pb::MSG_STATUS_DELETE);
    EXPECT_EQ(valueOf<pb::NotifyType>(-1), std::nullopt);
}

// ---- send form ----

TEST(SendFormTest, PresenceNoticeIsOnlyItsType)
{
    pb::NotifyMessage notice;
    notice.set_type(pb::NTF_PC_IS_LIVE);
    // Enumerators are written as their numbers, not their names, and fields that were not assigned
    // add no key, so an untouched message gives an empty object.
    EXPECT_EQ(toCustomJsonMap(notice), schemaObject(R"({"t":16})"));
    EXPECT_EQ(toCustomJsonMap(pb::ChannelMessage()), QJsonObject());
}

TEST(SendFormTest, AssignedDefaultsAreWrittenUnassignedAreNot)
{
    pb::MetaData md;
    // Assigning 0 to is_burn makes the key appear although 0 is also what an unassigned field
    // reads as. Testing the value instead of the presence would drop it.
    md.set_pubtime_local(7);
    EXPECT_FALSE(toCustomJsonMap(md).contains("isb"));
    md.set_is_burn(0);
    EXPECT_EQ(toCustomJsonMap(md), schemaObject(R"({"p":7,"isb":0})"));

    pb::ChannelMessage message;
    message.set_text("");
    // Asking for the mutable sub-message is enough to make it present, so it is written as an
    // empty object.
    message.mutable_meta_data();
    EXPECT_EQ(toCustomJsonMap(message), schemaObject(R"({"txt":"","md":{}})"));
}

TEST(SendFormTest, SixtyFourBitIntegersAreExactJsonNumbers)
{
    pb::MetaData md;
    md.set_pubtime_server(17184093123456789LL);
    // The maximum is 2^64 - 1, which has the same bits as the signed value -1; Qt's JSON integers
    // are signed 64-bit.
    md.set_user_id(std::numeric_limits<quint64>::max()); // written as its signed value
    md.set_type(pb::MSG_EMOJI_REPLY);
    const QJsonObject map = toCustomJsonMap(md);
    // isDouble() is Qt's test for any JSON number, integers included. Exactness is shown by
    // toInteger() and by the digits in the text below.
    EXPECT_TRUE(map.value("_p").isDouble());
    EXPECT_EQ(map.value("_p").toInteger(), 17184093123456789LL);
    EXPECT_EQ(map.value("uid").toInteger(), -1);
    EXPECT_EQ(map.value("t").toInteger(), 16);
    const QByteArray text = QJsonDocument(map).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(text.contains("\"_p\":17184093123456789")) << text.constData();
}

TEST(SendFormTest, MessageBuiltFromAModelCarriesEveryNameButOsi)
{
    // Only text and type are given, yet the other keys appear too. As unassigned fields are not
    // written, toProtoBuf() must assign them even when the model has nothing for them.
    MessageModel model(QStringLiteral("x"), {.text = QStringLiteral("hi"), .type = 1});
    const QJsonObject map = toCustomJsonMap(model.toProtoBuf());
    EXPECT_EQ(sortedKeys(map), QStringList({"cavt", "cid", "cnm", "dur", "ei", "fn", "fs", "md", "rt", "turl",
                                            "txt", "uids", "url", "us"}));
    EXPECT_EQ(sortedKeys(map.value("md").toObject()),
              QStringList({"_p", "avt", "eid", "isb", "p", "s", "sbt", "st", "t", "uid", "unn", "uuid", "v"}));
}

// ---- lists and maps (none in the payloads, but both forms handle any message) ----

namespace {

// A message type with lists and a map, built at run time.
class BoxType {
public:
    // A map is described as a repeated message whose nested entry type carries the map_entry
    // option; without that option reflection would treat labels as an ordinary list. EXPECT is
    // used because the ASSERT macros return from the function, which a constructor does not allow.
    BoxType()
    {
        google::protobuf::FileDescriptorProto file;
        const bool parsed = google::protobuf::TextFormat::ParseFromString(R"(
            name: "box.proto" package: "t" syntax: "proto3"
            enum_type { name: "Color" value { name: "RED" number: 0 } value { name: "BLUE" number: 1 } }
            message_type { name: "Item"
              field { name: "name" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "n" } }
            message_type { name: "Box"
              field { name: "ids" number: 1 label: LABEL_REPEATED type: TYPE_INT64 json_name: "ids" }
              field { name: "items" number: 2 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".t.Item" json_name: "items" }
              field { name: "labels" number: 3 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".t.Box.LabelsEntry" json_name: "labels" }
              field { name: "colors" number: 4 label: LABEL_REPEATED type: TYPE_ENUM type_name: ".t.Color" json_name: "colors" }
              nested_type { name: "LabelsEntry" options { map_entry: true }
                field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 json_name: "key" }
                field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "value" } } })",
                                                                          &file);
        EXPECT_TRUE(parsed);
        m_pool.BuildFile(file);
        m_box = m_pool.FindMessageTypeByName("t.Box");
        EXPECT_NE(m_box, nullptr);
    }
    // New() hands ownership to the caller, while the prototype stays with the factory. A message
    // must not outlive its BoxType, because its type information lives in the pool and factory.
    std::unique_ptr<google::protobuf::Message> make() { return std::unique_ptr<google::protobuf::Message>(m_factory.GetPrototype(m_box)->New()); }

private:
    // The pool is declared before the factory so that it is destroyed after it; the factory's
    // prototypes refer to descriptors owned by the pool. m_box points into the pool too and is not
    // freed here.
    google::protobuf::DescriptorPool m_pool;
    google::protobuf::DynamicMessageFactory m_factory;
    const google::protobuf::Descriptor *m_box = nullptr;
};

} // namespace

TEST(ListsAndMapsTest, ReadAndWrittenElementByElement)
{
    BoxType type;
    auto box = type.make();
    // Elements follow the rules for single fields: integers as number or text, either field name,
    // enumerators by name or number. Map keys are text in JSON and are converted to the key type,
    // so "-2" becomes the integer -2 and is written as text again.
    mergeFromProto3Json(*box, QByteArray(R"({"ids":[1,"17184093123456789"],"items":[{"n":"a"},{"name":"b"}],
                                             "labels":{"7":"seven","-2":"minus two"},"colors":["BLUE",0]})"));
    EXPECT_EQ(toCustomJsonMap(*box), schemaObject(R"({"ids":[1,17184093123456789],"items":[{"n":"a"},{"n":"b"}],
                                                "labels":{"7":"seven","-2":"minus two"},"colors":[1,0]})"));
    EXPECT_EQ(toCustomJsonMap(*type.make()), QJsonObject()); // empty lists and maps count as unset

    // A null is accepted for a whole field but not for a list element or a map value. The other
    // cases are an undeclared enumerator, a single value in place of a list, a key that is no
    // integer and a number for a nested string.
    for (const char *bad : {R"({"colors":[2]})", R"({"ids":[null]})", R"({"ids":5})", R"({"labels":{"x":"y"}})",
                            R"({"labels":{"1":null}})", R"({"items":[{"n":1}]})"}) {
        auto fresh = type.make();
        EXPECT_THROW(mergeFromProto3Json(*fresh, QByteArray(bad)), JsonTypeError) << bad;
    }
}
