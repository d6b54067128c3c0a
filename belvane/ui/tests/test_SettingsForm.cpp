// The settings dialog offscreen through its named controls: loading and
// saving Belvane.ini (round trip, all keys in order, languages, the suite
// folder, numbers, a save that cannot be written), the look, the small
// handlers with their pickers and questions, the language list, the
// installed versions, the device link and its requests against devsim, the
// bar's settings button, and screenshots of every page.
#include "belvane/BarLayout.h"
#include "belvane/Lang.h"
#include "belvane/ui/FramePlacement.h"
#include "belvane/ui/Form1.h"
#include "belvane/ui/PictureButton.h"
#include "belvane/ui/SettingsForm.h"
#include "belvane/ui/tests/settings_fixture.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "device/DConfiguration.h"
#include "pivella/Branding.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "testsupport/elf_stub.h"
#include "testsupport/testsupport_ui.h"
#include "tomvera/FileList.h"
#include "tomvera/Settings.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace belvane;
using testsupport::Click;
using testsupport::CloseBoxes;
using testsupport::Find;
using testsupport::PumpUntil;
using testsupport::WaitForBox;
namespace SR = velstra::SuiteRegistry;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_SettingsForm"));

void Answer(QMessageBox* box, QMessageBox::StandardButton button)
{
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(button), Qt::LeftButton);
}

// The keys of the file in file order, section by section ("Zarvo/ip"),
// read as the programs read the file (behind the UTF-8 mark too).
QStringList KeysInOrder(const QString& file)
{
    QStringList out;
    QString section;
    const QString text = platform::FromFileText(testsupport::ReadFileBytes(file));
    for (QString line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.startsWith('['))
            section = line.mid(1, line.size() - 2);
        else if (line.contains('='))
            out << section + '/' + line.left(line.indexOf('='));
    }
    return out;
}

// A line as the INI text `text` holds it: UTF-8 behind the text's mark,
// else Windows-1250.
QByteArray LineInFormOf(const QByteArray& text, const QString& line)
{
    return platform::FileTextFormOf(text).utf8 ? line.toUtf8() : platform::ToCp1250(line);
}

// Whether a Belvane.ini the dialog saves with the data folders it offers
// (in the home's Documents folder, whose path holds TMPDIR's letters) must
// be UTF-8 with its mark for them.
bool DefaultFoldersNeedUtf8()
{
    return !platform::FitsCp1250(platform::DocumentsDir());
}

class SettingsTest : public belvane_test::SettingsDialogTest {
protected:
    void WriteIni(const QByteArray& text) { ASSERT_TRUE(testsupport::WriteFileBytes(IniFile(), text)); }

    // Makes and shows the dialog; the pickers record what they were asked
    // and answer with `pickerAnswer` (none: cancelled).
    TfrmSettings& Show()
    {
        return OpenDialog(TSettingsOptions(), [this](TfrmSettings& d) {
            d.Pickers().folder = [this](QWidget*, const QString& title, const QString& start,
                                        TSettingsPickers::Chosen chosen) {
                asked.push_back({title, start, QString()});
                if (!pickerAnswer.isEmpty())
                    chosen(pickerAnswer);
            };
            d.Pickers().file = [this](QWidget*, const QString& title, const QString& start, const QString& filter,
                                      TSettingsPickers::Chosen chosen) {
                asked.push_back({title, start, filter});
                if (!pickerAnswer.isEmpty())
                    chosen(pickerAnswer);
            };
        });
    }

    QString Text(const char* name) { return W<QLineEdit>(name)->text(); }
    void SetText(const char* name, const QString& text) { W<QLineEdit>(name)->setText(text); }

    bool Save() { return Click(dialog.get(), "BT_Save"); }

    struct Asked {
        QString title, start, filter;
    };
    std::vector<Asked> asked;
    QString pickerAnswer;
};

// ---- loading and saving ----

// Every key set, each section's keys in the dialog's order, as Save writes them.
const QByteArray kFullIni =
    "[Zarvo]\r\nip=10.1.2.3\r\nconnection=USB\r\nlanguage=8\r\next=dde\r\next2=den\r\ndevice=263\r\n"
    "useStarter4=0\r\n"
    "[DataPath]\r\nFolder=/data/archive\r\nZozer=/data/scope\r\nUsers=/data/users\r\nDekraIP=10.0.0.9\r\n"
    "DekraPort=4000\r\n"
    "[Firma]\r\nname1=Dílna Novák\r\nname2=Jan Novák\r\nstreet1=Hlavní 1\r\nstreet2=Dvůr\r\ncity=Brno 60200\r\n"
    "email=dilna@example.cz\r\nphone1=+420 123\r\nnotes1=pozn. 1\r\nnotes2=pozn. 2\r\nprint_in=bw\r\n"
    "paper_pic=/data/head.png\r\npaper_left=10\r\npaper_right=11\r\npaper_top=12\r\npaper_bot=13\r\n"
    "paper_head=Protokol\r\n"
    "[Apps]\r\nUserWorkshopWeb=https://example.com/w\r\nUserWorkshopEXE=/opt/w/run\r\nWorkshop=USER:EXE\r\n"
    "[Starter]\r\nhideUnknowns=0\r\n";

TEST_F(SettingsTest, AFullFileShowsInTheFieldsAndSavesBackUnchanged)
{
    const QByteArray cp1250 = platform::ToCp1250(QString::fromUtf8(kFullIni));
    ASSERT_TRUE(testsupport::WriteFileBytes(IniFile(), cp1250));
    Show();
    struct Field {
        const char* name;
        const char* text;
    };
    const Field fields[] = {
        {"Edit1", "10.1.2.3"},         {"edPathArchive", "/data/archive"}, {"edPathZozer", "/data/scope"},
        {"edPathUsers", "/data/users"}, {"txtDekraIP", "10.0.0.9"},        {"txtDekraPort", "4000"},
        {"Edit2", "Dílna Novák"},       {"Edit3", "Jan Novák"},            {"Edit4", "Hlavní 1"},
        {"Edit5", "Dvůr"},              {"Edit6", "Brno 60200"},           {"Edit7", "dilna@example.cz"},
        {"Edit8", "+420 123"},          {"Edit9", "pozn. 1"},              {"Edit10", "pozn. 2"},
        {"fnePaper", "/data/head.png"}, {"txtPaperLeft", "10"},            {"txtPaperRight", "11"},
        {"txtPaperTop", "12"},          {"txtPaperBot", "13"},             {"txtPaperHead", "Protokol"},
        {"txtOwnWeb", "https://example.com/w"}, {"txtOwnEXE", "/opt/w/run"},
    };
    for (const Field& f : fields)
        EXPECT_EQ(Text(f.name), QString::fromUtf8(f.text)) << f.name;
    EXPECT_TRUE(W<QRadioButton>("rbUSB")->isChecked());
    EXPECT_FALSE(W<QLineEdit>("Edit1")->isEnabled());
    EXPECT_EQ(W<QComboBox>("cbLanguage")->currentIndex(), 3);   // German
    EXPECT_EQ(W<QPushButton>("BT_Save")->text(), "Speichern");
    EXPECT_EQ(W<QComboBox>("cbPrintColor")->currentIndex(), 2);
    EXPECT_TRUE(W<QRadioButton>("rbUserWorkshop")->isChecked());
    EXPECT_TRUE(W<QRadioButton>("rbOwnEXE")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("chkUseStarterV4")->isChecked());
    EXPECT_EQ(Text("txtMainINI"), suite.path() + "/");

    ASSERT_TRUE(Save());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(testsupport::ReadFileBytes(IniFile()), cp1250);
}

// Saved by a text editor in UTF-8 with its byte-order mark: the dialog shows
// the user's values and language, and Save writes the file back in UTF-8
// with its mark, with its one [Zarvo] section: as it was when nothing
// changed, and a changed company name keeps the letters Windows-1250 lacks,
// as every program of the suite reads them.
TEST_F(SettingsTest, AFileSavedInUtf8WithItsMarkShowsAndSavesTheUsersValues)
{
    const QByteArray marked = QByteArray("\xEF\xBB\xBF") + kFullIni;
    WriteIni(marked);
    Show();
    EXPECT_EQ(Text("Edit1"), "10.1.2.3");
    EXPECT_EQ(Text("Edit2"), QString::fromUtf8("Dílna Novák"));
    EXPECT_EQ(W<QComboBox>("cbLanguage")->currentIndex(), 3);   // German
    EXPECT_EQ(W<QPushButton>("BT_Save")->text(), "Speichern");
    ASSERT_TRUE(Save());
    EXPECT_EQ(testsupport::ReadFileBytes(IniFile()), marked);
    dialog.reset();

    const QString name = QString::fromUtf8("Sonda λ před katalyzátorem – měření 😀");
    Show();
    SetText("Edit2", name);
    ASSERT_TRUE(Save());
    QByteArray expected = marked;
    expected.replace("name1=D\xC3\xADlna Nov\xC3\xA1k", "name1=" + name.toUtf8());
    EXPECT_EQ(testsupport::ReadFileBytes(IniFile()), expected);
    for (int r = 0; r < velstra::kSettingsReaderCount; ++r) {
        const velstra::TSharedSettings settings(static_cast<velstra::SettingsReader>(r), suite.path() + "/");
        EXPECT_EQ(settings.ReadText(velstra::BelvaneIni::Name1), name) << "reader " << r;
        EXPECT_EQ(settings.ReadText(velstra::BelvaneIni::Name2), QString::fromUtf8("Jan Novák")) << "reader " << r;
    }
}

// The company lines and every other value come back as the file holds them
// on a Save that changed nothing, whatever form an editor left the file in:
// UTF-8 behind a byte-order mark (saved byte for byte, the mark kept),
// Windows-1250 behind the mark (shown as Windows-1250, saved without the
// mark), UTF-8 without the mark (shown as Windows-1250 reads it, saved byte
// for byte), and bytes Windows-1250 has no letter for.
TEST_F(SettingsTest, AnUntouchedSaveKeepsTheCompanyLinesOfAFileAnEditorSaved)
{
    QByteArray czech = kFullIni;
    czech.replace("name2=Jan Nov\xC3\xA1k", "name2=\xC5\x98" "eho\xC5\x99 Ku\xC5\x88\xC3\xA1k \xC3\x81" "d\xC3\xA1m");
    czech.replace("city=Brno 60200", "city=Plze\xC5\x88 30100");
    ASSERT_NE(czech, kFullIni);
    QByteArray undefined = platform::ToCp1250(QString::fromUtf8(kFullIni));
    undefined.replace("name2=Jan Nov\xE1k", "name2=\x81\x83\x88\x90\x98 Nov\xE1k\xA0");
    struct Case {
        const char* what;
        QByteArray file;
        const char* edit3;   // name2 as shown (UTF-8)
        const char* edit6;   // city as shown (UTF-8)
        QByteArray saved;
    };
    QByteArray foreign = czech;
    foreign.replace("city=Plze\xC5\x88 30100", "city=\xC3\xA0 Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80");
    const Case cases[] = {
        {"UTF-8 behind the mark", "\xEF\xBB\xBF" + foreign, "Řehoř Kuňák Ádám", "à Größe 😀", "\xEF\xBB\xBF" + foreign},
        {"Windows-1250 behind the mark", "\xEF\xBB\xBF" + platform::ToCp1250(QString::fromUtf8(czech)),
         "Řehoř Kuňák Ádám", "Plzeň 30100", platform::ToCp1250(QString::fromUtf8(czech))},
        {"UTF-8 without the mark", czech,
         "\xC4\xB9\xC2\x98" "eho\xC4\xB9\xE2\x84\xA2 Ku\xC4\xB9\xC2\x88\xC4\x82\xCB\x87k \xC4\x82\xC2\x81" "d\xC4\x82\xCB\x87m",
         "Plze\xC4\xB9\xC2\x88 30100", czech},
        {"bytes without a letter", undefined, "\xC2\x81\xC2\x83\xC2\x88\xC2\x90\xC2\x98 Nov\xC3\xA1k\xC2\xA0",
         "Brno 60200", undefined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteIni(c.file);
        Show();
        EXPECT_EQ(Text("Edit3"), QString::fromUtf8(c.edit3));
        EXPECT_EQ(Text("Edit6"), QString::fromUtf8(c.edit6));
        ASSERT_TRUE(Save());
        EXPECT_EQ(testsupport::ReadFileBytes(IniFile()), c.saved);
        dialog.reset();
    }
}

TEST_F(SettingsTest, WithoutAFileSaveWritesEveryKeyInOrder)
{
    Show();
    ASSERT_TRUE(Save());
    const QStringList expected = {
        "Zarvo/ip", "Zarvo/connection", "Zarvo/language", "Zarvo/ext", "Zarvo/ext2", "Zarvo/useStarter4",
        "DataPath/Folder", "DataPath/Zozer", "DataPath/Users", "DataPath/DekraIP", "DataPath/DekraPort",
        "Firma/name1", "Firma/name2", "Firma/street1", "Firma/street2", "Firma/city", "Firma/email",
        "Firma/phone1", "Firma/notes1", "Firma/notes2", "Firma/print_in", "Firma/paper_pic", "Firma/paper_left",
        "Firma/paper_right", "Firma/paper_top", "Firma/paper_bot", "Firma/paper_head",
        "Apps/UserWorkshopWeb", "Apps/UserWorkshopEXE", "Apps/Workshop",
    };
    EXPECT_EQ(KeysInOrder(IniFile()), expected);
    // A new file is Windows-1250 while every letter fits.
    EXPECT_EQ(platform::HasUtf8Mark(testsupport::ReadFileBytes(IniFile())), DefaultFoldersNeedUtf8());
    const QString docs = platform::DocumentsDir() + "Velstra/";
    EXPECT_EQ(Ini("Zarvo", "ip"), velstra::BelvaneIni::kDefaultIpBelvane);
    EXPECT_EQ(Ini("Zarvo", "connection"), "TCPIP");
    EXPECT_EQ(Ini("Zarvo", "language"), "1");
    EXPECT_EQ(Ini("Zarvo", "useStarter4"), "1");
    EXPECT_EQ(Ini("DataPath", "Folder"), docs + "Archive");
    EXPECT_EQ(Ini("DataPath", "Zozer"), docs + "Zozer/UserCharts");
    EXPECT_EQ(Ini("DataPath", "Users"), docs + "Users");
    EXPECT_EQ(Ini("DataPath", "DekraPort"), "3746");
    EXPECT_EQ(Ini("Firma", "print_in"), "gray");
    EXPECT_EQ(Ini("Apps", "Workshop"), "BUILTIN:VIVID");
}

TEST_F(SettingsTest, LanguagesAndTheirDictionaries)
{
    struct Case {
        int item;
        const char* language;
        const char* ext;
        const char* ext2;
    };
    const Case cases[] = {{6, "64", "dfr", "den"}, {7, "128", "des", "den"}, {0, "1", "dcz", "dcz"},
                          {2, "4", "dit", "den"}};
    for (const Case& c : cases) {
        Show();
        auto* cb = W<QComboBox>("cbLanguage");
        cb->setCurrentIndex(c.item);
        Q_EMIT cb->activated(c.item);
        ASSERT_TRUE(Save());
        EXPECT_EQ(Ini("Zarvo", "language"), c.language);
        EXPECT_EQ(Ini("Zarvo", "ext"), c.ext);
        EXPECT_EQ(Ini("Zarvo", "ext2"), c.ext2);
        CloseBoxes();
    }
}

TEST_F(SettingsTest, ALanguageKeyOfNoListItemShowsEnglishAndSavesTheSelection)
{
    WriteIni("[Zarvo]\r\nlanguage=3\r\n");
    Show();
    EXPECT_EQ(W<QPushButton>("BT_Save")->text(), "Save");
    EXPECT_EQ(dialog->windowTitle(), "- Settings -");
    EXPECT_EQ(W<QComboBox>("cbLanguage")->currentIndex(), 0);
    ASSERT_TRUE(Save());
    EXPECT_EQ(Ini("Zarvo", "language"), "1");
    EXPECT_EQ(Ini("Zarvo", "ext"), "dcz");
    EXPECT_EQ(Ini("Zarvo", "ext2"), "dcz");
}

TEST_F(SettingsTest, AnotherMainFolderGetsTheSettingsAndTheRegistryValue)
{
    // The old folder's file: keys of the dialog, keys no page sets (the
    // bar's servers, the device type, the starters' history and colours)
    // and a section the suite does not know.
    const QByteArray oldIni =
        "[Zarvo]\r\nip=10.9.9.9\r\ndevice=263\r\nBTaddr=00:11:22:33:44:55\r\n"
        "[Belvane]\r\nUpdateWeb=https://updates.example\r\nUpdateKey=" + QByteArray(64, 'a') + "\r\n"
        "RequestServerAddress=0.0.0.0\r\nModuleServer=modules.example\r\n"
        "[StarterHistory]\r\nManuf_0=Škoda\r\nMserial_0=257\r\n"
        "[GraphColor]\r\nCH1=255\r\n"
        "[Firma]\r\nnotes1=Pondělí až pátek 7:00-18:00, sobota po dohodě na telefonu\r\n"
        "[Old]\r\nmarker=1\r\n";
    WriteIni(platform::ToCp1250(QString::fromUtf8(oldIni)));

    struct Case {
        const char* name;
        QByteArray existing;   // the new folder's own Belvane.ini (empty: none)
    };
    for (const Case& c : {Case{"a new folder", QByteArray()},
                          Case{"a folder with settings of its own",
                               "; kept as it is\r\n"
                               "[Zarvo]\r\nip=10.7.7.7\r\ndevice=261\r\n"
                               "[Belvane]\r\nUpdateWeb=https://own.example\r\n"
                               "[StarterHistory]\r\nManuf_0=Tatra\r\n"
                               "[Own]\r\nmark=2\r\n"}}) {
        SCOPED_TRACE(c.name);
        velstra::SetSuiteDir(suite.path());
        QTemporaryDir other;
        const QString target = other.filePath("Velstra");   // no trailing "/"
        if (!c.existing.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(target));
            ASSERT_TRUE(testsupport::WriteFileBytes(target + "/Belvane.ini", c.existing));
        }
        Show();
        SetText("Edit2", "Dílna Nová");
        SetText("txtMainINI", target);
        ASSERT_TRUE(Save());
        EXPECT_EQ(SR::ReadString(SR::VelstraDir), target + "/");
        EXPECT_EQ(dialog->SuiteDir(), target + "/");

        // The dialog's keys are what the dialog showed (loaded from the old
        // folder) and what was typed.
        const platform::TIniFile moved(target + "/Belvane.ini");
        EXPECT_EQ(moved.ReadString("Zarvo", "ip"), "10.9.9.9");
        EXPECT_EQ(moved.ReadString("Firma", "name1"), "Dílna Nová");
        // A value longer than its field comes along whole.
        EXPECT_EQ(moved.ReadString("Firma", "notes1"),
                  QString::fromUtf8("Pondělí až pátek 7:00-18:00, sobota po dohodě na telefonu"));
        const bool own = !c.existing.isEmpty();
        // The rest came along where the new file had nothing of its own.
        EXPECT_EQ(moved.ReadString("Belvane", "UpdateWeb"), own ? "https://own.example" : "https://updates.example");
        EXPECT_EQ(moved.ReadString("Belvane", "UpdateKey"), QString(64, 'a'));
        EXPECT_EQ(moved.ReadString("Belvane", "RequestServerAddress"), "0.0.0.0");
        EXPECT_EQ(moved.ReadString("Belvane", "ModuleServer"), "modules.example");
        EXPECT_EQ(moved.ReadString("Zarvo", "BTaddr"), "00:11:22:33:44:55");
        EXPECT_EQ(moved.ReadString("StarterHistory", "Mserial_0"), "257");
        EXPECT_EQ(moved.ReadString("GraphColor", "CH1"), "255");
        EXPECT_EQ(moved.ReadString("Old", "marker"), "1");
        const QByteArray bytes = testsupport::ReadFileBytes(target + "/Belvane.ini");
        EXPECT_EQ(platform::HasUtf8Mark(bytes), DefaultFoldersNeedUtf8());
        if (own) {
            EXPECT_EQ(moved.ReadString("Own", "mark"), "2");
            EXPECT_TRUE(platform::FromFileText(bytes).startsWith("; kept as it is\r\n"));
        }

        // Every program reads them from the new folder as the bar does.
        using velstra::SettingsReader;
        namespace BI = velstra::BelvaneIni;
        const int device = own ? 261 : 263;
        for (SettingsReader r : {SettingsReader::Pivotra, SettingsReader::Pivella, SettingsReader::Belvane,
                                 SettingsReader::Tomvera, SettingsReader::Zozer})
            EXPECT_EQ(velstra::TSharedSettings(r, target + "/").ReadInteger(BI::Device), device) << int(r);
        const velstra::TSharedSettings bar(SettingsReader::Belvane, target + "/");
        EXPECT_EQ(bar.ReadText(BI::UpdateKey), QString(64, 'a'));
        EXPECT_EQ(bar.ReadText(BI::RequestServerAddress), "0.0.0.0");
        EXPECT_EQ(velstra::TSharedSettings(SettingsReader::Pivella, target + "/")
                      .ReadHistoryText(BI::HistoryField::Manuf, 0),
                  own ? "Tatra" : "Škoda");

        // The old folder's file is left as it was.
        EXPECT_EQ(testsupport::ReadFileBytes(IniFile()), platform::ToCp1250(QString::fromUtf8(oldIni)));

        // The next showing reads the new folder.
        dialog->show();
        EXPECT_EQ(Text("txtMainINI"), target + "/");
        EXPECT_EQ(Text("Edit2"), "Dílna Nová");
        dialog.reset();
    }
}

TEST_F(SettingsTest, AnEmptyMainFolderKeepsTheCurrentOne)
{
    Show();
    SetText("txtMainINI", "");
    ASSERT_TRUE(Save());
    EXPECT_EQ(SR::ReadString(SR::VelstraDir), suite.path() + "/");
    EXPECT_EQ(Ini("Zarvo", "connection"), "TCPIP");
}

TEST_F(SettingsTest, NumbersAndTheTitleLineAreCleanedOnSave)
{
    Show();
    SetText("txtDekraPort", "abc");
    SetText("txtPaperLeft", "x");
    SetText("txtPaperRight", "0x10");
    SetText("txtPaperTop", " 7 ");
    SetText("txtPaperHead", "Line 1\nLine 2\r\nLine 3");
    ASSERT_TRUE(Save());
    EXPECT_EQ(Ini("DataPath", "DekraPort"), "3746");
    EXPECT_EQ(Ini("Firma", "paper_left"), "0");
    EXPECT_EQ(Ini("Firma", "paper_right"), "16");
    EXPECT_EQ(Ini("Firma", "paper_top"), "7");
    EXPECT_EQ(Ini("Firma", "paper_head"), "Line 1Line 2Line 3");
}

using testsupport::IniKeyLine;

// A value the user does not touch is written back exactly as the file held
// it: longer than its field lets anybody type, in a form of its own, with
// blanks around "=" or another spelling of the key. Each row changes
// another field and saves.
TEST_F(SettingsTest, UntouchedValuesAreWrittenBackAsTheyWereRead)
{
    const QString long40 = QString::fromUtf8("Autoservis Nováček a synové, Přerov - Předmostí, s.r.o.");
    const QString longPath = "/srv/" + QString(250, 'p') + "/Archiv";
    struct Row {
        const char* field;   // the control that shows the value ("" for none)
        const char* section;
        const char* key;
        QString line;        // as the file holds it
        QString shown;       // what the field shows
    };
    const Row rows[] = {
        {"Edit1", "Zarvo", "ip", "ip=zarvo-dilna.local", "zarvo-dilna.local"},
        {"Edit1", "Zarvo", "ip", "IP = 192.168.100.200:10000 ", "192.168.100.200:10000"},
        {"edPathArchive", "DataPath", "Folder", "Folder=" + longPath, longPath},
        {"txtDekraIP", "DataPath", "DekraIP", "DekraIP=dekra-linka-3.dilna.local", "dekra-linka-3.dilna.local"},
        {"txtDekraPort", "DataPath", "DekraPort", "DekraPort=10000x", "10000x"},
        {"txtDekraPort", "DataPath", "DekraPort", "DekraPort=1234567", "1234567"},
        {"txtDekraPort", "DataPath", "DekraPort", "DekraPort=0x0EA2", "0x0EA2"},
        {"Edit2", "Firma", "name1", "name1=" + long40, long40},
        {"Edit3", "Firma", "name2", "name2=" + long40 + " 2", long40 + " 2"},
        {"Edit4", "Firma", "street1", "street1=" + long40 + " 3", long40 + " 3"},
        {"Edit5", "Firma", "street2", "street2=" + long40 + " 4", long40 + " 4"},
        {"Edit6", "Firma", "city", "city=" + long40 + " 5", long40 + " 5"},
        {"Edit7", "Firma", "email", "email=prijem.zakazek.servis@autoservis-novacek-prerov.cz",
         "prijem.zakazek.servis@autoservis-novacek-prerov.cz"},
        {"Edit8", "Firma", "phone1", "phone1=+420 581 000 111, +420 777 000 222, fax +420 581 000 112",
         "+420 581 000 111, +420 777 000 222, fax +420 581 000 112"},
        {"Edit9", "Firma", "notes1", "notes1=" + long40 + " 8", long40 + " 8"},
        {"Edit10", "Firma", "notes2", "notes2=" + long40 + " 9", long40 + " 9"},
        {"txtPaperLeft", "Firma", "paper_left", "paper_left=12,5", "12,5"},
        {"txtPaperRight", "Firma", "paper_right", "paper_right=12345", "12345"},
        {"txtPaperTop", "Firma", "paper_top", "paper_top=0x0C", "0x0C"},
        {"txtPaperBot", "Firma", "paper_bot", "paper_bot=+007", "+007"},
        {"fnePaper", "Firma", "paper_pic", "paper_pic=" + longPath + ".png", longPath + ".png"},
        {"txtPaperHead", "Firma", "paper_head", "paper_head=" + long40 + long40, long40 + long40},
        {"txtOwnWeb", "Apps", "UserWorkshopWeb", "UserWorkshopWeb=https://dilna.example/" + QString(300, 'w'),
         "https://dilna.example/" + QString(300, 'w')},
        {"txtOwnEXE", "Apps", "UserWorkshopEXE", "UserWorkshopEXE=" + longPath + "/run", longPath + "/run"},
        // Keys of the choices, in forms of their own.
        {"", "Zarvo", "language", "language=0x2", ""},
        {"", "Zarvo", "connection", "connection = USB", ""},
        {"", "Zarvo", "useStarter4", "useStarter4=0x0", ""},
        {"", "Firma", "print_in", "print_in=bw", ""},
        {"", "Apps", "Workshop", "Workshop=USER:WEB", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line.toStdString());
        const QByteArray line = platform::ToCp1250(r.line);
        const QByteArray section(r.section);
        QByteArray ini = "[Zarvo]\r\ndevice=263\r\n" + (section == "Zarvo" ? line + "\r\n" : QByteArray());
        ini += "[Firma]\r\n" + (section == "Firma" ? line + "\r\n" : QByteArray());
        if (section != "Zarvo" && section != "Firma")
            ini += "[" + section + "]\r\n" + line + "\r\n";
        WriteIni(ini);
        Show();
        if (*r.field) {
            auto* edit = W<QLineEdit>(r.field);
            EXPECT_EQ(edit->text(), r.shown) << "shown whole";
        }
        // Another field changes.
        const char* other = QByteArray(r.field) == "Edit8" ? "Edit3" : "Edit8";
        SetText(other, QStringLiteral("+420 603 000 000"));
        ASSERT_TRUE(Save());
        // The other lines of a file that turned UTF-8 for the data folders
        // the dialog offers keep their characters.
        const QByteArray after = testsupport::ReadFileBytes(IniFile());
        EXPECT_EQ(platform::HasUtf8Mark(after), DefaultFoldersNeedUtf8());
        EXPECT_EQ(IniKeyLine(after, r.section, r.key), LineInFormOf(after, r.line));
        EXPECT_EQ(Ini("Firma", QByteArray(other) == "Edit8" ? "phone1" : "name2"), "+420 603 000 000");
        CloseBoxes();
        dialog.reset();
    }
}

// Where the dialog itself puts a value in order, its order holds: the link
// kind, a language of no list item, the print colours, the workshop choice,
// the starter choice and a margin that is no number.
TEST_F(SettingsTest, ValuesTheDialogPutsInOrderAreWrittenSo)
{
    struct Row {
        const char* section;
        const char* key;
        const char* stored;
        const char* written;
    };
    const Row rows[] = {
        {"Zarvo", "connection", "usb", "TCPIP"},         {"Zarvo", "language", "3", "1"},
        {"Zarvo", "useStarter4", "yes", "1"},            {"Firma", "print_in", "GRAY", "gray"},
        {"Apps", "Workshop", "user:web", "BUILTIN:VIVID"}, {"Firma", "paper_left", "abc", "0"},
        {"Firma", "paper_top", "12mm", "0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        WriteIni("[" + QByteArray(r.section) + "]\r\n" + QByteArray(r.key) + "=" + r.stored + "\r\n");
        Show();
        SetText("Edit3", "Jan");
        ASSERT_TRUE(Save());
        EXPECT_EQ(Ini(r.section, r.key), r.written);
        dialog.reset();
    }
}

// What another program stores while the dialog is open stays, unless the
// user changes that very field.
TEST_F(SettingsTest, ASaveKeepsWhatAnotherProgramStoredMeanwhile)
{
    WriteIni("[Zarvo]\r\nip=10.1.1.1\r\nlanguage=2\r\n[Firma]\r\nname1=Dílna\r\nname2=Jan\r\n");
    Show();
    {
        platform::TIniFile other(IniFile(), platform::TIniFile::Mode::WriteThrough);
        ASSERT_TRUE(other.WriteString("Zarvo", "ip", "zarvo-dilna.local"));
        ASSERT_TRUE(other.WriteString("Zarvo", "language", "8"));
        ASSERT_TRUE(other.WriteString("DataPath", "DekraIP", "10.0.0.7"));   // none when the dialog read
        ASSERT_TRUE(other.WriteString("Firma", "name2", "Petr"));
    }
    SetText("Edit2", "Dílna Nová");
    SetText("Edit3", "Karel");   // the user's own change of a key changed meanwhile
    ASSERT_TRUE(Save());
    EXPECT_EQ(Ini("Zarvo", "ip"), "zarvo-dilna.local");
    EXPECT_EQ(Ini("Zarvo", "language"), "8");
    EXPECT_EQ(Ini("DataPath", "DekraIP"), "10.0.0.7");
    EXPECT_EQ(Ini("Firma", "name1"), "Dílna Nová");
    EXPECT_EQ(Ini("Firma", "name2"), "Karel");
    // Keys nobody had stored are written as shown.
    EXPECT_EQ(Ini("DataPath", "DekraPort"), "3746");
}

// Typing stays limited where the form limits it; a typed value is stored.
TEST_F(SettingsTest, TypingStaysLimitedAndTypedValuesAreStored)
{
    WriteIni("[Firma]\r\nname1=" + QByteArray(45, 'n') + "\r\n");
    Show();
    auto* name = W<QLineEdit>("Edit2");
    EXPECT_EQ(name->text(), QString(45, 'n'));
    name->selectAll();
    QTest::keyClicks(name, QString(50, 'x'));
    EXPECT_EQ(name->text(), QString(45, 'x'));   // the value's own length at most
    auto* edit1 = W<QLineEdit>("Edit1");
    edit1->clear();
    QTest::keyClicks(edit1, "zarvo-servis-dilna-2.local");
    auto* dekra = W<QLineEdit>("txtDekraIP");
    dekra->clear();
    QTest::keyClicks(dekra, "10.20.30.40.50.60.70");
    auto* port = W<QLineEdit>("txtDekraPort");
    port->clear();
    QTest::keyClicks(port, "12a345678");
    auto* margin = W<QLineEdit>("txtPaperLeft");
    margin->clear();
    QTest::keyClicks(margin, "123456");
    ASSERT_TRUE(Save());
    EXPECT_EQ(Ini("Firma", "name1"), QString(45, 'x'));
    EXPECT_EQ(Ini("Zarvo", "ip"), "zarvo-servis-dilna-2.local");   // no limit
    EXPECT_EQ(Ini("DataPath", "DekraIP"), "10.20.30.40.50.");       // 15
    EXPECT_EQ(Ini("DataPath", "DekraPort"), "12345");               // digits, 5
    EXPECT_EQ(Ini("Firma", "paper_left"), "1234");                  // 4
}

TEST_F(SettingsTest, ASaveThatCannotBeWrittenKeepsTheDialogAndTheOldState)
{
    // A folder nobody can write into, not even the superuser.
    const QString before = SR::ReadString(SR::VelstraDir);
    Show();
    SetText("Edit2", "changed");
    SetText("txtMainINI", "/proc/self");
    EXPECT_FALSE(dialog->BT_SaveClick());
    QMessageBox* box = WaitForBox("SaveErrorBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("/proc/self/Belvane.ini")) << box->text().toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(SR::ReadString(SR::VelstraDir), before);   // the folder does not move
    CloseBoxes();

    // A folder with a name wider than the screen: the box wraps it, stays
    // on the screen and shows it whole.
    const QString deep = "/proc/self/" + QString(200, 'x');
    SetText("txtMainINI", deep);
    EXPECT_FALSE(dialog->BT_SaveClick());
    box = WaitForBox("SaveErrorBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(122) + deep + "/Belvane.ini");
    for (const std::string& fault : testsupport::WindowFaults(box))
        ADD_FAILURE() << fault;
    EXPECT_EQ(SR::ReadString(SR::VelstraDir), before);
    CloseBoxes();

    // A settings file that cannot be read is never replaced.
    QDir().mkpath(IniFile());   // a folder where the file should be
    SetText("txtMainINI", suite.path() + "/");
    EXPECT_FALSE(dialog->BT_SaveClick());
    ASSERT_NE(WaitForBox("SaveErrorBox"), nullptr);
    EXPECT_TRUE(QFileInfo(IniFile()).isDir());
    EXPECT_TRUE(dialog->isVisible());
}

// ---- letters Windows-1250 lacks ----

// A folder or a text typed with letters Windows-1250 lacks comes back as
// typed: the file turns UTF-8 with its mark, its other lines read as
// before, and every program reads the value. One whose letters fit leaves
// the file Windows-1250, only its own line changed.
TEST_F(SettingsTest, FoldersAndTextsWithLettersWindows1250LacksComeBackAsTyped)
{
    namespace BI = velstra::BelvaneIni;
    struct Row {
        const char* field;
        const velstra::SharedSettingKey* key;
        const char* line;    // in kFullIni
        const char* typed;
        bool utf8;           // the file after the save
    };
    const Row rows[] = {
        {"edPathArchive", &BI::ArchiveFolder, "Folder=/data/archive", "/srv/dílna/città", true},
        {"edPathZozer", &BI::ZozerFolder, "Zozer=/data/scope", "/srv/dílna/modèles", true},
        {"edPathUsers", &BI::UsersFolder, "Users=/data/users", "/srv/dílna/Año", true},
        {"edPathArchive", &BI::ArchiveFolder, "Folder=/data/archive", "/srv/Nastavení λ/Archiv", true},
        {"Edit2", &BI::Name1, "name1=Dílna Novák", "Nastavení λ", true},
        {"Edit10", &BI::Notes2, "notes2=pozn. 2", "Otevřeno 😀", true},
        {"fnePaper", &BI::PaperPic, "paper_pic=/data/head.png", "/srv/Año/hlavička λ.png", true},
        {"txtPaperHead", &BI::PaperHead, "paper_head=Protokol", "Protokol měření λ", true},
        {"txtOwnWeb", &BI::UserWorkshopWeb, "UserWorkshopWeb=https://example.com/w", "https://dílna.example/città", true},
        {"txtOwnEXE", &BI::UserWorkshopEXE, "UserWorkshopEXE=/opt/w/run", "/opt/modèles/run", true},
        {"Edit1", &BI::Ip, "ip=10.1.2.3", "dílna-λ.local", true},
        {"edPathArchive", &BI::ArchiveFolder, "Folder=/data/archive", "/srv/Plzeň/Měření", false},
        {"Edit2", &BI::Name1, "name1=Dílna Novák", "Autoservis Řehoř € ß", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        const QString typed = QString::fromUtf8(r.typed);
        WriteIni(platform::ToCp1250(QString::fromUtf8(kFullIni)));
        Show();
        SetText(r.field, typed);
        ASSERT_TRUE(Save());
        EXPECT_FALSE(dialog->isVisible());
        QByteArray expected = QByteArray(kFullIni).replace(r.line, QByteArray(r.line).left(qsizetype(
                                                                       strchr(r.line, '=') - r.line + 1)) + r.typed);
        expected = r.utf8 ? "\xEF\xBB\xBF" + expected : platform::ToCp1250(QString::fromUtf8(expected));
        EXPECT_EQ(testsupport::ReadFileBytes(IniFile()), expected);
        for (int reader = 0; reader < velstra::kSettingsReaderCount; ++reader) {
            const velstra::TSharedSettings s(static_cast<velstra::SettingsReader>(reader), suite.path() + "/");
            EXPECT_EQ(s.ReadText(*r.key), typed) << "reader " << reader;
            EXPECT_EQ(s.ReadText(BI::Name2), QString::fromUtf8("Jan Novák")) << "reader " << reader;
        }
        // Shown as typed at the next showing.
        dialog->show();
        EXPECT_EQ(Text(r.field), typed);
        dialog.reset();
    }
}

// Moving the settings folder (here to a folder named with a letter
// Windows-1250 lacks, which the registry holds as written): a new file in
// the new folder keeps the old file's form and every character of the
// keys that come along; a file already there keeps its own form and turns
// UTF-8 only for letters Windows-1250 lacks. The old file names every data
// folder, so no folder of the test's home (whose path may hold any letter)
// reaches the new file.
TEST_F(SettingsTest, AMovedSettingsFolderKeepsEveryLetterAndTheFormOfItsFile)
{
    const QByteArray lacking = "\xEF\xBB\xBF[Zarvo]\r\nip=10.9.9.9\r\n[DataPath]\r\nFolder=/srv/citt\xC3\xA0\r\n"
                               "Zozer=/srv/scope\r\nUsers=/srv/U\xC5\xBEivatel\xC3\xA9\r\n"
                               "[Firma]\r\nname1=Sonda \xCE\xBB\r\n[StarterHistory]\r\nManuf_0=\xC5\xA0koda\r\n"
                               "[Own]\r\nplace=A\xC3\xB1o\r\n";
    const QByteArray fitting = "\xEF\xBB\xBF[Zarvo]\r\nip=10.9.9.9\r\n[DataPath]\r\nFolder=/srv/Plze\xC5\x88\r\n"
                               "Zozer=/srv/scope\r\nUsers=/srv/U\xC5\xBEivatel\xC3\xA9\r\n"
                               "[Firma]\r\nname1=D\xC3\xADlna\r\n[StarterHistory]\r\nManuf_0=\xC5\xA0koda\r\n"
                               "[Own]\r\nplace=P\xC5\x99" "erov\r\n";
    const QByteArray own = "; vlastn\xED\r\n[Zarvo]\r\ndevice=261\r\n[Mine]\r\nk=\xE8\r\n";
    struct Case {
        const char* what;
        QByteArray old;        // the old folder's file
        QByteArray existing;   // the new folder's file (empty: none)
        bool utf8;             // the new folder's file after the save
        const char* folder, *place;
    };
    const Case cases[] = {
        {"a marked file with letters Windows-1250 lacks, to a new file", lacking, QByteArray(), true, "/srv/città", "Año"},
        {"a marked file whose letters fit, to a new file", fitting, QByteArray(), true, "/srv/Plzeň", "Přerov"},
        {"a marked file with letters Windows-1250 lacks, to a file of its own", lacking, own, true, "/srv/città", "Año"},
        {"a marked file whose letters fit, to a file of its own", fitting, own, false, "/srv/Plzeň", "Přerov"},
        {"a Windows-1250 file, to a new file", platform::ToCp1250(QString::fromUtf8(fitting.mid(3))), QByteArray(),
         false, "/srv/Plzeň", "Přerov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        velstra::SetSuiteDir(suite.path());
        WriteIni(c.old);
        QTemporaryDir other;
        const QString target = other.filePath(QString::fromUtf8("Nastavení λ"));
        const QString file = target + "/Belvane.ini";
        if (!c.existing.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(target));
            ASSERT_TRUE(testsupport::WriteFileBytes(file, c.existing));
        }
        Show();
        SetText("txtMainINI", target);
        ASSERT_TRUE(Save());
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(SR::ReadString(SR::VelstraDir), target + "/");
        EXPECT_EQ(velstra::GetSuiteDir(), target + "/");
        EXPECT_EQ(dialog->SuiteDir(), target + "/");

        const QByteArray bytes = testsupport::ReadFileBytes(file);
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), c.utf8) << bytes.toStdString();
        EXPECT_FALSE(bytes.contains('?')) << bytes.toStdString();
        const platform::TIniFile moved(file);
        EXPECT_EQ(moved.ReadString("DataPath", "Folder"), QString::fromUtf8(c.folder));
        EXPECT_EQ(moved.ReadString("DataPath", "Zozer"), "/srv/scope");
        EXPECT_EQ(moved.ReadString("DataPath", "Users"), QString::fromUtf8("/srv/Uživatelé"));
        EXPECT_EQ(moved.ReadString("Own", "place"), QString::fromUtf8(c.place));
        EXPECT_EQ(moved.ReadString("StarterHistory", "Manuf_0"), QString::fromUtf8("Škoda"));
        EXPECT_EQ(moved.ReadString("Firma", "name1"), platform::TIniFile::FromText(c.old).ReadString("Firma", "name1"));
        if (!c.existing.isEmpty()) {
            EXPECT_EQ(moved.ReadString("Mine", "k"), QString::fromUtf8("č"));
            EXPECT_TRUE(bytes.contains(c.utf8 ? QByteArray("; vlastn\xC3\xAD\r\n") : QByteArray("; vlastn\xED\r\n")));
        }
        EXPECT_EQ(testsupport::ReadFileBytes(IniFile()), c.old);   // the old file stays as it was
        dialog.reset();
    }
}

// What the registry or Belvane.ini does not hold as the dialog wrote it is
// told in a box in the dialog's language, and the dialog stays open, not
// saved: a registry file that cannot be written (the folder does not move),
// and a value no file can hold (half of a surrogate pair alone; nothing is
// written).
TEST_F(SettingsTest, WhatIsNotStoredAsWrittenKeepsTheDialogOpenWithItsBoxScreenshot)
{
    for (const auto& [item, language] : {std::pair{0, 1}, std::pair{1, 2}}) {
        SCOPED_TRACE(language);
        velstra::SetSuiteDir(suite.path());
        WriteIni("[Zarvo]\r\nip=10.1.1.1\r\n");
        // The language chosen in the dialog's list.
        const auto choose = [&, item = item, language = language] {
            auto* cb = W<QComboBox>("cbLanguage");
            cb->setCurrentIndex(item);
            Q_EMIT cb->activated(item);
            ASSERT_EQ(GetLangKey(), language);
        };
        Show();
        choose();

        // The registry file cannot be written.
        const QString registry = platform::TRegistry::FilePath();
        ASSERT_TRUE(QFile::remove(registry));
        ASSERT_TRUE(QDir().mkpath(registry));
        QTemporaryDir other;
        const QString target = other.filePath(QString::fromUtf8("Nastavení λ"));
        SetText("txtMainINI", target);
        EXPECT_FALSE(dialog->BT_SaveClick());
        QMessageBox* box = WaitForBox("SaveErrorBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(testsupport::TextAsRead(box->text()), testsupport::TextAsRead(GetLangText(234) + target + "/"));
        EXPECT_TRUE(GetLangText(234).startsWith(language == 1 ? QString::fromUtf8("Hlavní složku") : "The main"));
        testsupport::SaveScreenshot(box, "belvane_settings_registry_box", language == 1 ? "cs" : "en");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->SuiteDir(), suite.path() + "/");
        CloseBoxes();
        // Once the registry can be written, the same save moves the folder.
        ASSERT_TRUE(QDir(registry).removeRecursively());
        ASSERT_TRUE(Save());
        EXPECT_EQ(SR::ReadString(SR::VelstraDir), target + "/");
        dialog.reset();

        // A value no file holds: told before anything is written.
        velstra::SetSuiteDir(suite.path());
        const QByteArray before = testsupport::ReadFileBytes(IniFile());
        Show();
        choose();
        const QString broken = QStringLiteral("Dílna ") + QChar(0xD800) + QStringLiteral(" Nová");
        SetText("Edit2", broken);
        EXPECT_FALSE(dialog->BT_SaveClick());
        box = WaitForBox("SaveErrorBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(testsupport::TextAsRead(box->text()),
                  testsupport::TextAsRead(GetLangText(235) + broken + "\n\n" + IniFile()));
        testsupport::SaveScreenshot(box, "belvane_settings_value_box", language == 1 ? "cs" : "en");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(testsupport::ReadFileBytes(IniFile()), before);
        CloseBoxes();
        dialog.reset();
    }
}

// The folders and the language the dialog saves are those every program
// of the suite then uses: the suite folder (named with a letter
// Windows-1250 lacks) as every program finds it, the data folders named in
// the suite's other languages. Pivotra's settings, Pivella's data folder,
// Tomvera's folders with its list of the archive, Zozer's folder: none
// makes or uses a folder that is not the user's.
TEST_F(SettingsTest, TheFoldersTheDialogSavesAreTheOnesEveryProgramUses)
{
    namespace BI = velstra::BelvaneIni;
    QTemporaryDir data;
    const QString target = data.filePath(QString::fromUtf8("Nastavení λ"));
    const QString archive = data.filePath(QString::fromUtf8("città"));
    const QString scope = data.filePath(QString::fromUtf8("modèles"));
    const QString users = data.filePath(QString::fromUtf8("Año"));
    ASSERT_TRUE(QDir().mkpath(archive));
    ASSERT_TRUE(testsupport::WriteFileBytes(archive + "/Octavia_motor.err", "[INFO]\r\nSerial=ZV-04711\r\n"));
    Show();
    auto* cb = W<QComboBox>("cbLanguage");
    cb->setCurrentIndex(2);   // Italian
    Q_EMIT cb->activated(2);
    SetText("txtMainINI", target);
    SetText("edPathArchive", archive);
    SetText("edPathZozer", scope);
    SetText("edPathUsers", users);
    ASSERT_TRUE(Save());
    EXPECT_FALSE(dialog->isVisible());
    dialog.reset();

    // Every program finds the suite folder through the registry.
    const QString suiteDir = velstra::GetSuiteDir();
    ASSERT_EQ(suiteDir, target + "/");

    velstra::TDConfiguration pivotra;   // Pivotra
    pivotra.LoadSettings();
    EXPECT_EQ(pivotra.SuiteDir, target + "/");
    EXPECT_EQ(pivotra.ArchiveFolder, archive);
    EXPECT_EQ(pivotra.language, 4);
    EXPECT_EQ(pivotra.ext, "dit");
    EXPECT_TRUE(QFileInfo(pivotra.StarterDir).isDir());

    const velstra::TSharedSettings pivella(velstra::SettingsReader::Pivella, suiteDir);
    EXPECT_EQ(pivella::ReadBranding(pivella).dataFolder, archive + "/");
    EXPECT_EQ(pivella.ReadInteger(BI::Language), 4);

    const tomvera::SharedValues tomvera = tomvera::ReadSharedValues(suiteDir);
    EXPECT_EQ(tomvera.folders.archive, archive + "/");
    EXPECT_EQ(tomvera.folders.zozer, scope + "/");
    EXPECT_EQ(tomvera.folders.users, users + "/");
    EXPECT_EQ(tomvera.folders.settings, target + "/Archive/");
    EXPECT_TRUE(QFileInfo(target + "/Archive").isDir());
    EXPECT_EQ(tomvera.language, 4);
    const tomvera::FileScanResult listed =
        tomvera::ScanFolder(tomvera.folders.archive, tomvera::ViewDiag, 0, QDate::currentDate(), nullptr);
    ASSERT_EQ(listed.rows.size(), 1u);
    EXPECT_EQ(listed.rows[0].FileName, "Octavia_motor.err");

    const velstra::TSharedSettings zozer(velstra::SettingsReader::Zozer, suiteDir);
    EXPECT_EQ(zozer.ReadFolder(BI::ZozerFolder), scope + "/");
    EXPECT_EQ(zozer.ReadInteger(BI::Language), 4);
    EXPECT_EQ(zozer.DataFolder(BI::ZozerFolder), scope + "/");
    EXPECT_TRUE(QFileInfo(scope).isDir());

    // No folder with "?" for the letters Windows-1250 lacks.
    for (const QString& name : QDir(data.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_FALSE(name.contains('?')) << name.toStdString();
    EXPECT_EQ(QDir(target).entryList(QDir::Dirs | QDir::NoDotAndDotDot), (QStringList{"Archive", "Starter"}));
}

TEST_F(SettingsTest, CancelSavesNothing)
{
    WriteIni("[Zarvo]\r\nip=10.1.1.1\r\n");
    Show();
    SetText("Edit1", "10.2.2.2");
    ASSERT_TRUE(Click(dialog.get(), "BT_Exit"));
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Ini("Zarvo", "ip"), "10.1.1.1");
    // The next showing drops the unsaved edit.
    dialog->show();
    EXPECT_EQ(Text("Edit1"), "10.1.1.1");
}

TEST_F(SettingsTest, TheEditionColour)
{
    struct Case {
        const char* ini;
        bool edition;
        QRgb colour;
    };
    const Case cases[] = {
        {"[Zarvo]\r\ndevice=263\r\n", true, qRgb(189, 0, 0)},
        {"[Zarvo]\r\ndevice=0x107\r\n", true, qRgb(189, 0, 0)},
        {"[Zarvo]\r\ndevice=261\r\n", false, qRgb(166, 202, 240)},
        {"", false, qRgb(166, 202, 240)},
    };
    for (const Case& c : cases) {
        WriteIni(c.ini);
        Show();
        EXPECT_EQ(dialog->Edition(), c.edition) << c.ini;
        EXPECT_EQ(dialog->palette().color(QPalette::Window).rgb(), c.colour) << c.ini;
        // The pages keep the desktop's colours.
        EXPECT_EQ(W<QTabWidget>("PageControl1")->palette().color(QPalette::Window),
                  QApplication::palette().color(QPalette::Window));
    }
}

// ---- handlers ----

TEST_F(SettingsTest, ConnectionAndWorkshopChoicesEnableTheirControls)
{
    Show();
    ASSERT_TRUE(Click(dialog.get(), "rbUSB"));
    for (const char* name : {"Label1", "Edit1", "Button2"})
        EXPECT_FALSE(W(name)->isEnabled()) << name;
    ASSERT_TRUE(Click(dialog.get(), "rbTCP"));
    for (const char* name : {"Label1", "Edit1", "Button2"})
        EXPECT_TRUE(W(name)->isEnabled()) << name;
    // As the found-devices dialog selects USB: the same as a click.
    dialog->rbUSBClick();
    EXPECT_TRUE(W<QRadioButton>("rbUSB")->isChecked());
    EXPECT_FALSE(W("Edit1")->isEnabled());

    W<QTabWidget>("PageControl1")->setCurrentWidget(W("tsWorkshop"));
    const char* own[] = {"pnlOwnWorkshop", "rbOwnWeb", "rbOwnEXE", "txtOwnWeb", "txtOwnEXE", "btnOwnEXE"};
    for (const char* name : own)
        EXPECT_FALSE(W(name)->isEnabled()) << name;   // WorkshopData by default
    ASSERT_TRUE(Click(dialog.get(), "rbUserWorkshop"));
    for (const char* name : own)
        EXPECT_TRUE(W(name)->isEnabled()) << name;
    ASSERT_TRUE(Click(dialog.get(), "rbAutodata"));
    for (const char* name : own)
        EXPECT_FALSE(W(name)->isEnabled()) << name;
}

TEST_F(SettingsTest, TheWorkshopSettingSelectsItsChoice)
{
    struct Case {
        const char* value;
        const char* checked;
        const char* ownChecked;   // nullptr: the own choice is off
    };
    const Case cases[] = {
        {"BUILTIN:AUTODATA", "rbAutodata", nullptr}, {"USER:WEB", "rbUserWorkshop", "rbOwnWeb"},
        {"USER:EXE", "rbUserWorkshop", "rbOwnEXE"},  {"BUILTIN:VIVID", "rbVivid", nullptr},
        {"something", "rbVivid", nullptr},
    };
    for (const Case& c : cases) {
        WriteIni(QByteArray("[Apps]\r\nWorkshop=") + c.value + "\r\n");
        Show();
        EXPECT_TRUE(W<QRadioButton>(c.checked)->isChecked()) << c.value;
        EXPECT_EQ(W("txtOwnWeb")->isEnabled(), c.ownChecked != nullptr) << c.value;
        if (c.ownChecked)
            EXPECT_TRUE(W<QRadioButton>(c.ownChecked)->isChecked()) << c.value;
        ASSERT_TRUE(Save());
        EXPECT_EQ(Ini("Apps", "Workshop"),
                  QString::fromLatin1(c.value == std::string("something") ? "BUILTIN:VIVID" : c.value));
    }
}

TEST_F(SettingsTest, FolderPickersStartAtTheFieldAndCancelLeavesIt)
{
    struct Case {
        const char* button;
        const char* field;
        int title;
    };
    const Case cases[] = {{"btnArchivePath", "edPathArchive", 6},
                          {"btnZozerPath", "edPathZozer", 7},
                          {"btnUsersPath", "edPathUsers", 8}};
    Show();
    W<QTabWidget>("PageControl1")->setCurrentWidget(W("tsPaths"));
    for (const Case& c : cases) {
        SetText(c.field, "/start/here");
        asked.clear();
        pickerAnswer.clear();   // cancelled
        ASSERT_TRUE(Click(dialog.get(), c.button));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, GetLangText(c.title));
        EXPECT_EQ(asked[0].start, "/start/here");
        EXPECT_EQ(Text(c.field), "/start/here");
        pickerAnswer = "/chosen/folder";
        ASSERT_TRUE(Click(dialog.get(), c.button));
        EXPECT_EQ(Text(c.field), "/chosen/folder") << c.button;
    }
}

TEST_F(SettingsTest, TheMainFolderChangesOnlyAfterYes)
{
    Show();
    W<QTabWidget>("PageControl1")->setCurrentWidget(W("tsPaths"));
    const QString before = Text("txtMainINI");
    pickerAnswer = "/new/main";
    ASSERT_TRUE(Click(dialog.get(), "btnSelMainINI"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, GetLangText(176));
    EXPECT_EQ(asked[0].start, before);
    QMessageBox* q = WaitForBox("QuestionBox");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->text(), GetLangText(177));
    EXPECT_EQ(q->windowTitle(), "Velstra");
    Answer(q, QMessageBox::No);
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
    EXPECT_EQ(Text("txtMainINI"), before);

    ASSERT_TRUE(Click(dialog.get(), "btnSelMainINI"));
    Answer(WaitForBox("QuestionBox"), QMessageBox::Yes);
    EXPECT_TRUE(PumpUntil([&] { return Text("txtMainINI") == "/new/main"; }));

    ASSERT_TRUE(Click(dialog.get(), "btnDefMainINI"));
    Answer(WaitForBox("QuestionBox"), QMessageBox::Yes);
    EXPECT_TRUE(PumpUntil([&] { return Text("txtMainINI") == velstra::GetDefaultSuiteDir(); }));
}

TEST_F(SettingsTest, DefaultPathsAfterYesWithoutDoubledSlashes)
{
    // The documents folder as the desktop names it, with and without a
    // trailing "/".
    for (const char* suffix : {"", "/"}) {
        const QString docs = home.path() + "/Dokumenty";
        QDir().mkpath(docs);
        QDir().mkpath(home.configDir());
        ASSERT_TRUE(testsupport::WriteFileBytes(home.configDir() + "user-dirs.dirs",
                                                "XDG_DOCUMENTS_DIR=\"" + docs.toUtf8() + suffix + "\"\n"));
        Show();
        W<QTabWidget>("PageControl1")->setCurrentWidget(W("tsPaths"));
        SetText("edPathArchive", "/keep");
        ASSERT_TRUE(Click(dialog.get(), "BT_DefaultPath"));
        QMessageBox* q = WaitForBox("QuestionBox");
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->text(), GetLangText(30));
        EXPECT_EQ(q->windowTitle(), "Belvane");
        Answer(q, QMessageBox::No);
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
        EXPECT_EQ(Text("edPathArchive"), "/keep");

        ASSERT_TRUE(Click(dialog.get(), "BT_DefaultPath"));
        Answer(WaitForBox("QuestionBox"), QMessageBox::Yes);
        ASSERT_TRUE(PumpUntil([&] { return Text("edPathArchive") != "/keep"; }));
        EXPECT_EQ(Text("edPathArchive"), docs + "/Velstra/Archive") << suffix;
        EXPECT_EQ(Text("edPathZozer"), docs + "/Velstra/Zozer/UserCharts");
        EXPECT_EQ(Text("edPathUsers"), docs + "/Velstra/Users");
        for (const char* f : {"edPathArchive", "edPathZozer", "edPathUsers"})
            EXPECT_FALSE(Text(f).contains("//")) << f;
    }
}

TEST_F(SettingsTest, SmallDefaultsAndPickers)
{
    Show();
    SetText("txtDekraIP", "1.2.3.4");
    SetText("txtDekraPort", "1");
    dialog->btnDekraDefaultClick();
    EXPECT_EQ(Text("txtDekraIP"), "127.0.0.1");
    EXPECT_EQ(Text("txtDekraPort"), "3746");

    // The own workshop program: from the bar's folder, programs and all files.
    W<QTabWidget>("PageControl1")->setCurrentWidget(W("tsWorkshop"));
    ASSERT_TRUE(Click(dialog.get(), "rbUserWorkshop"));
    pickerAnswer = bar.filePath("Tools/../Tools/workshop");
    ASSERT_TRUE(Click(dialog.get(), "btnOwnEXE"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].start, bar.path() + "/");
    EXPECT_TRUE(asked[0].filter.contains("*.exe *.bat *.com")) << asked[0].filter.toStdString();
    EXPECT_TRUE(asked[0].filter.endsWith(";;*")) << asked[0].filter.toStdString();
    EXPECT_EQ(Text("txtOwnEXE"), bar.filePath("Tools/workshop"));
}

TEST_F(SettingsTest, ThePrintColourPictureFollowsTheList)
{
    Show();
    W<QTabWidget>("PageControl1")->setCurrentWidget(W("tsPrint"));
    const char* pictures[] = {"imgPrintInColor", "imgPrintInGray", "imgPrintInBW"};
    for (int item = 0; item < 3; ++item) {
        W<QComboBox>("cbPrintColor")->setCurrentIndex(item);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(W(pictures[i])->isVisible(), i == item) << item << " " << pictures[i];
    }
    // The list's items are the texts of the current language.
    EXPECT_EQ(W<QComboBox>("cbPrintColor")->itemText(1), GetLangText(42));
}

// Whether the flag drawn by the language list for item `row` shows any colour.
bool FlagHasColour(QComboBox* cb, int row)
{
    QStyleOptionViewItem opt;
    opt.initFrom(cb->view());
    opt.rect = QRect(0, 0, 160, 18);
    opt.font = cb->view()->font();
    QImage img(160, 18, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    cb->itemDelegate()->paint(&p, opt, cb->model()->index(row, 0));
    p.end();
    for (int y = 1; y < 15; ++y)
        for (int x = 0; x < 20; ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() != c.green() || c.green() != c.blue())
                return true;
        }
    return false;
}

TEST_F(SettingsTest, TheLanguageListGreysWhatTheDeviceLacks)
{
    Show();
    auto* cb = W<QComboBox>("cbLanguage");
    ASSERT_EQ(cb->count(), 8);
    dialog->DeviceLanguages = 0x3;   // Czech and English
    dialog->UpdateLanguageIcons();
    for (int row = 0; row < 8; ++row) {
        const bool supported = row < 2;
        EXPECT_EQ(LanguageSupported(row, 0x3), supported);
        // The flag: in colour for a supported language, greyed otherwise.
        EXPECT_EQ(FlagHasColour(cb, row), supported) << row;
    }
    // Italian: applied, then the warning in Italian.
    cb->setCurrentIndex(2);
    Q_EMIT cb->activated(2);
    EXPECT_EQ(GetLangKey(), 4);
    QMessageBox* box = WaitForBox("LanguageWarningBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(26));
    EXPECT_EQ(box->windowTitle(), "Belvane");
    EXPECT_EQ(box->parent(), nullptr);
    EXPECT_EQ(W<QPushButton>("BT_Exit")->text(), GetLangText(11));
    CloseBoxes();

    // No restriction: everything black and coloured, no warning.
    dialog->DeviceLanguages = 0;
    dialog->UpdateLanguageIcons();
    for (int row = 0; row < 8; ++row)
        EXPECT_TRUE(FlagHasColour(cb, row)) << row;
    cb->setCurrentIndex(5);
    Q_EMIT cb->activated(5);
    EXPECT_EQ(GetLangKey(), 32);
    EXPECT_EQ(WaitForBox("LanguageWarningBox", 300), nullptr);
}

TEST_F(SettingsTest, InstalledVersionsFillIn)
{
    QDir().mkpath(bar.filePath("Starter"));
    ASSERT_TRUE(testsupport::WriteFileBytes(bar.filePath("Starter/Pivella"), testsupport::StampedElf(4, 7)));
    ASSERT_TRUE(testsupport::WriteFileBytes(bar.filePath("Starter/Pivotra"), "#!/bin/sh\n"));
    WriteIni("[Zarvo]\r\nlanguage=2\r\n");
    Show();
    EXPECT_EQ(W<QLabel>("lblVerVelstra")->text(), "2019/07.03");
    ASSERT_TRUE(PumpUntil([&] { return W<QLabel>("lblVerEOBD")->text() == "Not installed"; }, 30000));
    EXPECT_EQ(W<QLabel>("lblVerStarter")->text(), "v4.07");
    EXPECT_EQ(W<QLabel>("lblVerPivotra")->text(), "???");
    EXPECT_EQ(W<QLabel>("lblVerBelvane")->text(), "v" + velstra::GetProgramVersion());
    EXPECT_EQ(W<QLabel>("lblVerEOBDLbl")->text(), "EOBD Loader:");
}

TEST_F(SettingsTest, InstalledVersionsFollowALanguageSwitchAtOnce)
{
    QDir().mkpath(bar.filePath("Starter"));
    ASSERT_TRUE(testsupport::WriteFileBytes(bar.filePath("Starter/Pivella"), testsupport::StampedElf(4, 7)));
    WriteIni("[Zarvo]\r\nlanguage=2\r\n");
    Show();
    const char* missing[] = {"lblVerPivotra", "lblVerArchive", "lblVerZozer", "lblVerEOBD"};
    ASSERT_TRUE(PumpUntil(
        [&] { return !dialog->VersionThread().PassRunning() && W<QLabel>("lblVerEOBD")->text() == "Not installed"; },
        30000));
    const QString belvaneVersion = W<QLabel>("lblVerBelvane")->text();
    auto* cb = W<QComboBox>("cbLanguage");
    // Each language of the list, without reopening the dialog and without a
    // new pass of the version thread.
    const struct {
        int row;
        const char* notInstalled;
    } cases[] = {
        {0, "Nenainstalováno"}, {2, "Non installato"}, {3, "Nicht installiert"}, {6, "Not installed"},
        {1, "Not installed"},
    };
    for (const auto& c : cases) {
        cb->setCurrentIndex(c.row);
        Q_EMIT cb->activated(c.row);
        CloseBoxes();
        EXPECT_FALSE(dialog->VersionThread().PassRunning());
        for (const char* label : missing)
            EXPECT_EQ(W<QLabel>(label)->text().toStdString(), c.notInstalled) << label << " row " << c.row;
        EXPECT_EQ(W<QLabel>("lblVerStarter")->text(), "v4.07");
        EXPECT_EQ(W<QLabel>("lblVerBelvane")->text(), belvaneVersion);
        EXPECT_EQ(W<QLabel>("lblVerVelstra")->text(), "2019/07.03");
    }
}

// ---- the link and its requests ----

TEST_F(SettingsTest, CreateLinkSetsUpEachKind)
{
    Show();
    struct Case {
        const char* radio;
        int timeout;
    };
    for (const Case& c : {Case{"rbUSB", 200}, Case{"rbTCP", 1000}}) {
        ASSERT_TRUE(Click(dialog.get(), c.radio));
        velstra::classic::TCommLayer* link = dialog->CreateLink();
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(dialog->Link(), link);
        EXPECT_EQ(link->GetSendTimeout(), c.timeout) << c.radio;
        EXPECT_EQ(link->GetRecvTimeout(), c.timeout) << c.radio;
        EXPECT_EQ(link->GetPingPeriod(), 1000u);
        EXPECT_FALSE(link->GetReconnect());
        EXPECT_TRUE(link->Suspended());
    }
    EXPECT_NE(dynamic_cast<velstra::classic::TCommLayerTCPIP*>(dialog->Link()), nullptr);
}

// Connects the dialog's link to devsim as the device services do.
velstra::classic::TCommLayer* ConnectLink(TfrmSettings& d, const testsupport::Devsim& sim)
{
    velstra::classic::TCommLayer* link = d.CreateLink();
    link->SetRemoteHost("127.0.0.1", sim.portText());
    link->Start();
    link->Connect();
    EXPECT_TRUE(PumpUntil([&] { return link->IsConnected(); }, 30000));
    return link;
}

TEST_F(SettingsTest, ARequestDisablesTheDeviceButtonsUntilItsReply)
{
    testsupport::Devsim sim({"--delay-ms", "300", "--fault-cmd", "9"});
    ASSERT_TRUE(sim.running());
    Show();
    velstra::classic::TCommLayer* first = ConnectLink(*dialog, sim);
    // A live link is replaced: the old one is gone, the new one is fresh.
    velstra::classic::TCommLayer* link = ConnectLink(*dialog, sim);
    EXPECT_TRUE(link->IsConnected());
    (void)first;

    const char* buttons[] = {"Button1", "btRead_IP_TCPIP", "btReadTime", "btService", "btnRefreshContent",
                             "BT_Save"};
    auto r = TDeviceRequest::Make(9, QByteArray(), 156);
    std::optional<int> result;
    dialog->RunRequest(r, [&](int v) { result = v; });
    EXPECT_TRUE(dialog->RequestRunning());
    for (const char* b : buttons)
        EXPECT_FALSE(W(b)->isEnabled()) << b;
    // Cancel stays: it ends the request with the dialog.
    EXPECT_TRUE(W("BT_Exit")->isEnabled());
    // A second request meanwhile is refused.
    std::optional<int> second;
    dialog->RunRequest(TDeviceRequest::Make(9, QByteArray(), 156), [&](int v) { second = v; });
    EXPECT_EQ(second, -1);

    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }, 30000));
    EXPECT_EQ(*result, 0);
    EXPECT_EQ(r->ReplyBytes().size(), 156);
    for (const char* b : buttons)
        EXPECT_TRUE(W(b)->isEnabled()) << b;
    EXPECT_FALSE(W("btWrite_IP_TCPIP")->isEnabled());   // stays as it was
}

TEST_F(SettingsTest, TheSlowWaitCancelEndsALongRequest)
{
    testsupport::Devsim sim({"--rate", "20000", "--fault-cmd", "65"});
    ASSERT_TRUE(sim.running());
    Show();
    velstra::classic::TCommLayer* link = ConnectLink(*dialog, sim);
    dialog->ShowSlowWait(true);
    std::optional<int> result;
    dialog->RunLongRequest(TDeviceRequest::Make(65, QByteArray(), 0xA00000), [&](int v) { result = v; });
    auto* bar = W<QProgressBar>("pbSlowWait");
    ASSERT_TRUE(PumpUntil([&] { return bar->value() > 0; }, 30000));
    testsupport::SaveScreenshot(dialog.get(), "belvane_settings_slowwait", "cs");
    ASSERT_TRUE(Click(dialog.get(), "btnSlowWaitCancel"));
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }, 30000));
    EXPECT_EQ(*result, -1);
    EXPECT_TRUE(dialog->CancelRaised());
    EXPECT_TRUE(PumpUntil([&] { return !link->IsConnected(); }));
    dialog->ShowSlowWait(false);
}

// ---- the bar ----

TEST_F(SettingsTest, HardwarePageFieldsAsTheFormHasThem)
{
    TfrmSettings& d = Show();
    // The serial number starts with the family's prefix; what the user
    // types there stays between showings.
    EXPECT_EQ(d.Discovery().eSearchSN->text(), "ZV02-");
    EXPECT_EQ(d.Discovery().eSearchSN->maxLength(), 14);
    EXPECT_FALSE(d.Discovery().eSearchSN->isReadOnly());
    EXPECT_EQ(d.Discovery().eSearchIPset->maxLength(), 20);
    EXPECT_EQ(d.Device().eService->maxLength(), 6);
    // The device's clock and the PC's addresses are shown, not typed.
    for (const char* name : {"eTIME", "eDATE", "eSearchMyIP"})
        EXPECT_TRUE(W<QLineEdit>(name)->isReadOnly()) << name;
    for (const char* name : {"eIP_ZV", "eIP_PC", "eIP_GW", "eSearchIPset", "eService"})
        EXPECT_FALSE(W<QLineEdit>(name)->isReadOnly()) << name;
    d.Discovery().eSearchSN->setText("ZV02-0001234");
    d.hide();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    EXPECT_EQ(d.Discovery().eSearchSN->text(), "ZV02-0001234");
}

// Every showing puts the dialog's frame centred on the work area of the
// screen, in the same place each time.
TEST_F(SettingsTest, EveryShowingCentredInTheSamePlace)
{
    TfrmSettings& d = Show();
    const QRect area = d.screen()->availableGeometry();
    const QPoint centred = CentreFrame(area, d.size(), KnownFrameMargins(&d), area);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.frameGeometry().topLeft(), centred);
        d.hide();
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    }
}

TEST_F(SettingsTest, TheBarsButtonShowsTheDialogAndTakesItsLanguage)
{
    TBarOptions o;
    o.barDir = bar.path();
    o.startRequestServer = false;
    TForm1 form(o);
    form.SetQuitAction([] {});
    TSettingsOptions so;
    so.barDir = bar.path();
    dialog = std::make_unique<TfrmSettings>(so);
    InstallSettingsDialog(form, *dialog);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(Click(&form, "btnSettings"));
    ASSERT_TRUE(PumpUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    auto* cb = W<QComboBox>("cbLanguage");
    cb->setCurrentIndex(1);
    Q_EMIT cb->activated(1);
    ASSERT_TRUE(Save());
    ASSERT_TRUE(PumpUntil([&] { return GetLangKey() == 2; }));
    EXPECT_EQ(form.Settings().ReadInteger(velstra::BelvaneIni::Language), 2);
    EXPECT_EQ(form.btnExit->toolTip(), "Exit");   // the bar's hints in English now
    form.hide();
}

// ---- screenshots ----

// Stored values longer than their fields let anybody type, shown whole.
TEST_F(SettingsTest, LongStoredValuesScreenshots)
{
    const QString company = QString::fromUtf8("Autoservis Nováček a synové, Přerov - Předmostí, s.r.o.");
    for (const auto& [lang, code] : {std::pair{2, "en"}, std::pair{1, "cs"}}) {
        WriteIni(platform::ToCp1250(QString::fromUtf8("[Zarvo]\r\nlanguage=%1\r\nip=zarvo-dilna.local\r\n"
                                                      "[DataPath]\r\nDekraIP=dekra-linka-3.dilna.local\r\n"
                                                      "DekraPort=10000x\r\n[Firma]\r\nname1=%2\r\n"
                                                      "paper_left=12,5\r\npaper_right=12345\r\n")
                                        .arg(lang)
                                        .arg(company)));
        Show();
        EXPECT_EQ(Text("Edit1"), "zarvo-dilna.local");
        EXPECT_EQ(Text("Edit2"), company);
        EXPECT_EQ(Text("txtDekraIP"), "dekra-linka-3.dilna.local");
        EXPECT_EQ(Text("txtDekraPort"), "10000x");
        EXPECT_EQ(Text("txtPaperLeft"), "12,5");
        EXPECT_EQ(Text("txtPaperRight"), "12345");
        auto* pages = W<QTabWidget>("PageControl1");
        for (QWidget* page : {dialog->tsMain, dialog->tsPaths, dialog->tsCompany, dialog->tsPrint}) {
            pages->setCurrentWidget(page);
            testsupport::SaveScreenshot(dialog.get(), "belvane_settings_long_" + page->objectName(), code);
        }
        dialog.reset();
    }
}

TEST_F(SettingsTest, Screenshots)
{
    QDir().mkpath(bar.filePath("Starter"));
    ASSERT_TRUE(testsupport::WriteFileBytes(bar.filePath("Starter/Pivella"), testsupport::StampedElf(4, 7)));
    for (const auto& [lang, code] : {std::pair{2, "en"}, std::pair{1, "cs"}}) {
        WriteIni("[Zarvo]\r\nlanguage=" + QByteArray::number(lang) + "\r\n");
        Show();
        ASSERT_TRUE(PumpUntil(
            [&] {
                const QString t = W<QLabel>("lblVerEOBD")->text();
                return !t.isEmpty() && t != "...";
            },
            30000));
        auto* pages = W<QTabWidget>("PageControl1");
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            testsupport::SaveScreenshot(dialog.get(), "belvane_settings_" + pages->widget(i)->objectName(), code);
        }
        pages->setCurrentIndex(0);
        dialog->DeviceLanguages = 0x3;
        dialog->UpdateLanguageIcons();
        {
            // The language list as it drops down: the list's own model and drawing.
            auto* cb = W<QComboBox>("cbLanguage");
            QListView list;
            list.setModel(cb->model());
            list.setItemDelegate(cb->itemDelegate());
            list.setFont(cb->view()->font());
            list.setFixedSize(cb->width(), list.sizeHintForRow(0) * cb->count() + 2 * list.frameWidth());
            list.setCurrentIndex(cb->model()->index(cb->currentIndex(), 0));
            testsupport::SaveScreenshot(&list, "belvane_settings_languages", code);
        }
        dialog->ShowWait(true);
        testsupport::SaveScreenshot(dialog.get(), "belvane_settings_wait", code);
        dialog->ShowWait(false);
    }
    WriteIni("[Zarvo]\r\ndevice=263\r\nlanguage=2\r\n");
    Show();
    testsupport::SaveScreenshot(dialog.get(), "belvane_settings_edition", "en");
}

} // namespace
