#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class TShareStr;

// The image of the project variables in the shared block: 6668 bytes, little-endian, at the
// fixed offsets below. Every program that uses the block reads and writes this layout, so the
// offsets are part of the format and never move.
//
// A short text takes 256 bytes: a length byte (0 to 255) and 255 character bytes, of which the
// first "length" count. Characters are stored as UTF-8, cut at a character boundary so that
// at most 255 bytes are used; bytes that are not valid UTF-8 are read as Latin-1.
class TPVarRecord {
public:
    static constexpr qsizetype Size = 6668;
    static constexpr qsizetype ShortTextSize = 256;
    static constexpr qsizetype ShortTextMax = 255;

    // Offsets of the fields.
    static constexpr qsizetype Passed = 0;
    static constexpr qsizetype PgmNameWoExe = 1;
    static constexpr qsizetype SubSystemName = 257;
    static constexpr qsizetype UserId = 513;
    static constexpr qsizetype AuthStr = 769;
    static constexpr qsizetype UserFirstName = 1025;
    static constexpr qsizetype UserLastName = 1281;
    static constexpr qsizetype ExePath = 1537; // not carried: never written or read
    static constexpr qsizetype DataPath = 1793;
    static constexpr qsizetype PassedString1 = 2049;
    static constexpr qsizetype Padding = 2305;         // not carried
    static constexpr qsizetype PassedSmallInt1 = 2306; // 16-bit signed
    static constexpr qsizetype PassedLongInt1 = 2308;  // 32-bit signed
    static constexpr qsizetype BrnID = 2312;           // 32-bit signed
    static constexpr qsizetype BrnName = 2316;
    static constexpr qsizetype CompanyName1 = 2572;
    static constexpr qsizetype CompanyName2 = 2828;
    static constexpr qsizetype Address1 = 3084;
    static constexpr qsizetype Address2 = 3340;
    static constexpr qsizetype Address3 = 3596;
    static constexpr qsizetype Address4 = 3852;
    static constexpr qsizetype Telephone1 = 4108;
    static constexpr qsizetype Fax1 = 4364;
    static constexpr qsizetype Product = 4620;
    static constexpr qsizetype Version = 4876;
    static constexpr qsizetype UpdateNo = 5132;
    static constexpr qsizetype Reserved = 5388; // five short texts, written empty
    static constexpr int ReservedCount = 5;

    TPVarRecord();                                 // all bytes zero
    explicit TPVarRecord(const QByteArray& bytes); // the first Size bytes; missing ones zero

    const QByteArray& bytes() const { return m_bytes; }

    QString shortText(qsizetype offset) const;
    void setShortText(qsizetype offset, const QString& text);
    bool boolean(qsizetype offset) const; // any byte other than 0 reads true
    void setBoolean(qsizetype offset, bool value);
    qint16 int16(qsizetype offset) const;
    void setInt16(qsizetype offset, qint16 value);
    qint32 int32(qsizetype offset) const;
    void setInt32(qsizetype offset, qint32 value);

private:
    QByteArray m_bytes;
};

// The project variables: the installation and user this program runs for. Filled from the
// system files in an unchained start and written to the shared block of the branch, or copied
// from that block in a chained start (see settings/startup.h).
//
// Each loader that misses its file shows its message and asks the application to terminate
// (settings::requestTerminate); the loaders after it still run.
class tProjectVar {
public:
    // Opens or creates the block "Vyn_Global_Variable_File_" + BrnID + ".PVR" for a string of
    // 6668 characters. Throws errors::Error when the block cannot be had.
    explicit tProjectVar(const QString& BrnID);
    virtual ~tProjectVar();

    tProjectVar(const tProjectVar&) = delete;
    tProjectVar& operator=(const tProjectVar&) = delete;

    static QString blockName(const QString& BrnID);
    static constexpr qint32 BlockLength = qint32(TPVarRecord::Size); // characters

    bool Passed = false;
    QString PgmNameWoExe;
    QString SubSystemName;
    QString UserId;
    QString AuthStr;
    QString UserFirstName;
    QString UserLastName;
    QString ExePath; // this program's own folder; never passed
    QString DataPath;
    QString PassedString1;
    qint16 PassedSmallInt1 = 0;
    qint32 PassedLongInt1 = 0;
    qint32 BrnID = 0; // the branch number of MAVOSys.ini (not the command line's text)
    QString BrnName;
    QString CompanyName1;
    QString CompanyName2;
    QString Address1;
    QString Address2;
    QString Address3;
    QString Address4;
    QString Telephone1;
    QString Fax1;
    QString Product;
    QString Version;
    QString UpdateNo;
    std::unique_ptr<TShareStr> ShareStr;

    void LoadFromSystemFiles(const QString& SystemVarsIniFileName, const QString& MainIniVarsIniFileName,
                             const QString& VersionVarsIniFileName);
    void LoadFromSystemVars(const QString& SystemVarsIniFileName);   // [Branches] BrnID
    void LoadFromVersionVars(const QString& VersionVarsIniFileName); // [VERSION] VersionNo, UpdateNo
    void LoadFromMainIniVars(const QString& MainIniVarsIniFileName); // only checks that it exists
    // Writes DataPath to [DATA] Path of an existing main settings file (kept owner-only, as
    // every writer of that file does); a missing file gets the missing-file message instead.
    // A write error (ini::Error) is passed on.
    void SaveToMainIniFile(const QString& MainIniVarsIniFileName);
    void SaveSystemVars(const QString& SystemVarsIniFileName); // no effect
    bool EditCheck(QString& Msg);                              // accepts every value

    // Writes the record into the block (no lock) and announces the write to every program.
    void SavePvar();
    // Sets every field but ExePath from the block.
    void CopyIn();

    TPVarRecord toRecord() const;
    void fromRecord(const TPVarRecord& record);
};
