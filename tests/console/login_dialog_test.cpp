// The ULEX login dialog against the fake ULEX service on loopback.
#include "console/login_dialog.h"
#include "console/settings_writer.h"
#include "platform/ini/ini.h"
#include "settings/glb/files.h"
#include "settings/glb/ulex_login.h"
#include "settings/scrambled_password.h"
#include "teamlink/ulex_client.h"
#include "tests/console/console_fixture.h"
#include "tests/fakes/ulex/fake_ulex.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>

namespace {

// testAndSave types this name with two spaces before it and one after, and the tests then expect
// exactly this value in the globals, the INI file and the request body. The dialog must therefore
// trim the user name before it sends or stores it.
const QString user = QStringLiteral("night.desk");
// TearDown checks that the UTF-8 bytes of this password appear neither in the service's request
// log nor in any message text. The quotes and the non-ASCII letter make sure those checks also
// cover text that has to be escaped or encoded.
const QString password = QStringLiteral("Gate \"7\" wörd");
// SetUp stores this as the remembered password. Every failure case expects GlbPassword to still
// hold it and the INI file to be unchanged byte for byte.
const QString storedPassword = QStringLiteral("old-secret");

// Each test starts with a running service that accepts only this user and password under the
// tenancy "default". The INI file holds a different URL, user, tenancy and password, so a test can
// tell whether the dialog stored anything.
class LoginDialogTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        // The client time-outs are shared by the whole process, so they are saved here and
        // restored in TearDown. The 1500 ms values are what the hang case reports as "1.5
        // seconds".
        m_savedTimeouts = ulex::timeouts();
        ulex::setTimeouts({1500, 1500});
        // The account name "default" is the tenancy that the good login is expected to send in the
        // request body and to store in GlbTencyName.
        m_service.setAccount(QStringLiteral("default"), user, password);
        // The service writes its requests to this file, and TearDown scans the file for the
        // password.
        m_service.setLogFile(root + QStringLiteral("/requests.jsonl"));
        // A result of 0 stops the test here, before any case runs against a service that is not
        // there.
        ASSERT_NE(m_service.start(), 0);
        // What MAVO.INI held before: another service, a remembered password.
        GLbUrlWeb = QStringLiteral("http://ulex.before.example");
        GlbUserName = QStringLiteral("before");
        GlbPassword = storedPassword;
        GlbRemember = true;
        GlbTencyName = QStringLiteral("other");
        // Writes the "before" globals to MainIniName. The raw bytes are then kept, so that the
        // failure, cancel and bad-URL cases can show the dialog wrote nothing at all.
        WriteLoginToIni();
        m_iniBefore = testing_support::readFile(MainIniName);
    }

    void TearDown() override
    {
        // These checks run after every test, whether it passed or not, so each test is also
        // checked for a password in the log or in a message.
        ulex::setTimeouts(m_savedTimeouts);
        // No password in any box or in the service's request log.
        const QByteArray log = testing_support::readFile(root + QStringLiteral("/requests.jsonl"));
        EXPECT_FALSE(log.contains(password.toUtf8()));
        for (const QString& text : dialogs.texts())
            EXPECT_FALSE(text.contains(password)) << text.toStdString();
    }

    // Types the values into a freshly shown dialog and clicks "Test and Save".
    void testAndSave(TfrmPostLogin& dialog, const QString& url, const QString& typedPassword, bool remember = true)
    {
        // Showing the dialog loads the stored settings into its boxes, as the last test shows when
        // it shows the dialog again. So the values are typed only after show(), or the stored ones
        // would replace them.
        dialog.show();
        dialog.EdUrl->setText(url);
        dialog.EdUser->setText(QStringLiteral("  ") + user + QStringLiteral(" "));
        dialog.EdPwd->setText(typedPassword);
        // The check box is clicked rather than set, because a click changes GlbRemember at once,
        // and that is the path a user takes.
        if (dialog.ckRemberPwd->isChecked() != remember)
            dialog.ckRemberPwd->click();
        // The click returns only when the test has finished. An event loop runs inside it, which
        // is how the timer in the slow-reply test fires while the login is still waiting.
        dialog.btnTestAndSave->click();
    }

    // Each call opens the file again, so it reads what is on disk now, not what the globals hold.
    QString ini(const QString& section, const QString& key) const
    {
        return ini::IniFile(MainIniName).readString(section, key);
    }

    // Runs on loopback for the whole test. Its request count keeps rising across the cases of a
    // table, which is why those tests keep a running total.
    fakes::UlexService m_service;
    ulex::Timeouts m_savedTimeouts;
    QByteArray m_iniBefore;
};

// With nothing typed, the boxes show the globals that SetUp wrote, and the password box masks what
// it shows.
TEST_F(LoginDialogTest, OpensWithTheStoredValuesAndAMaskedPassword)
{
    TfrmPostLogin dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Login"));
    EXPECT_EQ(dialog.EdUrl->text(), QStringLiteral("http://ulex.before.example"));
    EXPECT_EQ(dialog.EdUser->text(), QStringLiteral("before"));
    EXPECT_EQ(dialog.EdPwd->text(), storedPassword);
    EXPECT_EQ(dialog.EdPwd->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.ckRemberPwd->isChecked());
    EXPECT_FALSE(dialog.lbConnecting->isVisible());
    EXPECT_EQ(dialog.EdUrl->placeholderText(), QStringLiteral("need to add Http://"));
}

TEST_F(LoginDialogTest, AGoodLoginStoresTheValuesAndCloses)
{
    TfrmPostLogin dialog;
    // The typed URL is "  " + baseUrl() + "/ ". The stored value is exactly baseUrl(), so the
    // spaces and one trailing slash are removed before the login is sent.
    testAndSave(dialog, QStringLiteral("  ") + m_service.baseUrl() + QStringLiteral("/ "), password);

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Save successfully!")});
    EXPECT_FALSE(dialog.lbConnecting->isVisible());
    EXPECT_EQ(GLbUrlWeb, m_service.baseUrl());
    EXPECT_EQ(GlbUserName, user);
    EXPECT_EQ(GlbPassword, password);
    // GlbTencyName was "other" before. A good login replaces it with the fixed tenancy "default",
    // the one the request also carried.
    EXPECT_EQ(GlbTencyName, QStringLiteral("default"));
    EXPECT_EQ(ini(QStringLiteral("URL"), QStringLiteral("IP")), m_service.baseUrl());
    EXPECT_EQ(ini(QStringLiteral("User"), QStringLiteral("UserName")), user);
    // The stored password is Encrypt's result, not the password as typed. Rember is "1" because
    // testAndSave left the box checked.
    EXPECT_EQ(ini(QStringLiteral("User"), QStringLiteral("pwd")), Encrypt(password));
    EXPECT_EQ(ini(QStringLiteral("User"), QStringLiteral("Rember")), QStringLiteral("1"));
    EXPECT_EQ(ini(QStringLiteral("User"), QStringLiteral("TencyName")), QStringLiteral("default"));

    // One login, to the login path, with the typed values and the fixed tenancy.
    ASSERT_EQ(m_service.requests().size(), 1);
    const QJsonObject request = m_service.requests().first();
    EXPECT_EQ(request.value("path").toString(), QStringLiteral("/api/Login"));
    EXPECT_TRUE(request.value("passwordMatches").toBool());
    EXPECT_EQ(request.value("body").toObject().value("tenancyName").toString(), QStringLiteral("default"));
    EXPECT_EQ(request.value("body").toObject().value("usernameOrEmailAddress").toString(), user);
}

TEST_F(LoginDialogTest, AFailedTestShowsItsReasonStoresNothingAndStaysOpen)
{
    // Listening on a loopback port chosen by the system and then closing it gives an address where
    // nothing listens. A connection to it is refused, which is the "service down" case.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString deadUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    // Failures after a reply use the "(Http)" prefix. A refused connection or a reply that never
    // completes uses the "(General)" one, which comes after the request to enter a correct URL.
    const QString http = QStringLiteral("Exception Error in PostToken (Http) : ");
    const QString general = QStringLiteral("Please enter the correct URL: Exception Error in PostToken (General) : ");

    struct Case {
        const char* what;
        fakes::UlexFault::Kind fault;
        bool deadService;
        QString typedPassword;
        QString shown;
        // The number of requests this case adds at the service; a refused connection adds none.
        int requests;
    };
    // Each text is one sentence: the system's text, the cause, what to do.
    const Case cases[] = {
        {"wrong password", fakes::UlexFault::None, false, QStringLiteral("wrong"),
         http
             + QStringLiteral("Invalid user name or password (HTTP 401): check the user name and password, then "
                              "test again"),
         1},
        {"no token in the reply", fakes::UlexFault::NoTicket, false, password, http + QStringLiteral("Token Not Found"),
         1},
        {"error page without details", fakes::UlexFault::Html500, false, password,
         http
             + QStringLiteral("the service answered HTTP 500 without details; check that the URL is the ULEX "
                              "service's, or test again later"),
         1},
        {"service down", fakes::UlexFault::None, true, password,
         general
             + QStringLiteral("%1 refused the connection; check the address and port, and that the service is "
                              "running there")
                   .arg(deadUrl),
         0},
        {"no answer within the time-out", fakes::UlexFault::Hang, false, password,
         general
             + QStringLiteral("no complete answer from %1 within 1.5 seconds; try again later, and check the service "
                              "if it keeps happening")
                   .arg(m_service.baseUrl()),
         1},
    };
    // This is a running total of requests, because the same service serves every case, and
    // setFault(seen + 1, ...) aims the fault at the next request. Traced through the table: the
    // totals after each case are 1, 2, 3, 3 and 4. So the service-down case sets no fault on
    // request 4, and the hang case then sets its fault on request 4 as well.
    int seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakes::UlexFault fault;
        fault.kind = c.fault;
        m_service.setFault(seen + 1, fault);
        // Each case gets its own Script, so script.texts() holds only this case's message.
        ui::Script script;
        TfrmPostLogin dialog;
        const QString url = c.deadService ? deadUrl : m_service.baseUrl();
        testAndSave(dialog, url, c.typedPassword);
        seen += c.requests;

        EXPECT_EQ(script.texts(), QStringList{c.shown});
        // After a failure the dialog stays open with its button enabled again and the typed URL
        // and password kept, so the user can correct them and test again. Nothing reaches the
        // globals or the file.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.btnTestAndSave->isEnabled());
        EXPECT_FALSE(dialog.lbConnecting->isVisible());
        EXPECT_EQ(dialog.EdUrl->text(), url);
        EXPECT_EQ(dialog.EdPwd->text(), c.typedPassword);
        EXPECT_EQ(m_service.requestCount(), seen);
        EXPECT_EQ(GLbUrlWeb, QStringLiteral("http://ulex.before.example"));
        EXPECT_EQ(GlbUserName, QStringLiteral("before"));
        EXPECT_EQ(GlbPassword, storedPassword);
        EXPECT_EQ(testing_support::readFile(MainIniName), m_iniBefore);
        for (const QString& text : script.texts())
            EXPECT_FALSE(text.contains(password));
    }
}

// The login test goes through the upload handler's client: a redirect to another server (any
// kind), or one that would turn the login into a GET, and a reply over 64 KB fail with what
// happened; the password never reaches the other server and nothing is stored. A 307 or 308
// to the same server is the login again, with its body.
TEST_F(LoginDialogTest, ARedirectElsewhereOrAnOversizedReplyFailsAndSendsThePasswordNowhere)
{
    // A second service with the same account. The main service's redirects point to it, and its
    // request count must stay 0.
    fakes::UlexService other;
    other.setAccount(QStringLiteral("default"), user, password);
    ASSERT_NE(other.start(), 0);
    m_service.setOtherOrigin(other.baseUrl());
    const QString http = QStringLiteral("Exception Error in PostToken (Http) : ");
    const QString elsewhere =
        http + QStringLiteral("redirected to another server (%1); nothing was sent there").arg(other.baseUrl());
    const QString tooLarge = http
                             + QStringLiteral("the reply from %1 was over 64 KB and was abandoned; check that the "
                                              "address is the service's own")
                                   .arg(m_service.baseUrl());
    // Fault strings are read by parseUlexFault. "redirect:N" sends status N toward the other
    // service, ":same" redirects to the main service itself, and "huge:70000" and
    // "hugechunked:70000" send a 70000-byte reply, plain or chunked. 70000 is over 64 KB (65536),
    // so the reply is abandoned.
    struct Case {
        const char* fault;
        QString shown; // empty: the login is good
        int requests;  // at the service
    };
    const Case cases[] = {
        {"redirect:301", elsewhere, 1},
        {"redirect:302", elsewhere, 1},
        {"redirect:303", elsewhere, 1},
        {"redirect:307", elsewhere, 1},
        {"redirect:308", elsewhere, 1},
        {"redirect:302:same",
         http + QStringLiteral("redirected (HTTP 302) in a way that would drop the posted data; not followed"), 1},
        {"huge:70000", tooLarge, 1},
        {"hugechunked:70000", tooLarge, 1},
        {"redirect:307:same", QString(), 2},
        {"redirect:308:same", QString(), 2},
    };
    // The total counts requests at the main service: 1 for each of the eight failing cases, then 2
    // for each same-server 307 or 308. So the 307 fault goes on request 9 and the 308 fault on
    // request 11.
    int seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        m_service.setFault(seen + 1, fakes::parseUlexFault(QLatin1String(c.fault)));
        ui::Script script;
        TfrmPostLogin dialog;
        testAndSave(dialog, m_service.baseUrl(), password);
        seen += c.requests;
        EXPECT_EQ(m_service.requestCount(), seen);
        EXPECT_EQ(other.requestCount(), 0) << "the login reached the other server";
        // An empty text marks the cases where the redirect is followed and the login succeeds.
        if (c.shown.isEmpty()) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(GLbUrlWeb, m_service.baseUrl());
            // The last request is the one sent again after the redirect, and its password matched,
            // so the body went with it.
            EXPECT_TRUE(m_service.requests().constLast().value("passwordMatches").toBool());
            continue;
        }
        EXPECT_EQ(script.texts(), QStringList{c.shown});
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(GLbUrlWeb, QStringLiteral("http://ulex.before.example"));
        EXPECT_EQ(GlbPassword, storedPassword);
        EXPECT_EQ(testing_support::readFile(MainIniName), m_iniBefore);
    }
}

TEST_F(LoginDialogTest, WhileATestRunsItCannotBeCancelledOrStartedAgain)
{
    // The reply is held back 800 ms, and the timer below fires at 200 ms. The check and the
    // reject() therefore happen while the test is running.
    fakes::UlexFault slow;
    slow.kind = fakes::UlexFault::Slow;
    slow.delayMs = 800;
    m_service.setFault(1, slow);
    TfrmPostLogin dialog;
    bool cancelEnabled = true;
    bool testEnabled = true;
    bool connectingShown = false;
    QTimer::singleShot(200, &dialog, [&] {
        cancelEnabled = dialog.btnCancel->isEnabled();
        testEnabled = dialog.btnTestAndSave->isEnabled();
        connectingShown = dialog.lbConnecting->isVisible();
        // The dialog ignores this reject while the test runs. The login then finishes and the
        // dialog closes as accepted, after one request.
        dialog.reject(); // Escape or the window's close button
    });
    testAndSave(dialog, m_service.baseUrl(), password);
    EXPECT_FALSE(cancelEnabled);
    EXPECT_FALSE(testEnabled);
    EXPECT_TRUE(connectingShown);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(m_service.requestCount(), 1);
}

TEST_F(LoginDialogTest, AnEmptyUrlSendsNothing)
{
    TfrmPostLogin dialog;
    // "  /" is trimmed to "/", and dropping the trailing slash leaves an empty URL, so the dialog
    // refuses before it sends anything.
    testAndSave(dialog, QStringLiteral("  /"), password);
    // The system's text, completed: it names what is wrong and what to do.
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral(
                  "Cannot connect to an empty URL: enter the ULEX Server URL, starting with https:// or http://")});
    EXPECT_EQ(m_service.requestCount(), 0);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(testing_support::readFile(MainIniName), m_iniBefore);
}

// A URL that names no http or https server is named in the box, with what to enter; nothing is
// sent and nothing stored.
TEST_F(LoginDialogTest, AMalformedUrlIsNamedAndSendsNothing)
{
    const QString head = QStringLiteral("Please enter the correct URL: Exception Error in PostToken (General) : ");
    const QString what = QStringLiteral("; enter the service's address, such as https://ulex.example.com");
    struct Case {
        QString typed;
        QString shown;
    };
    // The first three cases lack an http or https scheme followed by a host, and the message
    // quotes them as typed. A space inside the host fails URL parsing and gets the shorter "no
    // valid URL" text instead.
    const Case cases[] = {
        {QStringLiteral("ulex.example.com:8080"),
         head + QStringLiteral("\"ulex.example.com:8080\" is no http or https address with a host name") + what},
        {QStringLiteral("ftp://ulex.example.com"),
         head + QStringLiteral("\"ftp://ulex.example.com\" is no http or https address with a host name") + what},
        {QStringLiteral("htp:/ulex"),
         head + QStringLiteral("\"htp:/ulex\" is no http or https address with a host name") + what},
        {QStringLiteral("http://ulex example"), head + QStringLiteral("the address is no valid URL") + what},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ui::Script script;
        TfrmPostLogin dialog;
        testAndSave(dialog, c.typed, password);
        EXPECT_EQ(script.texts(), QStringList{c.shown});
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(dialog.isVisible());
    }
    // Checked once after the loop: the total stays 0 only if none of the four cases sent a request
    // or wrote the file.
    EXPECT_EQ(m_service.requestCount(), 0);
    EXPECT_EQ(testing_support::readFile(MainIniName), m_iniBefore);
}

TEST_F(LoginDialogTest, OfTwoTrailingSlashesOneStays)
{
    TfrmPostLogin dialog;
    // Of "//", one slash is dropped and one stays in the box, and the login is still sent. A
    // single trailing slash, by contrast, is removed entirely.
    testAndSave(dialog, m_service.baseUrl() + QStringLiteral("//"), password);
    EXPECT_EQ(dialog.EdUrl->text(), m_service.baseUrl() + QStringLiteral("/"));
    EXPECT_EQ(m_service.requestCount(), 1);
}

TEST_F(LoginDialogTest, WithoutRememberThePasswordIsKeptForTheRunOnly)
{
    TfrmPostLogin dialog;
    // The password is kept in GlbPassword for this run, but Rember becomes "0". The file keeps the
    // older encrypted password, and the new encrypted one appears nowhere in it.
    testAndSave(dialog, m_service.baseUrl(), password, false);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(GlbPassword, password);
    EXPECT_FALSE(GlbRemember);
    EXPECT_EQ(ini(QStringLiteral("User"), QStringLiteral("Rember")), QStringLiteral("0"));
    EXPECT_EQ(ini(QStringLiteral("User"), QStringLiteral("pwd")), Encrypt(storedPassword));
    EXPECT_FALSE(testing_support::readFile(MainIniName).contains(Encrypt(password).toUtf8()));
}

TEST_F(LoginDialogTest, RememberTakesEffectAtTheClickAndCancelStoresNothing)
{
    TfrmPostLogin dialog;
    dialog.show();
    // The click alone clears GlbRemember, before any test or save. Cancel does not undo that,
    // which is why the global is set back just below.
    dialog.ckRemberPwd->click();
    EXPECT_FALSE(GlbRemember);
    dialog.EdUrl->setText(m_service.baseUrl());
    dialog.btnCancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(m_service.requestCount(), 0);
    EXPECT_EQ(GLbUrlWeb, QStringLiteral("http://ulex.before.example"));
    EXPECT_EQ(testing_support::readFile(MainIniName), m_iniBefore);

    // The next showing loads the settings again.
    GlbRemember = true;
    // GlbRemember was set back to true just above. Showing the dialog again checks the box from it
    // and puts the stored URL back over the typed one.
    dialog.show();
    EXPECT_EQ(dialog.EdUrl->text(), QStringLiteral("http://ulex.before.example"));
    EXPECT_TRUE(dialog.ckRemberPwd->isChecked());
}

} // namespace
