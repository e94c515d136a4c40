/*
 * Checks two integer code lists, call types and process results. It covers their texts by code,
 * the fallback texts for codes outside a list, looking up a code by its text, bounds errors that
 * name the list's class, and loading a list into a QComboBox. It then swaps the internet check for
 * fixed answers and runs settings::hasConnection over hand-built interface records.
 */
#include "settings/code_lists.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QComboBox>

namespace {

TEST(CodeListsTest, CallTypeTexts)
{
    TuVynCallType callTypes;
    // Codes run 0 to 13, so only a sample of the 14 texts is checked below.
    EXPECT_EQ(callTypes.Count(), 14);
    EXPECT_EQ(callTypes.ChildModuleClassName(), QStringLiteral("TuVynCallType"));
    const std::pair<TVynCallTypeType, const char*> cases[] = {
        {tqctUnknown, "Unknown"},
        {tqctCheckIn, "Check In"},
        {tqctCheckOut, "Check Out"},
        {tqctVisitStart, "Visit Start"},
        {tqctMobilePatrol, "Mobile Patrol"},
        {tqctLunchCheckOut, "Lunch Check Out"},
        {tqctScratchPadTag, "Scratch Pad Tag"},
        {tqctSiteCheckIn, "Site Check In"},
        {tqctSiteLunchCheckOut, "Site Lunch Check Out"},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(callTypes.GetText(code), QString::fromUtf8(text));
    }
    EXPECT_EQ(callTypes.GetTextWithValue(tqctVisitStart), QStringLiteral("3 - Visit Start"));
    // Items gives a different fallback form than GetText: code 99 reads as "Unknown : 99".
    EXPECT_EQ(callTypes.Items(99), QStringLiteral("Unknown : 99"));
    // 14 equals Count, one past the last code, so GetText falls back to the code followed by "-not
    // found".
    EXPECT_EQ(callTypes.GetText(14), QStringLiteral("14-not found"));
    // IndexOf ignores surrounding spaces and letter case, but only a whole text matches. "Check"
    // is the start of several texts and still gives -1.
    EXPECT_EQ(callTypes.IndexOf(QStringLiteral(" check in ")), tqctCheckIn);
    EXPECT_EQ(callTypes.IndexOf(QStringLiteral("SITE lunch CHECK in")), tqctSiteLunchCheckIn);
    EXPECT_EQ(callTypes.IndexOf(QStringLiteral("Check")), -1);
    // Code 0 has a text yet is not valid; the last code, 13, is valid.
    EXPECT_FALSE(callTypes.IsValid(tqctUnknown));
    EXPECT_TRUE(callTypes.IsValid(tqctSiteLunchCheckOut));
}

TEST(CodeListsTest, ProcessResultTexts)
{
    TuVynProcessResult results;
    EXPECT_EQ(results.Count(), 33);
    EXPECT_EQ(results.ChildModuleClassName(), QStringLiteral("TuVynProcessResult"));
    const std::pair<TVynProcessResultType, const char*> cases[] = {
        {tqcrUnknown, "Unknown"},
        {tqcrUnProcessed, "UnProcessed"},
        {tqcrOnTime, "On Time"},
        {tqcrNotScheduledtoWork, "Not Scheduled to work on this day"},
        {tqcrUnableToDoTznCalc, "Unable to Perform Time Zone Calculations"},
        {tqcrOnTimeOn, "On Time"},
        {tqcrOnTimeOff, "On Time"},
        {tqcrAlreadyCheckOut, "Already Checked Out"},
        {tqcrPayHrsMoreIfMatchIsApplied, "Pay Hrs increases, if Match is Applied"},
        {tqcrNotUpdSchFromNonAuthNum, "Do Not Update Schedule if call in from Non Authorized Number"},
        {tqcrAShiftRecordMatchnotfound, "A Shift Record Match not found"},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(results.GetText(code), QString::fromUtf8(text));
    }
    EXPECT_EQ(results.GetText(33), QStringLiteral("33-not found"));
    EXPECT_EQ(results.GetText(-1), QStringLiteral("-1-not found"));
    // For an unknown code, GetTextWithValue gives the same fallback as GetText, with no value
    // prefix.
    EXPECT_EQ(results.GetTextWithValue(-1), QStringLiteral("-1-not found"));
    EXPECT_EQ(results.IndexOf(QStringLiteral("on time")), tqcrOnTime); // the first of three equal texts
}

TEST(CodeListsTest, OutOfBoundsErrorsNameTheList)
{
    // Both lists are held as the base type, so the class name in each message must come from the
    // object itself.
    const std::pair<std::shared_ptr<TuIntegerBaseType>, QString> lists[] = {
        {std::make_shared<TuVynCallType>(), QStringLiteral("TuVynCallType")},
        {std::make_shared<TuVynProcessResult>(), QStringLiteral("TuVynProcessResult")},
    };
    for (const auto& [list, name] : lists) {
        SCOPED_TRACE(name.toStdString());
        try {
            // 40 lies past the end of both lists (14 and 33 codes). The message joins class, index
            // and routine name with carriage returns.
            list->CheckRecsBounds(40, QStringLiteral("X"));
            ADD_FAILURE() << "no error raised";
        } catch (const TuIntegerBaseTypeError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("in Class: ") + name
                                           + QStringLiteral(" Error:\rIndex out of bounds :40\rin rtn: X"));
        }
    }
}

TEST(CodeListsTest, ComboBoxGetsEveryCodeWithItsStoredValue)
{
    TuVynCallType callTypes;
    QComboBox combo;
    // The item already present shows that LoadMapList clears the box first: the count stays 14,
    // not 15.
    combo.addItem(QStringLiteral("old item"));

    callTypes.LoadMapList(&combo);
    ASSERT_EQ(combo.count(), 14);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Unknown"));
    // Each item's data is its code as text, in code order.
    EXPECT_EQ(combo.itemData(0).toString(), QStringLiteral("0"));
    EXPECT_EQ(combo.itemText(13), QStringLiteral("Site Lunch Check Out"));
    EXPECT_EQ(combo.itemData(13).toString(), QStringLiteral("13"));

    // Loading again also replaces every item. This variant stores an empty string for code 0,
    // while codes from 1 on keep their number.
    callTypes.LoadMapListShowZeroValue(&combo);
    ASSERT_EQ(combo.count(), 14);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Unknown"));
    // The data is a valid but empty string, not a missing value, which is what lets
    // findData(QString()) find index 0.
    EXPECT_TRUE(combo.itemData(0).isValid());
    EXPECT_EQ(combo.itemData(0).toString(), QString());
    EXPECT_EQ(combo.itemData(1).toString(), QStringLiteral("1"));
    EXPECT_EQ(combo.findData(QString()), 0); // an empty field shows the text of code 0
}

TEST(CodeListsTest, InternetCheckCanBeReplaced)
{
    // setInternetCheck installs a function whose answer InternetIsAvailable returns; an empty
    // function, as below, goes back to the machine's own check.
    setInternetCheck([] { return false; });
    EXPECT_FALSE(InternetIsAvailable());
    setInternetCheck([] { return true; });
    EXPECT_TRUE(InternetIsAvailable());
    setInternetCheck({});
    // The machine's own answer depends on the machine; it must come without failing.
    EXPECT_NO_THROW(InternetIsAvailable());
}

TEST(CodeListsTest, AConnectionIsAnInterfaceUpRunningNotLoopbackWithAnAddress)
{
    using Interface = settings::NetworkInterfaceRecord;
    // The record fields are, in order: up, running, loopback and number of addresses, as the case
    // names below show.
    const Interface loopback{true, true, true, 2};
    const Interface ethernet{true, true, false, 1};
    struct Case {
        const char* name;
        QList<Interface> interfaces;
        bool connected;
    };
    const Case cases[] = {
        {"no interface at all", {}, false},
        {"no interface but loopback", {loopback}, false},
        {"an ethernet port with an address", {loopback, ethernet}, true},
        {"down", {loopback, {false, true, false, 1}}, false},
        {"up but not running (no cable)", {loopback, {true, false, false, 1}}, false},
        {"up and running without an address", {loopback, {true, true, false, 0}}, false},
        {"one of several counts", {{true, false, false, 1}, {true, true, false, 0}, ethernet}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings::hasConnection(c.interfaces), c.connected);
    }
}

} // namespace
