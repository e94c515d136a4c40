// A program that runs the common start-up as MAVO, Teamlink and XVynEd do and prints what it
// found, for tests that need real processes (the shared block, the bus, ending the program).
//
// Standard output: "STARTUP ok|stopped", "APPWIN <handle>", every registered message name as
// "MSG <name>", the project variables as "PV <field>=<value>" and the start-up globals as
// "GLB <name>=<value>".
// Environment:
//   MAVO_PROBE_PASS_TO, MAVO_PROBE_PASS_USER  after a good start, act as a chaining program:
//       hand that program name and user (with values in every other field) to the block
//       and print "PASSED" and the variables again
//   MAVO_PROBE_HOLD  then print "READY" and keep the block until standard input closes
#include <cstdio>
#include <string>

#include <QByteArray>
#include <QTimer>

#include "platform/app/app.h"
#include "platform/bus/bus.h"
#include "settings/glb/files.h"
#include "settings/project_vars.h"
#include "settings/startup.h"

namespace {

void line(const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

void printProjectVars(const tProjectVar& pv)
{
    const QList<std::pair<const char*, QString>> fields = {
        {"Passed", QString::number(pv.Passed)},
        {"PgmNameWoExe", pv.PgmNameWoExe},
        {"SubSystemName", pv.SubSystemName},
        {"UserId", pv.UserId},
        {"AuthStr", pv.AuthStr},
        {"UserFirstName", pv.UserFirstName},
        {"UserLastName", pv.UserLastName},
        {"ExePath", pv.ExePath},
        {"DataPath", pv.DataPath},
        {"PassedString1", pv.PassedString1},
        {"PassedSmallInt1", QString::number(pv.PassedSmallInt1)},
        {"PassedLongInt1", QString::number(pv.PassedLongInt1)},
        {"BrnID", QString::number(pv.BrnID)},
        {"BrnName", pv.BrnName},
        {"CompanyName1", pv.CompanyName1},
        {"CompanyName2", pv.CompanyName2},
        {"Address1", pv.Address1},
        {"Address2", pv.Address2},
        {"Address3", pv.Address3},
        {"Address4", pv.Address4},
        {"Telephone1", pv.Telephone1},
        {"Fax1", pv.Fax1},
        {"Product", pv.Product},
        {"Version", pv.Version},
        {"UpdateNo", pv.UpdateNo},
    };
    for (const auto& [name, value] : fields)
        line(QStringLiteral("PV %1=%2").arg(QLatin1String(name), value));
}

void printGlobals()
{
    line(QStringLiteral("GLB Chained=%1").arg(Chained));
    line(QStringLiteral("GLB BrnID=%1").arg(BrnID));
    line(QStringLiteral("GLB InDevelopment=%1").arg(InDevelopment));
    line(QStringLiteral("GLB GlbLocalDataDir=%1").arg(GlbLocalDataDir));
    line(QStringLiteral("GLB GlbExePath=%1").arg(GlbExePath));
}

void passOn(const QString& program, const QString& user)
{
    tProjectVar& pv = *ProjectVar;
    pv.PgmNameWoExe = program;
    pv.UserId = user;
    pv.SubSystemName = QStringLiteral("Scheduling");
    pv.AuthStr = QStringLiteral("YNNY");
    pv.UserFirstName = QStringLiteral("Jane");
    pv.UserLastName = QStringLiteral("Smith");
    pv.PassedString1 = QStringLiteral("handed over");
    pv.PassedSmallInt1 = -7;
    pv.PassedLongInt1 = 123456789;
    pv.BrnName = QStringLiteral("North");
    pv.CompanyName1 = QStringLiteral("Guard Co");
    pv.CompanyName2 = QStringLiteral("Division 2");
    pv.Address1 = QStringLiteral("1 Main St");
    pv.Address2 = QStringLiteral("Suite 2");
    pv.Address3 = QStringLiteral("Springfield");
    pv.Address4 = QStringLiteral("USA");
    pv.Telephone1 = QStringLiteral("555-0100");
    pv.Fax1 = QStringLiteral("555-0101");
    pv.Product = QStringLiteral("Suite");
    pv.SavePvar();
}

} // namespace

int main(int argc, char** argv)
{
    app::Application application(argc, argv);
    const bool ok = settings::commonStartUp();

    line(ok ? QStringLiteral("STARTUP ok") : QStringLiteral("STARTUP stopped"));
    line(QStringLiteral("APPWIN %1").arg(bus::applicationWindow()->handle()));
    for (quint32 id = bus::firstRegisteredId; id <= 0xFFFF; ++id) {
        const QString name = bus::messageName(quint16(id));
        if (!name.isEmpty())
            line(QStringLiteral("MSG ") + name);
    }
    if (ProjectVar)
        printProjectVars(*ProjectVar);
    printGlobals();

    if (ok) {
        const QString passTo = qEnvironmentVariable("MAVO_PROBE_PASS_TO");
        if (!passTo.isEmpty()) {
            passOn(passTo, qEnvironmentVariable("MAVO_PROBE_PASS_USER"));
            line(QStringLiteral("PASSED"));
            printProjectVars(*ProjectVar);
        }
        if (!qEnvironmentVariableIsEmpty("MAVO_PROBE_HOLD")) {
            line(QStringLiteral("READY"));
            std::fflush(stdout);
            while (std::fgetc(stdin) != EOF) {}
        }
        // The body of a real program would run here; this one ends at once.
        QTimer::singleShot(0, &application, [] { app::Application::terminate(0); });
    }
    line(QStringLiteral("TERMINATED %1").arg(app::Application::terminated()));
    const int code = app::Application::run();
    line(QStringLiteral("ENDED"));
    std::fflush(stdout);
    return ok ? code : 3;
}
