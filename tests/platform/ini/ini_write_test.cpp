/*
 * Checks that ini::IniFile edits a settings file in place. Each case writes a file's bytes to
 * disk, opens an IniFile on it, runs writes, deletes or erases, and compares the resulting bytes
 * exactly. The tables expect untouched lines to keep their bytes, new keys to land at the end of
 * their section before its trailing blank lines, and new sections to go at the end of the file.
 * They also expect the file's encoding, mark and line ends to be followed. Further tests read
 * written values back, keep a Latin-1 file Latin-1, and check that refused text, bad names and a
 * missing file leave the expected bytes on disk.
 */
#include "platform/ini/ini.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

#include <functional>
#include <iterator>

using testing_support::makeTempDir;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// A hand-kept file: comments, odd spacing, CR LF, a section no program knows, Latin-1 text.
const QByteArray kOriginal = "; MAVO settings\r\n"
                             "\r\n"
                             "[Global]\r\n"
                             "LogFilePath = /var/log/mavo\r\n"
                             "  Port=8080   \r\n"
                             "\r\n"
                             "[Unknown]\r\n"
                             "stuff = keep   me\r\n"
                             "#hash=comment\r\n"
                             "[ not a header\r\n"
                             "\xfe\xff binary\r\n"
                             "\r\n"
                             "[Names]\r\n"
                             "Who=Jos\xe9\r\n";

using Action = std::function<void(ini::IniFile&)>;

// One table row: a label shown by SCOPED_TRACE on failure, the file's bytes before, the edits run
// on a fresh IniFile, and the exact bytes expected afterwards.
struct EditCase {
    const char* name;
    QByteArray before;
    Action action;
    QByteArray after;
};

QByteArray replaced(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    // A stale `from` that no longer occurs would make the expected bytes equal the input and hide
    // a failed edit, so its absence fails here. replace changes every occurrence, so each run used
    // must occur once.
    EXPECT_TRUE(bytes.contains(from)) << from.toStdString();
    return bytes.replace(from, to);
}

// Each case's file before, its edits, and the file's bytes after.
void expectEdits(const EditCase* begin, const EditCase* end)
{
    // One folder for the whole table, with a numbered file per row (case0.ini, case1.ini, ...), so
    // no row starts from another row's leftovers.
    const QString dir = makeTempDir();
    int n = 0;
    for (const EditCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->name);
        const QString path = dir + QStringLiteral("/case%1.ini").arg(n++);
        writeFile(path, c->before);
        // The IniFile is made only after the row's bytes are on disk, and the disk is compared
        // while the object still lives, so each edit must already be saved when the action
        // returns.
        ini::IniFile file(path);
        c->action(file);
        EXPECT_EQ(readFile(path), c->after);
    }
}

// `text` as UTF-16 with its byte-order mark (or without).
QByteArray utf16(const QString& text, bool bigEndian, bool mark = true)
{
    // With WriteBom the byte-order mark comes before the first encoded unit; without it the bytes
    // are bare UTF-16 in the chosen order, and the writer must recognise the encoding from them
    // alone.
    QStringEncoder encoder(bigEndian ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE,
                           mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    return encoder.encode(text);
}

QByteArray leWithoutMark(const char* text)
{
    return utf16(QString::fromUtf8(text), false, false);
}

QByteArray beWithoutMark(const char* text)
{
    return utf16(QString::fromUtf8(text), true, false);
}

QByteArray le(const char* text)
{
    return utf16(QString::fromUtf8(text), false);
}

QByteArray be(const char* text)
{
    return utf16(QString::fromUtf8(text), true);
}

// Each expected result is kOriginal with one run changed, so any byte that moves outside the
// edited line fails the exact comparison.
TEST(IniWrite, EditsTouchOnlyTheirOwnLines)
{
    const QString S = QStringLiteral("Global");
    // Lookups here ignore case and surrounding blanks ("logfilepath", " GLOBAL ", "Port ",
    // "PORT"), while the line written keeps the spelling and indentation already in the file.
    const EditCase cases[] = {
        {"existing key keeps its spelling and spacing", kOriginal,
         [&](ini::IniFile& f) { f.writeString(S, QStringLiteral("logfilepath"), QStringLiteral("/tmp/x")); },
         replaced(kOriginal, "LogFilePath = /var/log/mavo\r\n", "LogFilePath = /tmp/x\r\n")},
        {"indented key with trailing blanks", kOriginal,
         [&](ini::IniFile& f) { f.writeInteger(QStringLiteral(" GLOBAL "), QStringLiteral("Port "), 9090); },
         replaced(kOriginal, "  Port=8080   \r\n", "  Port=9090\r\n")},
        {"new key goes before the blank lines that end the section", kOriginal,
         [&](ini::IniFile& f) { f.writeBool(S, QStringLiteral("Verbose"), true); },
         replaced(kOriginal, "  Port=8080   \r\n", "  Port=8080   \r\nVerbose=1\r\n")},
        {"new key in a section of comments and malformed lines goes after them", kOriginal,
         [&](ini::IniFile& f) {
             // [Unknown] ends with an unreadable line and then a blank line; More=x is expected
             // between them, after the last non-blank line even though that line is no key.
             f.writeString(QStringLiteral("unknown"), QStringLiteral("More"), QStringLiteral("x"));
         },
         replaced(kOriginal, "\xfe\xff binary\r\n", "\xfe\xff binary\r\nMore=x\r\n")},
        {"new section goes at the end", kOriginal,
         [&](ini::IniFile& f) { f.writeString(QStringLiteral("Fresh"), QStringLiteral("K"), QStringLiteral("v")); },
         kOriginal + "[Fresh]\r\nK=v\r\n"},
        {"Latin-1 value into a Latin-1 file", kOriginal,
         [&](ini::IniFile& f) {
             // The expected literal is split after \xe9 because a hex escape swallows every
             // following hex digit, and "\xe9e" would be read as a single escape.
             f.writeString(QStringLiteral("Names"), QStringLiteral("Who"), QStringLiteral("Ren\u00e9e"));
         },
         replaced(kOriginal, "Who=Jos\xe9\r\n",
                  "Who=Ren\xe9"
                  "e\r\n")},
        {"values are written as given, quotes and blanks included", kOriginal,
         [&](ini::IniFile& f) { f.writeString(S, QStringLiteral("Port"), QStringLiteral("\"  8 \"  ")); },
         replaced(kOriginal, "  Port=8080   \r\n", "  Port=\"  8 \"  \r\n")},
        {"delete key", kOriginal, [&](ini::IniFile& f) { f.deleteKey(S, QStringLiteral("PORT")); },
         replaced(kOriginal, "  Port=8080   \r\n", "")},
        {"erase section with its comments and malformed lines", kOriginal,
         [&](ini::IniFile& f) { f.eraseSection(QStringLiteral("unknown")); },
         replaced(kOriginal,
                  "[Unknown]\r\nstuff = keep   me\r\n#hash=comment\r\n[ not a header\r\n\xfe\xff binary\r\n\r\n", "")},
        {"deleting what is not there changes nothing", kOriginal,
         [&](ini::IniFile& f) {
             // Absent key, key in an absent section and absent section: the expected bytes are
             // kOriginal unchanged, so none of these may rewrite the file, not even in a
             // normalised form.
             f.deleteKey(S, QStringLiteral("Nothing"));
             f.deleteKey(QStringLiteral("Nowhere"), QStringLiteral("Port"));
             f.eraseSection(QStringLiteral("Nowhere"));
         },
         kOriginal},
        {"LF file gets LF lines", "[A]\nx=1\n\n[B]\ny=2\n",
         [&](ini::IniFile& f) {
             // New lines copy the file's LF ends: z goes before the blank line ending [A], and [C]
             // follows [B]'s last line with no blank line in between.
             f.writeString(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("3"));
             f.writeString(QStringLiteral("C"), QStringLiteral("w"), QStringLiteral("4"));
         },
         "[A]\nx=1\nz=3\n\n[B]\ny=2\n[C]\nw=4\n"},
        {"last line without a line end", "[A]\nx=1",
         [&](ini::IniFile& f) { f.writeString(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("2")); },
         "[A]\nx=1\ny=2\n"},
        {"empty section at the end with blank lines", "[A]\r\n\r\n\r\n",
         [&](ini::IniFile& f) { f.writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v")); },
         "[A]\r\nk=v\r\n\r\n\r\n"},
        {"first of duplicate keys is written, the second stays", "[A]\r\nk=1\r\nK=2\r\n",
         [&](ini::IniFile& f) { f.writeString(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("9")); },
         "[A]\r\nk=9\r\nK=2\r\n"},
        {"delete removes every duplicate", "[A]\r\nk=1\r\nx=0\r\n[a]\r\nK=2\r\n",
         [&](ini::IniFile& f) { f.deleteKey(QStringLiteral("A"), QStringLiteral("k")); }, "[A]\r\nx=0\r\n[a]\r\n"},
        {"erase removes every block of the section", "[A]\r\nk=1\r\n[B]\r\nb=1\r\n[a]\r\nK=2\r\n",
         [&](ini::IniFile& f) { f.eraseSection(QStringLiteral("A")); }, "[B]\r\nb=1\r\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[A]\r\nk=1\r\n",
         [&](ini::IniFile& f) { f.writeString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("\u00e9")); },
         "\xEF\xBB\xBF[A]\r\nk=\xc3\xa9\r\n"},
        {"empty file gets CR LF lines", "",
         [&](ini::IniFile& f) { f.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("V")); },
         "[S]\r\nK=V\r\n"},
    };
    // The last rows expect the following. A final line lacking its end gains one before the new
    // line. A header followed only by blank lines gets its key right after the header. With
    // duplicate keys only the first is written, while deleteKey and eraseSection act on each block
    // whose name matches without regard to case. A UTF-8 mark keeps new text UTF-8, and an empty
    // file gets CR LF.
    expectEdits(std::begin(cases), std::end(cases));
}

// A file is written in the encoding it was found in, its mark kept, and new lines end as its
// lines do; untouched lines keep their bytes.
TEST(IniWrite, FilesKeepTheirEncodingAndLineEnds)
{
    const QString G = QStringLiteral("Global");
    const QString idl = QStringLiteral("IdlTime");
    // Both sides of each UTF-16 row come from the same helper, so the expected bytes carry the
    // same mark (or none) and byte order as the input; a dropped mark or swapped order fails the
    // comparison.
    const EditCase cases[] = {
        {"UTF-16LE: existing key", le("[Global]\r\nIdlTime=5\r\n[Other]\r\nx=1\r\n"),
         [&](ini::IniFile& f) { f.writeInteger(G, idl, 9); }, le("[Global]\r\nIdlTime=9\r\n[Other]\r\nx=1\r\n")},
        {"UTF-16LE: new key in its section", le("[Global]\r\nIdlTime=5\r\n\r\n[Other]\r\nx=1\r\n"),
         [&](ini::IniFile& f) { f.writeString(G, QStringLiteral("Who"), QStringLiteral("Zo\u00eb \u260e")); },
         le("[Global]\r\nIdlTime=5\r\nWho=Zo\u00eb \u260e\r\n\r\n[Other]\r\nx=1\r\n")},
        {"UTF-16LE: LF lines, the last without its end", le("; by hand\n[Global]\nIdlTime=5"),
         [&](ini::IniFile& f) {
             // The unterminated last line IdlTime=5 is expected to gain an LF before New=1, and
             // the new section also ends in LF, though the file is UTF-16.
             f.writeString(G, QStringLiteral("New"), QStringLiteral("1"));
             f.writeString(QStringLiteral("Fresh"), QStringLiteral("K"), QStringLiteral("v"));
         },
         le("; by hand\n[Global]\nIdlTime=5\nNew=1\n[Fresh]\nK=v\n")},
        {"UTF-16BE: key beyond the basic plane and a new section", be("[Global]\r\nIdlTime=5\r\n"),
         [&](ini::IniFile& f) {
             f.writeInteger(G, idl, 9);
             // A character beyond the basic plane takes a surrogate pair in UTF-16; the big-endian
             // expected bytes require both halves in the file's byte order.
             f.writeString(QStringLiteral("Names"), QStringLiteral("Face"), QStringLiteral("\U0001F600"));
         },
         be("[Global]\r\nIdlTime=9\r\n[Names]\r\nFace=\U0001F600\r\n")},
        {"UTF-16LE: delete and erase", le("[Global]\r\nIdlTime=5\r\nx=1\r\n[Other]\r\ny=2\r\n"),
         [&](ini::IniFile& f) {
             f.deleteKey(G, idl);
             f.eraseSection(QStringLiteral("Other"));
         },
         le("[Global]\r\nx=1\r\n")},
        {"UTF-16LE: only the mark", le(""), [&](ini::IniFile& f) { f.writeInteger(G, idl, 9); },
         le("[Global]\r\nIdlTime=9\r\n")},
        {"UTF-16LE without its mark: existing key, new key and new section",
         leWithoutMark("[Global]\r\nIdlTime=5\r\nUserName=Ann\r\n"),
         [&](ini::IniFile& f) {
             // Without a mark the encoding must come from the bytes alone, and the rewritten file
             // is expected to stay without a mark.
             f.writeInteger(G, idl, 9);
             f.writeString(G, QStringLiteral("Who"), QStringLiteral("Zo\u00eb \u260e"));
             f.writeString(QStringLiteral("Fresh"), QStringLiteral("K"), QStringLiteral("v"));
         },
         leWithoutMark("[Global]\r\nIdlTime=9\r\nUserName=Ann\r\nWho=Zo\u00eb \u260e\r\n[Fresh]\r\nK=v\r\n")},
        {"UTF-16BE without its mark, LF lines: delete and erase",
         beWithoutMark("[Global]\nIdlTime=5\nx=1\n[Other]\ny=2\n"),
         [&](ini::IniFile& f) {
             f.deleteKey(G, idl);
             f.eraseSection(QStringLiteral("Other"));
         },
         beWithoutMark("[Global]\nx=1\n")},
        {"CR alone: existing key", "[Global]\rIdlTime=5\r", [&](ini::IniFile& f) { f.writeInteger(G, idl, 9); },
         "[Global]\rIdlTime=9\r"},
        {"CR alone: new key and new section", "[Global]\rIdlTime=5\r\r[Other]\rx=1\r",
         [&](ini::IniFile& f) {
             // CR alone is this file's line end: Add=2 goes before the empty line that ends
             // [Global], and [Fresh] follows x=1, with CR after each new line.
             f.writeString(G, QStringLiteral("Add"), QStringLiteral("2"));
             f.writeString(QStringLiteral("Fresh"), QStringLiteral("K"), QStringLiteral("v"));
         },
         "[Global]\rIdlTime=5\rAdd=2\r\r[Other]\rx=1\r[Fresh]\rK=v\r"},
        {"CR alone in a Latin-1 file", "[Names]\rWho=Jos\xe9\rCity=Z\xfcrich",
         [&](ini::IniFile& f) {
             // City=Z\xfcrich has no line end and is expected untouched; only Who's value changes,
             // one byte per character as Latin-1.
             f.writeString(QStringLiteral("Names"), QStringLiteral("Who"), QStringLiteral("Ren\u00e9e"));
         },
         "[Names]\rWho=Ren\xe9"
         "e\rCity=Z\xfcrich"},
        {"CR alone after a UTF-8 mark", "\xEF\xBB\xBF[Global]\rIdlTime=5\r",
         [&](ini::IniFile& f) { f.writeString(G, QStringLiteral("Who"), QStringLiteral("\u00e9")); },
         "\xEF\xBB\xBF[Global]\rIdlTime=5\rWho=\xc3\xa9\r"},
        {"mixed line ends stay as found", "[Global]\r\nA=1\rIdlTime=5\nB=2\r\n",
         [&](ini::IniFile& f) {
             // Each line keeps the end it was found with (IdlTime keeps its LF); the new key C is
             // expected after B with CR LF.
             f.writeInteger(G, idl, 9);
             f.writeInteger(G, QStringLiteral("C"), 3);
         },
         "[Global]\r\nA=1\rIdlTime=9\nB=2\r\nC=3\r\n"},
    };
    expectEdits(std::begin(cases), std::end(cases));
}

TEST(IniWrite, WrittenValuesReadBack)
{
    const QString path = makeTempDir() + QStringLiteral("/rt.ini");
    writeFile(path, kOriginal);
    // All reads below go to the same object after its writes, with no reopen in between.
    ini::IniFile ini(path);
    // Written with its blanks, as the edit table shows, yet expected back trimmed; the next
    // value's quotes keep the inner blanks and are dropped on read.
    ini.writeString(QStringLiteral("Names"), QStringLiteral("Who"), QStringLiteral("  padded  "));
    ini.writeString(QStringLiteral("Names"), QStringLiteral("Quoted"), QStringLiteral("\"  kept  \""));
    ini.writeInteger(QStringLiteral("Numbers"), QStringLiteral("Neg"), -42);
    ini.writeBool(QStringLiteral("Numbers"), QStringLiteral("Off"), false);
    EXPECT_EQ(ini.readString(QStringLiteral("Names"), QStringLiteral("Who")), QStringLiteral("padded"));
    EXPECT_EQ(ini.readString(QStringLiteral("Names"), QStringLiteral("Quoted")), QStringLiteral("  kept  "));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Numbers"), QStringLiteral("Neg")), -42);
    // The default passed is true, so reading false proves the stored 0 was found and parsed.
    EXPECT_FALSE(ini.readBool(QStringLiteral("Numbers"), QStringLiteral("Off"), true));
    // An untouched line from an unknown section reads back with its inner blanks kept and the
    // outer ones trimmed.
    EXPECT_EQ(ini.readString(QStringLiteral("Unknown"), QStringLiteral("stuff")), QStringLiteral("keep   me"));
}

// Other programs read a Latin-1 file in their 8-bit code page: a new or changed line is written
// in Latin-1, whatever encoding the line had (a mixed file's UTF-8 lines, which other programs
// wrote, are read as UTF-8 and left as they are), and every line reads back.
TEST(IniWrite, ALatin1FileStaysLatin1)
{
    struct Case {
        const char* name;
        QByteArray before;
        QString key;
        QString value;
        QByteArray after;
        QList<std::pair<QString, QString>> reads;
    };
    // The rows cover a pure Latin-1 file, a mixed file whose Latin-1 line changes, a mixed file
    // whose UTF-8 line is rewritten in Latin-1, and a UTF-8 file. The UTF-8 file takes a Greek
    // letter a Latin-1 file could not hold.
    const Case cases[] = {
        {"Latin-1 file, new key",
         "[Names]\r\nWho=Jos\xe9\r\n",
         QStringLiteral("City"),
         QStringLiteral("Z\u00fcrich"),
         "[Names]\r\nWho=Jos\xe9\r\nCity=Z\xfcrich\r\n",
         {{QStringLiteral("Who"), QStringLiteral("Jos\u00e9")},
          {QStringLiteral("City"), QStringLiteral("Z\u00fcrich")}}},
        {"mixed file, Latin-1 text stays Latin-1",
         "[Names]\r\nWho=Jos\xe9\r\nCity=Z\xc3\xbcrich\r\n",
         QStringLiteral("Who"),
         QStringLiteral("Ren\u00e9"),
         "[Names]\r\nWho=Ren\xe9\r\nCity=Z\xc3\xbcrich\r\n",
         {{QStringLiteral("Who"), QStringLiteral("Ren\u00e9")},
          {QStringLiteral("City"), QStringLiteral("Z\u00fcrich")}}},
        {"mixed file, a UTF-8 line changed becomes Latin-1",
         "[Names]\r\nWho=Jos\xe9\r\nCity=Z\xc3\xbcrich\r\n",
         QStringLiteral("City"),
         QStringLiteral("K\u00f6ln"),
         "[Names]\r\nWho=Jos\xe9\r\nCity=K\xf6ln\r\n",
         {{QStringLiteral("Who"), QStringLiteral("Jos\u00e9")}, {QStringLiteral("City"), QStringLiteral("K\u00f6ln")}}},
        {"UTF-8 file stays UTF-8",
         "[Names]\r\nCity=Z\xc3\xbcrich\r\n",
         QStringLiteral("Who"),
         QStringLiteral("Jos\u00e9 \u03a9"),
         "[Names]\r\nCity=Z\xc3\xbcrich\r\nWho=Jos\xc3\xa9 \xce\xa9\r\n",
         {{QStringLiteral("City"), QStringLiteral("Z\u00fcrich")},
          {QStringLiteral("Who"), QStringLiteral("Jos\u00e9 \u03a9")}}},
    };
    const QString dir = makeTempDir();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QStringLiteral("/case%1.ini").arg(n++);
        writeFile(path, c.before);
        ini::IniFile ini(path);
        ini.writeString(QStringLiteral("Names"), c.key, c.value);
        EXPECT_EQ(readFile(path), c.after);
        // Each listed key is read after the write, including the untouched UTF-8 line of a mixed
        // file, which must still read as its characters.
        for (const auto& [key, value] : c.reads)
            EXPECT_EQ(ini.readString(QStringLiteral("Names"), key), value) << key.toStdString();
    }
}

// A text the file's encoding cannot hold is refused, naming the file, the key and the
// characters, and nothing is written: a Latin-1 file never gets a line in another encoding,
// which other programs would read as garbage. checkWritable says the same without writing.
TEST(IniWrite, TextTheFilesEncodingCannotHoldIsRefusedAndNothingIsWritten)
{
    const QByteArray latin1 = "[User]\r\nUserName=Jos\xe9\r\n";
    // Has a Latin-1 value, a UTF-8 value and a key spelled in UTF-8, so the file is held to
    // Latin-1 while its UTF-8 lines are still read.
    const QByteArray mixed = "[User]\r\nUserName=Jos\xe9\r\nCity=Z\xc3\xbcrich\r\n\xce\xa9rt=1\r\n";
    struct Case {
        const char* name;
        QByteArray before;
        QString section;
        QString key;
        QString value;
        QStringList said; // parts of the message
    };
    // Each row must be refused both by checkWritable and by writeString. The last row's value fits
    // Latin-1, but its two bytes would be taken as UTF-8 on reading, so it is refused as not
    // reading back as written.
    const Case cases[] = {
        {"existing key, Greek and the euro sign",
         latin1,
         QStringLiteral("User"),
         QStringLiteral("UserName"),
         QStringLiteral("\u03a9mega \u20ac"),
         {QStringLiteral("the value of \"UserName\" in section \"User\" holds \"\u03a9\", \"\u20ac\""),
          QStringLiteral("Latin-1")}},
        {"new key",
         latin1,
         QStringLiteral("User"),
         QStringLiteral("Phone"),
         QStringLiteral("\u260e 555"),
         {QStringLiteral("the value of \"Phone\" in section \"User\" holds \"\u260e\"")}},
        {"a character beyond the basic plane",
         latin1,
         QStringLiteral("User"),
         QStringLiteral("Face"),
         QStringLiteral("\U0001F600 \U0001F600 ok"),
         {QStringLiteral("the value of \"Face\" in section \"User\" holds \"\U0001F600\", which")}},
        {"new section",
         latin1,
         QStringLiteral("URL"),
         QStringLiteral("IP"),
         QStringLiteral("\u2603"),
         {QStringLiteral("the value of \"IP\" in section \"URL\" holds \"\u2603\"")}},
        {"mixed file",
         mixed,
         QStringLiteral("User"),
         QStringLiteral("City"),
         QStringLiteral("\u041c\u043e\u0441\u043a\u0432\u0430"),
         {QStringLiteral("the value of \"City\" in section \"User\"")}},
        {"key name beyond Latin-1",
         latin1,
         QStringLiteral("User"),
         QStringLiteral("\u03a9"),
         QStringLiteral("1"),
         {QStringLiteral("the key name of \"\u03a9\" in section \"User\" holds \"\u03a9\"")}},
        {"section name beyond Latin-1",
         latin1,
         QStringLiteral("\u03a9"),
         QStringLiteral("K"),
         QStringLiteral("1"),
         {QStringLiteral("the section name \"\u03a9\" holds \"\u03a9\"")}},
        {"a key another program wrote in UTF-8 that Latin-1 cannot hold",
         mixed,
         QStringLiteral("User"),
         QStringLiteral("\u03a9rt"),
         QStringLiteral("2"),
         {QStringLiteral("the line of \"\u03a9rt\" in section \"User\" holds \"\u03a9\"")}},
        {"Latin-1 text whose bytes would read back as UTF-8",
         latin1,
         QStringLiteral("User"),
         QStringLiteral("Odd"),
         QStringLiteral("\u00c3\u00a9"),
         {QStringLiteral("the value of \"Odd\" in section \"User\" would not read back as written")}},
    };
    const QString dir = makeTempDir();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + QStringLiteral("/MAVO%1.INI").arg(n++);
        writeFile(path, c.before);
        ini::IniFile ini(path);
        // The attempt must throw ini::Error whose message starts with the quoted file path and
        // contains each expected part; thrown or not, the file must still hold its original bytes.
        const auto expectRefused = [&](const std::function<void()>& write) {
            try {
                write();
                ADD_FAILURE() << "written";
            } catch (const ini::Error& error) {
                EXPECT_TRUE(error.message().startsWith(QStringLiteral("Cannot write the file \"") + path
                                                       + QStringLiteral("\": ")))
                    << error.message().toStdString();
                for (const QString& part : c.said)
                    EXPECT_TRUE(error.message().contains(part)) << error.message().toStdString();
            }
            EXPECT_EQ(readFile(path), c.before);
        };
        // The dry check and the real write face the same message and the same unchanged-bytes
        // test, on one IniFile.
        expectRefused([&] { ini.checkWritable(c.section, c.key, c.value); });
        expectRefused([&] { ini.writeString(c.section, c.key, c.value); });
    }
}

TEST(IniWrite, MissingFileIsCreatedWithTheSpellingGiven)
{
    const QString dir = makeTempDir();
    ini::IniFile ini(dir + QStringLiteral("/MAVO.INI"));
    // The surrounding blanks are dropped from section and key, and the missing file is expected
    // under the spelling given, MAVO.INI.
    ini.writeString(QStringLiteral(" Global "), QStringLiteral(" User "), QStringLiteral("jo"));
    EXPECT_EQ(readFile(dir + QStringLiteral("/MAVO.INI")), QByteArray("[Global]\r\nUser=jo\r\n"));

    // Another spelling finds the same file instead of making a second one.
    ini::IniFile(dir + QStringLiteral("/mavo.ini"))
        .writeString(QStringLiteral("Global"), QStringLiteral("Host"), QStringLiteral("h"));
    // Nothing else is left behind but the writers' lock file.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral(".mavo.ini.lock"), QStringLiteral("MAVO.INI")}));
    // The second IniFile, named in lower case, is expected to find MAVO.INI and append Host there;
    // the only other entry in the folder is the lock file.
    EXPECT_EQ(readFile(dir + QStringLiteral("/MAVO.INI")), QByteArray("[Global]\r\nUser=jo\r\nHost=h\r\n"));
}

TEST(IniWrite, InvalidNamesAndValuesAreRefusedAndChangeNothing)
{
    struct Bad {
        const char* name;
        QString section;
        QString key;
        QString value;
    };
    const Bad cases[] = {
        {"empty section", QStringLiteral("  "), QStringLiteral("K"), QStringLiteral("v")},
        {"empty key", QStringLiteral("S"), QString(), QStringLiteral("v")},
        {"line break in value", QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a\r\n[Evil]\r\nx=1")},
        {"line break in section", QStringLiteral("S]\n[T"), QStringLiteral("K"), QStringLiteral("v")},
        {"equals sign in key", QStringLiteral("S"), QStringLiteral("K=x"), QStringLiteral("v")},
        {"key that reads as a header", QStringLiteral("S"), QStringLiteral("[T]"), QStringLiteral("v")},
        {"key that reads as a comment", QStringLiteral("S"), QStringLiteral(";K"), QStringLiteral("v")},
    };
    // One file serves all rows, so each refusal must leave kOriginal for the next row as well as
    // for its own check.
    const QString path = makeTempDir() + QStringLiteral("/bad.ini");
    writeFile(path, kOriginal);
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh IniFile per row, so a refusal cannot leave state in the object that a later row
        // would run into.
        ini::IniFile ini(path);
        try {
            ini.writeString(c.section, c.key, c.value);
            ADD_FAILURE() << "no error";
        } catch (const ini::Error& error) {
            // The message must name the file; the unchanged-bytes check below runs whether or not
            // an error came.
            EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
        }
        EXPECT_EQ(readFile(path), kOriginal);
    }
}

} // namespace
