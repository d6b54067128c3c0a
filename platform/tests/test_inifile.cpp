#include "platform/codepage.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <climits>
#include <vector>

using platform::TIniFile;

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

class IniTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Belvane.ini")); }
    TIniFile Load(const QByteArray& content)
    {
        EXPECT_TRUE(WriteFileBytes(path(), content));
        return TIniFile(path());
    }
};

// ---- reading: a table of tricky files ----

TEST_F(IniTest, ReadsTrickyFilesAsTheProfileFunctionsDo)
{
    struct Case {
        const char* what;
        QByteArray content;
        const char* section;
        const char* key;
        const char* expected;   // nullptr: the key does not exist
    };
    const Case cases[] = {
        {"first of duplicate sections wins", "[A]\r\nk=1\r\n[a]\r\nk=2\r\nj=3\r\n", "A", "k", "1"},
        {"keys of a later duplicate section are not seen", "[A]\r\nk=1\r\n[a]\r\nj=3\r\n", "a", "j", nullptr},
        {"first of duplicate keys wins", "[A]\nk=1\nK=2\n", "a", "K", "1"},
        {"keys before any section belong to none", "k=0\n[A]\nk=1\n", "A", "k", "1"},
        {"blank lines and blanks around names and values", "\n\n  [ Sec ]  \n\n  key  =  val ue  \n\n", "sec", "KEY", "val ue"},
        {"= inside a value", "[A]\nurl=a=b=c\n", "A", "url", "a=b=c"},
        {"empty value exists", "[A]\nk=\n", "A", "k", ""},
        {"CRLF file", "[A]\r\nk=v\r\n", "A", "k", "v"},
        {"LF file without a final line end", "[A]\nk=v", "A", "k", "v"},
        {"mixed line ends", "[A]\r\nx=1\nk=v\r\n", "A", "k", "v"},
        {"comment line is no key", "[A]\n;k=5\n#k=6\n", "A", "k", nullptr},
        {"section without closing bracket", "[A\nk=v\n", "A", "k", nullptr},
        {"line without = is no key", "[A]\nk\n", "A", "k", nullptr},
        {"line starting with = is no key", "[A]\n=v\n", "A", "", nullptr},
        {"key of another section", "[A]\nk=1\n[B]\n", "B", "k", nullptr},
        {"cp1250 letters", "[A]\nname=\xE8\x65sk\xE1 \x9A\x6B\x6F\x64\x61\n", "A", "name", "česká škoda"},
        {"lower-case ip read as IP", "[Zarvo]\nip=10.0.0.5\n", "ZARVO", "IP", "10.0.0.5"},
    };
    for (const Case& c : cases) {
        const TIniFile ini = Load(c.content);
        const QString section = QString::fromLatin1(c.section), key = QString::fromLatin1(c.key);
        EXPECT_EQ(ini.ValueExists(section, key), c.expected != nullptr) << c.what;
        EXPECT_EQ(ini.ReadString(section, key, QStringLiteral("<def>")),
                  c.expected ? QString::fromUtf8(c.expected) : QStringLiteral("<def>"))
            << c.what;
    }
}

TEST_F(IniTest, ListsSectionsAndKeysOnceInFileOrder)
{
    const TIniFile ini = Load("pre=1\n[Zarvo]\nip=1\nIP=2\next=dcz\n[Firma]\nname1=x\n[zarvo]\nlanguage=2\n");
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Zarvo", "Firma"}));
    EXPECT_EQ(ini.ReadSection("ZARVO"), (QStringList{"ip", "ext"}));
    EXPECT_EQ(ini.ReadSectionValues("zarvo"), (QStringList{"ip=1", "ext=dcz"}));
    EXPECT_TRUE(ini.SectionExists("firma"));
    EXPECT_FALSE(ini.SectionExists("Apps"));
    EXPECT_TRUE(ini.ReadSection("Apps").isEmpty());
}

TEST_F(IniTest, NumbersFollowTheFileRules)
{
    struct Case { const char* text; int expected; };
    const int def = -777;
    const Case cases[] = {
        {"12", 12}, {"-5", -5}, {"+7", 7}, {" 42 ", 42},
        {"0x107", 263}, {"0XfF", 255}, {"0xFFFFFFFF", -1}, {"0xFF806347", static_cast<int>(0xFF806347u)},
        {"-0x10", -16},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"2147483648", def}, {"99999999999999999999", def}, {"0x123456789", def},
        {"yes", def}, {"", def}, {"12abc", def}, {"0x", def}, {"0xG1", def}, {"1.5", def}, {"-", def}, {"1 2", def},
    };
    for (const Case& c : cases) {
        const TIniFile ini = Load(QByteArray("[N]\nv=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("N", "v", def), c.expected) << c.text;
    }
    const TIniFile ini = Load("[N]\nyes=yes\nzero=0\ntwo=2\nhex=0x0\ndot=1.5\ncomma=2,25\nbad=1.2.3\n");
    EXPECT_EQ(ini.ReadInteger("N", "missing", 9), 9);
    EXPECT_TRUE(ini.ReadBool("N", "yes", true));      // not a number: the default
    EXPECT_FALSE(ini.ReadBool("N", "yes", false));
    EXPECT_FALSE(ini.ReadBool("N", "zero", true));
    EXPECT_TRUE(ini.ReadBool("N", "two", false));
    EXPECT_FALSE(ini.ReadBool("N", "hex", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "dot", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "comma", 0), 2.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "bad", 7.5), 7.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "yes", 7.5), 7.5);
}

TEST_F(IniTest, MissingAndUnreadableFilesReadAsEmpty)
{
    // Missing: defaults, and the first write creates the file.
    {
        TIniFile ini(path());
        EXPECT_TRUE(ini.Readable());
        EXPECT_EQ(ini.ReadInteger("Zarvo", "language", 1), 1);
        EXPECT_TRUE(ini.ReadSections().isEmpty());
        ini.WriteInteger("Zarvo", "language", 2);
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(ReadFileBytes(path()), QByteArray("[Zarvo]\r\nlanguage=2\r\n"));
    }
    // A folder in the file's place, and a file far too large for a settings
    // file: both read as empty and are never overwritten.
    QFile::remove(path());
    ASSERT_TRUE(QDir().mkpath(path()));
    {
        TIniFile ini(path());
        EXPECT_FALSE(ini.Readable());
        EXPECT_EQ(ini.ReadString("Zarvo", "ip", "def"), "def");
        ini.WriteString("Zarvo", "ip", "1.2.3.4");
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_FALSE(ini.LastError().isEmpty());
        EXPECT_TRUE(QFileInfo(path()).isDir());
    }
    ASSERT_TRUE(QDir(path()).removeRecursively());
    {
        QFile big(path());
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write("[Zarvo]\r\nip=9.9.9.9\r\n");
        ASSERT_TRUE(big.resize(17 * 1024 * 1024));   // sparse
    }
    {
        TIniFile ini(path());
        EXPECT_FALSE(ini.Readable());
        EXPECT_FALSE(ini.ValueExists("Zarvo", "ip"));
        ini.WriteString("Zarvo", "ip", "1.2.3.4");
        EXPECT_FALSE(ini.UpdateFile());
        EXPECT_EQ(QFileInfo(path()).size(), 17 * 1024 * 1024);
    }
}

// ---- writing ----

TEST_F(IniTest, RewriteKeepsForeignLinesInOrderAndWritesCrlf)
{
    // Comments, a key before any section, a duplicate section, a byte that
    // Windows-1250 leaves undefined (0x81), LF line ends.
    const QByteArray before =
        "; written by hand\n"
        "orphan=1\n"
        "[Firma]\n"
        "name1=Autoservis \x81 s.r.o.\n"
        "\n"
        "[Zarvo]\n"
        "ip=10.0.0.5\n"
        "odd line\n"
        "language=2\n"
        "\n"
        "[firma]\n"
        "name1=shadowed\n";
    TIniFile ini = Load(before);
    ini.WriteString("ZARVO", "IP", "10.0.0.6");     // existing key, other spelling
    ini.WriteString("Zarvo", "ext", "den");          // new key: end of its section
    ini.WriteInteger("Starter", "hideUnknowns", 0);  // new section: end of the file
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFileBytes(path()),
              QByteArray("; written by hand\r\n"
                         "orphan=1\r\n"
                         "[Firma]\r\n"
                         "name1=Autoservis \x81 s.r.o.\r\n"
                         "\r\n"
                         "[Zarvo]\r\n"
                         "ip=10.0.0.6\r\n"
                         "odd line\r\n"
                         "language=2\r\n"
                         "ext=den\r\n"
                         "\r\n"
                         "[firma]\r\n"
                         "name1=shadowed\r\n"
                         "\r\n"
                         "[Starter]\r\n"
                         "hideUnknowns=0\r\n"));
}

TEST_F(IniTest, ANumberWrittenAsTheNumberItsLineReadsKeepsTheLine)
{
    // A number in another spelling than the class writes (hex, leading
    // zeros, a sign, blanks) keeps its line when the same number is written;
    // another number, or a text, is written as the class writes it.
    struct Case {
        const char* line;
        bool integer;   // WriteInteger, else WriteBool
        int value;
        const char* after;   // the line after the store
    };
    const Case cases[] = {
        {"v=0x0", true, 0, "v=0x0"},
        {"v=012639424", true, 12639424, "v=012639424"},
        {"v=+7", true, 7, "v=+7"},
        {"v= 0XfF ", true, 255, "v= 0XfF "},
        {"v=0xFFFFFFFF", true, -1, "v=0xFFFFFFFF"},
        {"v=-0x10", true, -16, "v=-0x10"},
        {"v=01", false, 1, "v=01"},
        {"v=0x0", false, 0, "v=0x0"},
        {"v=0x0", true, 1, "v=1"},
        {"v=012", true, 13, "v=13"},
        {"v=2", false, 1, "v=1"},   // reads true, but is not the number written
        {"v=yes", false, 1, "v=1"},
        {"v=1.0", true, 1, "v=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TIniFile ini = Load(QByteArray("[N]\r\n") + c.line + "\r\nw=x\r\n");
        if (c.integer)
            ini.WriteInteger("N", "v", c.value);
        else
            ini.WriteBool("N", "v", c.value != 0);
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(ReadFileBytes(path()), QByteArray("[N]\r\n") + c.after + "\r\nw=x\r\n");
    }
    // A text written is the text: "0x0" over "0" is written as given.
    TIniFile ini = Load("[N]\r\nv=0\r\n");
    ini.WriteString("N", "v", "0x0");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFileBytes(path()), QByteArray("[N]\r\nv=0x0\r\n"));
}

TEST_F(IniTest, ValuesCannotAddKeysOrSections)
{
    TIniFile ini = Load("[Firma]\r\n");
    ini.WriteString("Firma", "paper_head", "line one\r\nline two\n[Zarvo]\nip=6.6.6.6\rX");
    ASSERT_TRUE(ini.UpdateFile());
    const TIniFile back(path());
    EXPECT_EQ(back.ReadString("Firma", "paper_head"), "line one, line two, [Zarvo], ip=6.6.6.6X");
    EXPECT_FALSE(back.SectionExists("Zarvo"));
    EXPECT_EQ(ReadFileBytes(path()), QByteArray("[Firma]\r\npaper_head=line one, line two, [Zarvo], ip=6.6.6.6X\r\n"));

    // Names that would change the file's structure are refused.
    EXPECT_FALSE(ini.WriteString("Firma", "a=b", "1"));
    EXPECT_FALSE(ini.WriteString("Firma", "a\nb", "1"));
    EXPECT_FALSE(ini.WriteString("Firma", "[x]", "1"));
    EXPECT_FALSE(ini.WriteString("Fir]ma", "k", "1"));
    EXPECT_FALSE(ini.WriteString("", "k", "1"));
    EXPECT_FALSE(ini.WriteString("Firma", " ", "1"));
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(TIniFile(path()).ReadSection("Firma"), QStringList{"paper_head"});
}

TEST_F(IniTest, TextsAreWindows1250OnDisk)
{
    TIniFile ini(path());
    ini.WriteString("Firma", "city", QString::fromUtf8("Příbram"));
    ini.WriteString("Firma", "name1", QString::fromUtf8("Dílna € 1"));
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFileBytes(path()), QByteArray("[Firma]\r\ncity=P\xF8\xED" "bram\r\nname1=D\xEDlna \x80 1\r\n"));
    EXPECT_EQ(TIniFile(path()).ReadString("firma", "CITY"), QString::fromUtf8("Příbram"));
    EXPECT_EQ(ini.ReadString("Firma", "name1"), QString::fromUtf8("Dílna € 1"));
}

// A Windows-1250 text that must hold a character Windows-1250 lacks (in a
// value, a key or a section name) is written whole in UTF-8 with its mark:
// the lines it keeps as the same characters, the new line in UTF-8; a text
// whose characters all fit stays Windows-1250 byte for byte. The same
// through UpdateFile, Update, a write-through object and a text in memory.
TEST_F(IniTest, AWindows1250TextThatMustHoldACharacterItLacksTurnsUtf8WithItsMark)
{
    struct Case {
        const char* what;
        QByteArray content;   // before
        const char* section;
        const char* key;
        const char* value;    // nullptr: "a", half of a surrogate pair alone, "z"
        QByteArray stored;    // after
        bool useUtf8 = false; // UseUtf8() before the write
    };
    // Czech letters, a comment, a key before the first section and bytes
    // Windows-1250 has no letter for, in Windows-1250.
    const QByteArray czech = "; pozn\xE1mka\r\nlose=\x81\x98\r\n[Zarvo]\r\nlanguage=4\r\n"
                             "[Firma]\r\nname1=D\xEDlna \x8Akoda \x80 \r\n";
    const QByteArray czechUtf8 = "\xEF\xBB\xBF; pozn\xC3\xA1mka\r\nlose=\xC2\x81\xC2\x98\r\n[Zarvo]\r\nlanguage=4\r\n"
                                 "[Firma]\r\nname1=D\xC3\xADlna \xC5\xA0koda \xE2\x82\xAC \r\n";
    const Case cases[] = {
        {"a settings folder with a Greek letter", czech, "DataPath", "Folder", "/home/dílna/Nastavení λ",
         czechUtf8 + "\r\n[DataPath]\r\nFolder=/home/d\xC3\xADlna/Nastaven\xC3\xAD \xCE\xBB\r\n"},
        {"an Italian folder", czech, "DataPath", "Folder", "/srv/città",
         czechUtf8 + "\r\n[DataPath]\r\nFolder=/srv/citt\xC3\xA0\r\n"},
        {"a French folder, replacing a value", czech, "Firma", "name1", "/srv/modèles",
         QByteArray(czechUtf8).replace("D\xC3\xADlna \xC5\xA0koda \xE2\x82\xAC ", "/srv/mod\xC3\xA8les")},
        {"a Spanish folder, a new key of a section", czech, "Zarvo", "Users", "/srv/Año",
         QByteArray(czechUtf8).replace("language=4\r\n", "language=4\r\nUsers=/srv/A\xC3\xB1o\r\n")},
        {"a character outside the BMP", czech, "Firma", "notes1", "Dílna 😀",
         czechUtf8 + "notes1=D\xC3\xADlna \xF0\x9F\x98\x80\r\n"},
        {"a section name", czech, "Měření λ", "k", "1", czechUtf8 + "\r\n[M\xC4\x9B\xC5\x99" "en\xC3\xAD \xCE\xBB]\r\nk=1\r\n"},
        {"a key name", czech, "Zarvo", "λ", "1", QByteArray(czechUtf8).replace("language=4\r\n", "language=4\r\n\xCE\xBB=1\r\n")},
        {"a text that fits stays Windows-1250 byte for byte", czech, "DataPath", "Folder",
         "/home/dílna/Nastavení Příliš žluťoučký kůň €", czech + "\r\n[DataPath]\r\nFolder=/home/d\xEDlna/Nastaven\xED "
                                                        "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \x80\r\n"},
        {"a new file", QByteArray(), "DataPath", "Folder", "/srv/città",
         "\xEF\xBB\xBF[DataPath]\r\nFolder=/srv/citt\xC3\xA0\r\n"},
        {"a new file whose text fits", QByteArray(), "DataPath", "Folder", "/srv/Plzeň",
         "[DataPath]\r\nFolder=/srv/Plze\xF2\r\n"},
        {"Windows-1250 behind a mark: one mark, the lines as the same characters", "\xEF\xBB\xBF" + czech,
         "DataPath", "Folder", "/srv/città", czechUtf8 + "\r\n[DataPath]\r\nFolder=/srv/citt\xC3\xA0\r\n"},
        {"already UTF-8 with its mark", czechUtf8, "Firma", "name1", "città",
         QByteArray(czechUtf8).replace("D\xC3\xADlna \xC5\xA0koda \xE2\x82\xAC ", "citt\xC3\xA0")},
        {"half of a surrogate pair alone is no character: it stays Windows-1250", czech, "Firma", "name1",
         nullptr, QByteArray(czech).replace("D\xEDlna \x8Akoda \x80 ", "a?z")},
        {"asked for: UTF-8 with its mark, the value fitting", czech, "Firma", "city", "Plzeň",
         czechUtf8 + "city=Plze\xC5\x88\r\n", true},
        {"asked for in a new file", QByteArray(), "Firma", "city", "Plzeň", "\xEF\xBB\xBF[Firma]\r\ncity=Plze\xC5\x88\r\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString section = QString::fromUtf8(c.section), key = QString::fromUtf8(c.key);
        const QString value = c.value ? QString::fromUtf8(c.value) : QStringLiteral("a") + QChar(0xD800) + QStringLiteral("z");
        const auto write = [&](TIniFile& f) {
            if (c.useUtf8)
                EXPECT_TRUE(f.UseUtf8());
            EXPECT_TRUE(f.WriteString(section, key, value));
        };
        const auto load = [&] {
            QFile::remove(path());
            if (!c.content.isNull())
                EXPECT_TRUE(WriteFileBytes(path(), c.content));
        };
        // What every other line read before the write.
        const TIniFile before = TIniFile::FromText(c.content);
        const auto linesKept = [&](const TIniFile& back) {
            for (const QString& s : before.ReadSections())
                for (const auto& [k, v] : before.ReadSectionEntries(s))
                    if (!(s == section && k == key))
                        EXPECT_EQ(back.ReadString(s, k), v) << s.toStdString() << "/" << k.toStdString();
        };
        {
            load();
            TIniFile ini(path());
            write(ini);
            ASSERT_TRUE(ini.UpdateFile());
            EXPECT_EQ(ReadFileBytes(path()), c.stored) << "UpdateFile";
            const TIniFile back(path());
            EXPECT_EQ(back.ReadString(section, key), c.value ? value : QStringLiteral("a?z"));
            EXPECT_EQ(ini.ReadString(section, key), back.ReadString(section, key)) << "the copy reads as the file";
            linesKept(back);
        }
        {
            load();
            TIniFile ini(path());
            ASSERT_TRUE(ini.Update(write));
            EXPECT_EQ(ReadFileBytes(path()), c.stored) << "Update";
        }
        if (!c.useUtf8) {
            load();
            TIniFile ini(path(), TIniFile::Mode::WriteThrough);
            EXPECT_TRUE(ini.WriteString(section, key, value));
            EXPECT_EQ(ReadFileBytes(path()), c.stored) << "write-through";
        }
        {
            TIniFile ini = TIniFile::FromText(c.content);
            write(ini);
            EXPECT_EQ(ini.Text(), c.stored) << "in memory";
            linesKept(TIniFile::FromText(ini.Text()));
        }
    }
}

// Every byte 0x00-0xFF of a Windows-1250 text (the five without a letter
// among them) reads as the same character after the text turned UTF-8.
TEST_F(IniTest, EveryByteOfAWindows1250TextReadsAsBeforeOnceItTurnsUtf8)
{
    QByteArray content = "[All]\r\n";
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            content += "b" + QByteArray::number(b) + "=a" + QByteArray(1, char(b)) + "z\r\n";
    }
    const TIniFile before = Load(content);
    TIniFile ini(path());
    ini.WriteString("All", "new", QString::fromUtf8("λ"));
    ASSERT_TRUE(ini.UpdateFile());
    const QByteArray stored = ReadFileBytes(path());
    ASSERT_TRUE(stored.startsWith("\xEF\xBB\xBF[All]\r\n"));
    const TIniFile back(path());
    for (int b = 0; b < 256; ++b) {
        if (b == '\r' || b == '\n')
            continue;
        const QString k = QStringLiteral("b%1").arg(b);
        EXPECT_EQ(back.ReadString("All", k), before.ReadString("All", k)) << b;
        EXPECT_EQ(back.ReadString("All", k).size(), 3) << b;
    }
    EXPECT_EQ(back.ReadString("All", "new"), QString::fromUtf8("λ"));
    // Written back as read, the UTF-8 text stays as it is.
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            ini.WriteString("All", QStringLiteral("b%1").arg(b), back.ReadString("All", QStringLiteral("b%1").arg(b)));
    }
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFileBytes(path()), stored);
}

// Every byte of a value comes back as read. A value read and written back
// unchanged (what a dialog does on a save that touched nothing) leaves the
// line as it was, and the value written under another key is the very bytes
// it was read from. In a Windows-1250 file: each byte 0x00-0xFF (the five
// bytes Windows-1250 has no letter for among them) inside, at either end of
// and alone in a value, a no-break space at an end, blanks around a value,
// and Czech names a text editor saved in UTF-8 without a mark (read as
// Windows-1250 reads them). In a file a text editor saved in UTF-8 with its
// mark: each ASCII byte and each character U+0080-U+00FF the same ways, and
// characters Windows-1250 lacks (Greek, an emoji, a mark inside a value);
// the file keeps its mark.
TEST_F(IniTest, EveryByteOfAValueComesBackAsRead)
{
    struct Case {
        QString what;
        QByteArray before, after;   // the key line as on disk: before + key + after
        QByteArray value;           // the value's bytes in it
    };
    const auto blank = [](int b) { return b == ' ' || (b >= '\t' && b <= '\r'); };
    // Each character inside, at either end of and alone in a value; blanks
    // only inside, as blanks around a value are no part of it.
    const auto placed = [&](std::vector<Case>& cases, const QString& what, const QByteArray& one, bool isBlank) {
        cases.push_back({what + QStringLiteral(" inside"), "", "=a" + one + "z", "a" + one + "z"});
        if (isBlank)
            return;
        cases.push_back({what + QStringLiteral(" at the end"), "", "=a" + one, "a" + one});
        cases.push_back({what + QStringLiteral(" at the start"), "", "=" + one + "z", one + "z"});
        cases.push_back({what + QStringLiteral(" alone"), "", "=" + one, one});
    };
    const auto text = [](std::vector<Case>& cases, const char* what, const char* utf8) {
        cases.push_back({QString::fromLatin1(what), "", QByteArray("=") + utf8, utf8});
    };

    std::vector<Case> cp1250;
    for (int b = 0; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            placed(cp1250, QStringLiteral("byte 0x%1").arg(b, 2, 16, QLatin1Char('0')),
                   QByteArray(1, static_cast<char>(b)), blank(b));
    }
    text(cp1250, "UTF-8 without a mark: a customer", "Řehoř Kuňák Ádám");
    text(cp1250, "UTF-8 without a mark: a town", "Plzeň");
    text(cp1250, "UTF-8 without a mark: ends in a byte Windows-1250 reads as a no-break space", "AUTO KOVÁŠ");
    text(cp1250, "UTF-8 without a mark: every Czech letter",
         "Příliš žluťoučký kůň úpěl ďábelské ódy ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ áčďéěíňóřšťúůýž");
    cp1250.push_back({QStringLiteral("blanks around the value and the key"), " ", " =  Plze\xF2 \t", "Plze\xF2"});

    std::vector<Case> utf8;
    for (int c = 0; c < 256; ++c) {
        if (c != '\r' && c != '\n')
            placed(utf8, QStringLiteral("U+%1").arg(c, 4, 16, QLatin1Char('0')), QString(QChar(c)).toUtf8(),
                   blank(c));
    }
    placed(utf8, QStringLiteral("lambda"), "\xCE\xBB", false);
    placed(utf8, QStringLiteral("an emoji"), "\xF0\x9F\x98\x80", false);
    placed(utf8, QStringLiteral("a mark"), "\xEF\xBB\xBF", false);
    placed(utf8, QStringLiteral("a line separator"), "\xE2\x80\xA8", false);
    text(utf8, "a probe", "Sonda λ před katalyzátorem – měření");
    text(utf8, "a size and an emoji", "Größe 😀");
    text(utf8, "every Czech letter", "Příliš žluťoučký kůň úpěl ďábelské ódy ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ áčďéěíňóřšťúůýž");
    utf8.push_back({QStringLiteral("blanks around the value and the key"), " ", " =  Plze\xC5\x88 \t", "Plze\xC5\x88"});

    const auto key = [](size_t i) { return QByteArray("v") + QByteArray::number(qulonglong(i)); };
    const auto copy = [](size_t i) { return QByteArray("c") + QByteArray::number(qulonglong(i)); };
    for (const auto& [form, mark, cases] :
         {std::tuple{"Windows-1250", QByteArray(), cp1250}, std::tuple{"UTF-8 with its mark", QByteArray("\xEF\xBB\xBF"), utf8}}) {
        SCOPED_TRACE(form);
        // One file holds every case as a key of its own; the copies follow them.
        QByteArray content = mark + "[Firma]\r\n";
        std::vector<QByteArray> expected{"[Firma]"};
        for (size_t i = 0; i < cases.size(); ++i) {
            const QByteArray line = cases[i].before + key(i) + cases[i].after;
            content += line + "\r\n";
            expected.push_back(line);
        }
        for (size_t i = 0; i < cases.size(); ++i)
            expected.push_back(copy(i) + "=" + cases[i].value);
        TIniFile ini = Load(content);
        std::vector<QString> values;
        for (size_t i = 0; i < cases.size(); ++i) {
            values.push_back(ini.ReadString("Firma", QString::fromLatin1(key(i))));
            ini.WriteString("Firma", QString::fromLatin1(key(i)), values.back());
        }
        // Written as read: the file stays as it is.
        ASSERT_TRUE(ini.UpdateFile());
        ASSERT_EQ(ReadFileBytes(path()), content);
        for (size_t i = 0; i < cases.size(); ++i)
            ini.WriteString("Firma", QString::fromLatin1(copy(i)), values[i]);
        ASSERT_TRUE(ini.UpdateFile());
        QByteArray written = ReadFileBytes(path());
        ASSERT_TRUE(written.startsWith(mark + "[Firma]\r\n"));
        written.remove(0, mark.size());
        ASSERT_TRUE(written.endsWith("\r\n"));
        QList<QByteArray> lines = written.split('\n');
        lines.removeLast();   // after the last line end
        ASSERT_EQ(size_t(lines.size()), expected.size());
        const TIniFile back(path());
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what.toStdString());
            EXPECT_EQ(lines[qsizetype(i) + 1], expected[i + 1] + "\r") << "the line as read";
            EXPECT_EQ(lines[qsizetype(cases.size() + i) + 1], expected[cases.size() + i + 1] + "\r") << "the copy";
            EXPECT_EQ(back.ReadString("Firma", QString::fromLatin1(key(i))), values[i]);
            EXPECT_EQ(back.ReadString("Firma", QString::fromLatin1(copy(i))), values[i]);
        }
    }
}

// A file a text editor saved in UTF-8 with its byte-order mark is read whole
// as UTF-8 and written back in UTF-8 with the mark (through UpdateFile,
// Update or an in-memory text): every line it holds as it stands, a value
// written as it reads leaving the file as it was, a changed value or a new
// section keeping the characters Windows-1250 lacks. A text without the
// whole mark is Windows-1250, and so is one whose text behind the mark is
// no valid UTF-8 (it is rewritten byte for byte, only the mark left out).
TEST_F(IniTest, AFileSavedInUtf8WithItsMarkIsWrittenBackInUtf8WithItsMark)
{
    struct Read {
        const char* section;
        const char* key;
        const char* expected;   // nullptr: the key does not exist
    };
    struct Write {
        const char* section;
        const char* key;
        const char* value;
    };
    struct Case {
        const char* what;
        QByteArray content;
        std::vector<Read> reads;
        QByteArray rewritten;   // after `write`
        Write write = {"Zarvo", "device", "263"};
    };
    const QByteArray firma = "\xEF\xBB\xBF[Firma]\r\nname1=Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80\r\n"
                             "  city =  \xC3\xA0 Plze\xC5\x88 \r\n[Zarvo]\r\nip=10.0.0.5";
    const Case cases[] = {
        {"mark and Czech letters, CRLF",
         "\xEF\xBB\xBF[Zarvo]\r\nip=zarvo-d\xC3\xADlna.local\r\nlanguage=2\r\n; pozn\xC3\xA1mka\r\n"
         "[Firma]\r\ncity=P\xC5\x99\xC3\xAD" "bram \xE6\x97\xA5\xE2\x82\xAC\r\n",
         {{"Zarvo", "ip", "zarvo-dílna.local"}, {"zarvo", "LANGUAGE", "2"}, {"Firma", "city", "Příbram 日€"}},
         "\xEF\xBB\xBF[Zarvo]\r\nip=zarvo-d\xC3\xADlna.local\r\nlanguage=2\r\n; pozn\xC3\xA1mka\r\ndevice=263\r\n"
         "[Firma]\r\ncity=P\xC5\x99\xC3\xAD" "bram \xE6\x97\xA5\xE2\x82\xAC\r\n"},
        {"mark: a changed value with Greek and an emoji, the other lines as they stand", firma,
         {{"Firma", "name1", "Größe 😀"}, {"Firma", "city", "à Plzeň"}},
         "\xEF\xBB\xBF[Firma]\r\nname1=Sonda \xCE\xBB p\xC5\x99" "ed katalyz\xC3\xA1torem \xE2\x80\x93 m\xC4\x9B\xC5\x99" "en\xC3\xAD "
         "\xF0\x9F\x98\x80\r\n  city =  \xC3\xA0 Plze\xC5\x88 \r\n[Zarvo]\r\nip=10.0.0.5\r\n",
         {"Firma", "name1", "Sonda λ před katalyzátorem – měření 😀"}},
        {"mark: a new section and key in UTF-8", firma, {{"Měření", "λ1", nullptr}},
         firma + "\r\n\r\n[M\xC4\x9B\xC5\x99" "en\xC3\xAD]\r\n\xCE\xBB" "1=\xF0\x9F\x98\x80\r\n", {"Měření", "λ1", "😀"}},
        {"mark: a value written as it reads leaves the file as it is", firma + "\r\n", {{"Firma", "city", "à Plzeň"}},
         firma + "\r\n", {"Firma", "city", "à Plzeň"}},
        {"mark and LF line ends, no final line end", "\xEF\xBB\xBF[Zarvo]\nip=10.0.0.5\nlanguage=8",
         {{"Zarvo", "ip", "10.0.0.5"}, {"Zarvo", "language", "8"}},
         "\xEF\xBB\xBF[Zarvo]\r\nip=10.0.0.5\r\nlanguage=8\r\ndevice=263\r\n"},
        {"mark and a blank first line", "\xEF\xBB\xBF\r\n[Zarvo]\r\nip=10.0.0.5\r\n",
         {{"Zarvo", "ip", "10.0.0.5"}},
         "\xEF\xBB\xBF\r\n[Zarvo]\r\nip=10.0.0.5\r\ndevice=263\r\n"},
        {"mark only", "\xEF\xBB\xBF", {{"Zarvo", "ip", nullptr}}, "\xEF\xBB\xBF[Zarvo]\r\ndevice=263\r\n"},
        {"mark, then bytes that are no UTF-8: Windows-1250 behind the mark", "\xEF\xBB\xBF[Zarvo]\r\nip=\xE8x\r\n",
         {{"Zarvo", "ip", "čx"}},
         "[Zarvo]\r\nip=\xE8x\r\ndevice=263\r\n"},
        {"mark and company lines in Windows-1250",
         "\xEF\xBB\xBF[Firma]\r\nname1=Autoservis \xD8" "eho\xF8 Ku\xF2\xE1k\r\nname2=Plze\xF2, \x8Akoda\x81\r\n"
         "[Zarvo]\r\nlanguage=2\r\n",
         {{"Firma", "name1", "Autoservis Řehoř Kuňák"}, {"Firma", "name2", "Plzeň, Škoda\xC2\x81"}},
         "[Firma]\r\nname1=Autoservis \xD8" "eho\xF8 Ku\xF2\xE1k\r\nname2=Plze\xF2, \x8Akoda\x81\r\n"
         "[Zarvo]\r\nlanguage=2\r\ndevice=263\r\n"},
        {"mark, valid UTF-8 up to a Windows-1250 letter in the last line",
         "\xEF\xBB\xBF[Zarvo]\r\nip=zarvo-d\xC3\xADlna.local\r\n; pozn\xE1mka",
         {{"Zarvo", "ip", "zarvo-d\xC4\x82\xC2\xADlna.local"}},
         "[Zarvo]\r\nip=zarvo-d\xC3\xADlna.local\r\n; pozn\xE1mka\r\ndevice=263\r\n"},
        {"part of a mark is Windows-1250 text", "\xEF\xBB[Zarvo]\r\nip=10.0.0.5\r\n",
         {{"Zarvo", "ip", nullptr}},
         "\xEF\xBB[Zarvo]\r\nip=10.0.0.5\r\n\r\n[Zarvo]\r\ndevice=263\r\n"},
        {"a mark after the start is Windows-1250 text", "\r\n\xEF\xBB\xBF[Zarvo]\r\nip=10.0.0.5\r\n",
         {{"Zarvo", "ip", nullptr}},
         "\r\n\xEF\xBB\xBF[Zarvo]\r\nip=10.0.0.5\r\n\r\n[Zarvo]\r\ndevice=263\r\n"},
        {"no mark: Windows-1250", "[Zarvo]\r\nip=zarvo-d\xEDlna.local\r\n",
         {{"Zarvo", "ip", "zarvo-dílna.local"}},
         "[Zarvo]\r\nip=zarvo-d\xEDlna.local\r\ndevice=263\r\n"},
    };
    const auto check = [](const TIniFile& ini, const Case& c, const char* how) {
        for (const Read& r : c.reads) {
            const QString section = QString::fromUtf8(r.section), key = QString::fromUtf8(r.key);
            EXPECT_EQ(ini.ValueExists(section, key), r.expected != nullptr) << c.what << ", " << how;
            EXPECT_EQ(ini.ReadString(section, key, QStringLiteral("<def>")),
                      r.expected ? QString::fromUtf8(r.expected) : QStringLiteral("<def>"))
                << c.what << ", " << how << ": " << r.key;
        }
    };
    for (const Case& c : cases) {
        const QString section = QString::fromUtf8(c.write.section), key = QString::fromUtf8(c.write.key);
        const QString value = QString::fromUtf8(c.write.value);
        check(Load(c.content), c, "read");
        check(TIniFile::FromText(c.content), c, "read in memory");
        {
            TIniFile ini = Load(c.content);
            ini.WriteString(section, key, value);
            EXPECT_EQ(ini.ReadString(section, key), value) << c.what << ", UpdateFile";
            ASSERT_TRUE(ini.UpdateFile()) << c.what;
            EXPECT_EQ(ReadFileBytes(path()), c.rewritten) << c.what << ", UpdateFile";
            EXPECT_EQ(TIniFile(path()).ReadString(section, key), value) << c.what << ", read back";
        }
        {
            TIniFile ini = Load(c.content);
            ASSERT_TRUE(ini.Update([&](TIniFile& f) { f.WriteString(section, key, value); })) << c.what;
            EXPECT_EQ(ReadFileBytes(path()), c.rewritten) << c.what << ", Update";
        }
        {
            TIniFile ini = TIniFile::FromText(c.content);
            ini.WriteString(section, key, value);
            EXPECT_EQ(ini.Text(), c.rewritten) << c.what << ", in memory";
        }
    }
}

// The form is the file's as it stands when the edits are stored: a file an
// editor saved in UTF-8 with its mark after the object read it takes the
// edit in UTF-8, and one that another program wrote back in Windows-1250
// takes it in Windows-1250.
TEST_F(IniTest, EditsAreStoredInTheFormOfTheFileOnDiskAtTheStore)
{
    struct Case {
        const char* what;
        QByteArray read, onDisk, stored;
        const char* value = "Sonda λ 😀";
    };
    const Case cases[] = {
        {"saved in UTF-8 with the mark meanwhile", "[Firma]\r\ncity=Plze\xF2\r\n",
         "\xEF\xBB\xBF[Firma]\r\ncity=Plze\xC5\x88\r\n",
         "\xEF\xBB\xBF[Firma]\r\ncity=Plze\xC5\x88\r\nname1=Sonda \xCE\xBB \xF0\x9F\x98\x80\r\n"},
        {"written back in Windows-1250 meanwhile, a value that fits", "\xEF\xBB\xBF[Firma]\r\ncity=Plze\xC5\x88\r\n",
         "[Firma]\r\ncity=Plze\xF2\r\n", "[Firma]\r\ncity=Plze\xF2\r\nname1=Sonda p\xF8" "ed\r\n", "Sonda před"},
        {"written back in Windows-1250 meanwhile, a value it lacks", "\xEF\xBB\xBF[Firma]\r\ncity=Plze\xC5\x88\r\n",
         "[Firma]\r\ncity=Plze\xF2\r\n",
         "\xEF\xBB\xBF[Firma]\r\ncity=Plze\xC5\x88\r\nname1=Sonda \xCE\xBB \xF0\x9F\x98\x80\r\n"},
    };
    for (const Case& c : cases) {
        TIniFile ini = Load(c.read);
        ini.WriteString("Firma", "name1", QString::fromUtf8(c.value));
        ASSERT_TRUE(WriteFileBytes(path(), c.onDisk));
        ASSERT_TRUE(ini.UpdateFile()) << c.what;
        EXPECT_EQ(ReadFileBytes(path()), c.stored) << c.what;
        EXPECT_EQ(ini.Text(), c.stored) << c.what;   // the copy in memory follows the file
        EXPECT_EQ(ini.ReadString("Firma", "city"), QString::fromUtf8("Plzeň")) << c.what;
    }
}

TEST_F(IniTest, DeleteKeyAndEraseSection)
{
    TIniFile ini = Load("[A]\nk=1\nK=2\nj=3\n[B]\nx=1\n[a]\nk=4\n");
    ini.DeleteKey("a", "k");
    EXPECT_FALSE(ini.ValueExists("A", "k"));   // every line of the key in the first section
    ini.EraseSection("b");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFileBytes(path()), QByteArray("[A]\r\nj=3\r\n[a]\r\nk=4\r\n"));
    ini.EraseSection("A");                     // every section of that name
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFileBytes(path()), QByteArray());
    EXPECT_TRUE(ini.DeleteKey("None", "k"));   // nothing to delete is no failure
    EXPECT_TRUE(ini.UpdateFile());
}

// As a new file: Windows-1250 without a mark, also where a text editor
// saved the file in UTF-8 with its mark.
TEST_F(IniTest, ClearStartsTheFileAgainWithWhatFollows)
{
    for (const QByteArray& mark : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        TIniFile ini = Load(mark + "; pozn\xC3\xA1mka\r\n[A]\r\nk=1\r\n");
        ASSERT_TRUE(ini.Update([](TIniFile& f) {
            f.Clear();
            EXPECT_TRUE(f.ReadSections().isEmpty());
            f.WriteString("B", "x", QString::fromUtf8("2 č"));
        }));
        EXPECT_EQ(ReadFileBytes(path()), QByteArray("[B]\r\nx=2 \xE8\r\n"));
    }
}

TEST_F(IniTest, BufferedWritesWaitAndMergeWithOtherWriters)
{
    EXPECT_TRUE(WriteFileBytes(path(), "[Zarvo]\r\nlanguage=1\r\n"));
    TIniFile a(path()), b(path());
    a.WriteInteger("Zarvo", "language", 8);
    a.WriteString("Zarvo", "ext", "dde");
    EXPECT_EQ(ReadFileBytes(path()), QByteArray("[Zarvo]\r\nlanguage=1\r\n"));   // not yet stored
    EXPECT_EQ(a.ReadInteger("Zarvo", "language", 0), 8);                   // but seen by its object
    b.WriteString("Firma", "name1", "Garage");
    b.DeleteKey("Zarvo", "language");
    ASSERT_TRUE(b.UpdateFile());
    ASSERT_TRUE(a.UpdateFile());   // re-reads b's file and applies only a's edits
    const TIniFile c(path());
    EXPECT_EQ(c.ReadInteger("Zarvo", "language", 0), 8);
    EXPECT_EQ(c.ReadString("Zarvo", "ext"), "dde");
    EXPECT_EQ(c.ReadString("Firma", "name1"), "Garage");
    // a's copy now holds the merged file too.
    EXPECT_EQ(a.ReadString("Firma", "name1"), "Garage");

    // Update(): the edit runs on the file as it is under the lock.
    TIniFile stale(path());
    TIniFile other(path());
    other.WriteInteger("Count", "n", 5);
    ASSERT_TRUE(other.UpdateFile());
    ASSERT_TRUE(stale.Update([](TIniFile& f) { f.WriteInteger("Count", "n", f.ReadInteger("Count", "n", 0) + 1); }));
    EXPECT_EQ(TIniFile(path()).ReadInteger("Count", "n", 0), 6);
}

TEST_F(IniTest, WriteThroughStoresEveryWrite)
{
    TIniFile ini(path(), TIniFile::Mode::WriteThrough);
    EXPECT_TRUE(ini.WriteBool("Zarvo", "useStarter4", false));
    EXPECT_EQ(ReadFileBytes(path()), QByteArray("[Zarvo]\r\nuseStarter4=0\r\n"));
    EXPECT_TRUE(ini.WriteBool("Zarvo", "littleEndian", true));
    EXPECT_TRUE(ini.WriteFloat("Zarvo", "f", 0.25));
    EXPECT_EQ(ReadFileBytes(path()), QByteArray("[Zarvo]\r\nuseStarter4=0\r\nlittleEndian=1\r\nf=0.25\r\n"));
    EXPECT_TRUE(ini.DeleteKey("Zarvo", "f"));
    EXPECT_EQ(ReadFileBytes(path()), QByteArray("[Zarvo]\r\nuseStarter4=0\r\nlittleEndian=1\r\n"));
}

TEST_F(IniTest, FailedWriteIsReportedAndLeavesTheFileWhole)
{
    const QByteArray before = "[Zarvo]\r\nip=10.0.0.5\r\n";
    EXPECT_TRUE(WriteFileBytes(path(), before));
    // The lock file cannot be made: nothing is written.
    ASSERT_TRUE(QDir().mkpath(platform::IniLockPath(path())));
    TIniFile ini(path());
    ini.WriteString("Zarvo", "ip", "1.1.1.1");
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_FALSE(ini.LastError().isEmpty());
    EXPECT_EQ(ReadFileBytes(path()), before);
    // The edit stays pending and is stored once writing works again.
    ASSERT_TRUE(QDir(platform::IniLockPath(path())).removeRecursively());
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_EQ(TIniFile(path()).ReadString("Zarvo", "ip"), "1.1.1.1");
    // A folder that does not exist: the write fails, nothing is created.
    TIniFile nowhere(dir.filePath("missing/Belvane.ini"));
    nowhere.WriteString("A", "k", "v");
    EXPECT_FALSE(nowhere.UpdateFile());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
    // No temporary files are left beside the file.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, (QStringList{"Belvane.ini"}));
}

TEST_F(IniTest, SectionEntriesComeInFileOrderWithTheFirstOfEachKey)
{
    const TIniFile ini = Load("[E]\r\ncount=3\r\nerr1=P0100\r\n; c\r\nERR1=shadowed\r\nerr3= P0300 \r\n[e]\r\nerr2=later\r\n");
    const std::vector<std::pair<QString, QString>> expected = {
        {"count", "3"}, {"err1", "P0100"}, {"err3", "P0300"}};
    EXPECT_EQ(ini.ReadSectionEntries("e"), expected);
    EXPECT_TRUE(ini.ReadSectionEntries("none").empty());
}

TEST_F(IniTest, LockFileIsInTheRuntimeFolderAndTheSameForEverySpelling)
{
    const QString lock = platform::IniLockPath(path());
    EXPECT_TRUE(lock.startsWith(platform::RuntimeDir())) << lock.toStdString();
    EXPECT_TRUE(QFileInfo(lock).fileName().startsWith("velstra-ini-"));
    // The same file by a relative-looking path and through a linked folder.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Archive")));
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath("Archive/up")));
    EXPECT_EQ(platform::IniLockPath(dir.filePath("Archive/../Belvane.ini")), lock);
    EXPECT_EQ(platform::IniLockPath(dir.filePath("Archive/up/Belvane.ini")), lock);
    // Before the file exists too, and the name does not change once it does.
    EXPECT_FALSE(QFileInfo::exists(path()));
    TIniFile ini(dir.filePath("Archive/up/Belvane.ini"));
    ini.WriteInteger("Zarvo", "language", 2);
    EXPECT_TRUE(ini.UpdateFile()) << ini.LastError().toStdString();
    EXPECT_EQ(platform::IniLockPath(path()), lock);
    EXPECT_TRUE(QFileInfo::exists(lock));
    // Another file has another lock; nothing but the file is beside it.
    EXPECT_NE(platform::IniLockPath(dir.filePath("Tomvera.ini")), lock);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"Belvane.ini"}));
}

// ---- two processes writing the same file ----

constexpr int kChildWrites = 200;

// Run only as a child of WritersInTwoProcessesKeepEachOthersKeys.
TEST(IniChild, Writer)
{
    const QString file = qEnvironmentVariable("VELSTRA_INI_CHILD_FILE");
    const QString tag = qEnvironmentVariable("VELSTRA_INI_CHILD_TAG");
    if (file.isEmpty() || tag.isEmpty())
        GTEST_SKIP() << "helper of the two-process test";
    for (int i = 0; i < kChildWrites; ++i) {
        TIniFile ini(file);
        ini.WriteInteger(tag, QStringLiteral("k%1").arg(i), i);
        ini.WriteInteger(QStringLiteral("Shared"), tag, i);
        ASSERT_TRUE(ini.UpdateFile()) << ini.LastError().toStdString();
    }
}

TEST_F(IniTest, WritersInTwoProcessesKeepEachOthersKeys)
{
    EXPECT_TRUE(WriteFileBytes(path(), "[Keep]\r\nmarker=1\r\n"));
    std::vector<std::unique_ptr<QProcess>> children;
    for (const char* tag : {"ChildA", "ChildB"}) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELSTRA_INI_CHILD_FILE", path());
        env.insert("VELSTRA_INI_CHILD_TAG", tag);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(platform::ProgramFilePath(), {"--gtest_filter=IniChild.Writer"});
        ASSERT_TRUE(p->waitForStarted(10000));
        children.push_back(std::move(p));
    }
    // While they write, every read sees a whole file.
    int reads = 0;
    while (children[0]->state() != QProcess::NotRunning || children[1]->state() != QProcess::NotRunning) {
        const TIniFile ini(path());
        ASSERT_EQ(ini.ReadInteger("Keep", "marker", 0), 1);
        ++reads;
        children[0]->waitForFinished(5);
        children[1]->waitForFinished(5);
    }
    for (auto& p : children) {
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
    }
    const TIniFile ini(path());
    for (const char* tag : {"ChildA", "ChildB"}) {
        for (int i = 0; i < kChildWrites; ++i)
            ASSERT_EQ(ini.ReadInteger(tag, QStringLiteral("k%1").arg(i), -1), i) << tag << " " << i;
        EXPECT_EQ(ini.ReadInteger("Shared", tag, -1), kChildWrites - 1);
    }
    EXPECT_EQ(ini.ReadSections().size(), 4);   // Keep, Shared, ChildA, ChildB: none doubled
    EXPECT_GT(reads, 0);
}

} // namespace

// ---- in memory: a text that never touches the disk ----

TEST_F(IniTest, InMemoryTextReadsWritesAndKeepsForeignLines)
{
    TIniFile ini = TIniFile::FromText("; note\r\n[General]\r\nHeadSize=4096\r\n   \r\n[Graph]\nColCount=2\n");
    EXPECT_EQ(ini.ReadInteger("GENERAL", "headsize", 0), 4096);
    EXPECT_EQ(ini.ReadInteger("graph", "COLCOUNT", 0), 2);
    ini.WriteInteger("GENERAL", "AppendedHead", 512);
    ini.WriteString("ACTIVE", "CH1", QStringLiteral("č"));
    EXPECT_EQ(ini.Text(), QByteArray("; note\r\n[General]\r\nHeadSize=4096\r\nAppendedHead=512\r\n   \r\n"
                                     "[Graph]\r\nColCount=2\r\n\r\n[ACTIVE]\r\nCH1=\xE8\r\n"));
    ini.Reload();   // nothing on disk to read again: the text stays
    EXPECT_EQ(ini.ReadInteger("General", "AppendedHead", 0), 512);
    EXPECT_TRUE(ini.UpdateFile());
    EXPECT_FALSE(ini.Update([](TIniFile&) {}));
    EXPECT_FALSE(ini.LastError().isEmpty());
    EXPECT_TRUE(TIniFile::FromText(QByteArray()).Text().isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}
