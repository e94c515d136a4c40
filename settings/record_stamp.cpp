#include "settings/record_stamp.h"

#include "common/datasets.h"
#include "common/datetime.h"
#include "platform/tables/field.h"
#include "settings/project_vars.h"
#include "settings/startup.h"

void UpdateRecUserDateTime(tb::Field& ChangedBy, tb::Field& ChangedDt, tb::Field& ChangedTime)
{
    ChangedBy.setAsString(ProjectVar ? ProjectVar->UserId : QString());
    // One reading, so a stamp made at midnight never pairs one day's date with the other's time.
    const TDateTime now = Now();
    SetFieldDate(ChangedDt, DateOf(now));
    SetFieldDate(ChangedTime, TimeOf(now));
}
