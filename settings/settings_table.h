#pragma once

#include "common/datetime.h"

#include <QString>
#include <QVariant>

#include <span>
#include <variant>

namespace ini {
class IniFile;
}

// One description of every settings key the suite reads or writes: its file, section, key, kind,
// default and limits, the global it fills (or, for a key a program reads for itself, its name
// below), and who reads and writes it. ReadIniToGlb, the console's save (WriteGlbToIni and the
// login writer), Teamlink's writers of its restart date and upload times, the updater, the
// call-in engine's gateway address, the start-up's data folder and the splash's gauge all go
// through it, so that what is read and what is written can never drift apart.
//
// The rows (settings/settings_table.cpp) stand in the order in which the console writes MAVO.INI
// into a file that lacks the keys; ReadIniToGlb reads them in the same order. This header knows
// no global: a new key changes the table's source and its section's header
// (settings/glb/<section>.h; a new section's header is also listed in settings/CMakeLists.txt).
// CONTRIBUTING.md ("A setting") names every file a new key touches, its tests included.
//
// Reading is lenient, as the programs always read their settings: a missing file, section or key
// gives the key's default (the empty text, 0, false, midnight, the empty date, unless the row
// names another); an integer that is no number gives the default, and one outside the row's limit
// what the limit puts in its place, on every row alike; a Boolean is true only for the whole
// number 1. Reading and writing a key show and log nothing; a write error is ini::Error. Only a
// row's own handling acts beyond its global: the log folder's, when it reads a folder that does
// not exist, tells the user through the dialog seam (ui::showMessage) and makes the default Logs
// folder; after the console's save it makes a missing log folder.

namespace settings {

enum class File {
    MainIni,       // MAVO.INI in the program folder (MainIniName), kept readable by its owner only
    VersionIni,    // Version.INI in the program folder (VersionIniName)
    HostNuvsys,    // nuvsys.ini in the host folder: read and written only when it exists
    HostTestSetup, // MavoTestSetup.ini in the host folder: read and written only when it exists
};

enum class Kind {
    Text,     // as stored
    Integer,  // decimal (or 0x hex)
    Boolean,  // written 1 or 0
    Time,     // a time of day, written "hh:nn", read "h:mm[:ss]"; midnight when not a time
    Date,     // "yyyy.mm.dd"; the empty date when not a date
    Password, // stored scrambled (Encrypt), held unscrambled; a blank stored value reads as empty
};

// Keys that fill no global: the program that needs one reads it itself, through key(KeyId).
enum class KeyId {
    DataPath,                 // MAVO.INI [DATA] path, the start-up's data folder
    SplashGaugeStep,          // the splash gauge's scale, in a section named after the program file
    SmsGatewayUrl,            // the text gateway's address replacing its public one
    AutoUpdatesServer,        // the update web server
    AutoUpdatesMaxArchiveMB,  // the largest update archive downloaded
    AutoUpdatesMaxUnpackedMB, // the most an update archive may unpack to
};

// Where a key's value goes: a global, or the name of a key a program reads itself.
using Target = std::variant<KeyId, QString*, int*, bool*, TDateTime*>;

struct Value {
    Kind kind;
    Target target;
    const char* defaultText = nullptr; // a Text key's value when missing (nullptr: the empty text)
    int defaultNumber = 0;             // an Integer key's value when missing or no number
};

constexpr Value text(QString* global)
{
    return {Kind::Text, global};
}
constexpr Value text(KeyId id, const char* defaultText = nullptr)
{
    return {Kind::Text, id, defaultText};
}
constexpr Value integer(int* global, int defaultNumber = 0)
{
    return {Kind::Integer, global, nullptr, defaultNumber};
}
constexpr Value integer(KeyId id, int defaultNumber)
{
    return {Kind::Integer, id, nullptr, defaultNumber};
}
constexpr Value boolean(bool* global)
{
    return {Kind::Boolean, global};
}
constexpr Value timeOfDay(TDateTime* global)
{
    return {Kind::Time, global};
}
constexpr Value date(TDateTime* global)
{
    return {Kind::Date, global};
}
constexpr Value password(QString* global)
{
    return {Kind::Password, global};
}

// What an integer may be.
struct Limit {
    enum class Rule {
        None,
        RaiseBelow, // a value under `lowest` (no number included) reads as `replacement`
        Within,     // a whole number from `lowest` to `highest`, else the default (readWithin also
                    // gives the refused text, for a caller that reports it)
    };
    Rule rule = Rule::None;
    int lowest = 0;
    int highest = 0;
    int replacement = 0;
};

constexpr Limit raiseBelow(int lowest, int replacement)
{
    return {Limit::Rule::RaiseBelow, lowest, 0, replacement};
}
constexpr Limit within(int lowest, int highest)
{
    return {Limit::Rule::Within, lowest, highest, 0};
}

// Who uses a key: ReadIniToGlb reads it, the console's save writes it. A key with neither is
// read by its own program (KeyId) or written by a named writer (Teamlink's restart date and
// upload times).
enum Use : unsigned {
    NotRead = 0,
    Read = 1,
    ConsoleWrites = 2,
    ReadAndConsoleWrites = Read | ConsoleWrites,
};

struct Key {
    File file;
    const char* section; // nullptr: named at run time (sectionOf)
    const char* name;
    Value value;
    unsigned use;
    Limit limit = {};
    // Special handling, each a small named function of the table's source: run by ReadIniToGlb
    // when it comes to the row (after reading it, or in place of reading it); run by the
    // console's save after the row; asked by every writer whether the key is written now.
    void (*onRead)() = nullptr;
    void (*afterSave)() = nullptr;
    bool (*writtenNow)() = nullptr;

    bool reads() const { return (use & Read) != 0; }
    bool consoleWrites() const { return (use & ConsoleWrites) != 0; }
};

// Every row, in the table's order.
std::span<const Key> keys();
// The row of a key that fills no global.
const Key& key(KeyId id);
// The row that fills a global; nullptr for a global that no key fills.
const Key* keyOf(const void* global);

// The key's section: as written in the row, else the nuvsys.ini section of the ULEX service in
// use ("ULEX=" + GLbUrlWeb) or, in MAVO.INI, the running program's file name.
QString sectionOf(const Key& key);
// The file the key is kept in (MainIniName, VersionIniName or a file of the host folder).
QString fileOf(const Key& key);

// ReadIniToGlb's step for one row: reads the key into its global (a key of a missing host file
// reads as its default) with the row's limit, then runs its onRead.
void readIntoGlobal(const Key& key);
// The global's value as it would be written (a time as its day fraction, the password
// unscrambled), to tell whether a setting changed.
QVariant currentValue(const Key& key);
// Writes the key from its global into `file`, when the row's writtenNow allows.
void writeFromGlobal(ini::IniFile& file, const Key& key);
// Throws the ini::Error that writeFromGlobal would (a text the file's encoding cannot hold),
// writing nothing: a save checks every key it changes before it writes the first.
void checkWritable(const ini::IniFile& file, const Key& key);
// The same, into the key's own file: MAVO.INI owner-only; a host file only when it exists.
void writeFromGlobal(const Key& key);

// The values a row's limit keeps as they are; any other value is replaced when it is read.
struct Accepted {
    int lowest;
    int highest;
};
Accepted accepted(const Key& key);
// What a reader makes of the whole number `value` under the row's limit: `value` itself when the
// limit accepts it, else what replaces it (RaiseBelow's replacement, Within's default). The
// console's Setup asks this before it saves, so that it never saves a value that a program
// would silently replace.
int valueRead(const Key& key, int value);

// A key read from a file the caller names, for the keys that fill no global: the stored text
// (the row's default text when missing), and the integer with the row's limit.
QString readText(const Key& key, const QString& fileName);
int readInteger(const Key& key, const QString& fileName);
// A key with a Within limit: the whole number stored, or the row's default when the key is
// missing or blank. A value that is no whole number within the limits gives the default too,
// and its stored text (trimmed) in `refused`, which is empty otherwise.
int readWithin(const Key& key, const QString& fileName, QString& refused);
// Writes an integer into a file the caller names (MAVO.INI owner-only).
void writeInteger(const Key& key, const QString& fileName, int value);

} // namespace settings
