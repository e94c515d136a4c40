#pragma once

#include "platform/bus/bus.h"

#include <QString>

#include <optional>

// The bus folder's files: one record per window ("<handle>.win", JSON), one socket per
// program ("p<pid>-<start time>.sock"), and the handle counter ("handles").
namespace bus::detail {

struct Record {
    WindowHandle handle = 0;
    QString className;
    QString caption;
    qint64 pid = 0;
    quint64 startTime = 0;
};

struct ProgramId {
    qint64 pid = 0;
    quint64 startTime = 0;
    friend bool operator==(const ProgramId&, const ProgramId&) = default;
};

QString recordFileName(WindowHandle handle);
std::optional<WindowHandle> handleFromRecordFileName(const QString& fileName);

QString socketFileName(const ProgramId& program);
std::optional<ProgramId> programFromSocketFileName(const QString& fileName);

// Written whole (temporary file ".<record>.<pid>.<random>.tmp", then rename), owner-only, so
// readers never see half.
bool writeRecord(const QString& folder, const Record& record);

// A record is read without blocking and without following links. Missing: gone meanwhile;
// Broken: not a regular file, too large, or not a record (nothing a program of the suite
// writes; the caller removes it).
enum class RecordState { Read, Missing, Broken };
struct RecordRead {
    RecordState state = RecordState::Missing;
    Record record;
};
RecordRead readRecord(const QString& path);
void removeRecord(const QString& folder, WindowHandle handle);

// The next window handle, unique among all programs using the folder (a counter kept in
// the folder under a file lock). 0 when the counter cannot be used.
WindowHandle nextHandle(const QString& folder);

} // namespace bus::detail
