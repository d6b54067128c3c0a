// The archive window's edit command (the edit dialog: rename, values,
// customer), the erase command, and the file-exists dialog; with
// screenshots of the edit dialog of a fault protocol and of the
// file-exists dialog.
#include "archive_fixture.h"
#include "platform/inifile.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include "tomvera/UserList.h"
#include "tomvera/ui/CustomersView.h"
#include "tomvera/ui/Overwrite_GUI.h"
#include "tomvera/ui/Rename.h"
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTextBrowser>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_tomvera_EditErase"));

using archivetest::BoxAnswers;
using testsupport::Find;
using testsupport::ReadFileBytes;
using tomvera::TForm5;

// Fixture for the archive window's edit and erase commands: it builds on the archive window
// fixture and adds helpers that find the edit dialog's widgets by object name, so each test drives
// the dialog as a user would, by row clicks, typing and button clicks.
class EditErase : public archivetest::ArchiveWindow {
protected:
    // Chooses the record in the file grid and opens the edit dialog.
    TForm5* EditRecord(const QString& name)
    {
        // The row click comes first because it sets the window's current file, which is what the
        // edit button acts on. The check that CurrentFile ends in "/" plus the name confirms this
        // before the dialog opens.
        ClickRow("sgDiag", name);
        EXPECT_TRUE(form->CurrentFile.endsWith("/" + name)) << form->CurrentFile.toStdString();
        // Returns null when the edit button cannot be clicked. Callers assert on null rather than
        // touching a dialog that was never opened.
        if (!testsupport::Click(form.get(), "btnEdit"))
            return nullptr;
        // The dialog is shown without blocking, so the helper waits for a TForm5 window to appear
        // rather than taking one from the click.
        return testsupport::WaitForWindow<TForm5>();
    }
    // Takes the object name as Latin-1. Every name passed here is a plain ASCII widget name.
    QLineEdit* Edit(QWidget* dialog, const char* name) { return Find<QLineEdit>(dialog, QString::fromLatin1(name)); }
    // Typed as a user types (the edit's length limit applies).
    void Retype(QWidget* dialog, const char* name, const QString& text)
    {
        // Clearing first makes the insert replace the whole text rather than add at the cursor.
        // Inserting an empty string therefore leaves the edit empty, which the refused-name cases
        // use.
        Edit(dialog, name)->clear();
        Edit(dialog, name)->insert(text);
    }
    bool Enabled(QWidget* dialog, const char* name)
    {
        // isEnabled also turns false when a parent widget is disabled, so this reports what the
        // user can actually reach.
        return Find<QWidget>(dialog, QString::fromLatin1(name))->isEnabled();
    }
    void ChooseCustomer(TForm5* dialog, int item)
    {
        // Row 0 of this list is the "NOT ASSIGNED" item and customer i sits at row i + 1, so
        // callers pass the register index plus one.
        auto* list = Find<QListWidget>(dialog, "lbCustomers");
        // Both the current row and the item's selection are set, so the choice counts whichever of
        // the two the dialog reads.
        list->setCurrentRow(item);
        list->item(item)->setSelected(true);
    }
};

TEST_F(EditErase, OtherRecordsShowTheirValuesAndOfferOnlyTheRename)
{
    Customer("U1", "Jan Novak");
    Customer("U2", "Eva Mala");
    // The .csv and .png records keep their values in a side file named after the record plus
    // ".ini". The .obd record holds its [INFO] section in the file itself.
    Put(archive() + "jizda.csv", "GRAPH");
    Put(archive() + "jizda.csv.ini", "[INFO]\r\nName=Zkusebni jizda\r\nVIN=TMB111\r\nSPZ=1AB 1111\r\nIDName=U2\r\n");
    Put(archive() + "motor.png", "not a picture");
    Put(archive() + "motor.png.ini", "[INFO]\r\nName=Snimek\r\nVIN=TMB222\r\nSPZ=2AB 2222\r\nIDName=U1\r\n");
    Put(archive() + "emise.obd", "[INFO]\r\nName=Emise\r\nVIN=TMB333\r\nSPZ=3AB 3333\r\nIDName=U2\r\n");
    BoxAnswers boxes;   // the picture that cannot be loaded shows its error
    Open();
    // Each case names the view button that lists the record, the file name, and the values the
    // dialog must show from the record's [INFO] keys Name, VIN, SPZ and IDName.
    const struct {
        const char* view;
        const char* name;
        const char* comment;
        const char* vin;
        const char* spz;
        const char* id;
    } cases[] = {
        {"sbDiag", "jizda.csv", "Zkusebni jizda", "TMB111", "1AB 1111", "U2"},
        {"sbDiag", "motor.png", "Snimek", "TMB222", "2AB 2222", "U1"},
        {"sbEOBD", "emise.obd", "Emise", "TMB333", "3AB 3333", "U2"},
    };
    for (const auto& c : cases) {
        // The view is switched before the row is chosen: the EOBD record is only listed in its own
        // view's grid.
        ASSERT_TRUE(testsupport::Click(form.get(), c.view));
        TForm5* dialog = EditRecord(c.name);
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_EQ(dialog->windowTitle(), "Edit");
        // The path edit shows the folder with its trailing separator, exactly as archive() returns
        // it.
        EXPECT_EQ(Edit(dialog, "txtPath")->text(), archive());
        EXPECT_EQ(Edit(dialog, "txtFilename")->text(), c.name);
        EXPECT_EQ(Edit(dialog, "txtComment")->text(), c.comment) << c.name;
        EXPECT_EQ(Edit(dialog, "txtVIN")->text(), c.vin) << c.name;
        EXPECT_EQ(Edit(dialog, "txtSPZ")->text(), c.spz) << c.name;
        EXPECT_EQ(dialog->IDName, c.id) << c.name;
        auto* list = Find<QListWidget>(dialog, "lbCustomers");
        // A current row of 1 or more means a real customer is chosen; row 0 is the not-assigned
        // item.
        ASSERT_GE(list->currentRow(), 1) << c.name;
        // The chosen item starts with the customer's name, which must match the record's IDName:
        // U1 and U2 map to the two customers registered above.
        EXPECT_TRUE(list->currentItem()->text().startsWith(c.id == QString("U1") ? "Jan Novak" : "Eva Mala"));
        EXPECT_TRUE(Enabled(dialog, "txtFilename"));
        EXPECT_TRUE(Enabled(dialog, "BitBtn2"));
        // For these record kinds the values, the customer list and their buttons stay disabled;
        // only the file name and its rename button are enabled.
        for (const char* off : {"txtComment", "txtVIN", "txtSPZ", "BitBtn1", "lbCustomers", "btnChangeCustomer"})
            EXPECT_FALSE(Enabled(dialog, off)) << c.name << " " << off;
        // Back closes the dialog. The wait for no TForm5 makes sure the next case's EditRecord
        // finds a new dialog rather than this one.
        ASSERT_TRUE(testsupport::Click(dialog, "btnBack"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
    }
}

TEST_F(EditErase, RenameTakesTheSideFileAlongAndTheWindowFollows)
{
    Put(archive() + "a.csv", "GRAPH-A");
    Put(archive() + "a.csv.ini", "[INFO]\r\nName=Jizda\r\n");
    Open();
    // The box answers are set up after Open. The questions of interest here only come from the
    // dialog.
    BoxAnswers boxes;
    TForm5* dialog = EditRecord("a.csv");
    ASSERT_NE(dialog, nullptr);
    // The typed name is only taken when the rename button is clicked; until then nothing on disk
    // changes.
    Retype(dialog, "txtFilename", "b.csv");
    // Cancel in the question leaves the dialog open and the files alone.
    boxes.answers["RenameQuestion"] = QMessageBox::Cancel;
    ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
    // The question is asked after the click has returned, so the loop pumps events until a box has
    // been recorded.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
    ASSERT_TRUE(boxes.Settled());
    // Each recorded box is kept as its identifier, caption and text joined by "|". The text names
    // the old file and the new one.
    EXPECT_EQ(boxes.Take(),
              QStringList{"RenameQuestion|Archive|Do you really want to rename file:\n a.csv\nto this file:\nb.csv ?"});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Edit(dialog, "txtFilename")->text(), "b.csv");
    EXPECT_TRUE(QFileInfo::exists(archive() + "a.csv"));

    // With Ok the same click goes through: the dialog closes and both files move.
    boxes.answers["RenameQuestion"] = QMessageBox::Ok;
    ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
    EXPECT_FALSE(QFileInfo::exists(archive() + "a.csv"));
    // The side file moves with the record and keeps its bytes, so the record's values stay
    // attached to its new name.
    EXPECT_FALSE(QFileInfo::exists(archive() + "a.csv.ini"));
    EXPECT_EQ(ReadFileBytes(archive() + "b.csv"), "GRAPH-A");
    EXPECT_EQ(ReadFileBytes(archive() + "b.csv.ini"), "[INFO]\r\nName=Jizda\r\n");
    // The window's current file follows the new name, so later commands act on the renamed record.
    EXPECT_EQ(form->CurrentFile, archive() + "b.csv");
    // The status bar names the record shown, by its new path.
    EXPECT_EQ(Find<QStatusBar>(form.get(), "StatusBar1")->currentMessage(), archive() + "b.csv");
    // The grid is rebuilt from the folder and lists only the new name.
    EXPECT_EQ(Column("sgDiag"), "b.csv");
    // The renamed record stays the current row.
    EXPECT_EQ(Grid("sgDiag")->currentIndex().row(), 0);
}

// Every name the rename refuses is refused before the question, with the
// reason in the program's words in either language, and nothing changes.
TEST_F(EditErase, ARefusedNameIsSaidBeforeTheQuestionAndChangesNothing)
{
    // The expected reasons are spelled out in full in both languages, so any change to the
    // program's wording shows up here.
    const QString invalidCs = QString::fromUtf8(
        "Neplatné jméno souboru: nesmí být prázdné, \".\" ani \"..\" a nesmí obsahovat \"/\", \"\\\" ani řídicí znaky.");
    const QString invalidEn =
        "Invalid file name: it must not be empty, \".\" or \"..\", nor hold \"/\", \"\\\" or control characters.";
    const QString hiddenCs =
        QString::fromUtf8("Jméno souboru nesmí začínat tečkou: takový soubor by byl skrytý a žádný seznam by ho neukázal.");
    const QString hiddenEn = "A file name must not begin with a dot: such a file would be hidden and no list would show it.";
    const QString iniCs = QString::fromUtf8(
        "Jméno souboru nesmí končit příponou \".ini\": takové soubory jsou nastavení záznamů a žádný seznam je neukazuje.");
    const QString iniEn = "A file name must not end in \".ini\": such files are the records' settings and no list shows them.";
    const QString longCs = QString::fromUtf8(
        "Jméno je pro systém souborů příliš dlouhé: jméno souboru smí zabrat nejvýše 255 bajtů (písmeno s diakritikou "
        "zabere dva; záznam se souborem nastavení si z nich 4 nechává pro \".ini\").");
    const QString longEn =
        "The name is too long for the file system: a file name may take at most 255 bytes (a letter with a diacritic "
        "mark takes two; a record with a settings file keeps 4 of them for \".ini\").";
    // Cases with an empty reason are names that pass every check and reach the question. The long
    // names count UTF-8 bytes plus the ".ini" that the side file of a.csv adds: 248 x's plus
    // ".csv" is 252 bytes, and with ".ini" 256, over 255; 247 x's give 251 and 255, which fits.
    // 200 copies of U+0159 take 400 bytes on their own.
    const struct {
        QString name;
        QString czech, english;
    } cases[] = {
        {"b.csv", QString::fromUtf8("Soubor s tímto jménem již existuje."), "A file of this name already exists."},
        {"", invalidCs, invalidEn},
        {"sub/c.csv", invalidCs, invalidEn},
        {"x/.y.err", invalidCs, invalidEn},
        {".", invalidCs, invalidEn},
        {"..", invalidCs, invalidEn},
        {"a\\b.csv", invalidCs, invalidEn},
        // Names no list would show: the record would vanish.
        {".skryty.csv", hiddenCs, hiddenEn},
        {"c.csv", "", ""},   // a name a list shows: asked about (and cancelled)
        {"rec_none.ini", iniCs, iniEn},
        {"rec_none.INI", iniCs, iniEn},
        {"x.csv.ini", iniCs, iniEn},
        // Longer than a file name may be: 200 Czech letters take 400 bytes;
        // the side file that moves along needs 4 more than the record.
        {QString(200, QChar(0x159)) + ".csv", longCs, longEn},
        {QString(248, 'x') + ".csv", longCs, longEn},
        {QString(247, 'x') + ".csv", "", ""},
    };
    // a.csv carries a side file, so its renames must leave room for ".ini". b.csv already exists,
    // which makes "b.csv" a taken name.
    Put(archive() + "a.csv", "A");
    Put(archive() + "a.csv.ini", "[INFO]\r\nIDName=U1\r\n");
    Put(archive() + "b.csv", "B");
    // Code 2 is English with the caption "Error", and code 1 is Czech with "Chyba". The reason
    // picked per case follows the same code.
    for (const auto& [code, caption] : {std::pair{2, "Error"}, std::pair{1, "Chyba"}}) {
        // The language is set before Open, so the window and its boxes are built in it.
        language = code;
        Open();
        BoxAnswers boxes;
        // Cancel on the question keeps the accepted names from renaming anything, so one dialog
        // can try every case in turn.
        boxes.answers["RenameQuestion"] = QMessageBox::Cancel;
        TForm5* dialog = EditRecord("a.csv");
        ASSERT_NE(dialog, nullptr);
        for (const auto& c : cases) {
            const QString reason = code == 1 ? c.czech : c.english;
            Retype(dialog, "txtFilename", c.name);
            ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
            ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); })) << c.name.toStdString();
            ASSERT_TRUE(boxes.Settled());
            const QStringList asked = boxes.Take();
            // Exactly one box per click: a refused name gets its error and no question, and an
            // accepted one gets the question and no error.
            ASSERT_EQ(asked.size(), 1) << asked.join(" | ").toStdString();
            if (reason.isEmpty())
                EXPECT_TRUE(asked[0].startsWith("RenameQuestion|")) << asked[0].toStdString();
            else
                EXPECT_EQ(asked[0], "RenameError|" + QString::fromUtf8(caption) + "|\"" + c.name + "\"\n" + reason);
            EXPECT_TRUE(dialog->isVisible());
            // After a refusal the edit goes back to the record's name. After a cancelled question
            // the typed name stays, so this check only applies to refusals.
            if (!reason.isEmpty())
                EXPECT_EQ(Edit(dialog, "txtFilename")->text(), "a.csv");
            // The dialog's FileName stays the record's name in every case: nothing was renamed.
            EXPECT_EQ(dialog->FileName, "a.csv");
            EXPECT_EQ(ReadFileBytes(archive() + "a.csv"), "A");
            EXPECT_EQ(ReadFileBytes(archive() + "a.csv.ini"), "[INFO]\r\nIDName=U1\r\n");
            EXPECT_EQ(ReadFileBytes(archive() + "b.csv"), "B");
            // The listing includes hidden files, so a file left under a dot name such as
            // ".skryty.csv" would be caught.
            EXPECT_EQ(QDir(archive()).entryList(QDir::Files | QDir::Hidden), (QStringList{"a.csv", "a.csv.ini", "b.csv"}));
        }
        // A name taken after the question: said, and the dialog stays.
        boxes.answers["RenameQuestion"] = QMessageBox::Ok;
        // With Ok the rename would go ahead. c.csv is only created once the question has been
        // asked, so the check before the question passes and the check after it must catch the
        // taken name.
        Retype(dialog, "txtFilename", "c.csv");
        ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return boxes.asked.size() == 1; }));
        Put(archive() + "c.csv", "C");
        ASSERT_TRUE(boxes.Settled());
        QStringList asked = boxes.Take();
        // Two boxes: the question, then the refusal for the name that was taken meanwhile. The
        // file made meanwhile keeps its content.
        ASSERT_EQ(asked.size(), 2);
        EXPECT_EQ(asked[1], "RenameError|" + QString::fromUtf8(caption) + "|\"c.csv\"\n" +
                                (code == 1 ? QString::fromUtf8("Soubor s tímto jménem již existuje.")
                                           : "A file of this name already exists."));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(ReadFileBytes(archive() + "c.csv"), "C");
        // c.csv is removed so the next step can use that name again.
        ASSERT_TRUE(QFile::remove(archive() + "c.csv"));
        // The record went meanwhile (another archive renamed it): nothing
        // moves, the box says so in the program's words over the window, the
        // dialog closes and the list shows the files as they are.
        ASSERT_TRUE(QFile::rename(archive() + "a.csv", archive() + "gone.csv"));
        // The dialog still shows a.csv, but that file has been renamed on disk, so the rename must
        // find its record gone.
        Retype(dialog, "txtFilename", "c.csv");
        ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
        ASSERT_TRUE(boxes.Settled());
        asked = boxes.Take();
        ASSERT_EQ(asked.size(), 2);
        EXPECT_TRUE(asked[0].startsWith("RenameQuestion|"));
        // The box uses text 266, the text the gone case also gets in the concurrency test,
        // followed by the record's old path.
        EXPECT_EQ(asked[1], "RecordEditRefused|" + QString::fromUtf8(caption) + "|" + tomvera::GetLangText(266) + "\n" +
                                archive() + "a.csv");
        EXPECT_FALSE(QFileInfo::exists(archive() + "c.csv"));
        // The list is rebuilt from the folder, so it shows gone.csv. With the shown record gone,
        // CurrentFile is emptied.
        EXPECT_EQ(SortedColumn("sgDiag"), "b.csv gone.csv");
        EXPECT_EQ(form->CurrentFile, "");
        // The original name is restored and the window dropped, so the next language starts from
        // the same folder with a new window.
        ASSERT_TRUE(QFile::rename(archive() + "gone.csv", archive() + "a.csv"));
        form.reset();
    }
}

// The ZOZER folder is listed by the ZOZER view alone, which shows no ".obd"
// file: a ZOZER record is not renamed to one. In the archive folder the
// EOBD view lists such a name, so a record there may take it.
TEST_F(EditErase, AnObdNameIsRefusedInTheZozerFolderOnly)
{
    // A ZOZER record in the ZOZER folder, and an archive record the second half renames to ".obd".
    Put(zozer() + "scope.sdf", QByteArray(1100, '\0'));
    Put(archive() + "p.err", "[INFO]\r\n");
    Open();
    BoxAnswers boxes;
    ASSERT_TRUE(testsupport::Click(form.get(), "sbZozer"));
    TForm5* dialog = EditRecord("scope.sdf");
    ASSERT_NE(dialog, nullptr);
    // The upper-case ".OBD" is refused too, so the extension check ignores case.
    Retype(dialog, "txtFilename", "scope.OBD");
    ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
    EXPECT_EQ(boxes.Take(), QStringList{"RenameError|Error|\"scope.OBD\"\nIn the folder of ZOZER files a file name must "
                                        "not end in \".obd\": EOBD records are listed from the folder of DIAG files only."});
    EXPECT_TRUE(QFileInfo::exists(zozer() + "scope.sdf"));
    ASSERT_TRUE(testsupport::Click(dialog, "btnBack"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());

    ASSERT_TRUE(testsupport::Click(form.get(), "sbDiag"));
    dialog = EditRecord("p.err");
    ASSERT_NE(dialog, nullptr);
    // The same extension is accepted for a record in the archive folder. The question is answered
    // Ok, so the file really moves.
    Retype(dialog, "txtFilename", "p.obd");
    boxes.answers["RenameQuestion"] = QMessageBox::Ok;
    ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
    EXPECT_TRUE(QFileInfo::exists(archive() + "p.obd"));
}

TEST_F(EditErase, LogsWithoutFramesOpenWithTheirHeaderDescription)
{
    // The file starts with the 8-byte prefix and then a description. The rest of the header is
    // zero bytes, which end the description.
    QByteArray header(920, '\0');
    const QByteArray text = QByteArray("OSC4\x01\x00\x00\x00", 8) + "Zapalov\xE1n\xED v\xE1lec 1";
    std::copy(text.begin(), text.end(), header.begin());
    Put(zozer() + "a.sdf", header);
    Put(zozer() + "prazdny.sdf", QByteArray());
    Open();
    BoxAnswers boxes;
    ASSERT_TRUE(testsupport::Click(form.get(), "sbZozer"));
    TForm5* dialog = EditRecord("a.sdf");
    ASSERT_NE(dialog, nullptr);
    // The comment edit shows the description taken from the file's header, since this log has no
    // side file.
    EXPECT_EQ(Edit(dialog, "txtComment")->text(), QString::fromUtf8("Zapalování válec 1"));
    EXPECT_EQ(Edit(dialog, "txtPath")->text(), zozer());
    Retype(dialog, "txtFilename", "valec1.sdf");
    ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
    // The rename moves the file with every byte unchanged; nothing is written into the header.
    EXPECT_EQ(ReadFileBytes(zozer() + "valec1.sdf"), header);
    EXPECT_EQ(form->CurrentFile, zozer() + "valec1.sdf");
    // The ZOZER list is rebuilt from the folder after the rename, so it shows the new name next to
    // the untouched empty file.
    EXPECT_EQ(SortedColumn("sgDiag"), "prazdny.sdf valec1.sdf");

    dialog = EditRecord("prazdny.sdf");
    ASSERT_NE(dialog, nullptr);
    // A file too short to have a header gives an empty comment rather than an error.
    EXPECT_EQ(Edit(dialog, "txtComment")->text(), "");
    ASSERT_TRUE(testsupport::Click(dialog, "btnBack"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
}

TEST_F(EditErase, AFaultProtocolTakesValuesAndACustomer)
{
    Customer("U1", "Jan Novak", "Fabia", "Praha");
    Customer("U2", "Eva Mala", "Octavia", "Brno");
    // The record holds an [INFO] section with the values and a [MODULE] section. Storing must keep
    // the sections it does not edit.
    const QByteArray err = "[INFO]\r\nDate=12.05.2014\r\nName=Stary popis\r\nIDName=U1\r\n[MODULE]\r\nCar=Fabia\r\n";
    Put(archive() + "p.err", err);
    Open();
    // Column 4 of the grid shows the customer's name, looked up by the record's IDName.
    EXPECT_EQ(Column("sgDiag", 4), "Jan Novak");
    BoxAnswers boxes;

    // "Not assigned": an empty customer id; the list shows no customer.
    TForm5* dialog = EditRecord("p.err");
    ASSERT_NE(dialog, nullptr);
    // For a fault protocol every value, the customer list and both store buttons are enabled.
    for (const char* on : {"txtComment", "txtVIN", "txtSPZ", "BitBtn1", "lbCustomers", "btnChangeCustomer"})
        EXPECT_TRUE(Enabled(dialog, on)) << on;
    auto* list = Find<QListWidget>(dialog, "lbCustomers");
    // Three items: the not-assigned item and the two registered customers.
    ASSERT_EQ(list->count(), 3);
    // The register's order (here the folder's): item i + 1 is customer i.
    const int eva = form->Customers->IndexOf("U2") + 1;
    const int jan = form->Customers->IndexOf("U1") + 1;
    EXPECT_EQ(list->item(0)->text(), "NOT ASSIGNED");
    // Each customer item shows the name and the city, joined by a comma.
    EXPECT_EQ(list->item(jan)->text(), "Jan Novak, Praha");
    EXPECT_EQ(list->item(eva)->text(), "Eva Mala, Brno");
    EXPECT_EQ(list->currentRow(), jan);   // the record's customer stands chosen
    // Choosing the not-assigned item asks a question of its own. Cancel must leave the dialog open
    // and the file untouched.
    boxes.answers["NoCustomerQuestion"] = QMessageBox::Cancel;
    ChooseCustomer(dialog, 0);
    ASSERT_TRUE(testsupport::Click(dialog, "btnChangeCustomer"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
    ASSERT_TRUE(boxes.Settled());
    EXPECT_EQ(boxes.Take(), QStringList{"NoCustomerQuestion|Archive|Are you sure that you don't want to assign a customer?"});
    EXPECT_TRUE(dialog->isVisible());
    // With Ok the dialog closes after that one question, and the record's IDName is written empty.
    boxes.answers["NoCustomerQuestion"] = QMessageBox::Ok;
    ASSERT_TRUE(testsupport::Click(dialog, "btnChangeCustomer"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
    EXPECT_EQ(boxes.Take().size(), 1);
    platform::TIniFile ini(archive() + "p.err");
    // The key stays present with an empty value rather than being removed, and the [MODULE]
    // section is left as it was.
    EXPECT_TRUE(ini.ValueExists("INFO", "IDName"));
    EXPECT_EQ(ini.ReadString("INFO", "IDName"), "");
    EXPECT_EQ(ini.ReadString("MODULE", "Car"), "Fabia");
    // With an empty IDName the grid's customer column is empty.
    EXPECT_EQ(Column("sgDiag", 4), "");

    // Another customer of the list.
    dialog = EditRecord("p.err");
    ASSERT_NE(dialog, nullptr);
    // An empty IDName selects no row at all, not the not-assigned item at row 0.
    EXPECT_EQ(Find<QListWidget>(dialog, "lbCustomers")->currentRow(), -1);   // none chosen now
    ChooseCustomer(dialog, eva);
    ASSERT_TRUE(testsupport::Click(dialog, "btnChangeCustomer"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
    // Choosing a customer asks for confirmation, naming the customer as the list shows it. The
    // answer given here is Ok, so the dialog closes.
    EXPECT_EQ(boxes.Take(), QStringList{"CustomerQuestion|Archive|Are you sure to assign the customer?\nEva Mala, Brno"});
    ini.Reload();
    EXPECT_EQ(ini.ReadString("INFO", "IDName"), "U2");
    EXPECT_EQ(Column("sgDiag", 4), "Eva Mala");

    // No item chosen: nothing happens (a question would have been asked
    // within the click).
    dialog = EditRecord("p.err");
    ASSERT_NE(dialog, nullptr);
    list = Find<QListWidget>(dialog, "lbCustomers");
    // Both the selection and the current row are cleared, undoing both parts that ChooseCustomer
    // sets.
    list->clearSelection();
    list->setCurrentRow(-1);
    ASSERT_TRUE(testsupport::Click(dialog, "btnChangeCustomer"));
    EXPECT_TRUE(boxes.asked.isEmpty());
    EXPECT_TRUE(dialog->isVisible());

    // The values: no question; the VIN edit takes 17 characters.
    Retype(dialog, "txtComment", QString::fromUtf8("Kontrola před STK"));
    // Twenty characters are typed, but the VIN edit keeps only the first 17, so 17 is what gets
    // stored.
    Retype(dialog, "txtVIN", "TMBJJ7NE8F0123456789");
    Retype(dialog, "txtSPZ", "2BC 3456");
    EXPECT_EQ(Edit(dialog, "txtVIN")->text(), "TMBJJ7NE8F0123456");
    // The values are stored without a question, and the dialog closes.
    ASSERT_TRUE(testsupport::Click(dialog, "BitBtn1"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
    EXPECT_TRUE(boxes.asked.isEmpty());
    ini.Reload();
    EXPECT_EQ(ini.ReadString("INFO", "Name"), QString::fromUtf8("Kontrola před STK"));
    EXPECT_EQ(ini.ReadString("INFO", "VIN"), "TMBJJ7NE8F0123456");
    EXPECT_EQ(ini.ReadString("INFO", "SPZ"), "2BC 3456");
    EXPECT_EQ(ini.ReadString("INFO", "IDName"), "U2");
    // The customer and Date keys survive a values store untouched.
    EXPECT_EQ(ini.ReadString("INFO", "Date"), "12.05.2014");
    // Back stores nothing.
    const QByteArray before = ReadFileBytes(archive() + "p.err");
    dialog = EditRecord("p.err");
    ASSERT_NE(dialog, nullptr);
    Retype(dialog, "txtComment", "zahozeno");
    ASSERT_TRUE(testsupport::Click(dialog, "btnBack"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
    EXPECT_EQ(ReadFileBytes(archive() + "p.err"), before);
}

// Storing the values writes back every value the user did not edit exactly
// as it was read: the VIN edit's 17 characters stop typing only, and a
// value longer than a line edit can hold at all is kept whole.
TEST_F(EditErase, AValueTheUserDidNotEditIsStoredAsItWasRead)
{
    // Each case puts one value in the record and checks that storing another field keeps it.
    // onDisk cases give raw file bytes instead of a string.
    const struct {
        const char* key;
        const char* edit;
        QString stored;
        QByteArray onDisk;   // when set, the value's bytes in the file (`stored` unused)
    } fields[] = {
        {"Name", "txtComment", QString(40000, 'p'), {}},   // beyond any line edit's limit
        {"Name", "txtComment", QString::fromUtf8("Kontrola před STK; ~ \"B\" = 2"), {}},
        {"VIN", "txtVIN", "TMBJJ7NE8F0123456789ABC", {}},     // more than the edit's 17
        {"VIN", "txtVIN", "WVW ZZZ 1K", {}},
        {"SPZ", "txtSPZ", QString::fromUtf8("1AB 2345 / Řež ") + QString(300, 'x'), {}},
        // A protocol a text editor saved in UTF-8 without the mark: shown as
        // Windows-1250 reads it, stored byte for byte.
        {"Name", "txtComment", {}, "Kontrola \xC5\x98" "eho\xC5\x99 Ku\xC5\x88\xC3\xA1k \xC3\x81" "d\xC3\xA1m, Plze\xC5\x88"},
        // The bytes Windows-1250 has no letter for, a no-break space at the end.
        {"SPZ", "txtSPZ", {}, "\x81\x83\x88\x90\x98 1AB\xA0"},
    };
    for (const auto& f : fields) {
        // For byte cases the expected value is what FromCp1250 reads from those bytes, which is
        // also what the program should show.
        const QString stored = f.onDisk.isEmpty() ? f.stored : platform::FromCp1250(f.onDisk);
        SCOPED_TRACE(std::string(f.key) + " " + std::to_string(stored.size()));
        // The record text is built with the same ini writer the program uses, starting from empty
        // text, so only the tested line differs from a normal record.
        platform::TIniFile file = platform::TIniFile::FromText(QByteArray());
        file.WriteString("INFO", "Name", "Popis");
        file.WriteString("INFO", "IDName", "U1");
        // For byte cases a "@@" placeholder is written and then swapped for the raw bytes after
        // serialising. This puts exactly those bytes in the file, untouched by the writer.
        file.WriteString("INFO", f.key, f.onDisk.isEmpty() ? f.stored : QStringLiteral("@@"));
        file.WriteString("MODULE", "Car", "Fabia");
        QByteArray text = file.Text();
        // This is the line that must appear unchanged in the stored file: the key, "=", and the
        // value's bytes.
        const QByteArray line = QByteArray(f.key) + "=" + (f.onDisk.isEmpty() ? platform::ToCp1250(f.stored) : f.onDisk);
        if (!f.onDisk.isEmpty())
            text.replace(QByteArray(f.key) + "=@@", line);
        Put(archive() + "p.err", text);
        Open();
        BoxAnswers boxes;
        TForm5* dialog = EditRecord("p.err");
        ASSERT_NE(dialog, nullptr);
        // QLineEdit holds at most 32767 characters by default. The 40000-character value shows
        // only its start, but storing must keep the whole value.
        EXPECT_EQ(Edit(dialog, f.edit)->text(), stored.left(32767));
        // A different field is edited so the store really writes the file. The tested value must
        // come back from what was read, not from its edit.
        const char* other = QString(f.edit) == "txtSPZ" ? "txtComment" : "txtSPZ";
        Retype(dialog, other, "2BC 3456");
        ASSERT_TRUE(testsupport::Click(dialog, "BitBtn1"));
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
        const platform::TIniFile saved(archive() + "p.err");
        EXPECT_EQ(saved.ReadString("INFO", f.key), stored);
        // The line is searched for between CRLFs, so it must be stored byte for byte, with its own
        // line ends.
        EXPECT_TRUE(testsupport::ReadFileBytes(archive() + "p.err").contains("\r\n" + line + "\r\n"));
        EXPECT_EQ(saved.ReadString("INFO", QString(other) == "txtSPZ" ? "SPZ" : "Name"), "2BC 3456");
        EXPECT_EQ(saved.ReadString("INFO", "IDName"), "U1");
        // Storing values asks nothing and reports nothing when it succeeds.
        EXPECT_EQ(boxes.Take(), QStringList{});
        form.reset();
    }
}

TEST_F(EditErase, AValuesWriteThatFailsShowsTheFileAndTheReason)
{
    Put(archive() + "p.err", "[INFO]\r\nName=x\r\n");
    Open();
    BoxAnswers boxes;
    TForm5* dialog = EditRecord("p.err");
    ASSERT_NE(dialog, nullptr);
    // Meanwhile a folder takes the record's place.
    ASSERT_TRUE(QFile::remove(archive() + "p.err"));
    // A folder replaces the record at the same path, so writing the file fails in the system with
    // EISDIR.
    ASSERT_TRUE(QDir().mkpath(archive() + "p.err"));
    Retype(dialog, "txtComment", "novy popis");
    ASSERT_TRUE(testsupport::Click(dialog, "BitBtn1"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
    ASSERT_TRUE(boxes.Settled());
    const QStringList asked = boxes.Take();
    ASSERT_EQ(asked.size(), 1);
    // The error box shows the path, ": ", and the system's reason text for the error, in that
    // order.
    EXPECT_EQ(asked[0], "RecordEditError|Error|" + archive() + "p.err: " + platform::SystemReason(EISDIR));
    // The dialog stays with what was typed.
    EXPECT_TRUE(dialog->isVisible());
    // The failed store keeps the dialog open with the typed text, so the user can try again or go
    // back.
    EXPECT_EQ(Edit(dialog, "txtComment")->text(), "novy popis");
    EXPECT_TRUE(QFileInfo(archive() + "p.err").isDir());
    ASSERT_TRUE(testsupport::Click(dialog, "btnBack"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
}

// Another archive sharing the folder (a second workshop computer, here its
// own look at the files through the same calls) changes, renames, replaces
// or erases a record after this window showed it. Every store of the edit
// dialog (values, customer, rename) and the erase from the list's row act
// only while the record is still the file shown, with the values shown;
// otherwise nothing is written and no file is made again: a box says why
// in the program's words and the list shows the files as they are.
TEST_F(EditErase, AnActionOnARecordAnotherArchiveChangedChangesNothingAndTheListFollows)
{
    using tomvera::RecordResult;
    // p.err and o.err share the same [INFO] and differ only in [MODULE]. A record moved onto p's
    // name then has equal values but different content.
    const QByteArray info = "[INFO]\r\nName=Popis\r\nVIN=TMB1\r\nSPZ=1AB 1111\r\nIDName=U2\r\n";
    const QString p = "p.err";
    // Every action is crossed with every change the other archive makes. Expect says whether the
    // action goes through or is refused as changed, gone or busy.
    enum class Action { Values, Customer, Rename, Erase };
    enum class Expect { Done, Changed, Gone, Busy };
    // meanwhile runs after the dialog has read the record and before the action. atChange, when
    // set, runs inside the action between its comparison and its change.
    const struct {
        const char* why;
        std::function<void(const QString& archive)> meanwhile;   // the other archive
        Expect expect;
        // A program that does not hold the record, acting once the action
        // compared it, as the change is about to take the record (or its
        // settings) from its name.
        std::function<void(const QString& archive)> atChange = {};
    } others[] = {
        {"nothing", [](const QString&) {}, Expect::Done},
        {"stores a new registration number",
         [](const QString& a) {
             // The other archive goes through the same store calls, with the record as
             // LookAtRecord sees it, so its write counts as a proper change.
             tomvera::RecordValues v{"Popis", "TMB1", "9ZZ 9999", "U2"};
             ASSERT_EQ(tomvera::StoreRecordValues(a + "p.err", tomvera::LookAtRecord(a + "p.err"), v,
                                                  tomvera::ChangeValues),
                       RecordResult::Done);
         },
         Expect::Changed},
        {"assigns another customer",
         [](const QString& a) {
             tomvera::RecordValues v{"Popis", "TMB1", "1AB 1111", "U1"};
             ASSERT_EQ(tomvera::StoreRecordValues(a + "p.err", tomvera::LookAtRecord(a + "p.err"), v,
                                                  tomvera::ChangeCustomer),
                       RecordResult::Done);
         },
         Expect::Changed},
        {"renames it",
         [](const QString& a) {
             // The other archive renames the record as its own window would, with the record's
             // current stamp.
             ASSERT_EQ(tomvera::RenameShownRecord(a, "p.err", "q.err", tomvera::StampOf(a + "p.err"), {}),
                       RecordResult::Done);
         },
         Expect::Gone},
        {"renames another record with the same values onto its name",
         [](const QString& a) {
             // p.err moves away and o.err takes its name, so a p.err still exists with the same
             // [INFO] but other bytes. This must count as changed, not as the same record.
             ASSERT_EQ(tomvera::RenameShownRecord(a, "p.err", "q.err", tomvera::StampOf(a + "p.err"), {}),
                       RecordResult::Done);
             ASSERT_EQ(tomvera::RenameShownRecord(a, "o.err", "p.err", tomvera::StampOf(a + "o.err"), {}),
                       RecordResult::Done);
         },
         Expect::Changed},
        {"erases it",
         [](const QString& a) {
             ASSERT_EQ(tomvera::EraseShownRecord(a + "p.err", tomvera::StampOf(a + "p.err")), RecordResult::Done);
         },
         Expect::Gone},
        {"holds it for the whole wait", [](const QString&) {}, Expect::Busy},
        {"moves another record onto its name without holding it, as the action takes it", [](const QString&) {},
         Expect::Changed,
         [](const QString& a) {
             // A plain rename of o.err onto p.err, made at the moment the action is about to
             // replace or take the record. Since it is not held, only a comparison at that moment
             // can notice it.
             ASSERT_EQ(::rename(QFile::encodeName(a + "o.err").constData(), QFile::encodeName(a + "p.err").constData()),
                       0);
         }},
        {"moves it away without holding it, as the action takes it", [](const QString&) {}, Expect::Gone,
         [](const QString& a) {
             ASSERT_EQ(::rename(QFile::encodeName(a + "p.err").constData(), QFile::encodeName(a + "q.err").constData()),
                       0);
         }},
    };
    // actionNames is indexed by int(action), so its order must match the Action enum.
    const Action actions[] = {Action::Values, Action::Customer, Action::Rename, Action::Erase};
    const char* actionNames[] = {"values", "customer", "rename", "erase"};
    // Each file of the folder with its content, but the writers' temporary
    // files (none is left, below).
    auto folder = [&] {
        // Snapshot of the folder: each file name with its bytes. Writers' temporary files are left
        // out, because they are checked separately below.
        std::map<QString, QByteArray> files;
        for (const QString& name : QDir(archive()).entryList(QDir::Files | QDir::Hidden))
            if (!name.contains(".velstra-tmp-"))
                files[name] = ReadFileBytes(archive() + name);
        return files;
    };
    for (const Action action : actions) {
        for (const auto& other : others) {
            SCOPED_TRACE(std::string(actionNames[int(action)]) + ", meanwhile the other archive " + other.why);
            // Each combination starts from an empty folder with the two customers and both
            // records.
            ASSERT_TRUE(QDir(archive()).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(archive()));
            Customer("U1", "Jan Novak");
            Customer("U2", "Eva Mala");
            Put(archive() + p, info + "[MODULE]\r\nCar=Fabia\r\n");
            Put(archive() + "o.err", info + "[MODULE]\r\nCar=Octavia\r\n");
            Open();
            BoxAnswers boxes;
            // Sets the wait for a held record to 0 for this scope, so the busy case is refused at
            // once.
            const archivetest::HeldFileWait noWait(0);
            TForm5* dialog = nullptr;
            // The row is clicked for every action, since erase acts on the current row and opens
            // no dialog.
            ClickRow("sgDiag", p);
            if (action != Action::Erase) {
                dialog = EditRecord(p);
                ASSERT_NE(dialog, nullptr);
            }
            // The other archive acts after the dialog read the record, so the dialog's values and
            // stamp are the old ones.
            other.meanwhile(archive());
            std::unique_ptr<platform::HeldFile> held;
            if (other.expect == Expect::Busy) {
                // Holding p.err through the platform's own call makes the action find the record
                // busy.
                held = std::make_unique<platform::HeldFile>();
                ASSERT_EQ(held->Hold(archive() + p, 0), platform::HeldFile::Held);
            }
            // Taken after the other archive's change. It is what "nothing changed" is compared
            // with.
            auto before = folder();
            int acted = 0;
            // Runs the other program's change only on the first call and takes the snapshot again
            // after it. A refusal must then leave the folder as the other program left it. acted
            // counts the calls.
            const auto atChange = [&](const QString& name) {
                if (acted++ == 0) {
                    EXPECT_EQ(name, archive() + p);
                    other.atChange(archive());
                    before = folder();
                }
            };
            if (other.atChange) {
                // Both hooks point at the same callback: a values or customer store replaces the
                // file, while a rename or an erase takes it from its name.
                platform::SetBeforeReplaceForTest(atChange);
                platform::SetTakeAwayHookForTest([&](platform::TakeAwayMoment moment, const QString& name) {
                    if (moment == platform::TakeAwayMoment::Before)
                        atChange(name);
                });
            }
            // The guard clears both hooks even when an ASSERT returns early, so no hook stays set
            // for the next combination.
            const auto unhook = qScopeGuard([] {
                platform::SetBeforeReplaceForTest({});
                platform::SetTakeAwayHookForTest({});
            });
            switch (action) {
            case Action::Values:
                Retype(dialog, "txtComment", "Novy popis");
                ASSERT_TRUE(testsupport::Click(dialog, "BitBtn1"));
                break;
            case Action::Customer:
                ChooseCustomer(dialog, form->Customers->IndexOf("U1") + 1);
                ASSERT_TRUE(testsupport::Click(dialog, "btnChangeCustomer"));
                break;
            case Action::Rename:
                Retype(dialog, "txtFilename", "r.err");
                ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
                break;
            case Action::Erase:
                ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
                break;
            }
            // The values are stored within the click; the other actions
            // after their question's answer.
            ASSERT_TRUE(boxes.Settled());
            // When a moment hook is set, it must have been reached exactly once, by the action
            // itself.
            EXPECT_EQ(acted, other.atChange ? 1 : 0);
            // No writer's temporary file may be left in the folder, whether the action went
            // through or was refused.
            EXPECT_EQ(QDir(archive()).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-"), QStringList());
            QStringList asked = boxes.Take();
            // The question of the customer, the rename or the erase.
            if (action != Action::Values) {
                ASSERT_FALSE(asked.isEmpty());
                asked.removeFirst();
            }
            const QString refused =
                action == Action::Erase ? "RecordEraseRefused|Error|" : "RecordEditRefused|Error|";
            const auto after = folder();
            switch (other.expect) {
            case Expect::Done:
                EXPECT_EQ(asked, QStringList{});
                if (action == Action::Values)
                    EXPECT_EQ(platform::TIniFile(archive() + p).ReadString("INFO", "Name"), "Novy popis");
                if (action == Action::Customer)
                    EXPECT_EQ(platform::TIniFile(archive() + p).ReadString("INFO", "IDName"), "U1");
                if (action == Action::Rename)
                    EXPECT_EQ(after.at("r.err"), before.at(p));
                if (action == Action::Erase)
                    EXPECT_EQ(after.count(p), 0u);
                break;
            case Expect::Changed:
            case Expect::Gone:
            case Expect::Busy: {
                // Text 265 is for a changed record, 266 for a gone one and 267 for a busy one. The
                // box then names the record's path.
                const int text = other.expect == Expect::Changed ? 265 : other.expect == Expect::Gone ? 266 : 267;
                EXPECT_EQ(asked, QStringList{refused + tomvera::GetLangText(text) + "\n" + archive() + p});
                // Nothing written, moved, deleted or made again.
                EXPECT_EQ(after, before);
                break;
            }
            }
            // Held for the whole wait, the dialog stays with what was typed;
            // otherwise it has closed and the list shows the files as they are.
            if (dialog && other.expect == Expect::Busy) {
                EXPECT_TRUE(dialog->isVisible());
                ASSERT_TRUE(testsupport::Click(dialog, "btnBack"));
            }
            ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
            // The hold is let go only after the checks, so the busy case is still held while it is
            // checked.
            held.reset();
            QStringList listed;
            // The snapshot's map is sorted by name, so the names join in the same order as the
            // sorted grid column.
            for (const auto& [name, content] : after)
                listed << name;
            EXPECT_EQ(SortedColumn("sgDiag"), listed.join(' ').toStdString());
            // After a rename the current file has a new name, and a busy case may keep its row.
            // For the other cases the current file is the record while it exists, and empty
            // otherwise.
            if (other.expect != Expect::Busy && action != Action::Rename)
                EXPECT_EQ(form->CurrentFile, after.count(p) ? archive() + p : QString());
            form.reset();
        }
    }
}

// The list is older than the folder: another archive renamed the record
// after the row was shown. Edit opens nothing, says so, and the list shows
// the files as they are.
TEST_F(EditErase, EditOnARowWhoseRecordHasGoneSaysSoAndTheListFollows)
{
    Put(archive() + "p.err", "[INFO]\r\nName=Popis\r\n");
    Open();
    BoxAnswers boxes;
    ClickRow("sgDiag", "p.err");
    // The record is renamed outside the program after its row was shown, so the grid still lists
    // p.err.
    ASSERT_TRUE(QFile::rename(archive() + "p.err", archive() + "q.err"));
    ASSERT_TRUE(testsupport::Click(form.get(), "btnEdit"));
    ASSERT_TRUE(boxes.Settled());
    EXPECT_EQ(boxes.Take(), QStringList{"RecordEditRefused|Error|" + tomvera::GetLangText(266) + "\n" + archive() + "p.err"});
    // The dialog object is found under the window by its name but stays hidden: the edit opened
    // nothing.
    EXPECT_FALSE(Find<TForm5>(form.get(), "Form5")->isVisible());
    EXPECT_EQ(Column("sgDiag"), "q.err");
    // The refusal also drops the current file, and the list is rebuilt from the folder.
    EXPECT_EQ(form->CurrentFile, "");
    EXPECT_FALSE(QFileInfo::exists(archive() + "p.err"));
}

// A symbolic link in the archive folder is listed and shown as a record,
// but neither edited, renamed nor erased: each command says in a box that it
// is a link, which the archive does not change, and asks nothing; the link
// and the file it points to stay as they were.
TEST_F(EditErase, ALinkedRecordIsShownButEachCommandSaysItIsALink)
{
    // The link's target lives in a temporary folder outside the archive, so a change through the
    // link would show in a file the archive does not list.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("kontrola.err");
    const QByteArray content = "[INFO]\r\nName=Popis\r\n";
    ASSERT_TRUE(testsupport::WriteFileBytes(target, content));
    // QFile::link makes a symbolic link here, which the archive grid lists like a plain record.
    ASSERT_TRUE(QFile::link(target, archive() + "odkaz.err"));
    const struct {
        const char* command;
        const char* box;
    } commands[] = {{"btnEdit", "RecordEditRefused"}, {"btnErase", "RecordEraseRefused"}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.command);
        Open();
        BoxAnswers boxes;
        EXPECT_EQ(Column("sgDiag"), "odkaz.err");
        ClickRow("sgDiag", "odkaz.err");
        EXPECT_EQ(form->CurrentFile, archive() + "odkaz.err");
        ASSERT_TRUE(testsupport::Click(form.get(), c.command));
        ASSERT_TRUE(boxes.Settled());
        // The box names the link's own path, not its target, after text 270.
        EXPECT_EQ(boxes.Take(), QStringList{QString::fromLatin1(c.box) + "|Error|" + tomvera::GetLangText(270) + "\n" +
                                            archive() + "odkaz.err"});
        EXPECT_FALSE(Find<TForm5>(form.get(), "Form5")->isVisible());
        // The link is still a link afterwards and the target's bytes are as written, so neither
        // was touched.
        EXPECT_TRUE(QFileInfo(archive() + "odkaz.err").isSymLink());
        EXPECT_EQ(ReadFileBytes(target), content);
        EXPECT_EQ(Column("sgDiag"), "odkaz.err");
        form.reset();
    }
}

// While another archive holds the record, the window thread does not wait
// for it: a box says that the program waits and keeps the window from a
// second action; the action goes on once the record is let go, the box's
// Cancel ends the wait with nothing done, and a record held for the whole
// wait is said to be busy.
TEST_F(EditErase, ARecordAnotherArchiveHoldsIsWaitedForWithoutStoppingTheWindow)
{
    // Each of three actions is crossed with three ways the wait can end: let go, cancelled, or
    // waited out in full.
    enum class Action { Values, Rename, Erase };
    enum class End { LetGo, Cancel, WholeWait };
    const char* actionNames[] = {"values", "rename", "erase"};
    const char* endNames[] = {"let go", "cancel", "whole wait"};
    for (const Action action : {Action::Values, Action::Rename, Action::Erase}) {
        for (const End end : {End::LetGo, End::Cancel, End::WholeWait}) {
            SCOPED_TRACE(std::string(actionNames[int(action)]) + ", " + endNames[int(end)]);
            ASSERT_TRUE(QDir(archive()).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(archive()));
            const QByteArray content = "[INFO]\r\nName=Popis\r\n";
            Put(archive() + "p.err", content);
            Open();
            BoxAnswers boxes;
            // The wait box is added to the boxes left shown, so the test can look at it and click
            // its buttons itself.
            boxes.shown.insert("WaitForFile");
            std::optional<archivetest::HeldFileWait> wait;
            // Only the whole-wait case shortens the wait. The others wait until the test ends the
            // wait.
            if (end == End::WholeWait)
                wait.emplace(300);
            ClickRow("sgDiag", "p.err");
            TForm5* dialog = action == Action::Erase ? nullptr : EditRecord("p.err");
            auto held = std::make_unique<platform::HeldFile>();
            // The record is held before the action starts, so the action begins by waiting.
            ASSERT_EQ(held->Hold(archive() + "p.err", 0), platform::HeldFile::Held);
            switch (action) {
            case Action::Values:
                Retype(dialog, "txtComment", "Novy popis");
                ASSERT_TRUE(testsupport::Click(dialog, "BitBtn1"));
                break;
            case Action::Rename:
                Retype(dialog, "txtFilename", "r.err");
                ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
                break;
            case Action::Erase:
                ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
                break;
            }
            // The shortened whole wait may be over before a look at its box:
            // that the box came is in what was asked (checked below).
            QMessageBox* waiting = nullptr;
            if (end == End::WholeWait) {
                ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.filter("WaitForFile|").isEmpty(); }));
            } else {
                // The wait box carries text 268 and is the active modal widget, so it takes the
                // input while the window stays responsive.
                waiting = testsupport::WaitForBox("WaitForFile");
                ASSERT_NE(waiting, nullptr);
                EXPECT_EQ(waiting->text(), tomvera::GetLangText(268));
                // The box stands over the window and takes its input.
                EXPECT_EQ(QApplication::activeModalWidget(), waiting);
            }
            if (dialog)
                EXPECT_TRUE(dialog->isVisible());
            // The wait ends once no object named HeldFileWait is left under the window.
            auto waitEnded = [&] { return form->findChildren<QObject*>("HeldFileWait").isEmpty(); };
            switch (end) {
            case End::LetGo:
                held.reset();
                ASSERT_TRUE(testsupport::PumpUntil(waitEnded));
                ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
                if (action == Action::Values)
                    EXPECT_EQ(platform::TIniFile(archive() + "p.err").ReadString("INFO", "Name"), "Novy popis");
                if (action == Action::Rename)
                    EXPECT_EQ(ReadFileBytes(archive() + "r.err"), content);
                // After a store the record keeps its name. After a rename or an erase p.err no
                // longer exists.
                EXPECT_EQ(QFileInfo::exists(archive() + "p.err"), action == Action::Values);
                break;
            case End::Cancel:
                // Cancel on the wait box must end the wait with nothing done.
                waiting->button(QMessageBox::Cancel)->click();
                ASSERT_TRUE(testsupport::PumpUntil(waitEnded));
                // Nothing was done, nor will be once the record is let go.
                held.reset();
                EXPECT_EQ(ReadFileBytes(archive() + "p.err"), content);
                EXPECT_FALSE(QFileInfo::exists(archive() + "r.err"));
                if (dialog) {
                    EXPECT_TRUE(dialog->isVisible());
                    ASSERT_TRUE(testsupport::Click(dialog, "btnBack"));
                }
                break;
            case End::WholeWait:
                ASSERT_TRUE(testsupport::PumpUntil(waitEnded));
                held.reset();
                EXPECT_EQ(ReadFileBytes(archive() + "p.err"), content);
                if (dialog) {
                    EXPECT_TRUE(dialog->isVisible());
                    ASSERT_TRUE(testsupport::Click(dialog, "btnBack"));
                }
                break;
            }
            ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
            ASSERT_TRUE(boxes.Settled());
            QStringList asked = boxes.Take();
            // The rename and the erase ask their question before the wait begins, so that box
            // comes first and is dropped.
            if (action != Action::Values)
                asked.removeFirst();   // the question
            // Every case shows the wait box. Only the whole wait adds a busy refusal with text
            // 267.
            QStringList expected{"WaitForFile|Archive|" + tomvera::GetLangText(268)};
            if (end == End::WholeWait)
                expected << QString(action == Action::Erase ? "RecordEraseRefused" : "RecordEditRefused") + "|Error|" +
                                tomvera::GetLangText(267) + "\n" + archive() + "p.err";
            EXPECT_EQ(asked, expected);
            form.reset();
        }
    }
}

TEST_F(EditErase, EraseTakesTheGraphSettingsOfAPlainGraphFileAndEmptiesTheDetail)
{
    Put(archive() + "x.csv", "GRAPH");
    Put(archive() + "x.csv.ini", "[INFO]\r\nIDName=U1\r\n");
    // x.ini is the graph settings file of the plain graph x.csv. y.ini sits beside a fault
    // protocol.
    Put(archive() + "x.ini", "[ACTIVE]\r\nCH1=1\r\n");
    Put(archive() + "y.err", "[INFO]\r\n");
    Put(archive() + "y.ini", "[ACTIVE]\r\nCH1=1\r\n");
    Open();
    BoxAnswers boxes;
    ClickRow("sgDiag", "y.err");
    // Clicking a fault protocol shows its detail pane; the erase must hide it again.
    ASSERT_TRUE(Visible("htmlDiag"));
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !QFileInfo::exists(archive() + "y.err"); }));
    // The question's caption and text are as the program writes them, followed by the record's
    // path.
    EXPECT_EQ(boxes.Take(), QStringList{"EraseQuestion|Confirm deletion|Do you really want to dele this file?\n"
                                        + archive() + "y.err"});
    // Erasing a fault protocol leaves y.ini beside it.
    EXPECT_TRUE(QFileInfo::exists(archive() + "y.ini"));
    EXPECT_EQ(Column("sgDiag"), "x.csv");
    EXPECT_FALSE(Visible("htmlDiag"));
    EXPECT_EQ(form->CurrentFile, "");
    EXPECT_FALSE(Visible("btnErase"));

    ClickRow("sgDiag", "x.csv");
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !QFileInfo::exists(archive() + "x.csv"); }));
    // Erasing the graph takes its x.ini along, while the record's side file x.csv.ini stays on
    // disk.
    EXPECT_FALSE(QFileInfo::exists(archive() + "x.ini"));
    EXPECT_TRUE(QFileInfo::exists(archive() + "x.csv.ini"));
    EXPECT_EQ(Column("sgDiag"), "");
    // With the list empty, no pane of the detail view is left visible.
    for (const char* hidden : {"htmlDiag", "imgBitmap", "pnlGraph", "pnlClickToGraph", "gbGraphInfo"})
        EXPECT_FALSE(Visible(hidden)) << hidden;
}

// The grids' current row stays on the record the detail pane shows when a
// list is built again (a header sort, an edit, a new scan), so erase and
// edit act on what the user sees.
TEST_F(EditErase, TheCommandsActOnTheRecordShownWhenTheListIsBuiltAgain)
{
    for (const char* name : {"a.err", "b.err", "c.err"})
        Put(archive() + name, "[INFO]\r\n");
    Open();
    BoxAnswers boxes;
    // The name of the grid's current row is read from column 1, or is empty when no row is
    // current.
    auto current = [&] {
        QTableView* grid = Grid("sgDiag");
        return grid->currentIndex().isValid() ? grid->model()->index(grid->currentIndex().row(), 1).data().toString()
                                              : QString();
    };
    // The first press sorts by name in one direction. Which one is not known, so the check only
    // follows a.err.
    PressHeader("sgDiag", 1);   // by name: a, b, c or c, b, a
    ClickRow("sgDiag", "a.err");
    ASSERT_EQ(current(), "a.err");
    // Two more presses sort both ways, and the current row must stay on a.err each time.
    for (int sort = 0; sort < 2; ++sort) {
        PressHeader("sgDiag", 1);
        EXPECT_EQ(current(), "a.err") << sort;
    }
    // A new scan of the folder (a file came in meanwhile).
    Put(archive() + "0.err", "[INFO]\r\n");
    // The rebuilt list gains a new first file, yet the current row stays on a.err.
    form->LoadFileList(0);
    EXPECT_EQ(current(), "a.err");
    boxes.answers["EraseQuestion"] = QMessageBox::Cancel;
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
    // The erase question names a.err, the record shown, not whatever row now sits at a.err's old
    // position.
    EXPECT_TRUE(boxes.Take()[0].endsWith(archive() + "a.err"));
    // A record no grid lists (shown from elsewhere) leaves no current row.
    form->CurrentFile = suite() + "elsewhere.err";
    PressHeader("sgDiag", 1);
    EXPECT_EQ(current(), "");
    // The question would have been asked within the click.
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    EXPECT_TRUE(boxes.asked.isEmpty());
}

// A key that moves a grid's current row is the grid's click: the record or
// customer shown, the highlighted row and the file that erase, edit and
// print act on are one.
TEST_F(EditErase, AKeyThatMovesTheRowShowsItsRecordAndTheCommandsActOnIt)
{
    for (const char* name : {"a.err", "b.err", "c.err", "d.err"})
        Put(archive() + name, "[INFO]\r\n");
    Open();
    BoxAnswers boxes;
    boxes.answers["EraseQuestion"] = QMessageBox::Cancel;
    // One or two presses sort the grid ascending by name, whichever way the first press sorted.
    PressHeader("sgDiag", 1);
    if (Column("sgDiag") != "a.err b.err c.err d.err")
        PressHeader("sgDiag", 1);
    ASSERT_EQ(Column("sgDiag"), "a.err b.err c.err d.err");
    QTableView* grid = Grid("sgDiag");
    // Reads the name of the single highlighted row. Anything other than exactly one selected row
    // gives an empty string.
    auto highlighted = [&] {
        const QModelIndexList rows = grid->selectionModel()->selectedRows(1);
        return rows.size() == 1 ? rows[0].data().toString() : QString();
    };
    ClickRow("sgDiag", "a.err");
    ASSERT_EQ(form->CurrentFile, archive() + "a.err");
    // The grid needs the focus for the key presses that follow to reach it.
    grid->setFocus();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* typed;
        const char* shown;
    } moves[] = {
        {Qt::Key_Down, {}, nullptr, "b.err"},
        {Qt::Key_unknown, {}, "d", "d.err"},   // typing a name's first letter
        {Qt::Key_Up, {}, nullptr, "c.err"},
        {Qt::Key_Home, Qt::ControlModifier, nullptr, "a.err"},
        {Qt::Key_PageDown, {}, nullptr, "d.err"},
        {Qt::Key_Up, {}, nullptr, "c.err"},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.shown);
        if (m.typed)
            QTest::keyClicks(grid, m.typed);
        else
            QTest::keyClick(grid, m.key, m.modifiers);
        // After each key the current file, the highlighted row and the status bar must all name
        // the same record.
        EXPECT_EQ(form->CurrentFile, archive() + m.shown);
        EXPECT_EQ(highlighted(), m.shown);
        EXPECT_EQ(Find<QStatusBar>(form.get(), "StatusBar1")->currentMessage(), archive() + m.shown);
        // The erase question, cancelled here, must name the record the key moved to.
        ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
        EXPECT_TRUE(boxes.Take()[0].endsWith("\n" + archive() + m.shown));
    }
    // A key that leaves the row where it is shows nothing new.
    QTest::keyClick(grid, Qt::Key_End);
    EXPECT_EQ(form->CurrentFile, archive() + "c.err");
    EXPECT_EQ(highlighted(), "c.err");
    ASSERT_TRUE(testsupport::Click(form.get(), "btnEdit"));
    TForm5* dialog = testsupport::WaitForWindow<TForm5>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Edit(dialog, "txtFilename")->text(), "c.err");
    // Rejecting the dialog directly closes it without storing anything.
    dialog->reject();
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
}

TEST_F(EditErase, KeysInTheCustomersGridsChooseTheCustomerAndTheRecord)
{
    Customer("U1", "Jan Novak");
    Customer("U2", "Eva Mala");
    Put(archive() + "a.err", "[INFO]\r\nIDName=U1\r\n");
    Put(archive() + "b.err", "[INFO]\r\nIDName=U2\r\n");
    Put(archive() + "c.err", "[INFO]\r\nIDName=U2\r\n");
    Open();
    BoxAnswers boxes;
    boxes.answers["EraseQuestion"] = QMessageBox::Cancel;
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    // Column "sgUsers" lists customer ids, and sgUserData lists the chosen customer's records.
    ASSERT_EQ(Column("sgUsers"), "U1 U2");
    ClickRow("sgUsers", "U1");
    ASSERT_EQ(Column("sgUserData"), "a.err");
    QTableView* customers = Grid("sgUsers");
    customers->setFocus();
    // Down moves to the second customer, which chooses that customer and fills their records.
    QTest::keyClick(customers, Qt::Key_Down);
    EXPECT_EQ(form->CustomersView().SelectedCustomerId, "U2");
    EXPECT_EQ(SortedColumn("sgUserData"), "b.err c.err");
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
    // In the customers grid the erase acts on the customer's own file in the users folder.
    EXPECT_TRUE(boxes.Take()[0].endsWith("\n" + users() + "U2.ini"));

    // The order of the records grid is read from the model rather than assumed.
    const QString first = Grid("sgUserData")->model()->index(0, 1).data().toString();
    const QString second = Grid("sgUserData")->model()->index(1, 1).data().toString();
    ClickRow("sgUserData", first);
    ASSERT_EQ(form->CurrentFile, archive() + first);
    QTableView* files = Grid("sgUserData");
    files->setFocus();
    // Down in the records grid makes the next record current, and the erase question names it.
    QTest::keyClick(files, Qt::Key_Down);
    EXPECT_EQ(form->CurrentFile, archive() + second);
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !boxes.asked.isEmpty(); }));
    EXPECT_TRUE(boxes.Take()[0].endsWith("\n" + archive() + second));
}

TEST_F(EditErase, AFileThatCannotBeDeletedIsReportedAndTheListsStay)
{
    Put(archive() + "a.err", "[INFO]\r\n");
    Put(archive() + "b.err", "[INFO]\r\n");
    Open();
    BoxAnswers boxes;
    ClickRow("sgDiag", "a.err");
    // A folder in the file's place cannot be deleted as a file, also by root.
    ASSERT_TRUE(QFile::remove(archive() + "a.err"));
    ASSERT_TRUE(QDir().mkpath(archive() + "a.err"));
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    // Two boxes: the erase question, then the error for the failed delete.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return boxes.asked.size() == 2; }));
    EXPECT_EQ(boxes.Take()[1], "ErrorBox|Error|Error deleting file!\n" + archive() + "a.err: " +
                                   platform::SystemReason(EISDIR));
    EXPECT_TRUE(QFileInfo(archive() + "a.err").isDir());
    EXPECT_EQ(SortedColumn("sgDiag"), "a.err b.err");   // not rebuilt: a.err would be gone from a new list
    // The current file stays on a.err, since the failed erase leaves the list as it was.
    EXPECT_EQ(form->CurrentFile, archive() + "a.err");
}

TEST_F(EditErase, TheCustomersFilesGridErasesTheFileItWasListedFrom)
{
    // The same name z.sdf exists in both folders, each with IDName U2. Only the ZOZER one must be
    // erased.
    Customer("U2", "Eva Mala");
    Put(zozer() + "z.sdf", QByteArray(920, '\0'));
    Put(zozer() + "z.sdf.ini", "[INFO]\r\nIDName=U2\r\n");
    Put(archive() + "z.sdf", "[INFO]\r\nIDName=U2\r\n");
    Put(archive() + "a.err", "[INFO]\r\nIDName=U2\r\n");
    Open();
    BoxAnswers boxes;
    // The ZOZER view is chosen before the customers view, so the customer's records grid lists
    // ZOZER files.
    ASSERT_TRUE(testsupport::Click(form.get(), "sbZozer"));
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    ClickRow("sgUsers", "U2");
    ASSERT_EQ(Column("sgUserData"), "z.sdf");
    ClickRow("sgUserData", "z.sdf");
    ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !QFileInfo::exists(zozer() + "z.sdf"); }));
    EXPECT_TRUE(boxes.Take()[0].endsWith(zozer() + "z.sdf"));
    // The archive's file of the same name stays, and the customers view stays shown.
    EXPECT_TRUE(QFileInfo::exists(archive() + "z.sdf"));
    EXPECT_TRUE(Visible("pnUser"));
    EXPECT_EQ(Column("sgUsers"), "U2");
    EXPECT_EQ(Column("sgUserData"), "");   // the ZOZER list was built again
}

TEST_F(EditErase, EditInTheCustomersViewFollowsTheRenamedFile)
{
    Customer("U2", "Eva Mala");
    Put(archive() + "a.err", "[INFO]\r\nIDName=U2\r\n");
    Open();
    BoxAnswers boxes;
    ASSERT_TRUE(testsupport::Click(form.get(), "sbUsers"));
    ClickRow("sgUsers", "U2");
    // The rename starts from the customer's records grid rather than the main list.
    ClickRow("sgUserData", "a.err");
    ASSERT_TRUE(testsupport::Click(form.get(), "btnEdit"));
    TForm5* dialog = testsupport::WaitForWindow<TForm5>();
    ASSERT_NE(dialog, nullptr);
    Retype(dialog, "txtFilename", "b.err");
    ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
    ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
    // The current file and the customer's records grid follow the new name, and its row stays
    // current.
    EXPECT_EQ(form->CurrentFile, archive() + "b.err");
    EXPECT_EQ(Column("sgUserData"), "b.err");
    EXPECT_TRUE(Visible("pnUser"));
    EXPECT_EQ(Grid("sgUserData")->currentIndex().row(), 0);
}

// ---------------------------------------------------------------- file exists

TEST_F(EditErase, FileExistsDialogOffersOverwriteOrANewName)
{
    Open();
    // The dialog is shown once per language. The button reads Overwrite while the name is the
    // original, and Save otherwise.
    for (const auto& [code, overwrite, save] : {std::tuple{2, "&Overwrite", "&Save"}, std::tuple{1, "&Přepsat", "&Uložit"}}) {
        tomvera::LangSelect(code);
        // The dialog gets the form as parent and is deleted here, once its result has come.
        auto* dlg = new tomvera::TfrmOverwrite(form.get(), QDateTime(QDate(2014, 5, 12), QTime(10, 33, 7)), "protokol.err");
        int result = -1;
        // ShowDialog does not block. The callback stores the result code, and the test pumps
        // events until it arrives.
        velstra::ShowDialog(dlg, [&](int r) { result = r; });
        ASSERT_TRUE(testsupport::PumpUntil([&] { return dlg->isVisible(); }));
        auto* name = Find<QLineEdit>(dlg, "txtFilename");
        auto* button = Find<QPushButton>(dlg, "btnSave");
        EXPECT_EQ(name->text(), "protokol.err");
        EXPECT_EQ(button->text(), overwrite);
        EXPECT_TRUE(button->isDefault());
        // Any change of the name turns the button to Save, and going back to the original name
        // turns it to Overwrite again.
        QTest::keyClicks(name, "x");
        EXPECT_EQ(button->text(), save);
        QTest::keyClick(name, Qt::Key_Backspace);
        EXPECT_EQ(button->text(), overwrite);   // the name given: overwrite again
        ASSERT_TRUE(testsupport::Click(dlg, "btnDate"));
        // The date button puts the given time, as " (yyyy-MM-dd hh.mm.ss)", before the extension:
        // 12.05.2014 10:33:07 gives "protokol (2014-05-12 10.33.07).err".
        EXPECT_EQ(name->text(), "protokol (2014-05-12 10.33.07).err");
        EXPECT_EQ(button->text(), save);
        ASSERT_TRUE(testsupport::Click(dlg, "btnDate"));
        // A second press inserts the stamp again before the extension of the name as it now
        // stands.
        EXPECT_EQ(name->text(), "protokol (2014-05-12 10.33.07) (2014-05-12 10.33.07).err");
        ASSERT_TRUE(testsupport::Click(dlg, "btnSave"));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return result >= 0; }));
        EXPECT_EQ(result, QDialog::Accepted);
        // FileName returns the name as edited, while OriginalName keeps the name the dialog was
        // given.
        EXPECT_EQ(dlg->FileName(), "protokol (2014-05-12 10.33.07) (2014-05-12 10.33.07).err");
        EXPECT_EQ(dlg->OriginalName(), "protokol.err");
        delete dlg;
    }
    auto* dlg = new tomvera::TfrmOverwrite(form.get(), QDateTime::currentDateTime(), "a.err");
    int result = -1;
    velstra::ShowDialog(dlg, [&](int r) { result = r; });
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dlg->isVisible(); }));
    ASSERT_TRUE(testsupport::Click(dlg, "btnCancel"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return result >= 0; }));
    // Cancel closes the dialog with Rejected.
    EXPECT_EQ(result, QDialog::Rejected);
    delete dlg;
}

TEST_F(EditErase, Screenshots)
{
    Customer("U1", "Jiří Černý", "Škoda Octavia 1.6 TDI", "Dlouhá 5, Brno 602 00");
    Customer("U2", "Eva Malá", "Škoda Fabia 1.2", "Nádražní 12, Olomouc");
    Put(archive() + "20140512_103307.err", "[INFO]\r\nDate=12.05.2014\r\nName=Kontrola p\xF8" "ed STK\r\n"
                                           "VIN=TMBJJ7NE8F0123456\r\nSPZ=1AB 2345\r\nIDName=U1\r\n");
    // The record's bytes are kept so the file can be restored after the erase step, for the next
    // language.
    const QByteArray record = ReadFileBytes(archive() + "20140512_103307.err");
    for (const auto& [lang, code] : {std::pair{"cs", 1}, std::pair{"en", 2}}) {
        language = code;
        Open();
        TForm5* dialog = EditRecord("20140512_103307.err");
        ASSERT_NE(dialog, nullptr);
        testsupport::SaveScreenshot(dialog, "tomvera_edit_record", lang);
        // The longest reason a rename is refused with.
        Retype(dialog, "txtFilename", "x/.y.err");
        ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
        QMessageBox* refused = testsupport::WaitForBox("RenameError");
        ASSERT_NE(refused, nullptr);
        testsupport::SaveScreenshot(refused, "tomvera_rename_refused", lang);
        testsupport::CloseBoxes();
        // A name too long, without a space: the box shows the name and the reason.
        Retype(dialog, "txtFilename", QString::fromUtf8("Měření_před_opravou_") + QString(190, QChar(0x159)) + ".err");
        ASSERT_TRUE(testsupport::Click(dialog, "BitBtn2"));
        refused = testsupport::WaitForBox("RenameError");
        ASSERT_NE(refused, nullptr);
        testsupport::SaveScreenshot(refused, "tomvera_rename_too_long", lang);
        testsupport::CloseBoxes();
        // Another archive holds the record: the box that waits for it.
        Retype(dialog, "txtFilename", "20140512_103307.err");
        auto held = std::make_unique<platform::HeldFile>();
        // The record is held before the values store, so its wait box comes up and can be
        // captured.
        ASSERT_EQ(held->Hold(archive() + "20140512_103307.err", 0), platform::HeldFile::Held);
        ASSERT_TRUE(testsupport::Click(dialog, "BitBtn1"));
        QMessageBox* waiting = testsupport::WaitForBox("WaitForFile");
        ASSERT_NE(waiting, nullptr);
        EXPECT_EQ(waiting->text(), tomvera::GetLangText(268));
        testsupport::SaveScreenshot(waiting, "tomvera_waiting_for_file", lang);
        // Letting go lets the store finish. The dialog and every box must then be gone before the
        // next step.
        held.reset();
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
        // Another archive changed the record while the dialog was open.
        dialog = EditRecord("20140512_103307.err");
        ASSERT_NE(dialog, nullptr);
        {
            platform::TIniFile other(archive() + "20140512_103307.err");
            other.WriteString("INFO", "SPZ", "9ZZ 9999");
            ASSERT_TRUE(other.UpdateFile());
        }
        Retype(dialog, "txtComment", "Jiný popis");
        ASSERT_TRUE(testsupport::Click(dialog, "BitBtn1"));
        QMessageBox* changed = testsupport::WaitForBox("RecordEditRefused");
        ASSERT_NE(changed, nullptr);
        // TextAsRead compares the box text as a reader sees it: text 265 and the record's path.
        EXPECT_EQ(testsupport::TextAsRead(changed->text()),
                  tomvera::GetLangText(265) + "\n" + archive() + "20140512_103307.err");
        testsupport::SaveScreenshot(changed, "tomvera_record_changed", lang);
        testsupport::CloseBoxes();
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<TForm5>());
        // Another archive erased the record before the erase here.
        ClickRow("sgDiag", "20140512_103307.err");
        ASSERT_TRUE(testsupport::Click(form.get(), "btnErase"));
        QMessageBox* question = testsupport::WaitForBox("EraseQuestion");
        ASSERT_NE(question, nullptr);
        // The record is removed while the erase question is open, so the confirmed erase finds it
        // gone.
        ASSERT_TRUE(QFile::remove(archive() + "20140512_103307.err"));
        question->button(QMessageBox::Ok)->click();
        QMessageBox* gone = testsupport::WaitForBox("RecordEraseRefused");
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(testsupport::TextAsRead(gone->text()),
                  tomvera::GetLangText(266) + "\n" + archive() + "20140512_103307.err");
        testsupport::SaveScreenshot(gone, "tomvera_record_gone", lang);
        testsupport::CloseBoxes();
        Put(archive() + "20140512_103307.err", record);   // as it was for the next language
        // A record that is a symbolic link: not changed, and said so.
        ASSERT_TRUE(QFile::link(archive() + "20140512_103307.err", archive() + "20140512_odkaz.err"));
        // The list is rebuilt so the new link shows as a row that can be clicked.
        form->LoadFileList(0);
        ClickRow("sgDiag", "20140512_odkaz.err");
        ASSERT_TRUE(testsupport::Click(form.get(), "btnEdit"));
        QMessageBox* link = testsupport::WaitForBox("RecordEditRefused");
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(testsupport::TextAsRead(link->text()),
                  tomvera::GetLangText(270) + "\n" + archive() + "20140512_odkaz.err");
        testsupport::SaveScreenshot(link, "tomvera_record_link", lang);
        testsupport::CloseBoxes();
        ASSERT_TRUE(QFile::remove(archive() + "20140512_odkaz.err"));
        // The file-exists dialog is built and captured without being shown through ShowDialog, and
        // is then deleted.
        auto* overwrite = new tomvera::TfrmOverwrite(form.get(), QDateTime(QDate(2014, 5, 12), QTime(10, 33, 7)),
                                                     "20140512_103307.err");
        testsupport::SaveScreenshot(overwrite, "tomvera_file_exists", lang);
        delete overwrite;
        form.reset();
    }
}

} // namespace
