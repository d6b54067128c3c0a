// The main window's waveform export of the live picture: the save dialog,
// the replace question asked after it and what its agreement lets the
// export replace, the question about empty channels and what each answer
// writes, the failure box, and screenshots of the boxes.
#include "common/ui/DialogSeam.h"
#include "zozer_fixture.h"
#include "common/byte_order.h"
#include "zozer/Lang.h"
#include "zozer/ui/ExportDialogs.h"
#include "zozer/ui/Panels.h"
#include "platform/agreed_name.h"
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <gtest/gtest.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace zozer;
using namespace zozertest;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_zozer_export"));

// Answers the save dialog with `file` (Cancel when empty) and the padding
// question with `button` (the box is shown when it is NoButton); records
// every box.
// The dialog's later showings (it comes back after a failure or a No to
// the replace question) take the names of `later`, then Cancel; the
// replace question is answered with `replaces` in turn, then with `replace`
// (shown when NoButton), and `whileAsked` runs while it is open.
struct ExportAnswers {
    QString file;
    QStringList later;
    QMessageBox::StandardButton button = QMessageBox::Yes;
    QMessageBox::StandardButton replace = QMessageBox::No;
    QList<QMessageBox::StandardButton> replaces;
    std::function<void(int asked)> whileAsked;   // asked: the questions before this one
    int asked = 0;
    std::vector<velstra::TMessageBoxSpec> boxes;
    int dialogs = 0;
    QStringList proposed;   // what the dialog proposes when it comes back
    velstra::TScopedDialogResponder responder{[this](const velstra::TDialogRequest& r) -> std::optional<int> {
        if (auto* d = qobject_cast<QFileDialog*>(r.dialog)) {
            if (dialogs > 0)
                proposed << d->selectedFiles().value(0);
            const QString name = dialogs == 0 ? file : later.value(dialogs - 1);
            ++dialogs;
            if (name.isEmpty())
                return QDialog::Rejected;
            // The whole path, as the user types it.
            velstra::SelectAgain(d, name);
            return QDialog::Accepted;
        }
        if (r.dialog)
            return QDialog::Accepted;
        boxes.push_back(r.spec);
        if (r.spec.objectName == QLatin1String("ExportPaddingBox")) {
            if (button == QMessageBox::NoButton)
                return std::nullopt;
            return int(button);
        }
        if (r.spec.objectName == QLatin1String("ReplaceFileBox")) {
            if (whileAsked)
                whileAsked(asked);
            ++asked;
            const QMessageBox::StandardButton answer = replaces.isEmpty() ? replace : replaces.takeFirst();
            return answer == QMessageBox::NoButton ? std::nullopt : std::optional<int>(int(answer));
        }
        if (r.spec.objectName == QLatin1String("ExportErrorBox") && button == QMessageBox::NoButton)
            return std::nullopt;
        return int(QMessageBox::Ok);
    }};
    int count(const char* name) const
    {
        int n = 0;
        for (const auto& b : boxes)
            n += b.objectName == QLatin1String(name);
        return n;
    }
    const velstra::TMessageBoxSpec* box(const char* name) const
    {
        for (const auto& b : boxes)
            if (b.objectName == QLatin1String(name))
                return &b;
        return nullptr;
    }
};

// An offline window (a log named on the command line switches it offline)
// whose live set shows three samples per channel.
struct Window {
    explicit Window(int language = 1)
        : suite(BelvaneIni(language))
    {
        TfrmMainOptions options;
        options.arguments = {QStringLiteral("none.sdf")};
        program = std::make_unique<Program>(suite, options, DeadPort());
        TZozerParam& live = Live();
        live.ChannelCount = 8;
        live.SampleRate = 20000;
        std::lock_guard<std::mutex> lock(SPmutex);
        for (int c = 0; c < ChannelMax; ++c) {
            live.Ch[c].On = 0;
            live.Ch[c].RangeValue = 5.0f;
            live.Gui[c].Caption = QStringLiteral("Kanál %1").arg(c + 1);
            for (int i = 0; i < 3; ++i)
                live.Samples[c].Values[i] = float(c * 10 + i);
            live.Samples[c].RingLen = 3;
            live.Samples[c].Filled = 3;
            live.Samples[c].WritePos = 0;
            live.Samples[c].OldestPos = 0;
        }
    }
    TZozerParam& Live() { return *program->app()->GetParams(); }
    void SetOn(std::initializer_list<int> channels)
    {
        for (auto& ch : Live().Ch)
            ch.On = 0;
        for (int c : channels)
            Live().Ch[c].On = 1;
    }
    testsupport::IsolatedHome home;
    Suite suite;
    QTemporaryDir dir;
    std::unique_ptr<Program> program;
};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parts of a written file the cases look at.
struct Mwf {
    explicit Mwf(const QByteArray& b) : bytes(b) {}
    const uint8_t* at(int offset) const { return reinterpret_cast<const uint8_t*>(bytes.constData()) + offset; }
    int records() const { return at(6)[0] >> 4; }
    const uint8_t* record(int r) const { return at(26 + 82 * r); }
    QByteArray name(int r) const { return QByteArray(reinterpret_cast<const char*>(record(r) + 4)); }
    uint16_t flags(int r) const { return velstra::GetU16LE(record(r) + 74); }
    uint32_t colour(int r) const { return velstra::GetU32LE(record(r) + 76); }
    uint32_t rate() const { return velstra::GetU32LE(at(10)); }
    int dataAt() const { return 26 + 82 * records() + 10; }
    uint32_t length() const { return velstra::GetU32LE(at(dataAt() - 8)); }
    int16_t word(int frame, int index) const
    {
        return int16_t(velstra::GetU16LE(at(dataAt() + 2 * (frame * records() + index))));
    }
    QByteArray bytes;
};

} // namespace

TEST(ZozerExport, AnswersDecideTheRecords)
{
    Window w;
    const struct {
        const char* name;
        std::initializer_list<int> on;
        QMessageBox::StandardButton answer;
        bool asked;
        int records;
    } cases[] = {
        {"three, Yes", {0, 1, 2}, QMessageBox::Yes, true, 4},
        {"three, No", {0, 1, 2}, QMessageBox::No, true, 3},
        {"six, No", {0, 1, 2, 3, 4, 5}, QMessageBox::No, true, 6},
        {"six, Yes", {0, 1, 2, 3, 4, 5}, QMessageBox::Yes, true, 8},
        {"five, Yes", {0, 1, 2, 3, 4}, QMessageBox::Yes, true, 8},
        {"one", {3}, QMessageBox::Yes, false, 1},
        {"two", {0, 7}, QMessageBox::Yes, false, 2},
        {"four", {0, 1, 2, 3}, QMessageBox::Yes, false, 4},
        {"eight", {0, 1, 2, 3, 4, 5, 6, 7}, QMessageBox::Yes, false, 8},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportAnswers answers;
        answers.file = w.dir.filePath(QStringLiteral("case%1.mwf").arg(n++));
        answers.button = c.answer;
        w.SetOn(c.on);
        w.program->main->mnItmExportClick();
        ASSERT_TRUE(PumpUntil([&] { return QFile::exists(answers.file); }));
        EXPECT_EQ(answers.box("ExportPaddingBox") != nullptr, c.asked);
        const Mwf f(ReadAll(answers.file));
        ASSERT_EQ(f.records(), c.records);
        // The rate field holds the sample rate whatever the answer.
        EXPECT_EQ(f.rate(), 20000u);
        EXPECT_EQ(f.length(), uint32_t(3 * 2 * c.records));
        const int on = int(c.on.size());
        for (int r = 0; r < c.records; ++r) {
            if (r < on) {
                EXPECT_EQ(f.flags(r), r);
                EXPECT_EQ(f.name(r), QByteArray("Kan\xe1l ") + QByteArray::number(*(c.on.begin() + r) + 1));
            } else {
                EXPECT_EQ(f.flags(r), 0x10 | r);
                EXPECT_EQ(f.colour(r), 0x808080u);
                EXPECT_EQ(f.record(r)[68], 0x15);
                EXPECT_TRUE(f.name(r).isEmpty());
                for (int frame = 0; frame < 3; ++frame)
                    EXPECT_EQ(f.word(frame, r), 0);
            }
        }
        // The first channel's samples, frame by frame.
        const int c0 = *c.on.begin();
        for (int frame = 0; frame < 3; ++frame)
            EXPECT_EQ(f.word(frame, 0), (c0 * 10 + frame) * 64);
    }
}

TEST(ZozerExport, QuestionTextAndChosenChannels)
{
    Window w;
    ExportAnswers answers;
    answers.file = w.dir.filePath(QStringLiteral("three.mwf"));
    w.SetOn({0, 2, 5});
    w.program->main->mnItmExportClick();
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(answers.file); }));
    const velstra::TMessageBoxSpec* q = answers.box("ExportPaddingBox");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->caption, QStringLiteral("Špatný počet kanálů"));
    EXPECT_EQ(q->icon, QMessageBox::Warning);
    EXPECT_EQ(q->buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_TRUE(q->text.contains(QStringLiteral("(celkem 3)")));
    EXPECT_TRUE(q->text.contains(QStringLiteral("další 1 prázdný kanál pro")));

    // Channels 2 and 5: indexes 0 and 1 with their captions, the long one cut.
    ExportAnswers two;
    two.file = w.dir.filePath(QStringLiteral("two.mwf"));
    w.SetOn({1, 4});
    w.Live().Gui[1].Caption = QString(70, QLatin1Char('x'));
    w.Live().Gui[4].Caption = QStringLiteral("Vstřik");
    w.program->main->mnItmExportClick();
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(two.file); }));
    const Mwf f(ReadAll(two.file));
    ASSERT_EQ(f.records(), 2);
    EXPECT_EQ(f.name(0), QByteArray(63, 'x'));
    EXPECT_EQ(f.name(1), QByteArray("Vst\xf8ik"));
    EXPECT_EQ(f.flags(0), 0);
    EXPECT_EQ(f.flags(1), 1);
    EXPECT_EQ(f.word(2, 1), (40 + 2) * 64);
}

TEST(ZozerExport, CancelAndFailure)
{
    Window w;
    w.SetOn({0, 1, 2});
    // A cancelled question makes no file.
    {
        ExportAnswers answers;
        answers.file = w.dir.filePath(QStringLiteral("cancelled.mwf"));
        answers.button = QMessageBox::Cancel;
        w.program->main->mnItmExportClick();
        ASSERT_TRUE(PumpUntil([&] { return answers.box("ExportPaddingBox") != nullptr; }));
        ASSERT_TRUE(testsupport::DeliverQueued());   // the answer taken
        EXPECT_FALSE(QFile::exists(answers.file));
        EXPECT_TRUE(QDir(w.dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // A cancelled dialog asks nothing.
    {
        ExportAnswers answers;
        w.program->main->mnItmExportClick();
        ASSERT_TRUE(PumpUntil([&] { return answers.dialogs == 1; }));
        ASSERT_TRUE(testsupport::DeliverQueued());   // the answer taken
        EXPECT_TRUE(answers.boxes.empty());
    }
    // A folder that is not there: the box names the system's reason in the
    // program's language, and the save dialog comes back for another place.
    {
        ExportAnswers answers;
        answers.file = w.dir.filePath(QStringLiteral("gone/x.mwf"));
        answers.later = {w.dir.filePath(QStringLiteral("there.mwf"))};
        answers.button = QMessageBox::No;
        w.program->main->mnItmExportClick();
        ASSERT_TRUE(PumpUntil([&] { return answers.box("ExportErrorBox") != nullptr; }));
        const velstra::TMessageBoxSpec* e = answers.box("ExportErrorBox");
        EXPECT_EQ(e->caption, QStringLiteral("Chyba"));
        EXPECT_TRUE(e->text.startsWith(QStringLiteral("Chyba vytvoření souboru!")));
        EXPECT_TRUE(e->text.contains(QStringLiteral("x.mwf: Soubor nebo slo\u017Eka neexistuje")))
            << e->text.toStdString();
        EXPECT_FALSE(e->text.contains(QStringLiteral("No such file or directory"))) << e->text.toStdString();
        ASSERT_TRUE(PumpUntil([&] { return ReadAll(answers.later[0]).startsWith("Mw"); }));
        EXPECT_EQ(answers.dialogs, 2);
    }
    // An existing file is asked about once the dialog has closed, and is
    // replaced only by a finished export.
    {
        const QString path = w.dir.filePath(QStringLiteral("old.mwf"));
        testsupport::WriteFileBytes(path, "old");
        ExportAnswers answers;
        answers.file = path;
        answers.button = QMessageBox::No;
        answers.replace = QMessageBox::Yes;
        w.program->main->mnItmExportClick();
        ASSERT_TRUE(PumpUntil([&] { return ReadAll(path).startsWith("Mw"); }));
        EXPECT_EQ(Mwf(ReadAll(path)).records(), 3);
        ASSERT_EQ(answers.count("ReplaceFileBox"), 1);
        EXPECT_EQ(answers.box("ReplaceFileBox")->text, ReplaceQuestion(path));
        EXPECT_EQ(answers.box("ReplaceFileBox")->caption, GetLangText(3));
        EXPECT_EQ(answers.box("ReplaceFileBox")->defaultButton, QMessageBox::No);
        // The dialog's own question is off: it would agree to whatever
        // stands under the name when the export is written.
        EXPECT_TRUE(w.program->main->dlgExport->testOption(QFileDialog::DontConfirmOverwrite));
    }
}

// The replace question is asked once the save dialog has closed, about what
// stands under the name then, and its Yes agrees to replace that file only,
// while it is unchanged; the export is finished before it takes the name. A
// file another program puts under the name meanwhile (on a free name, in
// place of the file agreed on, while the question is open), or the agreed
// file changed meanwhile, stays as it is, and the question asks about it
// again: No brings the dialog back for another name, Yes replaces what
// stands there when asked. A name freed meanwhile is taken. A folder under
// the name is said, in the program's language, and the dialog comes back.
// A later name that cannot be taken either (in a folder that has gone) is
// said with that file and its own reason, and the finished export waits
// for the next name, in any folder, also on another file system.
TEST(ZozerExport, AFileMadeUnderTheNameMeanwhileStaysAndTheQuestionAsksAgain)
{
    Window w;
    w.SetOn({0, 1});
    const auto elsewhere = testsupport::TempDirOnAnotherFileSystem(w.dir.path());
    const QByteArray theirs("another program's file");
    using B = QMessageBox::StandardButton;
    struct Case {
        const char* what;
        const char* before;   // under the name when the dialog closes: none, a file, or "/" a folder
        Meanwhile meanwhile;
        QList<B> answers;     // to the replace questions in turn
        int questions;
        bool underTheName;    // the export under the name chosen, else under the second name
        QByteArray left;      // else what stays under the name chosen ("/": a folder)
        std::vector<const char*> later = {};   // the dialog's later names (LaterName; none: one in the folder)
    };
    const Case cases[] = {
        {"a free name taken when the export takes it, another name", nullptr, PutWhenTaken, {B::No}, 1, false,
         theirs},
        {"a free name taken when the export takes it, replaced when asked", nullptr, PutWhenTaken, {B::Yes}, 1, true},
        {"the agreed file replaced when the export takes it, another name", "older", PutWhenTaken, {B::Yes, B::No}, 2,
         false, theirs},
        {"an existing file kept with No: the dialog comes back", "older", Nothing, {B::No}, 1, false, "older"},
        {"a file moved under the name while the question is open: asked again, another name", "older",
         MovedWhileAsked, {B::Yes, B::No}, 2, false, theirs},
        {"a file moved under the name while the question is open: replaced when asked again", "older",
         MovedWhileAsked, {B::Yes, B::Yes}, 2, true},
        {"the agreed file changed while the question is open: asked again", "older", ChangedWhileAsked,
         {B::Yes, B::No}, 2, false, "older, changed"},
        {"the name freed while the question is open: the export takes it", "older", FreedWhileAsked, {B::Yes}, 1,
         true},
        {"a folder moved under the name while the question is open: said, another name", "older", FolderWhileAsked,
         {B::Yes}, 1, false, "/"},
        {"a folder made under a free name when the export takes it: said, another name", nullptr, FolderWhenTaken, {},
         0, false, "/"},
        {"a folder under the name when the dialog closes: said, another name", "/", Nothing, {}, 0, false, "/"},
        {"a free name taken, another name in a folder that has gone: said, then a name that takes it", nullptr,
         PutWhenTaken, {B::No}, 1, false, theirs, {"gone/next.mwf", "next.mwf"}},
        {"a free name taken, another name on another file system", nullptr, PutWhenTaken, {B::No}, 1, false, theirs,
         {"fs:moved.mwf"}},
        {"a free name taken, two names in folders that have gone, each said, then another file system", nullptr,
         PutWhenTaken, {B::No}, 1, false, theirs, {"fs:gone/a.mwf", "gone/b.mwf", "fs:b.mwf"}},
        {"a folder under the name, then one in a folder that has gone, then another name", "/", Nothing, {}, 0, false,
         "/", {"gone/c.mwf", "c.mwf"}},
        {"the name's folder removed with the export in it when it takes the name: said, then another name", nullptr,
         FolderGoneWhenTaken, {}, 0, false, "", {"d.mwf"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (SkipWithoutOtherFileSystem(c.what, c.later, elsewhere.get()))
            continue;
        // (In a folder of its own where that folder goes.)
        const QString file = w.dir.filePath(
            (c.meanwhile == FolderGoneWhenTaken ? QStringLiteral("sub%1/case%1.mwf") : QStringLiteral("case%1.mwf")).arg(n));
        if (c.meanwhile == FolderGoneWhenTaken)
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        const QString next = w.dir.filePath(QStringLiteral("other%1.mwf").arg(n++));
        // The boxes of the later names, in turn.
        auto [later, failures] = ResolveLaterNames(w.dir.path(), elsewhere.get(), c.later, [](const QString& f) {
            return GetLangText(8) + QStringLiteral("\n\n") + f;
        });
        if (later.isEmpty())
            later << next;
        const QString other = later.back();
        const QByteArray before(c.before);
        if (before == "/")
            ASSERT_TRUE(QDir().mkdir(file));
        else if (c.before)
            testsupport::WriteFileBytes(file, before);
        if (c.meanwhile == PutWhenTaken)
            platform::SetBeforeNameTakenForTest([&](const QString& p) {
                platform::SetBeforeNameTakenForTest({});
                testsupport::WriteFileBytes(p + ".x", theirs);
                ::rename(QFile::encodeName(p + ".x").constData(), QFile::encodeName(p).constData());
            });
        if (c.meanwhile == FolderWhenTaken)
            platform::SetBeforeNameTakenForTest([](const QString& p) {
                platform::SetBeforeNameTakenForTest({});
                QDir().mkdir(p);
            });
        if (c.meanwhile == FolderGoneWhenTaken) {
            platform::SetBeforeNameTakenForTest([](const QString& p) {
                platform::SetBeforeNameTakenForTest({});
                QDir(QFileInfo(p).absolutePath()).removeRecursively();
            });
            failures.prepend(GetLangText(8) + QStringLiteral("\n\n") + file + QStringLiteral(": ") +
                             testsupport::NoSuchFileIn(1));
        }
        ExportAnswers answers;
        answers.file = file;
        answers.later = later;
        answers.replaces = c.answers;
        answers.whileAsked = [&](int asked) {
            if (asked == 0)
                ActWhileAsked(c.meanwhile, file, theirs);
        };
        w.program->main->mnItmExportClick();
        const QString stored = c.underTheName ? file : other;
        const bool done = PumpUntil([&] { return ReadAll(stored).startsWith("Mw"); });
        platform::SetBeforeNameTakenForTest({});
        ASSERT_TRUE(done);
        EXPECT_EQ(answers.count("ReplaceFileBox"), c.questions);
        if (c.questions > 0) {
            EXPECT_EQ(answers.box("ReplaceFileBox")->text, ReplaceQuestion(file));
            EXPECT_EQ(answers.box("ReplaceFileBox")->caption, GetLangText(3));
        }
        EXPECT_EQ(answers.dialogs, c.underTheName ? 1 : 1 + later.size());
        // The dialog comes back with the name of the try before.
        if (!c.underTheName)
            EXPECT_EQ(Lines(answers.proposed), Lines(QStringList{file} + later.mid(0, later.size() - 1)));
        EXPECT_EQ(Mwf(ReadAll(stored)).records(), 2);
        // Each box names the file and the reason of its own try.
        if (c.left == "/") {
            EXPECT_TRUE(QFileInfo(file).isDir());
            failures.prepend(GetLangText(8) + QStringLiteral("\n\n") + file + QStringLiteral(": Je to slo\u017Eka"));
        } else if (!c.underTheName) {
            EXPECT_EQ(ReadAll(file), c.left);
        }
        EXPECT_EQ(Lines(BoxTexts(answers.boxes, "ExportErrorBox")), Lines(failures));
    }
    EXPECT_EQ(QDir(w.dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-"), QStringList());
    if (elsewhere)
        EXPECT_EQ(QDir(elsewhere->path()).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-"), QStringList());
}

TEST(ZozerExport, Screenshots)
{
    for (const auto& [code, language] : {std::pair{1, "cs"}, std::pair{2, "en"}}) {
        Window w(code);
        w.SetOn({0, 1, 2, 3, 4, 5});
        ExportAnswers answers;
        answers.file = w.dir.filePath(QStringLiteral("gone/shot.mwf"));
        answers.button = QMessageBox::NoButton;   // the boxes are shown
        w.program->main->mnItmExportClick();
        QMessageBox* q = testsupport::WaitForBox(QStringLiteral("ExportPaddingBox"));
        ASSERT_NE(q, nullptr);
        testsupport::SaveScreenshot(q, QStringLiteral("zozer_export_question"), QString::fromLatin1(language));
        q->button(QMessageBox::No)->click();
        QMessageBox* e = testsupport::WaitForBox(QStringLiteral("ExportErrorBox"));
        ASSERT_NE(e, nullptr);
        testsupport::SaveScreenshot(e, QStringLiteral("zozer_export_error"), QString::fromLatin1(language));
        e->button(QMessageBox::Ok)->click();
        // The dialog comes back after the failure: cancelled here.
        ASSERT_TRUE(PumpUntil([&] { return answers.dialogs == 2; }));

        // The name taken by another program meanwhile: the question asks.
        answers.file = w.dir.filePath(QStringLiteral("Oscilogram motoru.mwf"));
        answers.later.clear();
        answers.replace = QMessageBox::NoButton;
        answers.dialogs = 0;
        platform::SetBeforeNameTakenForTest([](const QString& p) {
            platform::SetBeforeNameTakenForTest({});
            testsupport::WriteFileBytes(p, "another program's file");
        });
        w.program->main->mnItmExportClick();
        q = testsupport::WaitForBox(QStringLiteral("ExportPaddingBox"));
        ASSERT_NE(q, nullptr);
        q->button(QMessageBox::No)->click();
        QMessageBox* r = testsupport::WaitForBox(QStringLiteral("ReplaceFileBox"));
        platform::SetBeforeNameTakenForTest({});
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->text(), ReplaceQuestion(answers.file));
        testsupport::SaveScreenshot(r, QStringLiteral("zozer_export_replace_again"), QString::fromLatin1(language));
        // The dialog comes back for another name, in a folder that has gone:
        // its box names that file and its own reason.
        const QString second = w.dir.filePath(QStringLiteral("Odpojený disk/Oscilogram motoru.mwf"));
        answers.later = {second};
        r->button(QMessageBox::No)->click();
        QMessageBox* again = testsupport::WaitForBox(QStringLiteral("ExportErrorBox"));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(testsupport::TextAsRead(again->text()), GetLangText(8) + QStringLiteral("\n\n") + second + QStringLiteral(": ") +
                                     testsupport::NoSuchFileIn(code));
        testsupport::SaveScreenshot(again, QStringLiteral("zozer_export_error_again"), QString::fromLatin1(language));
        again->button(QMessageBox::Ok)->click();
        // The dialog comes back once more: cancelled here.
        ASSERT_TRUE(PumpUntil([&] { return answers.dialogs == 3; }));
        EXPECT_TRUE(w.program->Close());
    }
}

TEST(ZozerExport, MenuItemFollowsTheLiveState)
{
    // Online towards a port where nothing answers: the thread leaves the
    // state alone.
    testsupport::IsolatedHome home;
    Suite suite(BelvaneIni(1));
    Program p(suite, {}, DeadPort());
    TfrmRecord* recorder = p.gui()->RecorderPanel();
    ASSERT_NE(recorder, nullptr);
    TZozerParam& live = *p.app()->GetParams();
    const struct {
        int32_t state;
        bool enabled;
    } cases[] = {{StateRunning, true},  {StateStopped, true},  {StateRunning | StateLogging, false},
                 {StateOffline, false}, {StateStopped, true}, {StateStopped | StateLogging, false}};
    for (const auto& c : cases) {
        live.State = c.state;
        recorder->RefreshPanel();
        EXPECT_EQ(p.main->mnItmExport->isEnabled(), c.enabled) << c.state;
    }
    live.State = StateOffline;
    EXPECT_TRUE(p.Close());
}
