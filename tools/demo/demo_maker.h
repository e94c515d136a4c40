#pragma once

#include <QString>

// The demo installation that scripts/run opens MAVO on (made by the program make_demo; the
// screenshots and the tests make it with make()).
//
// Below the demo folder (what is there is replaced):
//   MAVO/          the program folder: MAVO.INI, Version.INI, Temp/ and Logs/ (scripts/run
//                  copies the programs in)
//   data/          the local data folder: MAVOSys.ini and the local tables, the local employee
//                  table filled from the host's employees, and call-ins.txt: a few call-ins
//                  of the demo's employees, dated the day the demo was made, for XVynEd's
//                  import (its file dialog opens in the local data folder and shows text
//                  files first, so the file is there at once)
//   NUV Data/      the host's company folder: nuvsys.ini and tables with a few hundred sample
//                  employees, clients, sites and posts (what Teamlink uploads), their cities
//                  and time zones
// MAVO starts its handlers (Teamlink among them) when it opens, and Teamlink uploads clients,
// sites and posts too.
namespace demo {

inline constexpr char kCallInFileName[] = "call-ins.txt"; // in data/

// Where make() put things; the folders end in '/'.
struct Folders {
    QString root;
    QString program;
    QString data;
    QString host;
    QString callIns; // the call-in file, in the local data folder
};

// Makes the demo under `folder` (created when missing). The program folder's MAVO.INI names
// the ULEX service at `ulexUrl` with that user and password. Throws std::runtime_error naming
// what could not be made. The table catalogue is registered; the local data folder and host
// integration settings are left as they were.
Folders make(const QString& folder, const QString& ulexUrl, const QString& ulexUser, const QString& ulexPassword);

} // namespace demo
