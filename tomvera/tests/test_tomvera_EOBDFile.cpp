// The EOBD record file: its checksum, the reader with its defaults and the
// writer with its key order, and saving that never loses the old file.
#include "platform/inifile.h"
#include "testsupport/testsupport.h"
#include "tomvera/EOBDFile.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using tomvera::EOBDFile;

QString Fixture(const char* name)
{
    return testsupport::SourceDir() + QStringLiteral("/tomvera/tests/data/") + QString::fromLatin1(name);
}

// Encodes v as four bytes, most significant first, which is the order the record file stores its
// checksum in; for example 0x478A7939 gives 47 8A 79 39, the tail of kTwoUnitFile.
QByteArray Be32(uint32_t v)
{
    QByteArray b;
    for (int shift : {24, 16, 8, 0})
        b.append(static_cast<char>((v >> shift) & 0xFF));
    return b;
}

// The members of two records, field by field, with the member's name on a
// difference.
void ExpectSameRecord(const EOBDFile& a, const EOBDFile& b)
{
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.VIN, b.VIN);
    EXPECT_EQ(a.SPZ, b.SPZ);
    EXPECT_EQ(a.Serial, b.Serial);
    EXPECT_EQ(a.Car, b.Car);
    EXPECT_EQ(a.protcolID, b.protcolID);
    EXPECT_EQ(a.dateMeasured, b.dateMeasured);
    EXPECT_EQ(a.isSTKAttachment, b.isSTKAttachment);
    // ASSERT rather than EXPECT, so that a difference in unit count stops here before the loop
    // indexes past the end of the shorter list.
    ASSERT_EQ(a.units.size(), b.units.size());
    for (size_t i = 0; i < a.units.size(); ++i) {
        // Tags every failure inside the loop with the unit's index, so a report shows which unit
        // differs.
        SCOPED_TRACE(i);
        const auto& x = a.units[i];
        const auto& y = b.units[i];
        EXPECT_EQ(x.readiness, y.readiness);
        EXPECT_EQ(x.readinessResult, y.readinessResult);
        EXPECT_EQ(x.errors, y.errors);
        EXPECT_EQ(x.CIN, y.CIN);
        EXPECT_EQ(x.CVN, y.CVN);
        EXPECT_EQ(x.VIN, y.VIN);
        EXPECT_EQ(x.MIL, y.MIL);
        EXPECT_EQ(x.protocolName, y.protocolName);
        EXPECT_EQ(x.address, y.address);
        EXPECT_EQ(x.DTC_km, y.DTC_km);
        EXPECT_EQ(x.DTC_min, y.DTC_min);
        EXPECT_EQ(x.DTC_erased, y.DTC_erased);
    }
}

// A two-unit record with every kind of member filled.
EOBDFile TwoUnitRecord()
{
    EOBDFile r;
    // The note holds a CRLF line break, which the file stores as "<br>", as the Name line of
    // kTwoUnitText shows.
    r.Name = QString::fromUtf8("Kontrola\r\npo opravě");
    r.VIN = "TMB1";
    r.SPZ = "1AB 2345";
    r.Serial = "ZV-1";
    r.Car = QString::fromUtf8("Škoda Fabia");
    r.protcolID = "77";
    r.dateMeasured = QDateTime(QDate(2026, 12, 13), QTime(8, 30, 5));
    r.isSTKAttachment = true;
    EOBDFile::eobd_ecu_t u0;
    u0.readiness = "000|0-1--000";
    u0.readinessResult = 1;
    u0.CIN = "C1";
    u0.CVN = "V1";
    u0.VIN = "TMB1";
    u0.MIL = 1;
    u0.protocolName = "CAN";
    // Saved in decimal, as "address=2024" in the expected text.
    u0.address = 0x7E8;
    u0.DTC_km = 12;
    u0.DTC_min = 30;
    u0.errors = QStringList{"P0101", "P0300"};
    // The second unit keeps every default except its protocol name, so the expected text shows how
    // defaults are written: readinessResult 3, -1 for MIL, address and the counters, and empty
    // strings.
    EOBDFile::eobd_ecu_t u1;
    u1.protocolName = "KWP";
    // The first unit is saved under [EOBD] and [ERRORS], and the second under the numbered
    // [EOBD_01] and [Errors_01].
    r.units = {u0, u1};
    return r;
}

// The file TwoUnitRecord() is saved as, written out by hand.
const QByteArray kTwoUnitText =
    "[Info]\r\nversion=256\r\nName=Kontrola<br>po oprav\xEC\r\nVIN=TMB1\r\nSPZ=1AB 2345\r\nSerial=ZV-1\r\n"
    "\r\n[Module]\r\nCar=\x8Akoda Fabia\r\n"
    "\r\n[Common]\r\nprotcolID=77\r\ndateMeasured=13.12.2026 08:30:05\r\nisSTKAttachment=1\r\n"
    "\r\n[EOBD]\r\nreadiness=000|0-1--000\r\nreadinessResult=1\r\nCIN=C1\r\nCVN=V1\r\nVIN=TMB1\r\nMIL=1\r\n"
    "protocolName=CAN\r\naddress=2024\r\nDTC_km=12\r\nDTC_min=30\r\nDTC_erased=-1\r\n"
    "\r\n[ERRORS]\r\ncount=2\r\nerr1=P0101\r\nerr2=P0300\r\n"
    "\r\n[EOBD_01]\r\nreadiness=\r\nreadinessResult=3\r\nCIN=\r\nCVN=\r\nVIN=\r\nMIL=-1\r\nprotocolName=KWP\r\n"
    "address=-1\r\nDTC_km=-1\r\nDTC_min=-1\r\nDTC_erased=-1\r\n"
    "\r\n[Errors_01]\r\ncount=0\r\n";
const QByteArray kTwoUnitFile = kTwoUnitText + QByteArray(1, '\0') + QByteArray("\x47\x8A\x79\x39", 4);

class EobdFileTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    // A path inside the test's temporary folder; the default name record.obd is the file that
    // LoadBytes always writes.
    QString path(const char* name = "record.obd") const { return dir.filePath(QString::fromLatin1(name)); }
    // Writes bytes to record.obd and loads them through the constructor that takes a message
    // callback; each callback call adds one to *warnings when a counter is given, so tests can
    // count warnings without showing a dialog.
    EOBDFile LoadBytes(const QByteArray& bytes, int* warnings = nullptr)
    {
        EXPECT_TRUE(WriteFileBytes(path(), bytes));
        return EOBDFile(path(), [warnings](const QString&, const QString&) {
            if (warnings)
                ++*warnings;
        });
    }
};

// ---- checksum ----

TEST(EobdChecksum, IsTheCrc32OfTheBytesBeforeTheFirstZero)
{
    // The well-known CRC-32 check value of "123456789".
    EXPECT_EQ(EOBDFile::Checksum("123456789"), 0xCBF43926u);
    // Bytes after the first zero, here 0x01 and 0x02, do not change the result.
    EXPECT_EQ(EOBDFile::Checksum(QByteArray("123456789\0\x01\x02", 12)), 0xCBF43926u);
    // Empty input and input that starts with a zero both give 0, which is the CRC of no bytes.
    EXPECT_EQ(EOBDFile::Checksum(QByteArray()), 0u);
    EXPECT_EQ(EOBDFile::Checksum(QByteArray("\0abc", 4)), 0u);
}

// ---- reading ----

TEST_F(EobdFileTest, TheChecksumFlagFollowsTheFilesEnd)
{
    const QByteArray text = "[Info]\r\nVIN=TMB1\r\n[EOBD]\r\nMIL=1\r\n";
    // The text's checksum as it sits in a file, four bytes, most significant first.
    const QByteArray crc = Be32(EOBDFile::Checksum(text));
    struct Case {
        const char* what;
        QByteArray bytes;
        bool flag;
    };
    // Only a zero terminator followed by four bytes equal to the text's checksum sets the flag;
    // three bytes, no bytes or a value off by one bit leave it false, and anything after the four
    // bytes is ignored.
    const Case cases[] = {
        {"plain INI text", text, false},
        {"terminator and checksum", text + '\0' + crc, true},
        {"terminator and three bytes", text + '\0' + crc.left(3), false},
        {"terminator alone", text + '\0', false},
        {"a wrong checksum", text + '\0' + Be32(EOBDFile::Checksum(text) ^ 1), false},
        {"bytes after the checksum", text + '\0' + crc + "tail", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EOBDFile r = LoadBytes(c.bytes);
        EXPECT_EQ(r.ChecksumOK, c.flag);
        // The record loads in full either way.
        EXPECT_EQ(r.VIN, "TMB1");
        ASSERT_EQ(r.units.size(), 1u);
        EXPECT_EQ(r.units[0].MIL, 1);
    }
}

TEST_F(EobdFileTest, EveryFlippedByteOfTheTextFailsTheChecksum)
{
    const QByteArray good = ReadFileBytes(Fixture("petrol.obd"));
    // z is the terminator's offset, so every byte before it is part of the checksummed text.
    const qsizetype z = good.indexOf('\0');
    ASSERT_GT(z, 0);
    EXPECT_TRUE(LoadBytes(good).ChecksumOK);
    for (qsizetype i = 0; i < z; ++i) {
        QByteArray bad = good;
        // Flipping the lowest bit always changes the byte, and the next assert makes sure it never
        // becomes zero, which would move the terminator and shorten the text instead of corrupting
        // it.
        bad[i] = static_cast<char>(bad.at(i) ^ 0x01);
        ASSERT_NE(bad.at(i), '\0');
        // ChecksumMatches takes the bytes directly, so the loop needs no file for each flipped
        // byte.
        EXPECT_FALSE(EOBDFile::ChecksumMatches(bad)) << "byte " << i;
    }
    // And through a file, as the page sees it.
    EXPECT_FALSE(EOBDFile(Fixture("badcrc.obd")).ChecksumOK);
}

TEST_F(EobdFileTest, TheChecksumBytesNeverReachAKey)
{
    // The last line has no line end: read as text, the checksum would run
    // into the code's value; and what follows the terminator is no text.
    const QByteArray text = "[EOBD]\r\n[ERRORS]\r\ncount=1\r\nerr1=P0100";
    // After the checksum comes text that would add a unit if it were parsed; the record must still
    // have one unit, and its last code must be exactly P0100 with no checksum bytes attached.
    const QByteArray file = text + '\0' + Be32(EOBDFile::Checksum(text)) + "\r\n[EOBD_01]\r\nMIL=1\r\n";
    const EOBDFile r = LoadBytes(file);
    ASSERT_EQ(r.units.size(), 1u);
    EXPECT_EQ(r.units[0].errors, QStringList{"P0100"});
}

TEST_F(EobdFileTest, ReadsTheFixturesInFull)
{
    const EOBDFile petrol(Fixture("petrol.obd"));
    EXPECT_TRUE(petrol.ChecksumOK);
    EXPECT_EQ(petrol.Name, QString::fromUtf8("Emisní kontrola před STK\r\nZákazník čeká v dílně"));
    EXPECT_EQ(petrol.Car, QString::fromUtf8("Škoda Octavia III 1.4 TSI"));
    EXPECT_EQ(petrol.Serial, "ZV-04711");
    EXPECT_EQ(petrol.dateMeasured, QDateTime(QDate(2026, 12, 12), QTime(9, 41, 27)));
    EXPECT_FALSE(petrol.isSTKAttachment);
    ASSERT_EQ(petrol.units.size(), 1u);
    EXPECT_EQ(petrol.units[0].readiness, "000|0-1--000");
    EXPECT_EQ(petrol.units[0].address, 0x7E8);
    EXPECT_EQ(petrol.units[0].DTC_erased, 1843);
    EXPECT_EQ(petrol.units[0].errors, QStringList{QString::fromUtf8("P0420 Účinnost katalyzátoru pod prahem")});

    const EOBDFile diesel(Fixture("diesel.obd"));
    EXPECT_TRUE(diesel.ChecksumOK);
    EXPECT_TRUE(diesel.isSTKAttachment);
    EXPECT_EQ(diesel.protcolID, "2026/1187");
    ASSERT_EQ(diesel.units.size(), 2u);
    EXPECT_EQ(diesel.units[0].readiness.size(), 17);
    EXPECT_EQ(diesel.units[0].errors, (QStringList{"P2002", "P0401", "P2463"}));
    EXPECT_EQ(diesel.units[1].address, 0x7E9);
    EXPECT_TRUE(diesel.units[1].errors.isEmpty());
}

TEST_F(EobdFileTest, MissingKeysTakeTheirDefaults)
{
    // The missing date defaults to the time of loading, so it is bracketed by clock readings taken
    // before and after, with a second of slack on each side.
    const QDateTime before = QDateTime::currentDateTime();
    const EOBDFile r = LoadBytes("[EOBD]\r\n");
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_TRUE(r.Name.isEmpty());
    EXPECT_TRUE(r.VIN.isEmpty());
    EXPECT_TRUE(r.protcolID.isEmpty());
    EXPECT_FALSE(r.isSTKAttachment);
    EXPECT_GE(r.dateMeasured, before.addSecs(-1));
    EXPECT_LE(r.dateMeasured, after.addSecs(1));
    ASSERT_EQ(r.units.size(), 1u);
    const auto& u = r.units[0];
    EXPECT_TRUE(u.readiness.isEmpty());
    // readinessResult defaults to 3, while the other numbers default to -1.
    EXPECT_EQ(u.readinessResult, 3);
    EXPECT_EQ(u.MIL, -1);
    EXPECT_EQ(u.address, -1);
    EXPECT_EQ(u.DTC_km, -1);
    EXPECT_EQ(u.DTC_min, -1);
    EXPECT_EQ(u.DTC_erased, -1);
    EXPECT_TRUE(u.errors.isEmpty());

    // A missing file or an empty name leaves the empty record.
    for (const QString& name : {QString(), path("none.obd"), dir.path()}) {
        const EOBDFile none(name);
        EXPECT_TRUE(none.ChecksumOK);
        EXPECT_TRUE(none.units.empty());
    }
}

TEST_F(EobdFileTest, ReadsUnitsAndCodesAsTheFileHasThem)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        std::vector<QStringList> codes;   // per unit
    };
    // Unit sections are found by number and the search stops at the first gap; section names match
    // in any letter case; count decides how many errN keys are read, a missing key gives an empty
    // string, and a negative count gives none.
    const Case cases[] = {
        {"units 0, 1 and 3: the gap ends the list",
         "[EOBD]\r\n[Errors]\r\ncount=1\r\nerr1=A\r\n[EOBD_01]\r\n[Errors_01]\r\ncount=1\r\nerr1=B\r\n[EOBD_03]\r\n",
         {{"A"}, {"B"}}},
        {"a unit without its error section", "[EOBD]\r\nMIL=0\r\n", {{}}},
        {"count 3 with err2 missing", "[EOBD]\r\n[ERRORS]\r\ncount=3\r\nerr1=P0100\r\nerr3=P0300\r\n",
         {{"P0100", "", "P0300"}}},
        {"codes beyond count are not read", "[EOBD]\r\n[errors]\r\ncount=1\r\nerr1=X\r\nerr2=Y\r\n", {{"X"}}},
        {"a negative count", "[EOBD]\r\n[Errors]\r\ncount=-4\r\nerr1=X\r\n", {{}}},
        {"an error section without its unit is not a unit", "[Errors]\r\ncount=1\r\nerr1=X\r\n", {}},
        {"unit section names in any case", "[eobd]\r\n[EOBD_01]\r\n[eobd_02]\r\n", {{}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EOBDFile r = LoadBytes(c.bytes);
        ASSERT_EQ(r.units.size(), c.codes.size());
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(r.units[i].errors, c.codes[i]);
    }

    // A count far beyond the codes present is cut, so a broken file cannot
    // make a list of billions.
    const EOBDFile huge = LoadBytes("[EOBD]\r\n[Errors]\r\ncount=2000000000\r\nerr1=X\r\n");
    ASSERT_EQ(huge.units.size(), 1u);
    EXPECT_EQ(huge.units[0].errors.size(), EOBDFile::kMaxCodes);
    EXPECT_EQ(huge.units[0].errors.first(), "X");
}

TEST_F(EobdFileTest, LineBreaksOfTheNotesAreStoredAsBr)
{
    // Only lowercase "<br>" becomes CRLF when read, and "<BR>" stays as it is; saving turns each
    // CRLF back into "<br>", so the line comes back byte for byte.
    const EOBDFile r = LoadBytes("[Info]\r\nName=one<br>two<BR>three<br>\r\n");
    EXPECT_EQ(r.Name, "one\r\ntwo<BR>three\r\n");
    r.Save(path("back.obd"));
    EXPECT_TRUE(ReadFileBytes(path("back.obd")).contains("\r\nName=one<br>two<BR>three<br>\r\n"));
}

TEST_F(EobdFileTest, ANewerVersionWarnsOnceAndStillLoads)
{
    std::vector<std::pair<QString, QString>> boxes;
    // Version 257 is one above the 256 that Save writes (see kTwoUnitText).
    ASSERT_TRUE(WriteFileBytes(path(), "[Info]\r\nversion=257\r\nVIN=TMB1\r\n[EOBD]\r\nMIL=2\r\n"));
    // The callback receives the caption and text of each warning; a newer version gives exactly
    // one warning, and the rest of the file is still read.
    const EOBDFile r(path(), [&boxes](const QString& caption, const QString& text) { boxes.emplace_back(caption, text); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, QString::fromUtf8("Špatná verze souboru"));
    EXPECT_EQ(boxes[0].second, QString::fromUtf8("Verze souboru je vyšší než podporovaná! Nainstalujte novější verzi "
                                                 "programu Archive. Pokud budete pokračovat mohou se vyskytnout chyby!"));
    EXPECT_EQ(r.VIN, "TMB1");
    ASSERT_EQ(r.units.size(), 1u);
    EXPECT_EQ(r.units[0].MIL, 2);

    // Neither a missing version key nor version 256 raises a warning.
    for (const QByteArray& text : {QByteArray("[Info]\r\nVIN=A\r\n"), QByteArray("[Info]\r\nversion=256\r\n")}) {
        int warnings = 0;
        LoadBytes(text, &warnings);
        EXPECT_EQ(warnings, 0) << text.constData();
    }
}

TEST_F(EobdFileTest, TheMeasurementDateIsWrittenAndReadInItsFixedForm)
{
    struct Case {
        const char* text;
        QDateTime expected;   // invalid: the current time
    };
    // Dates are day.month.year with an optional time. Single-digit day, month and hour are
    // accepted, and seconds may be left out; an impossible day, ISO order, hour 25 or empty text
    // each fall back to the current time.
    const Case cases[] = {
        {"13.12.2026 08:30:05", QDateTime(QDate(2026, 12, 13), QTime(8, 30, 5))},
        {"13.12.2026", QDateTime(QDate(2026, 12, 13), QTime(0, 0))},
        {"1.2.2026 9:05", QDateTime(QDate(2026, 2, 1), QTime(9, 5))},
        {"31.02.2026 10:00:00", QDateTime()},
        {"2026-12-13 08:30:05", QDateTime()},
        {"13.12.2026 25:00:00", QDateTime()},
        {"", QDateTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime before = QDateTime::currentDateTime();
        const EOBDFile r = LoadBytes(QByteArray("[Common]\r\ndateMeasured=") + c.text + "\r\n");
        if (c.expected.isValid()) {
            EXPECT_EQ(r.dateMeasured, c.expected);
        } else {
            EXPECT_GE(r.dateMeasured, before.addSecs(-1));
            EXPECT_LE(r.dateMeasured, QDateTime::currentDateTime().addSecs(1));
        }
    }

    // Midnight is written as the date alone and reads back as midnight.
    EOBDFile r;
    r.dateMeasured = QDateTime(QDate(2026, 1, 5), QTime(0, 0));
    r.Save(path("midnight.obd"));
    // Save normally writes dd.MM.yyyy HH:mm:ss, as in kTwoUnitText, but at exactly midnight it
    // writes the date alone.
    EXPECT_TRUE(ReadFileBytes(path("midnight.obd")).contains("\r\ndateMeasured=05.01.2026\r\n"));
    EXPECT_EQ(EOBDFile(path("midnight.obd")).dateMeasured, r.dateMeasured);
}

// ---- writing ----

TEST_F(EobdFileTest, WritesTheKeysInTheirOrderWithTerminatorAndBigEndianChecksum)
{
    // The saved bytes must equal kTwoUnitFile exactly, so key order, section names, CRLF line ends
    // and number formats are all fixed.
    TwoUnitRecord().Save(path());
    EXPECT_EQ(ReadFileBytes(path()), kTwoUnitFile);
    EXPECT_EQ(EOBDFile::Checksum(kTwoUnitText), 0x478A7939u);

    // And the file reads back as the same record, checksum good.
    const EOBDFile back(path());
    EXPECT_TRUE(back.ChecksumOK);
    ExpectSameRecord(back, TwoUnitRecord());

    // So do the fixtures, saved to new files.
    for (const char* name : {"petrol.obd", "diesel.obd", "badcrc.obd"}) {
        SCOPED_TRACE(name);
        const EOBDFile original(Fixture(name));
        original.Save(path(name));
        const EOBDFile copy(path(name));
        EXPECT_TRUE(copy.ChecksumOK);
        ExpectSameRecord(copy, original);
    }
}

TEST_F(EobdFileTest, ARecordWithoutUnitsWritesNoneButKeepsThoseOfTheFileItReplaces)
{
    EOBDFile empty;
    empty.VIN = "NEW";
    empty.Save(path("new.obd"));
    const QByteArray fresh = ReadFileBytes(path("new.obd"));
    // A record with no units writes no section starting "[EOBD" or "[ERRORS" in any letter case,
    // and it loads back with no units.
    EXPECT_FALSE(fresh.toUpper().contains("[EOBD"));
    EXPECT_FALSE(fresh.toUpper().contains("[ERRORS"));
    EXPECT_TRUE(EOBDFile(path("new.obd")).units.empty());

    // Over a stamped two-unit file: its unit sections stay, its other keys
    // are the record's, and one terminator and one checksum end the file.
    ASSERT_TRUE(WriteFileBytes(path(), kTwoUnitFile));
    empty.Save(path());
    const QByteArray after = ReadFileBytes(path());
    ASSERT_GT(after.size(), 5);
    // Exactly one zero before the last four bytes: the old file's terminator and checksum are not
    // carried into the new text.
    EXPECT_EQ(after.left(after.size() - 4).count('\0'), 1);   // the checksum may hold zeros
    // The file equals what Stamp builds from its own INI text: IniText cuts at the terminator, and
    // Stamp appends one terminator and the checksum.
    EXPECT_EQ(after, EOBDFile::Stamp(EOBDFile::IniText(after)));
    const EOBDFile back(path());
    EXPECT_TRUE(back.ChecksumOK);
    EXPECT_EQ(back.VIN, "NEW");
    ASSERT_EQ(back.units.size(), 2u);
    EXPECT_EQ(back.units[0].errors, (QStringList{"P0101", "P0300"}));

    // Saving again changes nothing: the old tail never joins the text.
    back.Save(path());
    EXPECT_EQ(ReadFileBytes(path()), after);
}

// A record whose text a text editor saved in UTF-8 with the byte-order
// mark: read whole, and written again (as a download stamps it) in UTF-8
// with the mark, the checksum over that text, its letters kept.
TEST_F(EobdFileTest, ARecordSavedInUtf8WithTheMarkIsWrittenAgainSo)
{
    // Text that begins with the UTF-8 byte-order mark and holds letters from several scripts, plus
    // a section the record does not know.
    const QByteArray text = "\xEF\xBB\xBF[Info]\r\nversion=256\r\nName=Sonda \xCE\xBB p\xC5\x99" "ed katalyz\xC3\xA1torem\r\n"
                            "VIN=TMB123\r\n[Module]\r\nCar=Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80\r\n[POZN\xC3\x81MKY]\r\nx=\xC3\xA0\r\n";
    // Stamp appends the terminator and checksum, so the text loads with a good checksum.
    const EOBDFile read = LoadBytes(EOBDFile::Stamp(text));
    EXPECT_TRUE(read.ChecksumOK);
    EXPECT_EQ(read.Name, QString::fromUtf8("Sonda λ před katalyzátorem"));
    EXPECT_EQ(read.Car, QString::fromUtf8("Größe 😀"));
    read.Save(path());
    const QByteArray written = ReadFileBytes(path());
    // Saving keeps the mark and writes the letters in UTF-8 again, not in the single-byte form
    // kTwoUnitText uses.
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF[Info]\r\nversion=256\r\nName=Sonda \xCE\xBB p\xC5\x99" "ed katalyz\xC3\xA1torem\r\n"))
        << written.toStdString();
    EXPECT_TRUE(written.contains("\r\nCar=Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80\r\n")) << written.toStdString();
    // The section the record does not know is still in the saved file.
    EXPECT_TRUE(written.contains("[POZN\xC3\x81MKY]\r\nx=\xC3\xA0\r\n")) << written.toStdString();
    EXPECT_EQ(written, EOBDFile::Stamp(EOBDFile::IniText(written)));
    const EOBDFile back(path());
    EXPECT_TRUE(back.ChecksumOK);
    EXPECT_EQ(back.Name, read.Name);
    EXPECT_EQ(back.Car, read.Car);
}

TEST_F(EobdFileTest, AFailedSaveLeavesTheOldFileWholeAndSaysSo)
{
    // A folder in the file's place.
    ASSERT_TRUE(QDir().mkpath(path("folder.obd")));
    ASSERT_TRUE(WriteFileBytes(path("folder.obd") + "/inside", "x"));
    try {
        TwoUnitRecord().Save(path("folder.obd"));
        ADD_FAILURE() << "the save did not fail";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains("folder.obd")) << e.what();
    }
    EXPECT_TRUE(QFileInfo(path("folder.obd")).isDir());
    EXPECT_EQ(ReadFileBytes(path("folder.obd") + "/inside"), QByteArray("x"));

    // A write that runs out of room (a file size limit, which holds for
    // every user): the old file stays as it was, no temporary file stays.
    ASSERT_TRUE(WriteFileBytes(path(), kTwoUnitFile));
    EOBDFile big = TwoUnitRecord();
    big.Name = QString(20000, QLatin1Char('x'));
    // Keeps the process's current file-size limit so it can be put back after the save.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 4096 bytes is too small for the 20000-character Name, so the write fails partway through.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        big.Save(path());
    } catch (const std::runtime_error& e) {
        failed = true;
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).startsWith("Cannot save")) << e.what();
    }
    // The limit and the handler are put back before the checks, so later writes in this process
    // are not limited.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadFileBytes(path()), kTwoUnitFile);
    // Only record.obd remains, hidden files included, so the partly written temporary file was
    // removed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"record.obd"});
}

TEST_F(EobdFileTest, TextsOutsideTheCodePageAndZeroBytesCannotBreakTheFile)
{
    EOBDFile r;
    r.Name = QString::fromUtf8("日本");
    // A VIN with an embedded zero character; it is saved as '?', as the last line shows, so it
    // cannot end the text early.
    r.VIN = QString::fromUtf8("A\u0000B", 3);
    r.Save(path());
    const QByteArray bytes = ReadFileBytes(path());
    // One zero byte ends the text; the four checksum bytes after it may
    // hold zeros of their own.
    ASSERT_GT(bytes.size(), 5);
    EXPECT_EQ(bytes.left(bytes.size() - 4).count('\0'), 1);
    // The byte right before the four checksum bytes is the one terminator.
    EXPECT_EQ(bytes.at(bytes.size() - 5), '\0');
    // Letters Windows-1250 lacks: the text is UTF-8 with its mark, which
    // the checksum covers.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF[Info]\r\n")) << bytes.toStdString();
    const EOBDFile back(path());
    EXPECT_TRUE(back.ChecksumOK);
    EXPECT_EQ(back.Name, QString::fromUtf8("日本"));
    EXPECT_EQ(back.VIN, "A?B");
}

} // namespace
