#pragma once

#include "common/datetime.h"
#include "platform/error/error.h"

#include <QString>
#include <QtGlobal>

#include <stdexcept>

class QObject;

namespace tb {
class DataSet;
class Field;
} // namespace tb

// Switching every dataset of a window (or any object tree) closed, open or refreshed, with a
// notice to the program's own application window for each dataset switched.
//
// The notices are the registered messages "<executable path>OpenData", "...CloseData" and
// "...RefreshData", so two programs share them only when they run from the same executable.
// All three are registered when the application object is created (initDataMessages, which
// the common start-up of the programs also runs); the accessors only give the ids, 0 before.
// Nothing in the suite acts on them; a program's own message handling may.

quint16 msgOpenData();
quint16 msgCloseData();
quint16 msgRefreshData();
void initDataMessages();

namespace common {
// Dataset switch codes; any other value switches nothing.
enum DataSetSwitch : quint16 { SwitchClose = 0, SwitchOpen = 1, SwitchRefresh = 2 };
} // namespace common

// Applies `xSwitch` (0 close, 1 open, 2 refresh, anything else nothing) to every dataset
// among the children of `xComp`, and descends into every child that is not a dataset (a
// dataset's own children are not visited). Errors of one dataset are ignored and the walk
// goes on. The hourglass shows meanwhile. The children are taken once per level, so objects
// created during the walk are not visited; objects deleted during it are skipped.
void SwitchAllDataSet(QObject* xComp, quint16 xSwitch);

// SwitchAllDataSet(xComp, 0).
void CloseAllCompDataSet(QObject* xComp);

// Closes the datasets of everything the application owns: first the objects made with the
// application object as their parent (data modules), in creation order, then every parentless
// top-level widget (the forms). The hourglass shows meanwhile.
void CloseApplicationDataSet();

// Each acts only when the dataset is in the state the operation needs (closed for open, open
// for refresh and close): it switches the dataset, posts the matching notice (parameters 0)
// to the application window and processes pending events. An error of the dataset operation
// is swallowed (logged as a warning): nothing is posted and the caller learns nothing.
void OpenDataSet(tb::DataSet* xDataSet);
void RefreshDataSet(tb::DataSet* xDataSet);
void CloseDataSet(tb::DataSet* xDataSet);

// The error SetFieldDate raises for a field that holds no date or time.
class EFieldDateError : public errors::Error {
public:
    using errors::Error::Error;
};

// Writes a date into a date, time or date-time field: the zero date empties it (null), any
// other value is stored. Any other kind of field raises EFieldDateError "Invalid Date Time
// Field in SetFieldDate: \r\rName: <component>\rField Name: <field>" and is left unchanged;
// the component name is the table's object name followed by the field name.
void SetFieldDate(tb::Field& AField, TDateTime ADate);
