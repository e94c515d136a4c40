/*
 * Tests TuIntegerBaseType through TuFruit, a four-entry code list in which code 0 is the unknown
 * entry. The tests cover text lookups and their fallbacks, bounds and validity, error messages,
 * name lookup and appending the list. With a table they also cover reading codes from fields and
 * filling and binding combo boxes. Each test starts and ends with no translation loaded, using
 * useTranslations, so a test that installs one cannot affect another. IntBaseFieldTest adds a
 * three-row table built from the static definition in codesDef; its field tests read row by row,
 * moving on with next.
 */
#include "common/int_base.h"

#include "common/strings.h"
#include "common/translation.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include "platform/tables/error.h"
#include "platform/tables/field.h"
#include "platform/tables/table.h"
#include "platform/tables/table_model.h"
#include "tests/fixtures/table_fixtures.h"

#include <QComboBox>
#include <QVariant>

#include <memory>

namespace {

// A small enumeration of the shape the code lists have: code 0 is the unknown entry.
class TuFruit : public TuIntegerBaseType {
public:
    // The class name set here is the one error messages report, as "in Class: TuFruit".
    TuFruit()
    {
        SetChildModuleClassName(QStringLiteral("TuFruit"));
        // Four entries give Count 4 and codes 0 to 3; the non-ASCII "Éclair" exercises case
        // folding beyond a..z.
        FTypesStringList << QStringLiteral("Unknown") << QStringLiteral("Apple") << QStringLiteral("Banana")
                         << QStringLiteral("Éclair");
    }
};

// Points the translation at a resource file with the given lines (none: no translation).
void useTranslations(const QByteArray& lines)
{
    // A new folder on every call means an earlier call's Language.INI can never be picked up.
    const QString folder = testing_support::makeTempDir();
    if (!lines.isEmpty()) {
        const QString resources = folder + QStringLiteral("/Strings.txt");
        testing_support::writeFile(resources, lines);
        // Language.INI names the resource file by its full path through RecStrFileName.
        testing_support::writeFile(folder + QStringLiteral("/Language.INI"),
                                   "[Setup]\r\nRecStrFileName=" + resources.toUtf8() + "\r\n");
    }
    initTranslationIn(folder);
}

class IntBaseTest : public ::testing::Test {
protected:
    // Resetting in both SetUp and TearDown keeps a translation installed by one test from reaching
    // the next.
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
    // Codes -1, 4 and 99 lie outside 0..3 and take the fallbacks; 0 is in range for text even
    // though it is not a valid code, and only in-range codes get the "n - " prefix.
    const Case cases[] = {
        {-1, "Unknown : -1", "-1-not found", "-1-not found"},
        {0, "Unknown", "Unknown", "0 - Unknown"},
        {2, "Banana", "Banana", "2 - Banana"},
        {4, "Unknown : 4", "4-not found", "4-not found"}, // Count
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
    // This resource line turns the "-not found" suffix into " (missing)", so -1 shows as "-1
    // (missing)".
    useTranslations("-not found~|~ (missing)\r\n");
    EXPECT_EQ(fruit.GetText(-1), QStringLiteral("-1 (missing)"));
    EXPECT_EQ(fruit.GetTextWithValue(7), QStringLiteral("7 (missing)"));
    EXPECT_EQ(fruit.GetTextWithValue(1), QStringLiteral("1 - Apple"));
    // GetItem's "Unknown : n" fallback does not pass through the translation.
    EXPECT_EQ(fruit.GetItem(7), QStringLiteral("Unknown : 7")); // not translated
}

TEST_F(IntBaseTest, BoundsAndValidity)
{
    // Code 0 is in bounds but not valid, so validity means 1 through Count - 1, for example 1 and
    // 3 but not 0 or 4.
    const std::tuple<qint32, bool, bool> cases[] = {// code, out of bounds, valid
                                                    {-1, true, false},
                                                    {0, false, false},
                                                    {1, false, true},
                                                    {3, false, true},
                                                    {4, true, false}};
    for (const auto& [code, outOfBounds, valid] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(fruit.OutOfBounds(code), outOfBounds);
        EXPECT_EQ(fruit.IsValid(code), valid);
    }
    EXPECT_EQ(fruit.Count(), 4);

    // The base class on its own has an empty list, so even 0 is out of bounds and falls back to
    // "0-not found".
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
    // Negative codes, Count itself and codes far past it all raise.
    for (qint32 code : {-1, 4, 20}) {
        SCOPED_TRACE(code);
        try {
            fruit.CheckRecsBounds(code, QStringLiteral("X"));
            ADD_FAILURE() << "no error raised";
        } catch (const TuIntegerBaseTypeError& error) {
            // Parts of the message are joined with CR characters, and the routine name passed in
            // ends it.
            const QString expected = QStringLiteral("in Class: TuFruit Error:\rIndex out of bounds :")
                                     + QString::number(code) + QStringLiteral("\rin rtn: X");
            EXPECT_EQ(error.message(), expected);
            // what() carries the same text as message(), encoded as UTF-8.
            EXPECT_EQ(QString::fromUtf8(error.what()), expected);
        }
    }
    try {
        fruit.Error(QStringLiteral("Something"));
        ADD_FAILURE() << "no error raised";
    } catch (const TuIntegerBaseTypeError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("in Class: TuFruit Error:\rSomething"));
    }
    // A raised error leaves the object usable.
    EXPECT_EQ(fruit.GetText(1), QStringLiteral("Apple")); // still usable
}

TEST_F(IntBaseTest, IndexOfIgnoresBlanksAndLetterCase)
{
    // Outer blanks and control characters are trimmed and case is ignored, but an inner blank as
    // in "App le" does not match, and an empty name gives -1.
    const std::pair<const char*, qint32> cases[] = {
        {"Apple", 1},   {" banana ", 2}, {"\tAPPLE\r\n", 1},
        {"unknown", 0}, {"éCLAIR", 3}, // beyond a..z only the list's own comparison folds the case
        {"Cherry", -1}, {"", -1},        {"App le", -1},
    };
    for (const auto& [text, code] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(fruit.IndexOf(QString::fromUtf8(text)), code);
    }
}

TEST_F(IntBaseTest, TypeStringsAreAppended)
{
    QStringList list{QStringLiteral("kept")};
    // Existing entries stay in front and the list's strings are appended after them.
    fruit.GetTypeStrings(list);
    EXPECT_EQ(list, QStringList({QStringLiteral("kept"), QStringLiteral("Unknown"), QStringLiteral("Apple"),
                                 QStringLiteral("Banana"), QStringLiteral("Éclair")}));
    EXPECT_EQ(fruit.TypesStringList().size(), 4);
}

// A table of codes as a form binds one: an integer code, the same code kept as text, and a date.
const tb::TableDef& codesDef()
{
    // Size defaults to 0; only the text field gets a width, 6.
    const auto field = [](const char* name, tb::FieldKind kind, int size = 0) {
        tb::FieldDef f;
        f.name = QString::fromLatin1(name);
        f.kind = kind;
        f.size = size;
        return f;
    };
    // Static, so registerTable and createTable receive the same definition object on every SetUp.
    static const tb::TableDef def{
        QStringLiteral("FruitCodes"),
        QStringLiteral("Fruits.dat"),
        {field("Id", tb::FieldKind::AutoInc), field("Code", tb::FieldKind::Int16),
         field("CodeText", tb::FieldKind::Text, 6), field("Picked", tb::FieldKind::Date)},
        {},
    };
    return def;
}

class IntBaseFieldTest : public IntBaseTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so translations are reset before the table is built.
        IntBaseTest::SetUp();
        const QString folder = testing_support::makeTempDir();
        fixtures::registerTable(codesDef());
        // Three rows: code 2 with text " 1 ", code 99 with empty text, code 0 with "abc"; Picked
        // is never set, so every date is empty.
        fixtures::createTable(folder, codesDef(),
                              {{{QStringLiteral("Code"), 2}, {QStringLiteral("CodeText"), QStringLiteral(" 1 ")}},
                               {{QStringLiteral("Code"), 99}, {QStringLiteral("CodeText"), QString()}},
                               {{QStringLiteral("Code"), 0}, {QStringLiteral("CodeText"), QStringLiteral("abc")}}});
        table = std::make_unique<tb::Table>(folder, QStringLiteral("Fruits.dat"));
        table->open();
    }

    tb::Field& field(const char* name) { return table->fieldByName(QString::fromLatin1(name)); }

    std::unique_ptr<tb::Table> table;
};

TEST_F(IntBaseFieldTest, FieldTextReadsTheFieldsValueAsACode)
{
    // A null field gives a fixed text instead of a lookup.
    EXPECT_EQ(fruit.GetFieldText(nullptr), QStringLiteral("Null Field"));
    struct Case {
        const char* name;
        const char* field;
        const char* text;
    };
    // The text " 1 " reads as code 1 (Apple), while empty text and an empty date both read as code
    // 0 (Unknown).
    const Case rows[][3] = {
        {{"integer", "Code", "Banana"}, {"text with blanks", "CodeText", "Apple"}, {"empty date", "Picked", "Unknown"}},
        {{"integer out of range", "Code", "99-not found"},
         {"empty text", "CodeText", "Unknown"},
         {"empty date", "Picked", "Unknown"}},
    };
    for (const auto& row : rows) {
        for (const Case& c : row) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(fruit.GetFieldText(&field(c.field)), QString::fromUtf8(c.text));
            QString shown = QStringLiteral("before");
            // The display text replaces whatever the string held, "before" here, and matches
            // GetFieldText.
            fruit.GetReptDisplayText(&field(c.field), shown, true);
            EXPECT_EQ(shown, QString::fromUtf8(c.text));
        }
        // After both rows the cursor sits on the third row, whose "abc" the final check reads.
        table->next();
    }
    // A text that is no whole number is an error of the field, not a code.
    EXPECT_THROW(fruit.GetFieldText(&field("CodeText")), tb::Error);
}

TEST_F(IntBaseFieldTest, MapListItemsAreTextTabStoredValue)
{
    QComboBox combo;
    combo.addItem(QStringLiteral("old item"));
    struct Case {
        const char* name;
        // Both loaders share one signature, so one loop can check them through a member pointer.
        void (TuIntegerBaseType::*load)(QComboBox*) const;
        const char* zeroItem;
        const char* zeroStored;
    };
    const Case cases[] = {
        {"stored zero", &TuIntegerBaseType::LoadMapList, "Unknown\t0", "0"},
        {"empty zero", &TuIntegerBaseType::LoadMapListShowZeroValue, "Unknown\t", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (fruit.*c.load)(&combo);
        EXPECT_TRUE(combo.property("mapList").toBool());
        // The preloaded "old item" is gone and a second load gives 4 again, so each load clears
        // the combo first; the assert stops indexing past a short list.
        ASSERT_EQ(combo.count(), 4);
        // The map-list role holds "text<TAB>code", while the plain item data holds the stored
        // value, which LoadMapListShowZeroValue leaves empty for code 0.
        EXPECT_EQ(combo.itemData(0, TuIntegerBaseType::MapListItemRole).toString(), QString::fromUtf8(c.zeroItem));
        EXPECT_EQ(combo.itemText(0), QStringLiteral("Unknown"));
        EXPECT_TRUE(combo.itemData(0).isValid());
        EXPECT_EQ(combo.itemData(0).toString(), QString::fromUtf8(c.zeroStored));
        EXPECT_EQ(combo.itemData(3, TuIntegerBaseType::MapListItemRole).toString(), QStringLiteral("Éclair\t3"));
        EXPECT_EQ(combo.itemText(3), QStringLiteral("Éclair"));
        EXPECT_EQ(combo.itemData(3).toString(), QStringLiteral("3"));
    }
}

TEST_F(IntBaseFieldTest, ABoundComboBoxMakesItsFieldLeftAligned)
{
    tb::TableModel grid(table.get());
    const auto shownAlignment = [&](const char* name) {
        const int column = field(name).index();
        // The table model reports each field's alignment under TextAlignmentRole; masking keeps
        // only the horizontal part.
        return grid.data(grid.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>()
               & Qt::AlignHorizontal_Mask;
    };
    // The integer field starts right-aligned, so a change to left is visible.
    EXPECT_EQ(field("Code").alignment(), Qt::AlignRight);
    EXPECT_EQ(shownAlignment("Code"), Qt::AlignRight);

    // Unbound, or bound to a field the table lacks: nothing changes.
    QComboBox combo;
    fruit.LoadMapList(&combo);
    // The combo names the table as its dataset and a field the table lacks, so loading leaves
    // every alignment alone.
    combo.setProperty(TuIntegerBaseType::DataSetProperty, QVariant::fromValue<QObject*>(table.get()));
    combo.setProperty(TuIntegerBaseType::DataFieldProperty, QStringLiteral("NoSuchField"));
    fruit.LoadMapList(&combo);
    EXPECT_EQ(field("Code").alignment(), Qt::AlignRight);

    // Lower-case "code" still finds "Code", so the bound field is looked up without regard to
    // case.
    combo.setProperty(TuIntegerBaseType::DataFieldProperty, QStringLiteral("code"));
    fruit.LoadMapListShowZeroValue(&combo);
    // The grid shows the new alignment too, so the model reads it from the field.
    EXPECT_EQ(field("Code").alignment(), Qt::AlignLeft);
    EXPECT_EQ(shownAlignment("Code"), Qt::AlignLeft);
    EXPECT_EQ(field("Picked").alignment(), Qt::AlignRight); // the other fields keep theirs
}

} // namespace
