// The results of Pivella's session window offscreen: saving a fault list
// (the proposed name, a new file, the append or overwrite question, the
// last file), printing through the temporary file to a fake archive
// program that records its arguments, and the parameter log with what it
// locks, its rows and when it stops. The window runs no session here: the
// screens' lines and rows are given as the fault list and the parameter
// page give them. Files are read back with the small readers of
// result_reader.h (written from the file forms, not the writers).
#include "common/tests/result_reader.h"
#include "common/ui/SaveErrForm.h"
#include "pivella/Lang.h"
#include "pivella/ui/Form1.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Results.h"
#include "pivella/tests/log_source.h"
#include "pivella/ui/tests/readable_texts.h"
#include "platform/agreed_name.h"
#include "platform/system_reason.h"
#include "testsupport/testsupport_ui.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <memory>
#include <cerrno>
#include <unistd.h>

using namespace pivella;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_Results"));

constexpr int kTimeoutMs = 30000;

const QString kFaultA = QStringLiteral("1/2: P0133 O2 sensor/ slow response");
const QString kFaultB = QStringLiteral("2/2: U0155 Unknown ECU");
const QString kLogFiles = QStringLiteral("Log files (*.csv)");

class ResultsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        LangSelect(1);
        base = home.path();
        data = base + QStringLiteral("/suite/Data/results");
        starter = base + QStringLiteral("/suite/Starter");
        // The user's temporary folder, with a blank and a double quote in its name.
        temp = base + QStringLiteral("/tmp dir \"q\"");
        for (const QString& d : {data, starter, temp, base + QStringLiteral("/suite/Archive")})
            ASSERT_TRUE(QDir().mkpath(d));
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.toLocal8Bit());

        source.manufacturerName = QStringLiteral("Ma/ker");
        source.manufacturer = 0x12;
        source.carName = QStringLiteral("Car: 2");
        source.car = 0x345;
        source.typeText = QStringLiteral("2.0 TDI");
        source.typeNumber = 0x0102;
        source.ecuName = QStringLiteral("Engine");
        source.ecu = 0x6789;
        source.moduleSerial = 0x0101;   // the chosen unit's; the started module is 20737 below
        source.dataFolder = data;
        source.deviceSerial = QStringLiteral("ZV-0042");

        form = std::make_unique<TForm2>();
        form->Data().moduleSerial = 20737;
        form->ResultSourceOf = [this] { return source; };
        form->ResultRows = [this] { return rows; };
        form->Setup.firmName = QStringLiteral("Morvek");
        form->Setup.suiteDir = base + QStringLiteral("/suite");
        form->Results().ProgramDir = starter;
        form->Results().Clock = [this] { return now; };
        // The parameter page as it stands after its second value pass.
        if (auto* pause = Find<QPushButton>(form.get(), QStringLiteral("BitBtn47")))
            pause->setCheckable(true);
        if (auto* log = Find<QPushButton>(form.get(), QStringLiteral("BitBtn43_log")))
            log->setEnabled(true);
    }

    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != form.get() && w->isVisible())
                w->close();
        testsupport::PumpUntil([] { return true; }, 10);
        if (form && !form->TempPrintFile.isEmpty())
            QFile::remove(form->TempPrintFile);
        form.reset();
        if (m_savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTmp);
    }

    TForm2Results& Results() { return form->Results(); }
    QString Today() const { return QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")); }

    velstra::TfrmSaveErr* WaitForSaveDialog()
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
    // Chooses a file in the open file dialog, as the user's Save does (from
    // the folder `from`, with the filter `filter`, when given).
    void Choose(const QString& file, const QString& from = QString(), const QString& filter = QString())
    {
        QFileDialog* d = WaitForFileDialog();
        ASSERT_NE(d, nullptr);
        if (!from.isEmpty())
            d->setDirectory(from);
        if (!filter.isEmpty())
            d->selectNameFilter(filter);
        d->selectFile(file);
        static_cast<QDialog*>(d)->accept();
        testsupport::PumpUntil([&] { return !Results().FileDialog(); }, kTimeoutMs);
    }
    // Clicks the button of the existing-file question with that text.
    void Answer(const QString& text)
    {
        testsupport::PumpUntil([&] { return Results().Question() && Results().Question()->isVisible(); },
                               kTimeoutMs);
        QMessageBox* q = Results().Question();
        ASSERT_NE(q, nullptr);
        QAbstractButton* hit = nullptr;
        for (QAbstractButton* b : q->buttons())
            if (b->text() == text)
                hit = b;
        ASSERT_NE(hit, nullptr) << text.toStdString();
        QPointer<QMessageBox> answered(q);
        hit->click();
        // Gone, or followed by a question asked again.
        testsupport::PumpUntil([&] { return !answered || Results().Question() != answered.data(); }, kTimeoutMs);
    }
    bool Idle()
    {
        return testsupport::PumpUntil([&] { return !Results().Busy(); }, kTimeoutMs);
    }
    // A fault-list save through the dialog and the file dialog into `file`
    // (chosen from `from` with `filter`, when given).
    void SaveFaults(const QString& file, const QString& comment = QString(), const QString& from = QString(),
                    const QString& filter = QString())
    {
        form->SaveResult(QStringList{kFaultA, kFaultB}, std::nullopt, false);
        velstra::TfrmSaveErr* dialog = WaitForSaveDialog();
        ASSERT_NE(dialog, nullptr);
        if (!comment.isEmpty())
            Find<QLineEdit>(dialog, QStringLiteral("txtComment"))->setText(comment);
        ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnNew")));
        Choose(file, from, filter);
    }

    resultreader::Ini Read(const QString& file) { return resultreader::Parse(testsupport::ReadFileBytes(file)); }

    // The fake archive program: it writes its arguments, one a line, beside itself.
    QString InstallFakeArchive()
    {
        const QString program = base + QStringLiteral("/suite/Archive/Tomvera");
        const QByteArray script = "#!/bin/sh\n"
                                  "out=\"$(dirname \"$0\")/args.txt\"\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\" && mv \"$out.part\" "
                                  "\"$out\"\n";
        EXPECT_TRUE(testsupport::WriteFileBytes(program, script));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return base + QStringLiteral("/suite/Archive/args.txt");
    }
    QStringList WaitForArguments(const QString& argsFile)
    {
        testsupport::PumpUntil([&] { return QFile::exists(argsFile); }, kTimeoutMs);
        QString text = QString::fromLocal8Bit(testsupport::ReadFileBytes(argsFile));
        QFile::remove(argsFile);
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text.split(QLatin1Char('\n'));
    }

    testsupport::IsolatedHome home;
    QString base, data, starter, temp;
    TResultSource source;
    std::vector<TResultRow> rows;
    qint64 now = 1000;
    std::unique_ptr<TForm2> form;

private:
    QByteArray m_savedTmp;
};

// ---------------------------------------------------------------- save

TEST_F(ResultsWindow, FaultListSaveProposesANumberedSafeNameAndWritesErrors)
{
    // The default name and its "_(1)" are taken.
    const QString proposed = QStringLiteral("Ma_ker_Car_ 2_") + Today();
    ASSERT_TRUE(testsupport::WriteFileBytes(data + "/" + proposed + ".err", ""));
    ASSERT_TRUE(testsupport::WriteFileBytes(data + "/" + proposed + "_(1).err", ""));

    form->SaveResult(QStringList{kFaultA, kFaultB}, std::nullopt, false);
    velstra::TfrmSaveErr* dialog = WaitForSaveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->PrintMode);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Uložit soubor..."));
    // No last file: the append part is disabled and the comment starts empty.
    for (const char* name : {"gbLastUsed", "lblFile", "txtFile", "btnAppend"})
        EXPECT_FALSE(Find<QWidget>(dialog, QLatin1String(name))->isEnabled()) << name;
    EXPECT_EQ(Find<QLineEdit>(dialog, QStringLiteral("txtFile"))->text(), QString::fromUtf8("Žádný předchozí soubor"));
    EXPECT_EQ(dialog->Comment(), "");
    EXPECT_EQ(dialog->Vehicle(), "Car: 2");
    dialog->SetTexts(QStringLiteral("customer"), QStringLiteral("Car 2 (edited)"), QStringLiteral("TMBJJ7NE8E0123456"),
                     QStringLiteral("1AB 2345"));
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnNew")));

    QFileDialog* files = WaitForFileDialog();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(QDir(files->directory()).canonicalPath(), QDir(data).canonicalPath());
    ASSERT_FALSE(files->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(files->selectedFiles().first()).fileName(), proposed + "_(2)");
    EXPECT_EQ(files->nameFilters().first(), "Diagnostic files (*.err)");
    Choose(data + "/" + proposed + "_(2)");   // the extension is added
    ASSERT_TRUE(Idle());

    const QString file = data + "/" + proposed + "_(2).err";
    EXPECT_EQ(form->LastSavedFile, file);
    const resultreader::Ini ini = Read(file);
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "ERRORS"}));
    EXPECT_EQ(ini.find("INFO")->keyNames(),
              QStringList({"Serial", "Time", "Date", "Version", "Name", "VIN", "SPZ"}));
    EXPECT_EQ(ini.value("INFO", "Serial"), "ZV-0042");
    EXPECT_EQ(ini.value("INFO", "Name"), "customer");
    EXPECT_EQ(ini.value("INFO", "SPZ"), "1AB 2345");
    EXPECT_EQ(ini.value("MODULE", "Car"), "Car 2 (edited)");
    EXPECT_EQ(ini.value("MODULE", "Manuf"), "Ma/ker");
    EXPECT_EQ(ini.value("MODULE", "Type123"), "258");
    EXPECT_EQ(ini.value("MODULE", "Mserial"), "20737") << "the fault protocol names the started module";
    EXPECT_EQ(ini.value("IDENTIFICATION", "count"), "0");
    EXPECT_EQ(ini.value("ERRORS", "count"), "2");
    EXPECT_EQ(ini.value("ERRORS", "err2"), kFaultB);
}

TEST_F(ResultsWindow, SaveAndLogDialogsOpenInTheDataFolderMadeForThem)
{
    // A fresh suite: the records folder the settings name does not exist.
    auto opensInTheDataFolder = [&](const char* what) {
        QFileDialog* d = WaitForFileDialog();
        ASSERT_NE(d, nullptr) << what;
        EXPECT_TRUE(QFileInfo(data).isDir()) << what;
        EXPECT_EQ(d->directory().absolutePath(), data) << what;
        static_cast<QDialog*>(d)->reject();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !Results().FileDialog() && !Results().Busy(); }, kTimeoutMs));
    };
    ASSERT_TRUE(QDir(data).removeRecursively());
    form->SaveResult(QStringList{kFaultA}, std::nullopt, false);
    velstra::TfrmSaveErr* dialog = WaitForSaveDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnNew")));
    opensInTheDataFolder("save");
    ASSERT_TRUE(QDir(data).removeRecursively());
    form->BitBtn43_logClick();
    opensInTheDataFolder("log");
    EXPECT_FALSE(form->ParamLogOpen());
}

TEST_F(ResultsWindow, ExistingFileIsAppendedToOrOverwritten)
{
    const QString file = data + QStringLiteral("/shop.err");
    SaveFaults(file, QStringLiteral("first"));
    ASSERT_TRUE(Idle());
    ASSERT_EQ(Read(file).names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "ERRORS"}));

    // Chosen again: the question in the program's words.
    SaveFaults(file);
    testsupport::PumpUntil([&] { return Results().Question() && Results().Question()->isVisible(); }, kTimeoutMs);
    QMessageBox* q = Results().Question();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->windowTitle(), "Soubor existuje");
    EXPECT_EQ(q->text(), GetLangText(113));
    EXPECT_EQ(q->icon(), QMessageBox::Warning);
    Answer(QString::fromUtf8("Přid&at"));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Read(file).names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "ERRORS", "MODULE_01",
                                               "IDENTIFICATION_01", "ERRORS_01"}));
    EXPECT_EQ(Read(file).value("INFO", "Name"), "first");   // an empty comment keeps the file's

    // A third unit takes the next free suffix.
    SaveFaults(file);
    Answer(QString::fromUtf8("Přid&at"));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Read(file).names().last(), "ERRORS_02");

    // Cancel leaves the file as it was.
    const QByteArray before = testsupport::ReadFileBytes(file);
    SaveFaults(file);
    Answer(QStringLiteral("&Storno"));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(testsupport::ReadFileBytes(file), before);

    // Overwrite starts the file again without a suffix.
    SaveFaults(file, QStringLiteral("again"));
    Answer(QString::fromUtf8("&Přepsat"));
    ASSERT_TRUE(Idle());
    const resultreader::Ini ini = Read(file);
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "ERRORS"}));
    EXPECT_EQ(ini.value("INFO", "Name"), "again");
    EXPECT_EQ(form->LastSavedFile, file);
}

TEST_F(ResultsWindow, TheLastFileIsOfferedForAppendingWithItsTexts)
{
    form->IdentLines() = {QStringLiteral("Part\t\t\t03E906023"), QStringLiteral("VIN\t\t\tTMBJJ7NE8E0123456")};
    const QString file = data + QStringLiteral("/last.err");
    SaveFaults(file, QStringLiteral("kept comment"));
    ASSERT_TRUE(Idle());

    form->SaveResult(std::nullopt, QStringList{QStringLiteral("Engine speed\t\t\t820 rpm")}, false);
    velstra::TfrmSaveErr* dialog = WaitForSaveDialog();
    ASSERT_NE(dialog, nullptr);
    for (const char* name : {"gbLastUsed", "lblFile", "txtFile", "btnAppend"})
        EXPECT_TRUE(Find<QWidget>(dialog, QLatin1String(name))->isEnabled()) << name;
    EXPECT_EQ(Find<QLineEdit>(dialog, QStringLiteral("txtFile"))->text(), "last.err");
    EXPECT_EQ(dialog->Comment(), "kept comment");
    EXPECT_EQ(dialog->VIN(), "TMBJJ7NE8E0123456");   // from the identification lines
    // Append writes into the last file at once, no file dialog.
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnAppend")));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Results().FileDialog(), nullptr);
    const resultreader::Ini ini = Read(file);
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "ERRORS", "MODULE_01",
                                        "IDENTIFICATION_01", "PARAMETERS_01"}));
    EXPECT_EQ(ini.find("PARAMETERS_01")->keyNames(), QStringList({"count", "par1"}));
    EXPECT_EQ(ini.value("IDENTIFICATION_01", "count"), "2");

    // An identification value of digits only in its first places gives no VIN.
    form->IdentLines() = {QStringLiteral("VIN\t\t\t123ABCDEFGHJKLMN7")};
    const QString second = data + QStringLiteral("/second.err");
    form->LastSavedFile.clear();
    form->SaveResult(QStringList{kFaultA}, std::nullopt, false);
    dialog = WaitForSaveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->VIN(), "");
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnCancel")));
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(QFile::exists(second));
}

// A save that cannot be made where it was asked for (a folder that does
// not exist, as a name typed "abc/" gives; a folder that cannot be written;
// a file where a folder should be; the last file's folder gone since it was
// saved) is said in the program's words with the system's reason in the
// program's language, the whole box in one language, and the file dialog
// comes back proposing the name the box named, from the nearest folder of it
// that is there, with the filter the user chose; the save then goes where
// the user chooses.
TEST_F(ResultsWindow, ASaveThatCannotBeMadeThereIsSaidAndTheFileDialogComesBack)
{
    const QString locked = data + QStringLiteral("/locked");
    const QString sub = data + QStringLiteral("/sub");
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(QDir().mkpath(sub));
    ASSERT_TRUE(testsupport::WriteFileBytes(data + QStringLiteral("/plain.txt"), "not a folder"));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
    const bool lockedWorks = ::access(QFile::encodeName(locked).constData(), W_OK) != 0;   // not as root
    const QString errFiles = QStringLiteral("Diagnostic files (*.err)");
    const QString allFiles = QStringLiteral("All files (*)");
    struct Case {
        const char* what;
        QString chosen;   // chosen in the file dialog; empty: the append to the last file
        QString from;     // the folder it is chosen in (empty: where the dialog opens)
        QString file;     // the file the box names, which the dialog proposes again
        QString backIn;   // the folder the dialog comes back in
        QString shown;    // the name it shows there
        int err;
        const char* polish;   // the reason as a Polish box says it
    };
    const Case cases[] = {
        {"a name typed as a folder that does not exist", data + QStringLiteral("/abc/"), {},
         data + QStringLiteral("/abc/.err"), data, "abc/.err", ENOENT, "Nie ma takiego pliku ani folderu"},
        {"a folder that does not exist", data + QStringLiteral("/gone/shop"), {}, data + QStringLiteral("/gone/shop.err"),
         data, "gone/shop.err", ENOENT, "Nie ma takiego pliku ani folderu"},
        {"a folder that does not exist, typed in another folder", "gone/shop", sub, sub + QStringLiteral("/gone/shop.err"),
         sub, "gone/shop.err", ENOENT, "Nie ma takiego pliku ani folderu"},
        {"a folder that cannot be written", locked + QStringLiteral("/shop"), {}, locked + QStringLiteral("/shop.err"),
         locked, "shop.err", EACCES, "Odmowa dostępu"},
        {"a file where a folder should be", data + QStringLiteral("/plain.txt/shop"), {},
         data + QStringLiteral("/plain.txt/shop.err"), data, "plain.txt/shop.err", ENOTDIR,
         "Część ścieżki nie jest folderem"},
        {"the last file's folder gone", QString(), {}, data + QStringLiteral("/gone/last.err"), data, "gone/last.err",
         ENOENT, "Nie ma takiego pliku ani folderu"},
    };
    for (const auto& [bit, firstLine] : {std::pair{1, "Soubor nelze uložit:"}, std::pair{2, "The file cannot be saved:"},
                                         std::pair{16, "Nie można zapisać pliku:"}}) {
        LangSelect(bit);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            if (c.err == EACCES && !lockedWorks)
                continue;
            testsupport::LogCapture log;
            if (c.chosen.isEmpty()) {
                form->LastSavedFile = c.file;
                form->SaveResult(QStringList{kFaultA}, std::nullopt, false);
                velstra::TfrmSaveErr* dialog = WaitForSaveDialog();
                ASSERT_NE(dialog, nullptr);
                ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnAppend")));
            } else {
                SaveFaults(c.chosen, QString(), c.from, allFiles);
            }
            QMessageBox* box = testsupport::WaitForBox(QStringLiteral("SaveFailedBox"), kTimeoutMs);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), GetLangText(46));
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(171).arg(QDir::toNativeSeparators(c.file), platform::SystemReason(c.err)));
            if (bit == 16)   // Polish words from the first line to the reason
                EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(171).arg(QDir::toNativeSeparators(c.file), QString::fromUtf8(c.polish)));
            EXPECT_TRUE(box->text().startsWith(QString::fromUtf8(firstLine))) << box->text().toStdString();
            EXPECT_FALSE(box->text().contains(QStringLiteral("No such file")) && bit != 2) << box->text().toStdString();
            EXPECT_EQ(box->parentWidget(), form.get());
            // The log line names the place that wrote it.
            const QStringList lines =
                pivella_test::ExpectEachLineNamesItsSource(log.lines(), QStringLiteral("RESULTS"));
            ASSERT_EQ(lines.size(), 1);
            box->accept();
            // The file dialog comes back proposing the name; the save goes
            // where it is told.
            QFileDialog* back = WaitForFileDialog();
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(testsupport::ViewOf(back),
                      (testsupport::FileDialogView{c.backIn, c.shown, c.chosen.isEmpty() ? errFiles : allFiles}));
            EXPECT_EQ(back->selectedFiles(), QStringList{c.file});
            const QString other = data + QStringLiteral("/other-%1.err").arg(bit);
            Choose(other);
            ASSERT_TRUE(Idle());
            EXPECT_EQ(Read(other).names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "ERRORS"}));
            EXPECT_EQ(form->LastSavedFile, other);
            ASSERT_TRUE(QFile::remove(other));
            EXPECT_FALSE(QFile::exists(c.file));
        }
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    LangSelect(1);
}

// A file another program puts under the chosen name between the look at
// the name and the store (here: at the very moment of the store), or in
// place of the file the overwrite question was about while it was open,
// stays as it is: the question about an existing file asks again, about
// what stands there now. "Přid&at" adds only to the file the question was
// about (and the append button only to the last file as the save dialog
// offered it), unchanged: one put in its place or written to meanwhile
// stays as it is and the question asks again; one that has gone leaves
// nothing to add to, which the box says before the file dialog comes back.
TEST_F(ResultsWindow, AFileMadeUnderTheNameMeanwhileStaysAndTheQuestionAsksAgain)
{
    const QByteArray older("[INFO]\r\nName=older\r\n");
    const QByteArray theirs("[INFO]\r\nName=another program's\r\n");
    auto putTheirs = [&](const QString& path) {
        ASSERT_TRUE(testsupport::WriteFileBytes(path + ".x", theirs));
        ASSERT_EQ(::rename(QFile::encodeName(path + ".x").constData(), QFile::encodeName(path).constData()), 0);
    };
    auto writeTo = [&](const QString& path) {   // another program adds to the file itself
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write("VIN=ADDED\r\n"), 11);
    };
    auto waitQuestion = [&] {
        return testsupport::PumpUntil([&] { return Results().Question() && Results().Question()->isVisible(); },
                                      kTimeoutMs);
    };
    enum Change { Replace, WriteTo, Remove };
    struct Case {
        const char* what;
        bool older;           // a file stands under the name when it is chosen
        bool atTheStore;      // the other file comes at the store (else while the question is open)
        bool append;          // the answer: "Přid&at" (else "&Přepsat")
        Change change = Replace;
        bool lastFile = false;   // the append button to the last file (the change while the dialog is open)
    };
    const Case cases[] = {
        {"a free name taken at the store", false, true, false},
        {"the file to overwrite replaced while the question is open", true, false, false},
        {"the file to overwrite replaced at the store", true, true, false},
        {"the file to add to replaced while the question is open", true, false, true},
        {"the file to add to written to while the question is open", true, false, true, WriteTo},
        {"the file to add to removed while the question is open", true, false, true, Remove},
        {"the file to add to replaced at the store", true, true, true},
        {"the file to add to written to at the store", true, true, true, WriteTo},
        {"the last file replaced while the save dialog is open", true, false, true, Replace, true},
        {"the last file written to while the save dialog is open", true, false, true, WriteTo, true},
        {"the last file removed while the save dialog is open", true, false, true, Remove, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = data + QStringLiteral("/case%1.err").arg(n++);
        auto change = [&](const QString& path) {
            if (c.change == Replace)
                putTheirs(path);
            else if (c.change == WriteTo)
                writeTo(path);
            else
                ASSERT_TRUE(QFile::remove(path));
        };
        const QByteArray after = c.change == Replace ? theirs : c.change == WriteTo ? older + "VIN=ADDED\r\n"
                                                                                    : QByteArray();
        if (c.older)
            ASSERT_TRUE(testsupport::WriteFileBytes(file, older));
        if (c.lastFile)
            form->LastSavedFile = file;
        const QString lastBefore = form->LastSavedFile;
        if (c.atTheStore)
            platform::SetBeforeNameTakenForTest([&](const QString& p) {
                platform::SetBeforeNameTakenForTest({});
                change(p);
            });
        if (c.lastFile) {
            form->SaveResult(QStringList{kFaultA}, std::nullopt, false);
            velstra::TfrmSaveErr* dialog = WaitForSaveDialog();
            ASSERT_NE(dialog, nullptr);
            change(file);
            ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnAppend")));
        } else {
            SaveFaults(file, QStringLiteral("ours"));
            if (c.older) {
                ASSERT_TRUE(waitQuestion());
                if (!c.atTheStore)
                    change(file);
                Answer(GetLangText(c.append ? 64 : 63));
            }
        }
        if (c.change == Remove) {
            // Nothing to add to: said so, and the file dialog comes back.
            QMessageBox* box = testsupport::WaitForBox(QStringLiteral("SaveFailedBox"), kTimeoutMs);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(testsupport::TextAsRead(box->text()),
                      GetLangText(171).arg(QDir::toNativeSeparators(file), platform::SystemReason(ENOENT)));
            EXPECT_EQ(Results().Question(), nullptr);
            box->accept();
            QFileDialog* again = WaitForFileDialog();
            ASSERT_NE(again, nullptr);
            again->reject();
            ASSERT_TRUE(Idle());
            EXPECT_FALSE(QFileInfo::exists(file));
            EXPECT_EQ(form->LastSavedFile, lastBefore);
            continue;
        }
        // Asked again; what stands there is left as it is.
        ASSERT_TRUE(waitQuestion());
        platform::SetBeforeNameTakenForTest({});
        EXPECT_EQ(Results().Question()->text(), GetLangText(113));
        EXPECT_EQ(testsupport::ReadFileBytes(file), after);
        Answer(GetLangText(58));   // cancel
        ASSERT_TRUE(Idle());
        EXPECT_EQ(testsupport::ReadFileBytes(file), after);
        EXPECT_EQ(form->LastSavedFile, lastBefore);
        // Asked again, the user may still overwrite, or add to, what stands
        // there now.
        SaveFaults(file, c.append ? QString() : QStringLiteral("ours"));
        Answer(GetLangText(c.append ? 64 : 63));
        ASSERT_TRUE(Idle());
        const resultreader::Ini ini = Read(file);
        if (c.append)
            EXPECT_NE(ini.find("ERRORS"), nullptr);   // the unit added to what stood there
        else
            EXPECT_EQ(ini.value("INFO", "Name"), "ours");
        EXPECT_EQ(form->LastSavedFile, file);
    }
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-"), QStringList());
}

// A folder under the chosen name: it is neither overwritten nor added to,
// and the user is told so in the program's language before any question;
// the file dialog comes back for another name. The same for the last file
// of the append button, should a folder have taken its name since.
TEST_F(ResultsWindow, AFolderUnderTheChosenNameIsSaidInTheProgramsWords)
{
    const QString folder = data + QStringLiteral("/shop.err");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inside")));
    auto folderBox = [&]() -> QMessageBox* {
        QMessageBox* box = testsupport::WaitForBox(QStringLiteral("FolderNameBox"), kTimeoutMs);
        if (!box)
            return nullptr;
        EXPECT_EQ(Results().Question(), nullptr) << "no question to overwrite or add";
        EXPECT_EQ(box->windowTitle(), GetLangText(46));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(170).arg(QDir::toNativeSeparators(folder)));
        EXPECT_EQ(box->parentWidget(), form.get());
        return box;
    };
    struct Case {
        int language;
        const char* firstLine;
    };
    for (const Case& c : {Case{1, "Zvolený název patří složce:"}, Case{2, "Selected name belongs to a folder:"}}) {
        SCOPED_TRACE(c.language);
        LangSelect(c.language);
        // Chosen in the file dialog (the extension is added to the name).
        SaveFaults(data + QStringLiteral("/shop"));
        QMessageBox* box = folderBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().startsWith(QString::fromUtf8(c.firstLine))) << box->text().toStdString();
        box->accept();
        // Another name, in the file dialog that comes back.
        const QString other = data + QStringLiteral("/shop-%1.err").arg(c.language);
        Choose(other);
        ASSERT_TRUE(Idle());
        EXPECT_EQ(Read(other).names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "ERRORS"}));
        EXPECT_EQ(form->LastSavedFile, other);

        // The last file's name taken by a folder: the append says so, and
        // the file dialog asks for another name.
        form->LastSavedFile = folder;
        form->SaveResult(QStringList{kFaultA}, std::nullopt, false);
        velstra::TfrmSaveErr* dialog = WaitForSaveDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnAppend")));
        box = folderBox();
        ASSERT_NE(box, nullptr);
        box->accept();
        const QString instead = data + QStringLiteral("/appended-%1.err").arg(c.language);
        Choose(instead);
        ASSERT_TRUE(Idle());
        EXPECT_EQ(Read(instead).names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "ERRORS"}));
        EXPECT_EQ(form->LastSavedFile, instead);

        // A folder takes an existing file's name while the question to
        // overwrite it is open: the same.
        const QString taken = data + QStringLiteral("/taken-%1.err").arg(c.language);
        ASSERT_TRUE(testsupport::WriteFileBytes(taken, "[INFO]\r\n"));
        SaveFaults(taken);
        testsupport::PumpUntil([&] { return Results().Question() && Results().Question()->isVisible(); }, kTimeoutMs);
        ASSERT_TRUE(QFile::remove(taken));
        ASSERT_TRUE(QDir().mkpath(taken));
        Answer(GetLangText(63));
        box = testsupport::WaitForBox(QStringLiteral("FolderNameBox"), kTimeoutMs);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(170).arg(QDir::toNativeSeparators(taken)));
        box->accept();
        const QString third = data + QStringLiteral("/third-%1.err").arg(c.language);
        Choose(third);
        ASSERT_TRUE(Idle());
        EXPECT_EQ(form->LastSavedFile, third);
        EXPECT_TRUE(QDir(taken).isEmpty());
        // The folder is as it was.
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({"inside"}));
    }
    LangSelect(1);
}

// ---------------------------------------------------------------- print

TEST_F(ResultsWindow, PrintHandsTheTemporaryFileToTheArchive)
{
    const QString argsFile = InstallFakeArchive();
    form->IdentLines() = {QStringLiteral("VIN\t\t\tTMBJJ7NE8E0123456")};
    form->SaveResult(QStringList{kFaultA}, std::nullopt, true);
    velstra::TfrmSaveErr* dialog = WaitForSaveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->PrintMode);
    EXPECT_EQ(dialog->windowTitle(), "Parametry tisku...");
    EXPECT_EQ(Find<QPushButton>(dialog, QStringLiteral("btnNew"))->text(), "&Tisknout");
    EXPECT_FALSE(Find<QGroupBox>(dialog, QStringLiteral("gbLastUsed"))->isVisible());
    dialog->SetTexts(QStringLiteral("for print"), QStringLiteral("Car 2 printed"), QStringLiteral("TMBJJ7NE8E0999999"),
                     QStringLiteral("9XY 0001"));
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnNew")));
    ASSERT_TRUE(Idle());

    // The temporary file is the user's, in the user's temporary folder.
    const QString printFile = form->TempPrintFile;
    ASSERT_FALSE(printFile.isEmpty());
    EXPECT_EQ(QFileInfo(printFile).absolutePath(), QFileInfo(temp).absoluteFilePath());
    EXPECT_EQ(QFileInfo(printFile).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
    // Exactly the switch and the file, as two arguments: the blank and the
    // double quote in the name are no switches.
    EXPECT_EQ(WaitForArguments(argsFile), QStringList({"-print", printFile}));
    const resultreader::Ini ini = Read(printFile);
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "ERRORS"}));
    EXPECT_EQ(ini.value("INFO", "Name"), "for print");
    EXPECT_EQ(form->LastSavedFile, "");   // a print is no save

    // A second print reuses the file, written anew, and shows its texts.
    form->SaveResult(std::nullopt, QStringList{QStringLiteral("Engine speed\t\t\t820 rpm")}, true);
    dialog = WaitForSaveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Comment(), "for print");
    EXPECT_EQ(dialog->Vehicle(), "Car 2 printed");
    EXPECT_EQ(dialog->VIN(), "TMBJJ7NE8E0123456");   // the identification's VIN comes first
    EXPECT_EQ(dialog->Plate(), "9XY 0001");
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnNew")));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(form->TempPrintFile, printFile);
    EXPECT_EQ(WaitForArguments(argsFile), QStringList({"-print", printFile}));
    EXPECT_EQ(Read(printFile).names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "PARAMETERS"}));

    // Fast print: no dialog, the fast switch, the earlier texts.
    form->FastPrint = true;
    form->SaveResult(QStringList{kFaultB}, std::nullopt, true);
    EXPECT_EQ(Results().SaveDialog(), nullptr);
    EXPECT_EQ(WaitForArguments(argsFile), QStringList({"-fastprint", printFile}));
    EXPECT_EQ(Read(printFile).value("INFO", "SPZ"), "9XY 0001");

    // The window's close removes the temporary file.
    form->FormClose();
    EXPECT_FALSE(QFile::exists(printFile));
    EXPECT_EQ(form->TempPrintFile, "");
}

TEST_F(ResultsWindow, PrintWithoutTheArchiveWritesTheFileAndSaysSo)
{
    form->FastPrint = true;
    form->SaveResult(QStringList{kFaultA}, std::nullopt, true);
    QMessageBox* box = testsupport::WaitForBox(QStringLiteral("ArchiveMissingBox"), kTimeoutMs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(114));
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    box->accept();
    EXPECT_EQ(Read(form->TempPrintFile).value("ERRORS", "err1"), kFaultA);
}

TEST_F(ResultsWindow, NoTemporaryFileNoPrint)
{
    InstallFakeArchive();
    qputenv("TMPDIR", (base + QStringLiteral("/no such folder")).toLocal8Bit());
    form->SaveResult(QStringList{kFaultA}, std::nullopt, true);
    QMessageBox* box = testsupport::WaitForBox(QStringLiteral("TempFileBox"), kTimeoutMs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(162));
    EXPECT_EQ(box->windowTitle(), "Morvek");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    box->accept();
    EXPECT_EQ(form->TempPrintFile, "");
    EXPECT_EQ(Results().SaveDialog(), nullptr);
    EXPECT_FALSE(Results().Busy());
}

// ---------------------------------------------------------------- the parameter log

class ResultsLog : public ResultsWindow {
protected:
    void SetUp() override
    {
        ResultsWindow::SetUp();
        rows = {Row(&speed, "Engine speed", "rpm", "rpm~MIN=0~MAX=7000", "820", velstra::PARAM_INTEGER),
                Row(&voltage, "Battery", "V", "V", "13.9", velstra::PARAM_DECIMAL),
                Row(&hidden, "Hidden", "", "", "x", velstra::PARAM_TEXT, false),
                Row(&mode, "Mode", "", "~STATES=3", "run \"a;b\"", velstra::PARAM_TEXT)};
    }
    static TResultRow Row(QObject* o, const char* name, const char* unit, const char* attributes, const char* value,
                          int kind, bool visible = true)
    {
        return TResultRow{o, QString::fromUtf8(name), QString::fromUtf8(unit), QString::fromUtf8(attributes),
                          QString::fromUtf8(value), kind, visible};
    }
    // Starts a log through the button and the file dialog.
    void StartLog(const QString& chosen, const QString& filter = QString())
    {
        form->BitBtn43_logClick();
        QFileDialog* d = WaitForFileDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir(data).canonicalPath());
        EXPECT_EQ(d->nameFilters().first(), kLogFiles);
        // No proposed name.
        EXPECT_TRUE(d->selectedFiles().isEmpty() || QFileInfo(d->selectedFiles().first()).isDir() ||
                    QFileInfo(d->selectedFiles().first()).fileName().isEmpty());
        Choose(chosen, QString(), filter);
    }
    QPushButton* Button(const char* name) { return Find<QPushButton>(form.get(), QLatin1String(name)); }

    QObject speed, voltage, hidden, mode;
};

TEST_F(ResultsLog, ALogRunsLocksAndIsReadBack)
{
    // An existing file is replaced without a question.
    const QString file = data + QStringLiteral("/drive.csv");
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "an older log"));
    form->SetVehicleLines({QStringLiteral("Ma/ker, Car: 2"), QStringLiteral("2.0 TDI"), QStringLiteral("Engine")});
    Button("BitBtn47")->setChecked(true);
    StartLog(data + QStringLiteral("/drive.txt"));   // the extension becomes .csv
    ASSERT_TRUE(form->ParamLogOpen());
    EXPECT_EQ(Results().Question(), nullptr);
    EXPECT_EQ(Results().LoggedColumns(), 3u);
    EXPECT_EQ(Button("BitBtn43_log")->text(), "STOP");
    EXPECT_FALSE(Button("BitBtn47")->isChecked());   // released

    // While it runs: "Pause" springs back up, the selection is locked, the
    // parameter list is neither saved nor printed, the time shows.
    Button("BitBtn47")->setChecked(true);
    EXPECT_FALSE(Button("BitBtn47")->isChecked());
    EXPECT_FALSE(Find<QWidget>(form.get(), QStringLiteral("asgSelectParam44"))->isEnabled());
    auto* pages = Find<QTabWidget>(form.get(), QStringLiteral("AdvPageControl4"));
    EXPECT_FALSE(pages->isTabEnabled(pages->indexOf(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet42")))));
    form->SaveResult(std::nullopt, QStringList{QStringLiteral("x")}, false);
    form->SaveResult(std::nullopt, QStringList{QStringLiteral("x")}, true);
    EXPECT_FALSE(Results().Busy());
    EXPECT_EQ(Results().SaveDialog(), nullptr);
    auto* logTime = Find<QLabel>(form.get(), QStringLiteral("StaticText41_logtime"));
    EXPECT_FALSE(logTime->isHidden());
    EXPECT_EQ(logTime->text(), "0:00:00");

    now += 12700;
    form->WriteParamLogRow();
    EXPECT_EQ(logTime->text(), "0:00:12");
    now += 1400;
    rows[0].value = QStringLiteral("1500");
    form->WriteParamLogRow();

    form->BitBtn43_logClick();   // stop
    EXPECT_FALSE(form->ParamLogOpen());
    EXPECT_EQ(Button("BitBtn43_log")->text(), "START");
    EXPECT_TRUE(logTime->isHidden());
    EXPECT_TRUE(Find<QWidget>(form.get(), QStringLiteral("asgSelectParam44"))->isEnabled());
    Button("BitBtn47")->setChecked(true);
    EXPECT_TRUE(Button("BitBtn47")->isChecked());

    const resultreader::LogFile f(testsupport::ReadFileBytes(file));
    ASSERT_GT(f.headSize, 0);
    EXPECT_EQ(f.bytes.indexOf("\xC8" "as;"), f.headSize);   // HeadSize is where the header line starts
    ASSERT_EQ(f.lines.size(), 3);
    EXPECT_EQ(f.lines[0], "\xC8" "as;Engine speed;Battery;Mode;");
    EXPECT_EQ(f.lines[1], "12;820;13.9;\"run \"a;b\"\";");
    EXPECT_EQ(f.lines[2], "14;1500;13.9;\"run \"a;b\"\";");
    const resultreader::Ini& h = f.head;
    EXPECT_EQ(h.value("GRAPH", "ColCount"), "3");
    EXPECT_EQ(h.value("GRAPH", "RowCount"), "2");
    EXPECT_EQ(h.value("COLUMN1", "Type"), "INTEGER");
    EXPECT_EQ(h.value("COLUMN1", "Min"), "0");
    EXPECT_EQ(h.value("COLUMN1", "Max"), "7000");
    EXPECT_EQ(h.value("COLUMN2", "Type"), "FLOAT");
    EXPECT_FALSE(h.find("COLUMN2")->has("Min"));
    EXPECT_FALSE(h.find("COLUMN2")->has("Max"));
    EXPECT_EQ(h.value("COLUMN3", "Type"), "STATE");
    EXPECT_EQ(h.value("COLUMN3", "Max"), "3");
    EXPECT_EQ(h.value("INFO", "Serial"), "ZV-0042");
    EXPECT_EQ(h.value("MODULE", "Car"), "Car: 2");
    EXPECT_EQ(h.value("MODULE", "Mserial"), "257") << "the log head names the chosen unit";
    EXPECT_EQ(h.value("IDENTIFICATION", "count"), "3");
    EXPECT_EQ(h.value("IDENTIFICATION", "idn1"), "Ma/ker, Car: 2");
}

TEST_F(ResultsLog, NoVisibleRowsGiveTheTimeColumnOnly)
{
    for (TResultRow& r : rows)
        r.visible = false;
    const QString file = data + QStringLiteral("/empty.csv");
    StartLog(file);
    ASSERT_TRUE(form->ParamLogOpen());
    form->StopParamLog();
    const resultreader::LogFile f(testsupport::ReadFileBytes(file));
    ASSERT_EQ(f.lines.size(), 1);
    EXPECT_EQ(f.lines[0], "\xC8" "as;");
    EXPECT_EQ(f.head.value("GRAPH", "ColCount"), "0");
    EXPECT_EQ(f.head.find("COLUMN1"), nullptr);
}

TEST_F(ResultsLog, TheHeadKeepsItsReservedSizeWhenItsTextShrinksAStep)
{
    // A vehicle line that puts the head's text a few bytes over a 1024 step
    // at the start: at the stop the shorter row count takes it below.
    auto lengthWith = [&](int pad) {
        TLoggedRows logged;
        auto head = PivellaLogHead(logged.Start(rows), source, {QString(pad, QLatin1Char('x'))},
                                   QDateTime::currentDateTime());
        return static_cast<int>(head->Text().size());
    };
    const int pad = (1024 - lengthWith(0) % 1024 + 3) % 1024;
    ASSERT_EQ(lengthWith(pad) % 1024, 3);
    {
        TLoggedRows logged;
        auto head = PivellaLogHead(logged.Start(rows), source, {QString(pad, QLatin1Char('x'))},
                                   QDateTime::currentDateTime());
        const int reserved = head->GetHeadSize();
        head->SetRowCount(1);
        ASSERT_EQ(head->GetHeadSize(), reserved - 1024) << "the case this test is about";
    }
    form->SetVehicleLines({QString(pad, QLatin1Char('x'))});
    const QString file = data + QStringLiteral("/step.csv");
    StartLog(file);
    form->WriteParamLogRow();
    form->StopParamLog();
    const resultreader::LogFile f(testsupport::ReadFileBytes(file));
    EXPECT_EQ(f.bytes.indexOf("\xC8" "as;"), f.headSize);
    EXPECT_EQ(f.headSize % 1024, 0);
    ASSERT_EQ(f.lines.size(), 2);
    EXPECT_EQ(f.head.value("GRAPH", "RowCount"), "1");
}

TEST_F(ResultsLog, ALogIsCompletedWhenTheProcedureEndsOrTheWindowCloses)
{
    const QString first = data + QStringLiteral("/idle.csv");
    StartLog(first);
    form->WriteParamLogRow();
    form->msg_procedureEnded();   // the idle poll after the procedure
    EXPECT_FALSE(form->ParamLogOpen());
    EXPECT_EQ(resultreader::LogFile(testsupport::ReadFileBytes(first)).head.value("GRAPH", "RowCount"), "1");

    const QString second = data + QStringLiteral("/closed.csv");
    StartLog(second);
    form->WriteParamLogRow();
    form->WriteParamLogRow();
    form->FormClose();
    EXPECT_FALSE(form->ParamLogOpen());
    EXPECT_EQ(resultreader::LogFile(testsupport::ReadFileBytes(second)).head.value("GRAPH", "RowCount"), "2");

    // A window that goes with its log open still completes it.
    const QString third = data + QStringLiteral("/gone.csv");
    StartLog(third);
    form->WriteParamLogRow();
    form.reset();
    const resultreader::LogFile f(testsupport::ReadFileBytes(third));
    EXPECT_EQ(f.head.value("GRAPH", "RowCount"), "1");
    EXPECT_EQ(f.bytes.indexOf("\xC8" "as;"), f.headSize);
}

// A folder under the name chosen for a log: said in the program's words,
// and the file dialog asks for another name (proposing that one, with the
// filter the user chose), under which the log runs.
TEST_F(ResultsLog, AFolderUnderTheLogsNameBringsTheFileDialogBack)
{
    const QString folder = data + QStringLiteral("/run.csv");
    const QString allFiles = QStringLiteral("All files (*)");
    ASSERT_TRUE(QDir().mkpath(folder));
    StartLog(data + QStringLiteral("/run"), allFiles);   // the extension is added to the name
    QMessageBox* box = testsupport::WaitForBox(QStringLiteral("FolderNameBox"), kTimeoutMs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(170).arg(QDir::toNativeSeparators(folder)));
    EXPECT_FALSE(form->ParamLogOpen());
    box->accept();
    QFileDialog* back = WaitForFileDialog();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(testsupport::ViewOf(back), (testsupport::FileDialogView{data, "run.csv", allFiles}));
    const QString other = data + QStringLiteral("/run-2.csv");
    Choose(other);
    EXPECT_TRUE(form->ParamLogOpen());
    form->WriteParamLogRow();
    form->StopParamLog();
    EXPECT_EQ(resultreader::LogFile(testsupport::ReadFileBytes(other)).head.value("GRAPH", "RowCount"), "1");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST_F(ResultsLog, AFileThatCannotBeMadeOpensNoLog)
{
    // A folder under the chosen name: said in the program's words.
    const QString folder = data + QStringLiteral("/run.csv");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(Results().StartLog(folder));
    QMessageBox* folderBox = testsupport::WaitForBox(QStringLiteral("FolderNameBox"), kTimeoutMs);
    ASSERT_NE(folderBox, nullptr);
    EXPECT_EQ(testsupport::TextAsRead(folderBox->text()), GetLangText(170).arg(QDir::toNativeSeparators(folder)));
    folderBox->accept();
    EXPECT_FALSE(form->ParamLogOpen());
    // The file dialog comes back proposing that name: cancelled here.
    QFileDialog* back = WaitForFileDialog();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(testsupport::ViewOf(back), (testsupport::FileDialogView{data, "run.csv", kLogFiles}));
    back->reject();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !Results().FileDialog(); }, kTimeoutMs));
    ASSERT_TRUE(QDir(folder).removeRecursively());

    EXPECT_FALSE(Results().StartLog(data + QStringLiteral("/missing/nope.csv")));
    QMessageBox* box = testsupport::WaitForBox(QStringLiteral("SaveFailedBox"), kTimeoutMs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Chyba");
    EXPECT_EQ(testsupport::TextAsRead(box->text()),
              GetLangText(171).arg(QDir::toNativeSeparators(data + QStringLiteral("/missing/nope.csv")),
                                   QString::fromUtf8("Soubor nebo složka neexistuje")));
    box->accept();
    // The file dialog comes back for another place, proposing the name.
    QFileDialog* again = WaitForFileDialog();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(testsupport::ViewOf(again), (testsupport::FileDialogView{data, "missing/nope.csv", kLogFiles}));
    again->reject();
    EXPECT_FALSE(form->ParamLogOpen());
    EXPECT_EQ(Button("BitBtn43_log")->text(), "START");
    EXPECT_TRUE(Find<QWidget>(form.get(), QStringLiteral("asgSelectParam44"))->isEnabled());
    EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// The log replaces a chosen file without a question, but only the file
// that stood there when it was chosen: a file another program makes under
// the name at the moment the log starts, or one put in place of the chosen
// file, stays as it is. The user is told so (there is no question to ask
// again) and the file dialog comes back.
TEST_F(ResultsLog, AFileMadeUnderTheLogsNameMeanwhileStaysAndTheDialogComesBack)
{
    const QByteArray theirs("another program's log");
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "the chosen file replaced" : "a free name taken");
        const QString file = data + (older ? QStringLiteral("/older.csv") : QStringLiteral("/free.csv"));
        if (older)
            ASSERT_TRUE(testsupport::WriteFileBytes(file, "older log"));
        platform::SetBeforeNameTakenForTest([&](const QString& p) {
            platform::SetBeforeNameTakenForTest({});
            if (older)
                ASSERT_TRUE(QFile::remove(p));
            ASSERT_TRUE(testsupport::WriteFileBytes(p, theirs));
        });
        StartLog(file);
        platform::SetBeforeNameTakenForTest({});
        QMessageBox* box = testsupport::WaitForBox(QStringLiteral("NameTakenBox"), kTimeoutMs);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(172).arg(QDir::toNativeSeparators(file)));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_FALSE(form->ParamLogOpen());
        EXPECT_EQ(testsupport::ReadFileBytes(file), theirs);
        box->accept();
        // Back proposing the name, to be changed.
        QFileDialog* back = WaitForFileDialog();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(testsupport::ViewOf(back),
                  (testsupport::FileDialogView{data, QFileInfo(file).fileName(), kLogFiles}));
        const QString other = data + (older ? QStringLiteral("/older-2.csv") : QStringLiteral("/free-2.csv"));
        Choose(other);
        EXPECT_TRUE(form->ParamLogOpen());
        form->StopParamLog();
        EXPECT_EQ(testsupport::ReadFileBytes(file), theirs);
        EXPECT_EQ(resultreader::LogFile(testsupport::ReadFileBytes(other)).head.value("GRAPH", "RowCount"), "0");
    }
    EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-"), QStringList());
}

// ---------------------------------------------------------------- both looks

TEST_F(ResultsWindow, SaveDialogReadsOnBothLooks)
{
    for (uint32_t colour : {0x00F0CAA6u, 0x000000BDu}) {
        SCOPED_TRACE(colour);
        // Without a last file its group stays disabled.
        std::unique_ptr<velstra::TfrmSaveErr> save(NewSaveErrDialog(nullptr));
        save->SetTexts(QStringLiteral("Note"), QStringLiteral("Octavia II 1.9 TDI"), QStringLiteral("TMBJJ7NE8E0123456"),
                       QString());
        save->SetColour(QColor::fromRgb(WinColourToRgb(colour)));
        save->show();
        ASSERT_FALSE(Find<QWidget>(save.get(), QStringLiteral("lblFile"))->isEnabled());
        for (const std::string& t : pivella::test::UnreadableTexts(save.get()))
            ADD_FAILURE() << t;
        testsupport::SaveScreenshot(save.get(),
                                    colour == 0x000000BDu ? QStringLiteral("pivella_saveerr_edition")
                                                          : QStringLiteral("pivella_saveerr_maker"),
                                    QStringLiteral("cs"));
        save->reject();
    }
}

// ---------------------------------------------------------------- screenshots

TEST_F(ResultsWindow, Screenshots)
{
    for (const auto& [bit, lang] : {std::pair{1, "cs"}, std::pair{2, "en"}, std::pair{16, "pl"}}) {
        LangSelect(bit);
        std::unique_ptr<velstra::TfrmSaveErr> save(NewSaveErrDialog(nullptr));
        save->LastFile = QString::fromUtf8("/data/results/Škoda_Octavia II_07-03-2026.err");
        save->SetTexts(QString::fromUtf8("Zákazník Novák, kontrolka motoru"), QStringLiteral("Octavia II 1.9 TDI"),
                       QStringLiteral("TMBJJ7NE8E0123456"), QStringLiteral("1AB 2345"));
        save->SetColour(QColor::fromRgb(WinColourToRgb(0x00F0CAA6)));
        testsupport::SaveScreenshot(save.get(), QStringLiteral("pivella_saveerr_save"), QLatin1String(lang));
        std::unique_ptr<velstra::TfrmSaveErr> none(NewSaveErrDialog(nullptr));
        none->SetTexts(QString(), QStringLiteral("Octavia II 1.9 TDI"), QString(), QString());
        testsupport::SaveScreenshot(none.get(), QStringLiteral("pivella_saveerr_nolast"), QLatin1String(lang));
        std::unique_ptr<velstra::TfrmSaveErr> print(NewSaveErrDialog(nullptr));
        print->PrintMode = true;
        print->SetTexts(QString::fromUtf8("Zákazník Novák"), QStringLiteral("Octavia II 1.9 TDI"),
                        QStringLiteral("TMBJJ7NE8E0123456"), QString());
        testsupport::SaveScreenshot(print.get(), QStringLiteral("pivella_saveerr_print"), QLatin1String(lang));
        // The buttons sit 15 pixels below the last group, 7 above the edge.
        const QWidget* group = Find<QWidget>(print.get(), QStringLiteral("gbComment"));
        const QWidget* button = Find<QWidget>(print.get(), QStringLiteral("btnNew"));
        EXPECT_EQ(button->geometry().top() - group->geometry().bottom() - 1, 15);
        EXPECT_EQ(print->height() - button->geometry().bottom() - 1, 7);

        // A folder under the name chosen for the fault protocol (the
        // extension is added to the name chosen).
        const QString name = data + QStringLiteral("/Škoda_Octavia II_07-03-2026");
        ASSERT_TRUE(QDir().mkpath(name + QStringLiteral(".err")));
        SaveFaults(name);
        QMessageBox* box = testsupport::WaitForBox(QStringLiteral("FolderNameBox"), kTimeoutMs);
        ASSERT_NE(box, nullptr);
        testsupport::SaveScreenshot(box, QStringLiteral("pivella_save_folder"), QLatin1String(lang));
        box->accept();
        QFileDialog* again = WaitForFileDialog();
        ASSERT_NE(again, nullptr);
        again->reject();
        ASSERT_TRUE(Idle());

        // A folder that does not exist, typed as "abc/".
        SaveFaults(data + QStringLiteral("/abc/"));
        box = testsupport::WaitForBox(QStringLiteral("SaveFailedBox"), kTimeoutMs);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(platform::SystemReason(ENOENT)));
        testsupport::SaveScreenshot(box, QStringLiteral("pivella_save_failed"), QLatin1String(lang));
        box->accept();
        again = WaitForFileDialog();
        ASSERT_NE(again, nullptr);
        again->reject();
        ASSERT_TRUE(Idle());

        // A log's name taken by another program meanwhile.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !Results().FileDialog(); }, kTimeoutMs));
        platform::SetBeforeNameTakenForTest([](const QString& p) {
            platform::SetBeforeNameTakenForTest({});
            testsupport::WriteFileBytes(p, "another program's log");
        });
        form->BitBtn43_logClick();
        Choose(data + QString::fromUtf8("/Škoda_Octavia II_07-03-2026.csv"));
        platform::SetBeforeNameTakenForTest({});
        box = testsupport::WaitForBox(QStringLiteral("NameTakenBox"), kTimeoutMs);
        ASSERT_NE(box, nullptr);
        testsupport::SaveScreenshot(box, QStringLiteral("pivella_log_name_taken"), QLatin1String(lang));
        box->accept();
        again = WaitForFileDialog();
        ASSERT_NE(again, nullptr);
        again->reject();
        QFile::remove(data + QString::fromUtf8("/Škoda_Octavia II_07-03-2026.csv"));
    }
    LangSelect(1);
}

} // namespace
