/*
 * Fills the display-text lists of the call-type and process-result codes and decides whether the
 * machine has a network connection. Each list constructor names its class through
 * SetChildModuleClassName and appends texts so that position n is the text of code n of the
 * matching enum. InternetIsAvailable uses the function stored by setInternetCheck when there is
 * one. Otherwise it copies the machine's interfaces into plain records and lets hasConnection
 * decide, which keeps the decision testable on hand-made records.
 */
#include "settings/code_lists.h"

#include <QNetworkInterface>

#include <algorithm>

TuVynCallType::TuVynCallType()
{
    SetChildModuleClassName(QStringLiteral("TuVynCallType"));
    // Fourteen entries for codes 0 to 13 of TVynCallTypeType; inserting or removing one shifts the
    // text of every later code, so the order must follow the enum exactly.
    FTypesStringList << QStringLiteral("Unknown") << QStringLiteral("Check In") << QStringLiteral("Check Out")
                     << QStringLiteral("Visit Start") << QStringLiteral("Visit End") << QStringLiteral("Incident")
                     << QStringLiteral("Mobile Patrol") << QStringLiteral("Lunch Check Out")
                     << QStringLiteral("Lunch Check In") << QStringLiteral("Scratch Pad Tag")
                     << QStringLiteral("Site Check In") << QStringLiteral("Site Check Out")
                     << QStringLiteral("Site Lunch Check In") << QStringLiteral("Site Lunch Check Out");
}

TuVynCallType::~TuVynCallType() = default;

TuVynProcessResult::TuVynProcessResult()
{
    SetChildModuleClassName(QStringLiteral("TuVynProcessResult"));
    // Thirty-three entries for codes 0 to 32 of TVynProcessResultType; the position of each text
    // is its code, so a new code's text goes after the last entry, "A Shift Record Match not
    // found".
    FTypesStringList << QStringLiteral("Unknown") << QStringLiteral("UnProcessed") << QStringLiteral("On Time")
                     << QStringLiteral("Already Checked In") << QStringLiteral("Not On Time")
                     << QStringLiteral("Not Scheduled to work on this day")
                     << QStringLiteral("Unable to locate Employee in Schedule")
                     << QStringLiteral("Closed without review") << QStringLiteral("Presented For Review")
                     << QStringLiteral("Unknown Call type found")
                     << QStringLiteral("Unable to Open Current Week Schedule")
                     << QStringLiteral("Unable to Open Previous Week Schedule")
                     << QStringLiteral("Unable to Open Next Week Schedule")
                     << QStringLiteral("Unable to Perform Time Zone Calculations")
                     << QStringLiteral("Unable to locate Time Zone ID") << QStringLiteral("Early On")
                     << QStringLiteral("On Time") << QStringLiteral("Late On") << QStringLiteral("Early Off")
                     << QStringLiteral("On Time") << QStringLiteral("Late Off") << QStringLiteral("Already Checked Out")
                     << QStringLiteral("Unable to locate Schedule Id After Match")
                     << QStringLiteral("Unable to Get Schedule Variables After Match")
                     << QStringLiteral("Best Guess and Schedule Timezone Id Mismatch")
                     << QStringLiteral("Matched Schedule Dates out of range")
                     << QStringLiteral("Lunch hours needs adjustment to process Match")
                     << QStringLiteral("Pay Hrs increases, if Match is Applied")
                     << QStringLiteral("Unable to do Schedule Time Zone Calculations")
                     << QStringLiteral("System Exception Error")
                     << QStringLiteral("Do Not Update Schedule if call in from Non Authorized Number")
                     << QStringLiteral("Shift Records not found") << QStringLiteral("A Shift Record Match not found");
}

TuVynProcessResult::~TuVynProcessResult() = default;

namespace {

std::function<bool()>& internetCheck()
{
    // A function-local static, created on first use and shared by every caller; it stays empty
    // until setInternetCheck stores a function.
    static std::function<bool()> check;
    return check;
}

QList<settings::NetworkInterfaceRecord> machineInterfaces()
{
    QList<settings::NetworkInterfaceRecord> records;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        // Only the three flags the decision uses and the number of address entries are kept, in
        // the field order of NetworkInterfaceRecord: up, running, loopback, addressCount.
        records.append({flags.testFlag(QNetworkInterface::IsUp), flags.testFlag(QNetworkInterface::IsRunning),
                        flags.testFlag(QNetworkInterface::IsLoopBack), int(interface.addressEntries().size())});
    }
    return records;
}

} // namespace

bool InternetIsAvailable()
{
    const std::function<bool()>& check = internetCheck();
    // An empty std::function tests false, so after clearing the seam the real interfaces are
    // checked again.
    return check ? check() : settings::hasConnection(machineInterfaces());
}

bool settings::hasConnection(const QList<NetworkInterfaceRecord>& interfaces)
{
    return std::any_of(interfaces.begin(), interfaces.end(), [](const NetworkInterfaceRecord& interface) {
        // An empty list gives false. Example: a loopback that is up, running and has one address
        // does not count, and an Ethernet interface that is up and running with no address does
        // not count either.
        return interface.up && interface.running && !interface.loopback && interface.addressCount > 0;
    });
}

void setInternetCheck(std::function<bool()> check)
{
    // Replaces whatever was stored before; every later InternetIsAvailable call sees the new
    // function.
    internetCheck() = std::move(check);
}
