/*
 * Checks how the data module's general-message wrappers reach the sink bound with setOnGeneralMsg.
 * Each wrapper forwards its own message kind with the text as given, and no call has any effect
 * while no sink is bound. A sink may unbind itself during its own call and still finish that call.
 * The tests also cover the text GetCurrVynRecDesc builds from the current record and the code
 * lists, and show that AbortOperation and DisplayCurrentEmployee process queued events before they
 * return.
 */
#include "tests/database/data_module/module_fixture.h"

#include "settings/code_lists.h"
#include "settings/glb/nuv_integration.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>

using moduletest::Message;
using moduletest::ModuleTest;

TEST_F(ModuleTest, EachWrapperSendsItsKindAndTheTextUnchanged)
{
    // Pairs each wrapper with the kind it must send and that kind's expected numeric value, so a
    // reordered enum fails as well as a wrong kind.
    struct Case {
        std::function<void(TVynDb_Dm&, const QString&)> wrapper;
        TGeneralMsgTypes kind;
        int value;
    };
    const Case cases[] = {
        {&TVynDb_Dm::DisplayCurrentActivity, tgmsgDisplayCurrentActivity, 1},
        {&TVynDb_Dm::DisplayActivityTime, tgmsgDisplayActivityTime, 2},
        {&TVynDb_Dm::DisplayStatus, tgmsgDisplayStatus, 3},
        {&TVynDb_Dm::DisplayStatusAndLog, tgmsgDisplayStatusAndLog, 4},
        {&TVynDb_Dm::DoCriticalError, tgmsgDoCriticalError, 5},
        {&TVynDb_Dm::LogMsg, tgmsgLogMsg, 6},
        {&TVynDb_Dm::LogMsgWithDesc, tgmsgLogMsgWithDesc, 7},
        {&TVynDb_Dm::LogFailMsgWithDesc, tgmsgLogFailMsgWithDesc, 8},
        {&TVynDb_Dm::LogFailMsg, tgmsgLogFailMsg, 9},
    };
    // The unknown kind sits at zero, so the nine wrappers' kinds must run from 1 to 9 in the order
    // listed.
    EXPECT_EQ(int(tgmsgUnknown), 0);
    // The leading and trailing blanks, the CR LF and the quotes show that the text reaches the
    // sink without trimming or escaping.
    const QString text = QStringLiteral("  line one\r\nline \"two\"  ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(int(c.kind), c.value);
        // Clearing before each call lets the comparison demand exactly one message from each
        // wrapper.
        m_messages.clear();
        c.wrapper(*m_dm, text);
        EXPECT_EQ(m_messages, (QList<Message>{{c.kind, text}}));
    }

    // With no sink bound every wrapper returns without effect.
    m_dm->setOnGeneralMsg(nullptr);
    m_messages.clear();
    for (const Case& c : cases)
        EXPECT_NO_THROW(c.wrapper(*m_dm, text));
    // Even the generic event with the unknown kind does nothing when no sink is bound.
    EXPECT_NO_THROW(m_dm->DoGeneralMsgEvent(tgmsgUnknown, text));
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(ModuleTest, ASinkThatUnbindsItselfFinishesItsCall)
{
    int calls = 0;
    // The sink clears itself on its first call, so the second LogMsg finds no sink and calls stays
    // at 1.
    m_dm->setOnGeneralMsg([&](TGeneralMsgTypes, const QString& text) {
        m_dm->setOnGeneralMsg(nullptr);
        ++calls;
        EXPECT_EQ(text, "bye");
    });
    m_dm->LogMsg(QStringLiteral("bye"));
    m_dm->LogMsg(QStringLiteral("unheard"));
    EXPECT_EQ(calls, 1);
}

TEST_F(ModuleTest, TheCallInDescriptionNamesTheRecordInHand)
{
    // The stray blanks and the tab in the names show that the description trims them before
    // joining.
    m_dm->CurrVynId = 123;
    m_dm->CurrEmpId = 45;
    m_dm->CurrEmpFirstName = QStringLiteral("  John ");
    m_dm->CurrEmpLastName = QStringLiteral(" Smith\t");
    m_dm->CurrLocalCallInDate = EncodeDate(2024, 5, 6);
    m_dm->CurrLocalCallInTime = EncodeTime(7, 5, 30, 0);
    m_dm->CurrCallType = 2;
    m_dm->CurrAutoProcessResult = 17;

    // In the code lists, call type 2 reads as Check Out and process result 17 as Late On. The
    // process result text leads the description, and the trailing part shows only the code in
    // parentheses.
    EXPECT_EQ(m_dm->GetCurrVynRecDesc(),
              "Process Result: Late On\r\n VYN Id: 123, Employee: (ID: 45) John Smith, Local Call In Date/Time: "
              "2024-05-06 07:05 Call Type: (2) Check Out ProcessResult: (17) ");

    // Codes outside the lists are described by the lists' not-found marker.
    m_dm->CurrCallType = -1;
    m_dm->CurrAutoProcessResult = 40;
    // A code missing from the list becomes its number followed by -not found, while a listed code
    // such as 32 gives the list's own text.
    EXPECT_EQ(m_dm->GetProcessResultDesc(40), "40-not found");
    EXPECT_EQ(m_dm->GetProcessResultDesc(32), m_dm->uVynProcessResult->GetText(32));
    EXPECT_EQ(m_dm->GetCurrVynRecDesc(),
              "Process Result: 40-not found\r\n VYN Id: 123, Employee: (ID: 45) John Smith, Local Call In Date/Time: "
              "2024-05-06 07:05 Call Type: (-1) -1-not found ProcessResult: (40) ");

    // In non-integrated mode the description is a fixed sentence, whatever the record holds.
    GlbNotIntegratedWithNUVMode = true;
    EXPECT_EQ(m_dm->GetCurrVynRecDesc(), "Non NUV Integrated Mode");
}

TEST_F(ModuleTest, AbortOperationLetsAPendingStopRequestIn)
{
    // With nothing queued there is no stop request, so the result is false.
    EXPECT_FALSE(m_dm->AbortOperation());

    // The host's stop request is waiting in the event queue when the long loop asks.
    QMetaObject::invokeMethod(
        qApp, [this] { m_dm->Aborted = true; }, Qt::QueuedConnection);
    // The queued lambda has not run yet. Aborted becomes true only once AbortOperation processes
    // pending events, and its true result shows that it did.
    EXPECT_FALSE(m_dm->Aborted);
    EXPECT_TRUE(m_dm->AbortOperation());
}

TEST_F(ModuleTest, DisplayCurrentEmployeeShowsTheTrimmedNamesAndHandlesPendingEvents)
{
    m_dm->CurrEmpFirstName = QStringLiteral(" Mary  ");
    m_dm->CurrEmpLastName = QStringLiteral("  O'Neil ");
    bool handled = false;
    // This queued event must have run by the time DisplayCurrentEmployee returns.
    QMetaObject::invokeMethod(
        qApp, [&] { handled = true; }, Qt::QueuedConnection);

    m_dm->DisplayCurrentEmployee();

    // Exactly one status message is sent, holding the trimmed first and last names joined by a
    // single space.
    EXPECT_EQ(m_messages, (QList<Message>{{tgmsgDisplayStatus, QStringLiteral("Mary O'Neil")}}));
    EXPECT_TRUE(handled);
}
