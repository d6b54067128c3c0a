// Pivotra's settings dialog over a settings file written by hand or by
// another program: a save leaves every value nobody changed as the file
// holds it, byte for byte, and writes what the dialog puts in order.
#include "device/DConfiguration.h"
#include "pivotra/Lang.h"
#include "pivotra/ui/SettingsForm.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace pivotra;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_SettingsDialog"));

using testsupport::IniKeyLine;

// Fixture for the settings dialog. Each test gets its own isolated home; Open writes the settings
// file there, loads a configuration from it and sets the dialog over that configuration. A test
// then changes controls and calls btCloseClick, which saves, and reads the file back byte for
// byte.
class SettingsDialogTest : public ::testing::Test {
protected:
    QString Suite() const { return home.path() + QStringLiteral("/suite"); }
    QString IniFile() const { return Suite() + QStringLiteral("/Belvane.ini"); }

    // The configuration loaded from `ini` and the dialog set up over it.
    void Open(const QByteArray& ini)
    {
        QDir().mkpath(Suite());
        ASSERT_TRUE(testsupport::WriteFileBytes(IniFile(), ini));
        // The configuration reads the file just written before the dialog is set up, so the dialog
        // starts from the file's values. Reassigning the pointers on a later Open replaces the
        // previous configuration and dialog.
        config = std::make_unique<velstra::TDConfiguration>(Suite());
        config->LoadSettings();
        dialog = std::make_unique<TfrmSettings>();
        SetupSettingsDialog(*dialog, config.get(), nullptr);
        dialog->show();
    }
    QComboBox* Language() { return Find<QComboBox>(dialog.get(), QStringLiteral("cbLanguage")); }
    QLineEdit* Address() { return Find<QLineEdit>(dialog.get(), QStringLiteral("eIPaddr")); }

    testsupport::IsolatedHome home;
    std::unique_ptr<velstra::TDConfiguration> config;
    std::unique_ptr<TfrmSettings> dialog;
};

TEST_F(SettingsDialogTest, UntouchedValuesStayAsTheFileHoldsThem)
{
    // Touch picks the one value the dialog changes, so the row's own line is a value nobody
    // changed. Rows keyed on language or ext use TouchAddress so that their own key stays
    // untouched.
    enum Touch { TouchLanguage, TouchAddress };
    struct Row {
        const char* section;
        QByteArray line;     // as the file holds it
        QByteArray others;   // more lines of [Zarvo]
        Touch touch;
    };
    const Row rows[] = {
        {"Zarvo", "IP=zarvo-dilna.local", "", TouchLanguage},
        {"Zarvo", "ip = 10.0.0.5 ", "", TouchLanguage},
        {"Zarvo", "IP=" + QByteArray(300, 'h') + ".local", "", TouchLanguage},
        {"Zarvo", "BTaddr=00:11:22:33:44:55 (dílna)", "connection=USB\r\n", TouchLanguage},
        {"Zarvo", "connection = BT", "BTaddr=00:11:22:33:44:55\r\n", TouchLanguage},
        {"Zarvo", "connection=USB", "", TouchLanguage},
        {"Zarvo", "language=0x8", "ext=dde\r\next2=den\r\n", TouchAddress},
        {"Zarvo", "ext=dde", "language=8\r\next2=den\r\n", TouchAddress},
        {"Zarvo", "device=0x107", "", TouchLanguage},
        {"Zarvo", "littleEndian=0x1", "", TouchLanguage},
        {"Starter", "hideUnknowns=2", "", TouchLanguage},
        {"Starter", "showFaults = 0", "", TouchAddress},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line.toStdString());
        const QByteArray section(r.section);
        // The file always has a [Zarvo] section holding `others`. A Zarvo row's line goes there; a
        // Starter row gets its own section after it. For example, {"Starter", "hideUnknowns=2"}
        // gives "[Zarvo]\r\n[Starter]\r\nhideUnknowns=2\r\n".
        QByteArray ini = "[Zarvo]\r\n" + r.others + (section == "Zarvo" ? r.line + "\r\n" : QByteArray());
        if (section != "Zarvo")
            ini += "[" + section + "]\r\n" + r.line + "\r\n";
        Open(ini);
        if (r.touch == TouchLanguage) {
            Language()->setCurrentIndex(Language()->findText(QStringLiteral("Polski")));
        } else {
            Find<QRadioButton>(dialog.get(), QStringLiteral("rbEthrnet"))->setChecked(true);
            Address()->setText(QStringLiteral("10.20.30.40"));
        }
        dialog->btCloseClick();
        const QByteArray after = testsupport::ReadFileBytes(IniFile());
        const QByteArray key = r.line.left(r.line.indexOf('=')).trimmed();
        EXPECT_EQ(IniKeyLine(after, section, key), r.line);
        if (r.touch == TouchLanguage) {
            // The touched value must still be written: choosing Polski is expected to store
            // language=16.
            EXPECT_EQ(IniKeyLine(after, "Zarvo", "language"), "language=16");
        } else {
            // The address line is expected under the lowercase key ip.
            EXPECT_EQ(IniKeyLine(after, "Zarvo", "IP"), "ip=10.20.30.40");
        }
    }
}

// The values the dialog and the configuration put in order are written so.
TEST_F(SettingsDialogTest, ValuesPutInOrderAreWrittenSo)
{
    struct Row {
        QByteArray line;
        QByteArray key;
        QByteArray written;
    };
    // Each line holds a value that the load or the dialog replaces, and `written` is what the save
    // must leave. For example, "language=3" comes back as "language=1".
    const Row rows[] = {
        {"connection=usb", "connection", "connection=TCPIP"},
        {"language=3", "language", "language=1"},
        {"littleEndian=yes", "littleEndian", "littleEndian=0"},
        {"ext=../dic", "ext", "ext=dcz"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line.toStdString());
        Open("[Zarvo]\r\n" + r.line + "\r\n");
        dialog->btCloseClick();
        EXPECT_EQ(IniKeyLine(testsupport::ReadFileBytes(IniFile()), "Zarvo", r.key), r.written);
    }
}

// What another program stores after Pivotra read the file stays, unless
// Pivotra changes that very value.
TEST_F(SettingsDialogTest, ASaveKeepsWhatAnotherProgramStoredMeanwhile)
{
    // Here Open loads the values first; the block below then changes the file behind the
    // configuration's back.
    Open("[Zarvo]\r\nIP=10.1.1.1\r\nlanguage=2\r\next=den\r\next2=den\r\ndevice=261\r\n");
    {
        // The other writer goes straight to disk and is gone when the block closes, before the
        // dialog saves.
        platform::TIniFile other(IniFile(), platform::TIniFile::Mode::WriteThrough);
        ASSERT_TRUE(other.WriteString("Zarvo", "ip", "zarvo-dilna.local"));
        ASSERT_TRUE(other.WriteString("Zarvo", "BTaddr", "66:55:44:33:22:11"));
        ASSERT_TRUE(other.WriteString("Zarvo", "device", "263"));
    }
    // The device value is changed in the configuration itself, so this value wins over the 263 the
    // other program stored.
    config->device = 262;   // read from the device meanwhile
    Language()->setCurrentIndex(Language()->findText(QStringLiteral("Deutsch")));
    dialog->btCloseClick();
    const platform::TIniFile ini(IniFile());
    // The IP address and BTaddr are left alone by the dialog, so the other program's values
    // survive the save.
    EXPECT_EQ(ini.ReadString("Zarvo", "IP"), "zarvo-dilna.local");
    EXPECT_EQ(ini.ReadString("Zarvo", "BTaddr"), "66:55:44:33:22:11");
    EXPECT_EQ(ini.ReadString("Zarvo", "device"), "262");
    // Choosing Deutsch is expected to store language=8 and to switch ext from den to dde.
    EXPECT_EQ(ini.ReadString("Zarvo", "language"), "8");
    EXPECT_EQ(ini.ReadString("Zarvo", "ext"), "dde");
    // Keys the file lacked are written.
    EXPECT_EQ(ini.ReadString("Starter", "hideUnknowns"), "1");
    // The file held no connection key and connection=TCPIP is expected after the save.
    EXPECT_EQ(ini.ReadString("Zarvo", "connection"), "TCPIP");
}

} // namespace
