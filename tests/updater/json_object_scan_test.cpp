// The one-pass reader of the record's JSON against QJsonDocument on the same texts: it takes what
// the document takes, refuses what it refuses (with the same kind of error), and hands over the
// same values.
#include "tests/support/case_names.h"
#include "updater/json_object_scan.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using testing_support::PrintTo;

// Collects the members "s" (a text) and "a" (an array of texts), as the record's reader wants
// its members: "other" for anything else.
struct Collector final : JsonObjectScan {
    // Only "s" and "a" are wanted, and fromDocument keeps just the same two keys, so the two lists
    // can only agree if the scan reports nothing for any other key, however deeply nested its
    // value is.
    bool wanted(const QString& key) override { return key == QLatin1String("s") || key == QLatin1String("a"); }
    void member(const QString& key, Kind kind, const QString& text) override
    {
        // Builds the same "key=value" text as fromDocument: a text member gives its text, e.g.
        // "s=x.zip"; an array gives "a=[" and its items follow through item(); any other kind
        // gives "s=other", as in the case where "s" is 7.
        seen.append(key + QLatin1Char('=')
                    + (kind == Kind::Text    ? text
                       : kind == Kind::Array ? QStringLiteral("[")
                                             : QStringLiteral("other")));
    }
    void item(const QString& key, const QString* text) override
    {
        // A null text means the item is no text, e.g. ["x",1] records "a[]=x" then "a[]=other";
        // nested arrays and objects inside the array count as single items here.
        seen.append(key + QStringLiteral("[]=") + (text ? *text : QStringLiteral("other")));
    }
    // Entries in the order the scan called member() and item(), which is the text's order.
    QStringList seen;
};

// The same from the document.
QStringList fromDocument(const QJsonObject& object)
{
    // Walks the object in the document's own key order and, for an array, puts its item entries
    // straight after its "a=[" entry, the same order the scan gives within one key.
    QStringList seen;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() != QLatin1String("s") && it.key() != QLatin1String("a"))
            continue;
        const QJsonValue value = it.value();
        seen.append(it.key() + QLatin1Char('=')
                    + (value.isString()  ? value.toString()
                       : value.isArray() ? QStringLiteral("[")
                                         : QStringLiteral("other")));
        if (value.isArray())
            for (const QJsonValue& item : value.toArray())
                seen.append(it.key() + QStringLiteral("[]=")
                            + (item.isString() ? item.toString() : QStringLiteral("other")));
    }
    return seen;
}

// One text to read; name becomes the test's name through caseName.
struct ScanCase {
    const char* name;
    QByteArray json;
};

class ObjectScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ObjectScan, ReadsAsQJsonDocumentReads)
{
    const QByteArray& json = GetParam().json;
    QJsonParseError expected;
    const QJsonDocument document = QJsonDocument::fromJson(json, &expected);
    Collector collector;
    const QJsonParseError error = collector.scan(json);

    // Only the kind of error has to agree, not its offset; both messages are printed to tell a
    // mismatch apart.
    EXPECT_EQ(error.error, expected.error)
        << error.errorString().toStdString() << " / " << expected.errorString().toStdString();
    // On any error QJsonDocument gives no values, so the values are compared only for texts it
    // accepts.
    if (expected.error == QJsonParseError::NoError) {
        ASSERT_TRUE(document.isObject());
        // Keys here are the single letters "a" and "s", so sorting on the first character groups
        // whole keys while stable order keeps each array's "a=[" before its items. For Compact the
        // scan gives s=x.zip, a=[, a[]=A.bin, a[]=sub/C.dll and the sort makes it a=[, a[]=A.bin,
        // a[]=sub/C.dll, s=x.zip, the document's order.
        QStringList seen = collector.seen;
        // The document sorts its keys; the reader keeps the text's order.
        std::stable_sort(seen.begin(), seen.end(),
                         [](const QString& a, const QString& b) { return a.at(0) < b.at(0); });
        EXPECT_EQ(seen, fromDocument(document.object()));
    }
}

// The expected outcome of each case is whatever QJsonDocument makes of the same bytes, so the
// names only say what a case is meant to cover; the two deep cases must fall on opposite sides of
// its nesting limit.
INSTANTIATE_TEST_SUITE_P(
    Updater, ObjectScan,
    ::testing::Values(
        ScanCase{"AsTheUpdaterWritesIt",
                 "{\n    \"a\": [\n        \"A.bin\",\n        \"sub/C.dll\"\n    ],\n    \"s\": \"x.zip\"\n}\n"},
        ScanCase{"Compact", R"({"s":"x.zip","a":["A.bin","sub/C.dll"]})"}, ScanCase{"EmptyArray", R"({"a":[],"s":""})"},
        ScanCase{"OtherMembersOfEveryKind",
                 R"({"n":-12.5e+3,"t":true,"f":false,"z":null,"o":{"p":[1,{"q":"r"}]},"a":["x"],"s":"y"})"},
        ScanCase{"ItemsThatAreNoTexts", R"({"a":["x",1,null,["y"],{"z":"w"},true],"s":7})"},
        ScanCase{"Escapes", R"({"s":"q\"b\\s\/n\nt\tu\u00e9\u0041v\ud83d\ude00","a":["\b\f\r"]})"},
        ScanCase{"AnUnknownEscapeTakenAsItStands", R"({"s":"a\qb"})"},
        ScanCase{"UnpairedSurrogateEscape", R"({"s":"a\ud800b"})"},
        ScanCase{"Utf8Text", "{\"s\":\"Caf\xc3\xa9 Cafe\xcc\x81 \xe2\x82\xac \xf0\x9f\x98\x80\"}"},
        ScanCase{"AControlCharacterInAText", "{\"s\":\"a\tb\x01\"}"},
        ScanCase{"ByteOrderMark", "\xef\xbb\xbf{\"s\":\"x\"}"},
        ScanCase{"BlanksEverywhere", " \r\n\t{ \"s\" : \"x\" , \"a\" : [ \"y\" , \"z\" ] } \n"},
        ScanCase{"NotJson", "garbage"}, ScanCase{"Empty", ""}, ScanCase{"OnlyBlanks", "   "},
        ScanCase{"InvalidUtf8", "{\"s\":\"a\xff\"}"}, ScanCase{"OverlongUtf8", "{\"s\":\"\xc0\xaf\"}"},
        ScanCase{"Utf8SurrogateHalf", "{\"s\":\"\xed\xa0\x80\"}"}, ScanCase{"CutInAText", R"({"s":"abc)"},
        ScanCase{"CutAfterAText", R"({"s":"abc")"}, ScanCase{"CutInAnArray", R"({"a":["x",)"},
        ScanCase{"CutAfterAnItem", R"({"a":["x")"}, ScanCase{"MissingColon", R"({"s" "x"})"},
        ScanCase{"MissingComma", R"({"a":["x" "y"]})"}, ScanCase{"TrailingCommaInObject", R"({"s":"x",})"},
        ScanCase{"TrailingCommaInArray", R"({"a":["x",]})"}, ScanCase{"AKeyThatIsNoText", R"({1:"x"})"},
        ScanCase{"AMissingValue", R"({"s":,"a":[]})"}, ScanCase{"BadLiteral", R"({"t":tru})"},
        ScanCase{"BadNumber", R"({"n":-})"}, ScanCase{"NumberAtTheEnd", R"({"n":1)"},
        ScanCase{"BadEscape", R"({"s":"\u12G4"})"}, ScanCase{"GarbageAfterTheObject", R"({"s":"x"} x)"},
        ScanCase{"TwoObjects", R"({"s":"x"}{"s":"y"})"},
        ScanCase{"DeepButWithinTheLimit", "{\"o\":" + QByteArray(1000, '[') + QByteArray(1000, ']') + "}"},
        ScanCase{"TooDeep", "{\"o\":" + QByteArray(1100, '[') + QByteArray(1100, ']') + "}"}),
    testing_support::caseName);

// A top-level array is refused: the reader reads objects only (QJsonDocument takes it, and its
// caller then refuses it as no object).
TEST(ObjectScanTopLevel, AnArrayIsRefused)
{
    Collector collector;
    EXPECT_EQ(collector.scan(R"(["s","x"])").error, QJsonParseError::IllegalValue);
    // The array holds "s", a wanted key's name as a text, yet nothing may be recorded: the refusal
    // comes before any member is reported.
    EXPECT_TRUE(collector.seen.isEmpty());
}

} // namespace
