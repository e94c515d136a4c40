#include "common/int_base.h"

#include "common/strings.h"
#include "common/translation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QVariant>

namespace {

// A small enumeration of the shape the code lists have: code 0 is the unknown entry.
class TuFruit : public TuIntegerBaseType {
public:
    TuFruit()
    {
        SetChildModuleClassName(QStringLiteral("TuFruit"));
        FTypesStringList << QStringLiteral("Unknown") << QStringLiteral("Apple") << QStringLiteral("Banana")
                         << QStringLiteral("Éclair");
    }
};

// Points the translation at a resource file with the given lines (none: no translation).
void useTranslations(const QByteArray& lines)
{
    const QString folder = testing_support::makeTempDir();
    if (!lines.isEmpty()) {
        const QString resources = folder + QStringLiteral("/Strings.txt");
        testing_support::writeFile(resources, lines);
        testing_support::writeFile(folder + QStringLiteral("/Language.INI"),
                                   "[Setup]\r\nRecStrFileName=" + resources.toUtf8() + "\r\n");
    }
    initTranslationIn(folder);
}

class IntBaseTest : public ::testing::Test {
protected:
    void SetUp() override { useTranslations({}); }
    void TearDown() override { useTranslations({}); }
    TuFruit fruit;
};

TEST_F(IntBaseTest, TextLookupsFallBackOutsideTheCodes)
{
    struct Case {
        qint32 code;
        const char* item;
        const char* text;
        const char* withValue;
    };
    const Case cases[] = {
        {-1, "Unknown : -1", "-1-not found", "-1-not found"},
        {0, "Unknown", "Unknown", "0 - Unknown"},
        {2, "Banana", "Banana", "2 - Banana"},
        {4, "Unknown : 4", "4-not found", "4-not found"},   // Count
        {99, "Unknown : 99", "99-not found", "99-not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(fruit.GetItem(c.code), QString::fromUtf8(c.item));
        EXPECT_EQ(fruit.Items(c.code), QString::fromUtf8(c.item));
        EXPECT_EQ(fruit.GetText(c.code), QString::fromUtf8(c.text));
        EXPECT_EQ(fruit.GetTextWithValue(c.code), QString::fromUtf8(c.withValue));
    }
}

TEST_F(IntBaseTest, NotFoundTextIsTranslated)
{
    useTranslations("-not found~|~ (missing)\r\n");
    EXPECT_EQ(fruit.GetText(-1), QStringLiteral("-1 (missing)"));
    EXPECT_EQ(fruit.GetTextWithValue(7), QStringLiteral("7 (missing)"));
    EXPECT_EQ(fruit.GetTextWithValue(1), QStringLiteral("1 - Apple"));
    EXPECT_EQ(fruit.GetItem(7), QStringLiteral("Unknown : 7"));   // not translated
}

TEST_F(IntBaseTest, BoundsAndValidity)
{
    const std::tuple<qint32, bool, bool> cases[] = {
        // code, out of bounds, valid
        {-1, true, false}, {0, false, false}, {1, false, true}, {3, false, true}, {4, true, false}};
    for (const auto& [code, outOfBounds, valid] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(fruit.OutOfBounds(code), outOfBounds);
        EXPECT_EQ(fruit.IsValid(code), valid);
    }
    EXPECT_EQ(fruit.Count(), 4);

    TuIntegerBaseType empty;
    EXPECT_EQ(empty.ChildModuleClassName(), QStringLiteral("TuIntegerBaseType"));
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_TRUE(empty.OutOfBounds(0));
    EXPECT_FALSE(empty.IsValid(0));
    EXPECT_EQ(empty.GetText(0), QStringLiteral("0-not found"));
}

TEST_F(IntBaseTest, ErrorsNameTheClassAndTheRoutine)
{
    EXPECT_NO_THROW(fruit.CheckRecsBounds(0, QStringLiteral("X")));
    EXPECT_NO_THROW(fruit.CheckRecsBounds(3, QStringLiteral("X")));
    for (qint32 code : {-1, 4, 20}) {
        SCOPED_TRACE(code);
        try {
            fruit.CheckRecsBounds(code, QStringLiteral("X"));
            ADD_FAILURE() << "no error raised";
        } catch (const TuIntegerBaseTypeError& error) {
            const QString expected = QStringLiteral("in Class: TuFruit Error:\rIndex out of bounds :") + QString::number(code)
                                   + QStringLiteral("\rin rtn: X");
            EXPECT_EQ(error.message(), expected);
            EXPECT_EQ(QString::fromUtf8(error.what()), expected);
        }
    }
    try {
        fruit.Error(QStringLiteral("Something"));
        ADD_FAILURE() << "no error raised";
    } catch (const TuIntegerBaseTypeError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("in Class: TuFruit Error:\rSomething"));
    }
    EXPECT_EQ(fruit.GetText(1), QStringLiteral("Apple"));   // still usable
}

TEST_F(IntBaseTest, IndexOfIgnoresBlanksAndLetterCase)
{
    const std::pair<const char*, qint32> cases[] = {
        {"Apple", 1},      {" banana ", 2}, {"\tAPPLE\r\n", 1}, {"unknown", 0},
        {"éCLAIR", 3},     // beyond a..z only the list's own comparison folds the case
        {"Cherry", -1},    {"", -1},        {"App le", -1},
    };
    for (const auto& [text, code] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fruit.IndexOf(QString::fromUtf8(text)), code);
    }
}

TEST_F(IntBaseTest, TypeStringsAreAppended)
{
    QStringList list{QStringLiteral("kept")};
    fruit.GetTypeStrings(list);
    EXPECT_EQ(list, QStringList({QStringLiteral("kept"), QStringLiteral("Unknown"), QStringLiteral("Apple"),
                                 QStringLiteral("Banana"), QStringLiteral("Éclair")}));
    EXPECT_EQ(fruit.TypesStringList().size(), 4);
}

TEST_F(IntBaseTest, FieldTextReadsTheValueAsACode)
{
    EXPECT_EQ(fruit.GetFieldText(nullptr), QStringLiteral("Null Field"));
    const std::pair<QVariant, const char*> cases[] = {
        {QVariant(), "Unknown"},                   // an empty field reads as 0
        {QVariant(QString()), "Unknown"},
        {QVariant(2), "Banana"},
        {QVariant(qlonglong(3)), "Éclair"},
        {QVariant(QStringLiteral("1")), "Apple"},
        {QVariant(99), "99-not found"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fruit.GetFieldText(&value), QString::fromUtf8(text));
        QString shown = QStringLiteral("before");
        fruit.GetReptDisplayText(&value, shown, true);
        EXPECT_EQ(shown, QString::fromUtf8(text));
    }
    const QVariant text(QStringLiteral("abc"));
    EXPECT_THROW(fruit.GetFieldText(&text), EConvertError);
}

} // namespace
