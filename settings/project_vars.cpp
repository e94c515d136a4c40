/*
 * Lays out the program variables as a fixed-size byte record kept in a named block, and loads a
 * few of them from the settings files. TPVarRecord owns a zero-padded array of Size bytes and
 * reads and writes fields at fixed offsets. These are length-prefixed UTF-8 short texts, one-byte
 * booleans and little-endian 16- and 32-bit integers. tProjectVar owns a TShareStr named after the
 * branch id: SavePvar packs its fields with toRecord and stores the bytes, and CopyIn fetches them
 * and unpacks them with fromRecord.
 */
#include "settings/project_vars.h"

#include <QStringDecoder>

#include "common/caution.h"
#include "common/ini_access.h"
#include "common/share_str.h"
#include "common/translation.h"
#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/ui/ui.h"
#include "settings/startup.h"

// The build fails if an offset moves without its neighbours: Padding must directly follow the
// PassedString1 slot, BrnName the 4-byte BrnID, and Reserved the UpdateNo slot.
static_assert(TPVarRecord::Padding == TPVarRecord::PassedString1 + TPVarRecord::ShortTextSize);
static_assert(TPVarRecord::BrnName == TPVarRecord::BrnID + 4);
static_assert(TPVarRecord::Reserved == TPVarRecord::UpdateNo + TPVarRecord::ShortTextSize);
// The reserved slots must end exactly at Size, so adding a field means taking a reserved slot or
// growing Size.
static_assert(TPVarRecord::Reserved + TPVarRecord::ReservedCount * TPVarRecord::ShortTextSize == TPVarRecord::Size);

namespace {

// Shared ending of the missing-file messages; only the main-file message passes it through _zS.
const QString kRunSetup = QStringLiteral("Run setup to reinstall the program correctly.");

// Cut to what a short text holds, never in the middle of a character.
QByteArray encodeShortText(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= TPVarRecord::ShortTextMax)
        return utf8;
    // When the text is too long, the cut steps back over UTF-8 continuation bytes (top bits 10) to
    // the start of a character, and that character is dropped with the rest. Example: a cut on the
    // second byte of a two-byte "é" steps back one byte, so the whole "é" goes.
    qsizetype cut = TPVarRecord::ShortTextMax;
    while (cut > 0 && (uchar(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    utf8.truncate(cut);
    return utf8;
}

QString decodeShortText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    // Bytes that are not valid UTF-8 are read as Latin-1 instead, one character per byte, so a
    // slot never decodes to replacement characters.
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QString shortField(const QString& text)
{
    // Cuts to ShortTextMax characters, not bytes; setShortText may cut further when multi-byte
    // characters make the UTF-8 longer.
    return text.left(TPVarRecord::ShortTextMax);
}

// The loaders run inside the unchained start-up, whose boxes come up with the normal cursor.
void reportMissing(const QString& message)
{
    const common::ScopedCursor normal(Qt::ArrowCursor);
    ui::showMessage(message);
    settings::requestTerminate();
}

} // namespace

// ---- TPVarRecord ---------------------------------------------------------------------------

TPVarRecord::TPVarRecord() : m_bytes(Size, '\0')
{
}

// Keeps at most Size bytes and pads a shorter input with zeros, so every fixed offset read later
// lies inside the array.
TPVarRecord::TPVarRecord(const QByteArray& bytes) : m_bytes(bytes.left(Size))
{
    if (m_bytes.size() < Size)
        m_bytes.append(Size - m_bytes.size(), '\0');
}

QString TPVarRecord::shortText(qsizetype offset) const
{
    // The slot's first byte is the byte count of the text that follows it.
    const int length = uchar(m_bytes.at(offset));
    return decodeShortText(m_bytes.mid(offset + 1, length));
}

void TPVarRecord::setShortText(qsizetype offset, const QString& text)
{
    const QByteArray encoded = encodeShortText(text);
    // The count is of UTF-8 bytes, not characters: "é" counts 2.
    m_bytes[offset] = char(uchar(encoded.size()));
    m_bytes.replace(offset + 1, encoded.size(), encoded);
    // The unused rest of the slot is cleared, so nothing of an earlier value is left behind.
    m_bytes.replace(offset + 1 + encoded.size(), ShortTextMax - encoded.size(),
                    QByteArray(ShortTextMax - encoded.size(), '\0'));
}

bool TPVarRecord::boolean(qsizetype offset) const
{
    return m_bytes.at(offset) != '\0';
}

void TPVarRecord::setBoolean(qsizetype offset, bool value)
{
    m_bytes[offset] = value ? '\1' : '\0';
}

qint16 TPVarRecord::int16(qsizetype offset) const
{
    // Little-endian, low byte first. Example: bytes 0x34 0x12 give 0x1234, and 0xFF 0xFF give -1
    // after the signed cast.
    const quint16 value = quint16(uchar(m_bytes.at(offset))) | quint16(uchar(m_bytes.at(offset + 1))) << 8;
    return qint16(value);
}

void TPVarRecord::setInt16(qsizetype offset, qint16 value)
{
    const quint16 bits = quint16(value);
    m_bytes[offset] = char(bits & 0xFF);
    m_bytes[offset + 1] = char(bits >> 8);
}

qint32 TPVarRecord::int32(qsizetype offset) const
{
    quint32 value = 0;
    // Shifts the bytes in from the highest one down, so the value is little-endian like int16.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uchar(m_bytes.at(offset + i));
    return qint32(value);
}

void TPVarRecord::setInt32(qsizetype offset, qint32 value)
{
    quint32 bits = quint32(value);
    // Writes the low byte first, the order int32 reads back.
    for (int i = 0; i < 4; ++i) {
        m_bytes[offset + i] = char(bits & 0xFF);
        bits >>= 8;
    }
}

// ---- tProjectVar ---------------------------------------------------------------------------

tProjectVar::tProjectVar(const QString& BrnID) : ShareStr(std::make_unique<TShareStr>(blockName(BrnID), BlockLength))
{
}

tProjectVar::~tProjectVar() = default;

QString tProjectVar::blockName(const QString& BrnID)
{
    // Each branch id gives its own block name; for example, branch "7" gives
    // Vyn_Global_Variable_File_7.PVR.
    return QStringLiteral("Vyn_Global_Variable_File_") + BrnID + QStringLiteral(".PVR");
}

void tProjectVar::LoadFromSystemFiles(const QString& SystemVarsIniFileName, const QString& MainIniVarsIniFileName,
                                      const QString& VersionVarsIniFileName)
{
    LoadFromSystemVars(SystemVarsIniFileName);
    LoadFromVersionVars(VersionVarsIniFileName);
    LoadFromMainIniVars(MainIniVarsIniFileName);
}

void tProjectVar::LoadFromSystemVars(const QString& SystemVarsIniFileName)
{
    if (paths::fileExists(SystemVarsIniFileName)) {
        BrnID = GetIniInt(SystemVarsIniFileName, QStringLiteral("Branches"), QStringLiteral("BrnID"));
        return;
    }
    reportMissing(QStringLiteral("Unable to locate System Variables\rini file:") + SystemVarsIniFileName
                  + QStringLiteral("\r") + kRunSetup);
}

void tProjectVar::LoadFromVersionVars(const QString& VersionVarsIniFileName)
{
    if (paths::fileExists(VersionVarsIniFileName)) {
        const ini::IniFile file(VersionVarsIniFileName);
        const QString missing = QStringLiteral("Error Reading");
        // A key missing from an existing file reads as "Error Reading" instead of staying empty;
        // both values are cut to what a short-text slot holds.
        Version = shortField(file.readString(QStringLiteral("VERSION"), QStringLiteral("VersionNo"), missing));
        UpdateNo = shortField(file.readString(QStringLiteral("VERSION"), QStringLiteral("UpdateNo"), missing));
        return;
    }
    reportMissing(QStringLiteral("Unable to locate Version\rini file:") + VersionVarsIniFileName + QStringLiteral("\r")
                  + kRunSetup);
}

void tProjectVar::LoadFromMainIniVars(const QString& MainIniVarsIniFileName)
{
    // Only the file's presence is checked; none of its values are read here.
    if (paths::fileExists(MainIniVarsIniFileName))
        return;
    reportMissing(_zS(QStringLiteral("Unable to locate Main")) + QStringLiteral("\r") + _zS(QStringLiteral("ini file:"))
                  + MainIniVarsIniFileName + QStringLiteral("\r") + _zS(kRunSetup));
}

void tProjectVar::SaveToMainIniFile(const QString& MainIniVarsIniFileName)
{
    // With no main file nothing is written; LoadFromMainIniVars is called only for its
    // missing-file message.
    if (!paths::fileExists(MainIniVarsIniFileName)) {
        LoadFromMainIniVars(MainIniVarsIniFileName);
        return;
    }
    // The main settings file carries the scrambled service password: it stays owner-only.
    ini::IniFile(MainIniVarsIniFileName, ini::IniFile::Access::OwnerOnly)
        .writeString(QStringLiteral("DATA"), QStringLiteral("Path"), DataPath);
}

// Does nothing: system variables are never written back.
void tProjectVar::SaveSystemVars(const QString&)
{
}

bool tProjectVar::EditCheck(QString& Msg)
{
    // Always accepts, with Msg left empty.
    Msg.clear();
    return true;
}

TPVarRecord tProjectVar::toRecord() const
{
    // Starts from an all-zero record, so any offset not set below stays zero.
    TPVarRecord r;
    r.setBoolean(TPVarRecord::Passed, Passed);
    r.setShortText(TPVarRecord::PgmNameWoExe, PgmNameWoExe);
    r.setShortText(TPVarRecord::SubSystemName, SubSystemName);
    r.setShortText(TPVarRecord::UserId, UserId);
    r.setShortText(TPVarRecord::AuthStr, AuthStr);
    r.setShortText(TPVarRecord::UserFirstName, UserFirstName);
    r.setShortText(TPVarRecord::UserLastName, UserLastName);
    r.setShortText(TPVarRecord::DataPath, DataPath);
    r.setShortText(TPVarRecord::PassedString1, PassedString1);
    r.setInt16(TPVarRecord::PassedSmallInt1, PassedSmallInt1);
    r.setInt32(TPVarRecord::PassedLongInt1, PassedLongInt1);
    r.setInt32(TPVarRecord::BrnID, BrnID);
    r.setShortText(TPVarRecord::BrnName, BrnName);
    r.setShortText(TPVarRecord::CompanyName1, CompanyName1);
    r.setShortText(TPVarRecord::CompanyName2, CompanyName2);
    r.setShortText(TPVarRecord::Address1, Address1);
    r.setShortText(TPVarRecord::Address2, Address2);
    r.setShortText(TPVarRecord::Address3, Address3);
    r.setShortText(TPVarRecord::Address4, Address4);
    r.setShortText(TPVarRecord::Telephone1, Telephone1);
    r.setShortText(TPVarRecord::Fax1, Fax1);
    r.setShortText(TPVarRecord::Product, Product);
    r.setShortText(TPVarRecord::Version, Version);
    r.setShortText(TPVarRecord::UpdateNo, UpdateNo);
    // The reserved slots are written as empty texts, which clears them in the stored block.
    for (int i = 0; i < TPVarRecord::ReservedCount; ++i)
        r.setShortText(TPVarRecord::Reserved + i * TPVarRecord::ShortTextSize, QString());
    return r;
}

void tProjectVar::fromRecord(const TPVarRecord& r)
{
    // Reads back each field toRecord writes, at the same offsets; the reserved slots are ignored.
    Passed = r.boolean(TPVarRecord::Passed);
    PgmNameWoExe = r.shortText(TPVarRecord::PgmNameWoExe);
    SubSystemName = r.shortText(TPVarRecord::SubSystemName);
    UserId = r.shortText(TPVarRecord::UserId);
    AuthStr = r.shortText(TPVarRecord::AuthStr);
    UserFirstName = r.shortText(TPVarRecord::UserFirstName);
    UserLastName = r.shortText(TPVarRecord::UserLastName);
    DataPath = r.shortText(TPVarRecord::DataPath);
    PassedString1 = r.shortText(TPVarRecord::PassedString1);
    PassedSmallInt1 = r.int16(TPVarRecord::PassedSmallInt1);
    PassedLongInt1 = r.int32(TPVarRecord::PassedLongInt1);
    BrnID = r.int32(TPVarRecord::BrnID);
    BrnName = r.shortText(TPVarRecord::BrnName);
    CompanyName1 = r.shortText(TPVarRecord::CompanyName1);
    CompanyName2 = r.shortText(TPVarRecord::CompanyName2);
    Address1 = r.shortText(TPVarRecord::Address1);
    Address2 = r.shortText(TPVarRecord::Address2);
    Address3 = r.shortText(TPVarRecord::Address3);
    Address4 = r.shortText(TPVarRecord::Address4);
    Telephone1 = r.shortText(TPVarRecord::Telephone1);
    Fax1 = r.shortText(TPVarRecord::Fax1);
    Product = r.shortText(TPVarRecord::Product);
    Version = r.shortText(TPVarRecord::Version);
    UpdateNo = r.shortText(TPVarRecord::UpdateNo);
}

void tProjectVar::SavePvar()
{
    // Packs every field and hands the bytes to the block in a single SetValue call.
    ShareStr->SetValue(toRecord().bytes());
}

void tProjectVar::CopyIn()
{
    QByteArray value;
    // An empty result unpacks as an all-zero record, so every text reads empty and every number
    // reads 0.
    ShareStr->GetValue(value);
    // A block another program made smaller gives fewer bytes; the record reads the rest as empty.
    fromRecord(TPVarRecord(value));
}
