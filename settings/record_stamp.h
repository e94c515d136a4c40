#pragma once

namespace tb {
class Field;
}

// The change stamp of a row being posted: ChangedBy gets the project variables' UserId (cut
// to the field's size by the table), the change date field today's date and ChangedTime the
// time of day, both taken from one reading of the program's clock. A date or time argument
// that is not a date or time field raises EFieldDateError (common/datetime.h) and the row
// keeps the values written before it.
void UpdateRecUserDateTime(tb::Field& ChangedBy, tb::Field& ChangedDt, tb::Field& ChangedTime);
