#pragma once

#include <QString>

#include <functional>

// How the data module reports to the window that hosts it. The module shows nothing itself:
// every activity line, status line, log line and critical error goes through one event.

// The kind of a message. The values are fixed: hosts compare them as numbers.
enum TGeneralMsgTypes : int {
    tgmsgUnknown = 0,                // not sent by the module
    tgmsgDisplayCurrentActivity = 1, // the current activity (the empty text clears it)
    tgmsgDisplayActivityTime = 2,    // the activity time
    tgmsgDisplayStatus = 3,          // the status line
    tgmsgDisplayStatusAndLog = 4,    // the status line, and the log
    tgmsgDoCriticalError = 5,        // the run cannot go on
    tgmsgLogMsg = 6,                 // the log
    tgmsgLogMsgWithDesc = 7,         // the log, followed by the current call-in description
    tgmsgLogFailMsgWithDesc = 8,     // the log as a failure, with the call-in description
    tgmsgLogFailMsg = 9,             // the log as a failure
};

// The sink: the kind and the text. It runs inside the call that reports.
using TGeneralMsgEvent = std::function<void(TGeneralMsgTypes GMSgType, const QString& S)>;
