#pragma once

#include "common/int_base.h"

#include <QList>

#include <functional>

// The kind of a call (CallType fields of the call-in tables, CurrCallType).
enum TVynCallTypeType {
    tqctUnknown = 0,
    tqctCheckIn = 1,
    tqctCheckOut = 2,
    tqctVisitStart = 3,
    tqctVisitEnd = 4,
    tqctIncident = 5,
    tqctMobilePatrol = 6,
    tqctLunchCheckOut = 7,
    tqctLunchCheckIn = 8,
    tqctScratchPadTag = 9,
    tqctSiteCheckIn = 10,
    tqctSiteCheckOut = 11,
    tqctSiteLunchCheckIn = 12,
    tqctSiteLunchCheckOut = 13,
};

// The result of processing a call against the schedule (AutoProcessResult fields,
// CurrAutoProcessResult).
enum TVynProcessResultType {
    tqcrUnknown = 0,
    tqcrUnProcessed = 1,
    tqcrOnTime = 2,
    tqcrAlreadyCheckIn = 3,
    tqcrNotOnTime = 4,
    tqcrNotScheduledtoWork = 5,
    tqcrUnableToLocateEmp = 6,
    tqcrClosedWithoutReview = 7,
    tqcrPresentedForReview = 8,
    tqcrUnknownCallTypeFound = 9,
    tqcrUnableToOpenCurrSchedule = 10,
    tqcrUnableToOpenPrevSchedule = 11,
    tqcrUnableToOpenNextSchedule = 12,
    tqcrUnableToDoTznCalc = 13,
    tqcrUnableLocateTznId = 14,
    tqcrEarlyOn = 15,
    tqcrOnTimeOn = 16,
    tqcrLateOn = 17,
    tqcrEarlyOff = 18,
    tqcrOnTimeOff = 19,
    tqcrLateOff = 20,
    tqcrAlreadyCheckOut = 21,
    tqcrUnableToLocateSchId = 22,
    tqcrUnableToGetSchVar = 23,
    tqcrBestGuessAndSchTznIdMisMatch = 24,
    tqcrMatchedSchDatesOutOfRange = 25,
    tqcrLunchHrsNeedsAdjustment = 26,
    tqcrPayHrsMoreIfMatchIsApplied = 27,
    tqcrUnableToDoSchTznCalc = 28,
    tqcrSystemExceptionError = 29,
    tqcrNotUpdSchFromNonAuthNum = 30,
    tqcrNoShiftRecordsFound = 31,
    tqcrAShiftRecordMatchnotfound = 32,
};

// Display texts of TVynCallTypeType, item n being the text of code n.
class TuVynCallType : public TuIntegerBaseType {
public:
    TuVynCallType();
    ~TuVynCallType() override;
};

// Display texts of TVynProcessResultType; codes 16 and 19 read "On Time" like code 2.
class TuVynProcessResult : public TuIntegerBaseType {
public:
    TuVynProcessResult();
    ~TuVynProcessResult() override;
};

// Whether the machine has a network connection: a network interface other than loopback is up,
// running and has an address. Any connection counts, not only one that reaches a particular
// server.
bool InternetIsAvailable();

namespace settings {
// One network interface as the internet check sees it.
struct NetworkInterfaceRecord {
    bool up = false;
    bool running = false;
    bool loopback = false;
    int addressCount = 0; // addresses assigned to it
};
// The decision of InternetIsAvailable over the machine's interfaces: true when one of them is
// up, running, not loopback and has an address.
bool hasConnection(const QList<NetworkInterfaceRecord>& interfaces);
} // namespace settings

// Test seam: replaces the check InternetIsAvailable makes; an empty function restores the
// real one.
void setInternetCheck(std::function<bool()> check);
