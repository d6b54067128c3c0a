// The session window's results offscreen: saving a parameter screen (new
// file with the proposed name, append to the last file, the append or
// overwrite question), printing through the temporary file and a fake
// archive program, and the parameter log with what it locks and when it
// stops. Files are read back with the small reader of the result tests.
#include "common/tests/result_reader.h"
#include "device/DConfiguration.h"
#include "pivotra/Lang.h"
#include "pivotra/Ovira.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ui/InitCommResults.h"
#include "pivotra/ui/InitCommView.h"
#include "pivotra/ui/OviraParam.h"
#include "pivotra/ui/SaveErrForm.h"
#include "platform/agreed_name.h"
#include "platform/system_reason.h"
#include "testsupport/testsupport_ui.h"
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <gtest/gtest.h>
#include <cerrno>
#include <unistd.h>

using namespace pivotra;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_InitCommResults"));

constexpr int kTimeoutMs = 30000;

// The window is shown without a session (no module to start), which it
// answers by closing itself; the tests keep it open to reach its buttons.
class KeepOpen : public QObject {
public:
    bool keep = true;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (keep && e->type() == QEvent::Close) {
            e->ignore();
            return true;
        }
        return false;
    }
};

class ResultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LangSelect(2);
        data = home.path() + QStringLiteral("/Data");
        ASSERT_TRUE(QDir().mkpath(data));
        config = std::make_unique<velstra::TDConfiguration>();
        config->ArchiveFolder = data;
        config->Manuf = QStringLiteral("Maker");
        config->Car = QStringLiteral("Vehicle: 2/4");
        config->Type = QStringLiteral("2.0 TDI");
        config->ECU = QStringLiteral("Engine");
        config->Manuf123 = 0x12;
        config->Car123 = 0x345;
        config->ECU123 = 0x6789;
        config->Type123 = 0x0102;
        config->Mserial = 17;
        form = std::make_unique<TfrmInitComm>();
        SetInitCommForm(form.get());
        form->Config = config.get();
        form->ModuleSerialNumber = 0xFFFFFFFE;
        form->ProcedureTitle = QStringLiteral("Live data");
        form->ProcedureOptions = OPTION_LOGGING;
        form->IdentLines = {QStringLiteral("VIN\t\t\tTMBJJ7NE8E0123456")};
        form->installEventFilter(&keepOpen);
        form->show();
        NewScreen();
    }

    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != form.get() && w->isVisible())
                w->close();
        keepOpen.keep = false;
        form->close();
        if (!form->TempPrintFile.isEmpty())
            QFile::remove(form->TempPrintFile);
        form.reset();
        LangSelect(1);
    }

    // A parameter screen of two value rows with captions, units and values.
    void NewScreen()
    {
        te_TA& r = *form->Record;
        r = te_TA();
        r.ScreenKind = SCREEN_PARAMETERS;
        r.ScreenFlags = SCREEN_FLAG_NEW_SCREEN;
        r.ItemCount = 2;
        for (int i = 0; i < 2; ++i) {
            r.Items[static_cast<size_t>(i)].Code = ITEM_VALUE_ROW;
            r.Items[static_cast<size_t>(i)].Flags = FLAG_PRESENT;
            r.Items[static_cast<size_t>(i)].Number = static_cast<uint32_t>(i + 1);
        }
        form->DisplayAutomatRecord();
        ASSERT_EQ(form->Screen.Rows.size(), 2u);
        form->Screen.Rows[0]->SetAttribute(ITEM_VALUE_ROW, QStringLiteral("Engine speed"));
        form->Screen.Rows[0]->SetUnit(QStringLiteral("rpm"));
        form->Screen.Rows[1]->SetAttribute(ITEM_VALUE_ROW, QStringLiteral("Mode"));
        SetValues(QStringLiteral("820"), QStringLiteral("idle"));
    }

    void SetValues(const QString& a, const QString& b)
    {
        form->Screen.Rows[0]->SetValue(ITEM_VALUE_ROW, a);
        form->Screen.Rows[1]->SetValue(ITEM_VALUE_ROW, b);
    }

    TSessionResults& Results() { return *form->Results; }

    TfrmSaveErr* WaitForSaveDialog()
    {
        testsupport::PumpUntil([&] { return Results().SaveDialog() && Results().SaveDialog()->isVisible(); },
                               kTimeoutMs);
        return Results().SaveDialog();
    }
    QFileDialog* WaitForFileDialog()
    {
        testsupport::PumpUntil([&] { return Results().FileDialog() && Results().FileDialog()->isVisible(); },
                               kTimeoutMs);
        return Results().FileDialog();
    }
    QMessageBox* WaitForQuestion()
    {
        testsupport::PumpUntil([&] { return Results().Question() && Results().Question()->isVisible(); }, kTimeoutMs);
        return Results().Question();
    }
    // Chooses a file in the open file dialog (from the folder `from`, with
    // the filter `filter`, when given).
    void Choose(const QString& file, const QString& from = QString(), const QString& filter = QString())
    {
        QFileDialog* d = WaitForFileDialog();
        ASSERT_NE(d, nullptr);
        if (!from.isEmpty())
            d->setDirectory(from);
        if (!filter.isEmpty())
            d->selectNameFilter(filter);
        d->selectFile(file);
        static_cast<QDialog*>(d)->accept();   // the dialog's own accept: as the user's Save
        testsupport::PumpUntil([&] { return !Results().FileDialog(); }, kTimeoutMs);
    }
    void Answer(QMessageBox::StandardButton button)
    {
        QMessageBox* q = WaitForQuestion();
        ASSERT_NE(q, nullptr);
        QPointer<QMessageBox> answered(q);
        q->button(button)->click();
        // Gone, or followed by a question asked again.
        testsupport::PumpUntil([&] { return !answered || Results().Question() != answered.data(); }, kTimeoutMs);
    }
    bool SaveIdle()
    {
        return testsupport::PumpUntil(
            [&] { return !Results().SaveDialog() && !Results().FileDialog() && !Results().Question(); }, kTimeoutMs);
    }

    resultreader::Ini Read(const QString& file) { return resultreader::Parse(testsupport::ReadFileBytes(file)); }

    testsupport::IsolatedHome home;
    KeepOpen keepOpen;
    QString data;
    std::unique_ptr<velstra::TDConfiguration> config;
    std::unique_ptr<TfrmInitComm> form;
};

TEST_F(ResultsTest, SaveNewAppendAndTheQuestionOnAnExistingFile)
{
    // New: the dialog comes filled, the file dialog proposes the name.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
    TfrmSaveErr* dialog = WaitForSaveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->PrintMode);
    EXPECT_EQ(dialog->Vehicle(), "Vehicle: 2/4");
    EXPECT_EQ(dialog->VIN(), "TMBJJ7NE8E0123456");   // from the identification lines
    EXPECT_FALSE(Find<QWidget>(dialog, QStringLiteral("btnAppend"))->isEnabled());
    Find<QLineEdit>(dialog, QStringLiteral("txtComment"))->setText(QStringLiteral("first"));
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnNew")));
    QFileDialog* files = WaitForFileDialog();
    ASSERT_NE(files, nullptr);
    const QString proposed = QStringLiteral("Maker_Vehicle_ 2_4_") + QDate::currentDate().toString("dd-MM-yyyy");
    EXPECT_EQ(QDir(files->directory()).canonicalPath(), QDir(data).canonicalPath());
    const QString file = data + "/" + proposed + ".err";
    Choose(data + "/" + proposed);   // the extension is added
    ASSERT_TRUE(SaveIdle());
    EXPECT_EQ(form->LastResultFile, file);
    resultreader::Ini ini = Read(file);
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "PARAMETERS"}));
    EXPECT_EQ(ini.value("INFO", "Name"), "first");
    EXPECT_EQ(ini.value("MODULE", "Car"), "Vehicle: 2/4");
    EXPECT_EQ(ini.value("MODULE", "Manuf123"), "0x12");
    EXPECT_EQ(ini.value("MODULE", "Type123"), "258");
    EXPECT_EQ(ini.value("MODULE", "Mserial"), "-2");
    EXPECT_EQ(ini.value("PARAMETERS", "count"), "2");
    EXPECT_EQ(ini.value("PARAMETERS", "name"), "Live data");
    EXPECT_EQ(ini.value("PARAMETERS", "flags"), "4");
    EXPECT_EQ(ini.value("PARAMETERS", "par1"), "Engine speed\t\t\t820 rpm");
    EXPECT_EQ(ini.value("PARAMETERS", "par2"), "Mode\t\t\tidle ");
    EXPECT_EQ(ini.value("PARAMETERS", "type1"), "67108865");

    // The second save proposes the numbered name; append writes at once.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
    dialog = WaitForSaveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Comment(), "first");   // from the last file
    EXPECT_EQ(Find<QLineEdit>(dialog, QStringLiteral("txtFile"))->text(), proposed + ".err");
    SetValues(QStringLiteral("900"), QStringLiteral("run"));   // later records do not change what is saved
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnAppend")));
    ASSERT_TRUE(SaveIdle());
    ini = Read(file);
    EXPECT_EQ(ini.value("PARAMETERS_01", "par1"), "Engine speed\t\t\t820 rpm");

    // New again: the proposal is numbered; choosing the existing file asks.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
    ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnNew")));
    files = WaitForFileDialog();
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(files->selectedFiles().value(0).endsWith(proposed + "_(1).err"));
    const QByteArray before = testsupport::ReadFileBytes(file);
    Choose(file);
    ASSERT_NE(WaitForQuestion(), nullptr);
    EXPECT_EQ(WaitForQuestion()->parentWidget(), form.get());   // over the session window it is about
    Answer(QMessageBox::Cancel);
    EXPECT_EQ(testsupport::ReadFileBytes(file), before);

    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
    ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnNew")));
    Choose(file);
    Answer(QMessageBox::Yes);   // append
    EXPECT_TRUE(Read(file).find("MODULE_02") != nullptr);

    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
    ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnNew")));
    Choose(file);
    Answer(QMessageBox::No);    // overwrite
    ini = Read(file);
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "PARAMETERS"}));
    EXPECT_EQ(ini.value("PARAMETERS", "par1"), "Engine speed\t\t\t900 rpm");
}

TEST_F(ResultsTest, IdentificationScreenSavesNoParametersAndCancelWritesNothing)
{
    form->ProcedureOptions = OPTION_IDENTIFICATION;
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
    ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnCancel")));
    ASSERT_TRUE(SaveIdle());
    EXPECT_TRUE(QDir(data).entryList(QDir::Files).isEmpty());

    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
    ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnNew")));
    WaitForFileDialog()->reject();
    ASSERT_TRUE(SaveIdle());
    EXPECT_TRUE(QDir(data).entryList(QDir::Files).isEmpty());

    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
    ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnNew")));
    Choose(data + "/ident.err");
    ASSERT_TRUE(SaveIdle());
    const resultreader::Ini ini = Read(data + "/ident.err");
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION"}));
    EXPECT_EQ(ini.value("IDENTIFICATION", "idn1"), "VIN\t\t\tTMBJJ7NE8E0123456");
}

// A save that cannot be made where it was asked for (a name typed as a
// folder that does not exist, "abc/"; a folder that is not there or cannot
// be written; a file where a folder should be; a folder under the name;
// the last file's folder gone) is said in the program's words with the
// system's reason in its language, the whole box in one language, the last
// file stays, and the file dialog comes back for another place: in the
// folder the user was in (or the file's, when it is there), with the filter
// the user chose and the name the box named, to be mended.
TEST_F(ResultsTest, ASaveThatCannotBeMadeThereIsSaidAndTheFileDialogComesBack)
{
    const QString kept = data + "/kept.err";
    const QString locked = data + "/locked";
    const QString sub = data + "/sub";
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QDir().mkpath(sub));
    ASSERT_TRUE(QDir().mkpath(data + "/folder.err"));
    ASSERT_TRUE(testsupport::WriteFileBytes(data + "/plain.txt", "not a folder"));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    const bool lockedWorks = ::access(QFile::encodeName(locked).constData(), W_OK) != 0;   // not as root
    const QString errFiles = QStringLiteral("Diagnostic files (*.err)");
    const QString allFiles = QStringLiteral("All files (*)");
    struct Case {
        const char* what;
        QString chosen;   // empty: the append to the last file
        QString from;     // the folder the user chooses in (empty: where the dialog opens)
        QString file;     // the file the box names, which the dialog proposes again
        QString backIn;   // the folder the dialog comes back in
        QString shown;    // the name it shows there
        int err;
        const char* german;   // the reason as a German box says it
    };
    const Case cases[] = {
        {"a name typed as a folder that does not exist", data + "/abc/", {}, data + "/abc/.err", data, "abc/.err",
         ENOENT, "Datei oder Ordner nicht gefunden"},
        {"a folder that does not exist", data + "/no such folder/x", {}, data + "/no such folder/x.err", data,
         "no such folder/x.err", ENOENT, "Datei oder Ordner nicht gefunden"},
        {"a folder that does not exist, typed in another folder", "gone/x", sub, sub + "/gone/x.err", sub,
         "gone/x.err", ENOENT, "Datei oder Ordner nicht gefunden"},
        {"a folder that cannot be written", locked + "/x", {}, locked + "/x.err", locked, "x.err", EACCES,
         "Zugriff verweigert"},
        {"a file where a folder should be", data + "/plain.txt/x", {}, data + "/plain.txt/x.err", data,
         "plain.txt/x.err", ENOTDIR, "Ein Teil des Pfades ist kein Ordner"},
        {"a folder under the name", data + "/folder", {}, data + "/folder.err", data, "folder.err", EISDIR,
         "Ist ein Ordner"},
        {"the last file's folder gone", QString(), {}, data + "/gone/last.err", data, "gone/last.err", ENOENT,
         "Datei oder Ordner nicht gefunden"},
    };
    for (const auto& [bit, firstLine] : {std::pair{1, "Soubor nelze uložit:"}, std::pair{2, "The file cannot be saved:"},
                                         std::pair{8, "Die Datei kann nicht gespeichert werden:"}}) {
        LangSelect(bit);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.err == EACCES && !lockedWorks)
                continue;
            form->LastResultFile = c.chosen.isEmpty() ? c.file : kept;
            ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
            if (c.chosen.isEmpty()) {
                ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnAppend")));
            } else {
                ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnNew")));
                Choose(c.chosen, c.from, allFiles);
            }
            QMessageBox* box = testsupport::WaitForBox(QStringLiteral("SaveFailedBox"), kTimeoutMs);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(200).arg(QDir::toNativeSeparators(c.file), platform::SystemReason(c.err)));
            if (bit == 8)   // German words from the first line to the reason
                EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(200).arg(QDir::toNativeSeparators(c.file), QString::fromUtf8(c.german)));
            EXPECT_TRUE(box->text().startsWith(QString::fromUtf8(firstLine))) << box->text().toStdString();
            EXPECT_EQ(box->parentWidget(), form.get());
            box->button(QMessageBox::Ok)->click();
            EXPECT_EQ(form->LastResultFile, c.chosen.isEmpty() ? c.file : kept);
            // The file dialog comes back as the user left it, proposing the
            // name; the save goes where it is told.
            QFileDialog* back = WaitForFileDialog();
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(testsupport::ViewOf(back),
                      (testsupport::FileDialogView{c.backIn, c.shown, c.chosen.isEmpty() ? errFiles : allFiles}));
            EXPECT_EQ(back->selectedFiles(), QStringList{c.file});
            const QString other = data + QStringLiteral("/other-%1.err").arg(bit);
            Choose(other);
            ASSERT_TRUE(SaveIdle());
            EXPECT_EQ(Read(other).names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "PARAMETERS"}));
            EXPECT_EQ(form->LastResultFile, other);
            ASSERT_TRUE(QFile::remove(other));
        }
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QDir(locked).isEmpty());
    EXPECT_TRUE(QDir(data + "/folder.err").isEmpty());
    EXPECT_TRUE(QDir(sub).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(data + "/abc"));
}

// A file another program puts under the chosen name between the look at
// the name and the store (here: at the very moment of the store), or in
// place of the file the question was about while it was open, stays as it
// is; the question about an existing file asks again, about what stands
// there now: the append-or-overwrite question of a save, the overwrite
// question of a log. An append goes only into the file the user agreed to
// add to (the one the question was about, or the last file as the save
// dialog offered it), unchanged: one put in its place or written to
// meanwhile stays as it is and the question asks again; one that has gone
// leaves nothing to add to, which the box says before the file dialog
// comes back.
TEST_F(ResultsTest, AFileMadeUnderTheNameMeanwhileStaysAndTheQuestionAsksAgain)
{
    const QByteArray older("older");
    const QByteArray theirs("[INFO]\r\nName=another program's\r\n");
    auto putTheirs = [&](const QString& path) {
        ASSERT_TRUE(testsupport::WriteFileBytes(path + ".x", theirs));
        ASSERT_EQ(::rename(QFile::encodeName(path + ".x").constData(), QFile::encodeName(path).constData()), 0);
    };
    auto writeTo = [&](const QString& path) {   // another program adds to the file itself
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(" more"), 5);
    };
    ShowParamTabs();
    Find<QWidget>(form.get(), QStringLiteral("btnParamLog"))->setEnabled(true);
    enum Way { Save, Log, LastFile };
    enum Change { Replace, WriteTo, Remove };
    struct Case {
        const char* what;
        Way way;
        bool older;        // a file stands under the name when it is chosen
        bool append;       // the answer to the question: append (else overwrite)
        Change change;
        bool atTheStore;   // the change comes at the store (else while the question or dialog is open)
    };
    const Case cases[] = {
        {"a save's free name taken at the store", Save, false, false, Replace, true},
        {"the file to overwrite replaced while the question is open", Save, true, false, Replace, false},
        {"the file to overwrite replaced at the store", Save, true, false, Replace, true},
        {"a log's free name taken at the store", Log, false, false, Replace, true},
        {"the log to overwrite replaced while the question is open", Log, true, false, Replace, false},
        {"the log to overwrite replaced at the store", Log, true, false, Replace, true},
        {"the file to append to replaced while the question is open", Save, true, true, Replace, false},
        {"the file to append to written to while the question is open", Save, true, true, WriteTo, false},
        {"the file to append to removed while the question is open", Save, true, true, Remove, false},
        {"the file to append to replaced at the store", Save, true, true, Replace, true},
        {"the file to append to written to at the store", Save, true, true, WriteTo, true},
        {"the last file replaced while the save dialog is open", LastFile, true, true, Replace, false},
        {"the last file written to while the save dialog is open", LastFile, true, true, WriteTo, false},
        {"the last file removed while the save dialog is open", LastFile, true, true, Remove, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = data + QStringLiteral("/case%1").arg(n++) + (c.way == Log ? ".csv" : ".err");
        const QString question = GetLangText(c.way == Log ? 146 : 145);
        auto change = [&](const QString& path) {
            if (c.change == Replace)
                putTheirs(path);
            else if (c.change == WriteTo)
                writeTo(path);
            else
                ASSERT_TRUE(QFile::remove(path));
        };
        const QByteArray after = c.change == Replace ? theirs : c.change == WriteTo ? older + " more" : QByteArray();
        if (c.older)
            ASSERT_TRUE(testsupport::WriteFileBytes(file, older));
        if (c.way == LastFile)
            form->LastResultFile = file;
        const QString lastBefore = form->LastResultFile;
        if (c.atTheStore)
            platform::SetBeforeNameTakenForTest([&](const QString& p) {
                platform::SetBeforeNameTakenForTest({});
                change(p);
            });
        ASSERT_TRUE(testsupport::Click(form.get(), QString::fromLatin1(c.way == Log ? "btnParamLog" : "btnParamSave")));
        if (c.way == LastFile) {
            TfrmSaveErr* dialog = WaitForSaveDialog();
            ASSERT_NE(dialog, nullptr);
            change(file);
            ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnAppend")));
        } else {
            if (c.way == Save)
                ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnNew")));
            Choose(file);
            if (c.older) {
                ASSERT_NE(WaitForQuestion(), nullptr);
                if (!c.atTheStore)
                    change(file);
                Answer(c.way == Log || c.append ? QMessageBox::Yes : QMessageBox::No);
            }
        }
        if (c.change == Remove) {
            // Nothing to add to: said so, and the file dialog comes back.
            QMessageBox* box = testsupport::WaitForBox(QStringLiteral("SaveFailedBox"), kTimeoutMs);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(testsupport::TextAsRead(box->text()),
                      GetLangText(200).arg(QDir::toNativeSeparators(file), platform::SystemReason(ENOENT)));
            EXPECT_EQ(Results().Question(), nullptr);
            box->button(QMessageBox::Ok)->click();
            QFileDialog* again = WaitForFileDialog();
            ASSERT_NE(again, nullptr);
            again->reject();
            ASSERT_TRUE(SaveIdle());
            EXPECT_FALSE(QFileInfo::exists(file));
            EXPECT_EQ(form->LastResultFile, lastBefore);
            continue;
        }
        QMessageBox* again = WaitForQuestion();
        platform::SetBeforeNameTakenForTest({});
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->text(), question);
        EXPECT_EQ(testsupport::ReadFileBytes(file), after);
        EXPECT_FALSE(Results().LogOpen());
        Answer(c.way == Log ? QMessageBox::No : QMessageBox::Cancel);
        ASSERT_TRUE(SaveIdle());
        EXPECT_EQ(testsupport::ReadFileBytes(file), after);
        EXPECT_EQ(form->LastResultFile, lastBefore);
        EXPECT_FALSE(Results().LogOpen());
        if (!c.append)
            continue;
        // Asked again, the user may add to what stands there now.
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
        ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnNew")));
        Choose(file);
        Answer(QMessageBox::Yes);
        ASSERT_TRUE(SaveIdle());
        EXPECT_TRUE(testsupport::ReadFileBytes(file).startsWith(c.change == WriteTo ? after : QByteArray("[INFO]")));
        EXPECT_NE(Read(file).find("PARAMETERS"), nullptr);
        EXPECT_EQ(form->LastResultFile, file);
    }
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-"), QStringList());
}

// The box of a save that cannot be made there, in Czech, English and
// German (the longest words of the reasons).
TEST_F(ResultsTest, Screenshots)
{
    for (const auto& [bit, lang] : {std::pair{1, "cs"}, std::pair{2, "en"}, std::pair{8, "de"}}) {
        LangSelect(bit);
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
        ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnNew")));
        Choose(data + QStringLiteral("/abc/"));
        QMessageBox* box = testsupport::WaitForBox(QStringLiteral("SaveFailedBox"), kTimeoutMs);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(platform::SystemReason(ENOENT)));
        testsupport::SaveScreenshot(box, QStringLiteral("pivotra_save_failed"), QLatin1String(lang));
        box->button(QMessageBox::Ok)->click();
        QFileDialog* again = WaitForFileDialog();
        ASSERT_NE(again, nullptr);
        again->reject();
        ASSERT_TRUE(SaveIdle());
    }
}

class PrintTest : public ResultsTest {
protected:
    void SetUp() override
    {
        ResultsTest::SetUp();
        starter = home.path() + QStringLiteral("/suite/Starter");
        archive = home.path() + QStringLiteral("/suite/Archive");
        ASSERT_TRUE(QDir().mkpath(starter));
        ASSERT_TRUE(QDir().mkpath(archive));
        Results().ProgramDir = starter;
    }
    void InstallArchive()
    {
        const QString program = archive + QStringLiteral("/Tomvera");
        ASSERT_TRUE(testsupport::WriteFileBytes(program, "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n"
                                                         "printf '%s\\0' \"$@\" > \"$d/args.tmp\"\n"
                                                         "mv \"$d/args.tmp\" \"$d/args\"\n"));
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QStringList ArchiveArguments()
    {
        const QString file = archive + QStringLiteral("/args");
        if (!testsupport::PumpUntil([&] { return QFile::exists(file); }, 60000))
            return {};
        QStringList out;
        for (const QByteArray& a : testsupport::ReadFileBytes(file).split('\0'))
            if (!a.isEmpty())
                out << QString::fromUtf8(a);
        QFile::remove(file);
        return out;
    }
    QString starter, archive;
};

TEST_F(PrintTest, PrintWritesTheTemporaryFileAndHandsItToTheArchive)
{
    InstallArchive();
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamPrint")));
    TfrmSaveErr* dialog = WaitForSaveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->PrintMode);
    EXPECT_FALSE(Find<QWidget>(dialog, QStringLiteral("gbLastUsed"))->isVisible());
    Find<QLineEdit>(dialog, QStringLiteral("txtComment"))->setText(QStringLiteral("printed"));
    Find<QLineEdit>(dialog, QStringLiteral("txtSPZ"))->setText(QStringLiteral("1AB 2345"));
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnNew")));
    ASSERT_TRUE(SaveIdle());
    const QString temp = form->TempPrintFile;
    ASSERT_FALSE(temp.isEmpty());
    EXPECT_EQ(QFileInfo(temp).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(ArchiveArguments(), QStringList({QStringLiteral("-print"), temp}));
    EXPECT_EQ(Read(temp).value("INFO", "Name"), "printed");
    EXPECT_TRUE(form->LastResultFile.isEmpty());   // printing is no save

    // The second print reuses the file and offers what the first one wrote.
    SetValues(QStringLiteral("1500"), QStringLiteral("run"));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamPrint")));
    dialog = WaitForSaveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Comment(), "printed");
    EXPECT_EQ(dialog->Plate(), "1AB 2345");
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnNew")));
    ASSERT_TRUE(SaveIdle());
    EXPECT_EQ(form->TempPrintFile, temp);
    EXPECT_EQ(ArchiveArguments(), QStringList({QStringLiteral("-print"), temp}));
    const resultreader::Ini ini = Read(temp);
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "PARAMETERS"}));   // written anew
    EXPECT_EQ(ini.value("PARAMETERS", "par1"), "Engine speed\t\t\t1500 rpm");
}

TEST_F(PrintTest, WithoutTheArchiveTheFileIsWrittenAndTheUserTold)
{
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamPrint")));
    ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnNew")));
    auto* box = testsupport::WaitForWindow<QMessageBox>(
        [](QMessageBox* b) { return b->objectName() == QLatin1String("archiveMissing"); });
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(147));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    box->close();
    EXPECT_TRUE(Read(form->TempPrintFile).find("MODULE") != nullptr);
}

// ---------------------------------------------------------------- the log

class LogTest : public ResultsTest {
protected:
    void SetUp() override
    {
        ResultsTest::SetUp();
        ShowParamTabs();
        Find<QWidget>(form.get(), QStringLiteral("btnParamLog"))->setEnabled(true);
    }
    void StartLog(const QString& file)
    {
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamLog")));
        Choose(file);
    }
    QWidget* W(const char* name) { return Find<QWidget>(form.get(), QLatin1String(name)); }
};

TEST_F(LogTest, WithoutARecordsFolderTheDialogsOpenInTheSuiteArchive)
{
    // No [DataPath] Folder and a fresh suite: the archive folder beside
    // the program's (where Pivella saves and the archive lists) is made and
    // both dialogs open in it, not outside the archive.
    const QString starter = home.path() + QStringLiteral("/suite/Starter");
    const QString archive = home.path() + QStringLiteral("/suite/Data/Archive");
    ASSERT_TRUE(QDir().mkpath(starter));
    Results().ProgramDir = starter;
    config->ArchiveFolder.clear();
    auto opensInTheArchive = [&](const char* what) {
        QFileDialog* d = WaitForFileDialog();
        ASSERT_NE(d, nullptr) << what;
        EXPECT_TRUE(QFileInfo(archive).isDir()) << what;
        EXPECT_EQ(d->directory().absolutePath(), archive) << what;
        d->reject();
        ASSERT_TRUE(SaveIdle());
        ASSERT_TRUE(QDir(archive).removeRecursively());
    };
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamSave")));
    ASSERT_TRUE(testsupport::Click(WaitForSaveDialog(), QStringLiteral("btnNew")));
    opensInTheArchive("save");
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamLog")));
    opensInTheArchive("log");
    EXPECT_FALSE(Results().LogOpen());
}

TEST_F(LogTest, StartLocksWhatMustNotChangeAndANewScreenStopsIt)
{
    auto* pause = Find<QPushButton>(form.get(), QStringLiteral("btnParamPause"));
    pause->setChecked(true);
    const QString file = data + "/log.csv";
    StartLog(data + "/log.txt");   // the extension is forced
    ASSERT_TRUE(Results().LogOpen());
    EXPECT_EQ(Results().Log().Path(), file);
    EXPECT_EQ(Find<QPushButton>(form.get(), QStringLiteral("btnParamLog"))->text(), "STOP");
    // The clock starts at "0:00"; the log timer may already have ticked
    // while the save dialog ran on a slow machine.
    auto* logTime = Find<QLabel>(form.get(), QStringLiteral("lblParamLogTime"));
    EXPECT_FALSE(logTime->isHidden());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^0:[0-5][0-9]$")).match(logTime->text()).hasMatch())
        << logTime->text().toStdString();
    EXPECT_FALSE(pause->isChecked());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(W("btnParamSave")->isEnabled());
    EXPECT_FALSE(W("btnParamPrint")->isEnabled());
    auto* tabs = Find<QTabWidget>(form.get(), QStringLiteral("paramTabs"));
    EXPECT_FALSE(tabs->isTabEnabled(tabs->indexOf(W("tabParamSelection"))));
    // Save and print refuse while the log runs, whoever asks.
    Results().SaveOrPrintResult(false);
    EXPECT_EQ(Results().SaveDialog(), nullptr);

    form->WriteParamLogRow();
    SetValues(QStringLiteral("1;5"), QStringLiteral("say \"x\""));
    form->WriteParamLogRow();
    NewScreen();   // the rows go: the log ends first
    EXPECT_FALSE(Results().LogOpen());
    EXPECT_EQ(Find<QPushButton>(form.get(), QStringLiteral("btnParamLog"))->text(), "START");

    const QByteArray bytes = testsupport::ReadFileBytes(file);
    const resultreader::Ini head = resultreader::Parse(bytes.left(Results().Log().ReservedSize()));
    EXPECT_EQ(head.value("GENERAL", "HeadSize").toInt(), Results().Log().ReservedSize());
    EXPECT_EQ(head.value("GRAPH", "RowCount"), "2");
    EXPECT_EQ(head.value("GRAPH", "ColCount"), "2");
    EXPECT_EQ(head.value("COLUMN1", "Name"), "Engine speed");
    EXPECT_EQ(head.value("COLUMN1", "Unit"), "rpm");
    EXPECT_EQ(head.value("MODULE", "Car"), "Vehicle: 2/4");
    EXPECT_EQ(head.value("MODULE", "Mserial"), "17");
    EXPECT_EQ(head.value("IDENTIFICATION", "idn1"), "VIN\t\t\tTMBJJ7NE8E0123456");
    const QList<QByteArray> lines = bytes.mid(Results().Log().ReservedSize()).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Time;Engine speed [rpm];Mode [];\r");
    EXPECT_TRUE(lines[2].endsWith(";\"1;5\";\"say 'x'\";\r")) << lines[2].toStdString();
}

TEST_F(LogTest, RecordsWithNewValuesWriteRowsOfTheRowsClassification)
{
    // Further records of the screen carrying new values, as the device sends them.
    auto update = [&](const char* a, const char* b) {
        te_TA& r = *form->Record;
        r.ScreenFlags = 0;
        r.Items[0].SetTextString(QLatin1String(a));
        r.Items[1].SetTextString(QLatin1String(b));
        r.Items[0].Flags = r.Items[1].Flags = FLAG_PRESENT | FLAG_NEW_VALUE;
        form->DisplayAutomatRecord();
    };
    for (const auto& [a, b] : {std::pair{"800", "1.5"}, std::pair{"810", "1.75"}, std::pair{"820", "2.25"}})
        update(a, b);
    ASSERT_TRUE(form->Screen.Rows[0]->Analysed());
    const QString file = data + "/kinds.csv";
    StartLog(file);
    ASSERT_TRUE(Results().LogOpen());
    update("830", "2.5");
    te_TA& r = *form->Record;
    r.ScreenFlags = 0;
    r.Items[0].Flags = r.Items[1].Flags = FLAG_PRESENT;   // nothing new: no row
    form->DisplayAutomatRecord();
    update("840", "2.75");
    Results().StopParamLog();
    const QByteArray bytes = testsupport::ReadFileBytes(file);
    const int headSize = Results().Log().ReservedSize();
    const resultreader::Ini head = resultreader::Parse(bytes.left(headSize));
    EXPECT_EQ(head.value("COLUMN1", "Type"), "INTEGER");
    EXPECT_EQ(head.value("COLUMN2", "Type"), "FLOAT");
    EXPECT_EQ(head.value("GRAPH", "RowCount"), "2");
    const QList<QByteArray> lines = bytes.mid(headSize).split('\n');
    ASSERT_EQ(lines.size(), 4);   // header, two rows, and the empty rest after the last CR LF
    EXPECT_TRUE(lines[1].endsWith(";830;2.5;\r")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(";840;2.75;\r")) << lines[2].toStdString();
}

// The head names each end of a range that the row's unit gives, and no
// other: a reader takes a missing end from the data, never a made-up 0.
TEST_F(LogTest, TheHeadNamesOnlyTheRangeEndsTheUnitGives)
{
    const struct {
        const char* unit;
        const char* min;   // nullptr: no Min key
        const char* max;
    } cases[] = {
        {"V~MAX=14", nullptr, "14"},
        {"bar~MIN=1", "1", nullptr},
        {"x~STATES=4", "0", "4"},
        {"V~MIN=-2.5~MAX=2.1", "-3", "3"},
        {"rpm", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    const int n = int(std::size(cases));
    te_TA& r = *form->Record;
    r = te_TA();
    r.ScreenKind = SCREEN_PARAMETERS;
    r.ScreenFlags = SCREEN_FLAG_NEW_SCREEN;
    r.ItemCount = n;
    for (int i = 0; i < n; ++i) {
        r.Items[size_t(i)].Code = ITEM_VALUE_ROW;
        r.Items[size_t(i)].Flags = FLAG_PRESENT;
        r.Items[size_t(i)].Number = uint32_t(i + 1);
    }
    form->DisplayAutomatRecord();
    ASSERT_EQ(form->Screen.Rows.size(), size_t(n));
    for (int i = 0; i < n; ++i) {
        form->Screen.Rows[size_t(i)]->SetAttribute(ITEM_VALUE_ROW, QStringLiteral("Value %1").arg(i + 1));
        form->Screen.Rows[size_t(i)]->SetUnit(QLatin1String(cases[i].unit));
    }
    // Three records of numbers classify the rows and set their ranges; the
    // next one lets the log start.
    r.ScreenFlags = 0;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < n; ++i) {
            r.Items[size_t(i)].SetTextString(QString::number(2 + k));
            r.Items[size_t(i)].Flags = FLAG_PRESENT | FLAG_NEW_VALUE;
        }
        form->DisplayAutomatRecord();
    }
    const QString file = data + "/ranges.csv";
    StartLog(file);
    ASSERT_TRUE(Results().LogOpen());
    Results().StopParamLog();
    const resultreader::Ini head = resultreader::Parse(testsupport::ReadFileBytes(file).left(Results().Log().ReservedSize()));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].unit);
        const QString section = QStringLiteral("COLUMN%1").arg(i + 1);
        ASSERT_NE(head.find(section), nullptr);
        EXPECT_EQ(head.value(section, "Type"), "INTEGER");
        for (const auto& [key, want] : {std::pair{"Min", cases[i].min}, std::pair{"Max", cases[i].max}}) {
            if (want)
                EXPECT_EQ(head.value(section, key), QLatin1String(want)) << key;
            else
                EXPECT_FALSE(head.find(section)->has(QLatin1String(key))) << key << "=" << head.value(section, key).toStdString();
        }
    }
}

TEST_F(LogTest, AnExistingFileIsReplacedOnlyAfterYes)
{
    const QString file = data + "/old.csv";
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "old"));
    StartLog(file);
    Answer(QMessageBox::No);
    EXPECT_FALSE(Results().LogOpen());
    EXPECT_EQ(testsupport::ReadFileBytes(file), "old");

    StartLog(file);
    Answer(QMessageBox::Yes);
    ASSERT_TRUE(Results().LogOpen());
    form->WriteParamLogRow();
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamLog")));   // stop
    EXPECT_FALSE(Results().LogOpen());
    EXPECT_TRUE(testsupport::ReadFileBytes(file).startsWith("[GENERAL]"));
    EXPECT_TRUE(W("btnParamSave")->isEnabled());
    EXPECT_FALSE(W("lblParamLogTime")->isVisible());
}

// A log that cannot be made where it was asked for (a folder that does not
// exist, a folder under the name) is said, and the log's file dialog comes
// back proposing the name chosen, with the filter the user chose; the log
// then runs where the user chooses.
TEST_F(LogTest, ALogThatCannotBeMadeThereBringsTheFileDialogBackWithTheName)
{
    const QString allFiles = QStringLiteral("All files (*)");
    ASSERT_TRUE(QDir().mkpath(data + "/run.csv"));
    const struct {
        const char* what;
        QString chosen;
        QString shown;   // the name the dialog shows when it comes back, in the data folder
    } cases[] = {
        {"a folder that does not exist", data + "/gone/run", "gone/run.csv"},
        {"a folder under the name", data + "/run", "run.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamLog")));
        Choose(c.chosen, QString(), allFiles);
        QMessageBox* box = testsupport::WaitForBox(QStringLiteral("SaveFailedBox"), kTimeoutMs);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(Results().LogOpen());
        box->button(QMessageBox::Ok)->click();
        QFileDialog* back = WaitForFileDialog();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(testsupport::ViewOf(back), (testsupport::FileDialogView{data, c.shown, allFiles}));
        const QString other = data + "/other.csv";
        Choose(other);
        ASSERT_TRUE(Results().LogOpen());
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamLog")));   // stop
        EXPECT_TRUE(testsupport::ReadFileBytes(other).startsWith("[GENERAL]"));
        ASSERT_TRUE(QFile::remove(other));
    }
    EXPECT_FALSE(QFileInfo::exists(data + "/gone"));
    EXPECT_TRUE(QDir(data + "/run.csv").isEmpty());
}

TEST_F(LogTest, TheProcedureEndAndTheCloseButtonStopTheLog)
{
    StartLog(data + "/a.csv");
    ASSERT_TRUE(Results().LogOpen());
    form->msg_oviraAutomatEnd();
    EXPECT_FALSE(Results().LogOpen());

    NewScreen();
    ShowParamTabs();
    // The next screen's log bar shows no time of the log that ended.
    EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblParamLogTime"))->text(), QString());
    W("btnParamLog")->setEnabled(true);
    StartLog(data + "/b.csv");
    ASSERT_TRUE(Results().LogOpen());
    form->btnAMenuCloseClick();
    EXPECT_FALSE(Results().LogOpen());
    EXPECT_EQ(resultreader::Parse(testsupport::ReadFileBytes(data + "/b.csv")).value("GRAPH", "RowCount"), "0");
}

} // namespace
