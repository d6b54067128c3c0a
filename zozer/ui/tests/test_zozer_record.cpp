// The recorder panel and the two dialogs, offscreen through their named
// controls: snapshots and logs while devsim streams, the replace question
// for the name really written, opening (dialog, command line, bad files),
// moving, playback, zoom, the header edit, the log export, the colour and
// header dialogs, and screenshots of the pages and dialogs.
#include "common/ui/DialogSeam.h"
#include "zozer_fixture.h"
#include "platform/system_reason.h"
#include "common/byte_order.h"
#include "zozer/Lang.h"
#include "zozer/LogRecorder.h"
#include "zozer/SdfLog.h"
#include "zozer/ui/ExportDialogs.h"
#include "zozer/ui/Panels.h"
#include "platform/agreed_name.h"
#include "platform/system_reason.h"
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QTimer>
#include <QMouseEvent>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zozer;
using namespace zozertest;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_zozer_record"));

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

uint32_t TypeOf(const QByteArray& file)
{
    return file.size() >= SdfHeaderSize
               ? velstra::GetU32LE(reinterpret_cast<const uint8_t*>(file.constData()) + SdfTypeAt)
               : 0;
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A one-channel log on 10 ms/div (10,000 frames per screen) of `frames`
// frames; the word of frame i is i % 1000.
QByteArray OneChannelLog(int64_t frames, uint32_t type = 84, const QByteArray& magic = "OSC4")
{
    QByteArray out(SdfHeaderSize + SdfRecordSize, '\0');
    auto* h = reinterpret_cast<uint8_t*>(out.data());
    std::memcpy(h, magic.constData(), 4);
    velstra::PutU32LE(h + SdfCountAt, 1);
    std::memcpy(h + SdfDescriptionAt, "Test", 4);
    velstra::PutU32LE(h + SdfTypeAt, type);
    uint8_t* r = h + SdfHeaderSize;
    std::memcpy(r, "CH1{", 4);
    std::memcpy(r + SdfCaptionAt, "---", 3);
    std::memcpy(r + SdfNameAt, "CH1", 3);
    velstra::PutU16LE(r + SdfRecordsAt, 1);
    velstra::PutU16LE(r + SdfRangeAt, 4);
    velstra::PutU32LE(r + SdfTimebaseAt, 12);
    velstra::PutU32LE(r + SdfRateAt, 100000);
    velstra::PutU32LE(r + SdfSamplesPerScreenAt, 10000);
    std::memcpy(r + SdfTrailerAt, "}CH1", 4);
    QByteArray samples(int(frames * 2), '\0');
    for (int64_t i = 0; i < frames; ++i)
        velstra::PutU16LE(reinterpret_cast<uint8_t*>(samples.data()) + 2 * i, uint16_t(i % 1000));
    return out + samples;
}

class Recorder : public ::testing::Test {
protected:
    testsupport::IsolatedHome m_home;
    Answers m_answers;
    QTemporaryDir m_dir;

    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // The next file dialog chooses this file, and any later one is
    // cancelled.
    void ChooseOnce(const QString& file)
    {
        auto shown = std::make_shared<int>(0);
        m_answers.onDialog = [this, file, shown](QDialog* d) {
            m_answers.dialogAnswer = (*shown)++ == 0 ? int(QDialog::Accepted) : int(QDialog::Rejected);
            if (auto* f = qobject_cast<QFileDialog*>(d))
                f->selectFile(file);
        };
    }
    // The next file dialog chooses this file (empty: cancelled).
    void Choose(const QString& file)
    {
        m_answers.dialogAnswer = file.isEmpty() ? int(QDialog::Rejected) : int(QDialog::Accepted);
        m_answers.onDialog = [file](QDialog* d) {
            if (auto* f = qobject_cast<QFileDialog*>(d))
                f->selectFile(file);
        };
    }
    const velstra::TDialogRequest* LastBox(const QString& name) const
    {
        for (auto it = m_answers.requests.rbegin(); it != m_answers.requests.rend(); ++it)
            if (it->spec.objectName == name)
                return &*it;
        return nullptr;
    }
    int Boxes(const QString& name) const { return m_answers.count(name); }
};

// Online on devsim's roll timebase, with the refresh loop running.
void GoRoll(Program& p)
{
    TZozerParam& live = *p.app()->GetParams();
    ASSERT_TRUE(PumpUntil([&] { return p.app()->BlocksFetched() >= 2; }, 30000));
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        live.StepTimebase(15);   // 100 ms/div, 20 kHz
    }
    live.SendSettings = 1;
    ASSERT_TRUE(PumpUntil([&] { return live.RollMode == 1 && live.SecPerDiv > 0.09f; }, 30000));
    const uint64_t blocks = p.app()->BlocksFetched();
    ASSERT_TRUE(PumpUntil([&] { return p.app()->BlocksFetched() >= blocks + 3; }, 30000));
}

} // namespace

TEST_F(Recorder, SnapshotsAndLogsWhileDevsimStreams)
{
    auto server = Simulator();
    Suite suite(BelvaneIni(1));
    Program p(suite, {}, server->port());
    TfrmRecord* rec = p.gui()->RecorderPanel();
    ASSERT_NE(rec, nullptr);
    TZozerParam& live = *p.app()->GetParams();
    GoRoll(p);
    rec->RefreshPanel();
    EXPECT_TRUE(rec->btnLogStart->isEnabled());
    EXPECT_TRUE(p.main->mnItmSaveLog->isEnabled());
    EXPECT_TRUE(rec->btnSnimekVytvor->isEnabled());
    EXPECT_FALSE(rec->btnLogStop->isEnabled());

    // Snapshots from the button and the menu: closed files of type 'R'.
    Choose(Path("button.sdf"));
    rec->btnSnimekVytvor->click();
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(Path("button.sdf")); }));
    Choose(Path("menu"));
    p.main->mnItmSaveScreen->trigger();
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(Path("menu.sdf")); }));
    for (const char* name : {"button.sdf", "menu.sdf"}) {
        const QByteArray bytes = ReadAll(Path(name));
        EXPECT_EQ(TypeOf(bytes), SdfPcScreen) << name;
        EXPECT_GT(bytes.size(), SdfHeaderSize + SdfRecordSize * 8) << name;
    }
    EXPECT_FALSE(live.State.load() & StateLogging);

    // A log chosen as "run.txt" is written as "run.sdf", growing under
    // that name from the start, with nothing else beside it.
    const QStringList beforeLog = Entries(m_dir.path());
    Choose(Path("run.txt"));
    rec->btnLogStart->click();
    ASSERT_TRUE(PumpUntil([&] { return (live.State.load() & StateLogging) != 0; }));
    EXPECT_FALSE(QFile::exists(Path("run.txt")));
    const QString temp = Path("run.sdf");
    EXPECT_EQ(Entries(m_dir.path()), beforeLog + QStringList{QStringLiteral("run.sdf")});
    const qint64 first = QFileInfo(temp).size();
    EXPECT_GE(first, SdfHeaderSize + 8 * SdfRecordSize);
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo(temp).size() > first + 8 * 2 * 1000; }, 30000));
    rec->RefreshPanel();
    EXPECT_FALSE(rec->btnLogStart->isEnabled());
    EXPECT_FALSE(p.main->mnItmSaveLog->isEnabled());
    EXPECT_FALSE(rec->btnSnimekVytvor->isEnabled());
    EXPECT_TRUE(rec->btnLogStop->isEnabled());
    EXPECT_FALSE(rec->imgRecord->isHidden());
    rec->btnLogCreateMark1->click();
    EXPECT_EQ(live.PendingMark.load(), MarkM1);
    ASSERT_TRUE(PumpUntil([&] { return live.PendingMark.load() == 0; }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return live.RecordedTime.load() > 1500; }, 30000));
    EXPECT_NE(rec->edtRecordTime->text(), QStringLiteral("00:00:00.000"));
    rec->pgc->setCurrentWidget(rec->sheetRecord);
    testsupport::SaveScreenshot(rec, QStringLiteral("zozer_recorder_logging_devsim"), QStringLiteral("cs"));
    rec->btnLogStop->click();
    EXPECT_FALSE(live.State.load() & StateLogging);
    const QByteArray log = ReadAll(Path("run.sdf"));
    EXPECT_EQ(TypeOf(log), SdfPcLog);
    const int64_t frameBytes = 2 * 8;
    EXPECT_EQ((log.size() - SdfHeaderSize - 8 * SdfRecordSize) % frameBytes, 0);
    // The frames carry devsim's signals: channel 4's saw is not flat, and
    // the mark is on exactly one frame.
    int marks = 0;
    uint16_t lo = 0xFFFF, hi = 0;
    const auto* b = reinterpret_cast<const uint8_t*>(log.constData()) + SdfHeaderSize + 8 * SdfRecordSize;
    const int64_t frames = (log.size() - SdfHeaderSize - 8 * SdfRecordSize) / frameBytes;
    for (int64_t f = 0; f < frames; ++f) {
        const uint16_t w = velstra::GetU16LE(b + f * frameBytes + 2 * 3);
        marks += (velstra::GetU16LE(b + f * frameBytes) & MarkM1) ? 1 : 0;
        lo = std::min<uint16_t>(lo, w & 0x3FF);
        hi = std::max<uint16_t>(hi, w & 0x3FF);
    }
    EXPECT_EQ(marks, 1);
    EXPECT_GT(hi - lo, 50);

    // "run.txt" again with "run.sdf" present: the question names "run.sdf";
    // No keeps the file and brings the save dialog back (cancelled here).
    m_answers.onBox = [](const velstra::TDialogRequest&) -> std::optional<int> { return int(QMessageBox::No); };
    const int dialogs = m_answers.count(QStringLiteral("dlgSave"));
    ChooseOnce(Path("run.txt"));
    rec->btnLogStart->click();
    ASSERT_TRUE(PumpUntil([&] { return Boxes(QStringLiteral("ReplaceLogBox")) == 1; }));
    EXPECT_TRUE(LastBox(QStringLiteral("ReplaceLogBox"))->spec.text.contains(QStringLiteral("run.sdf")));
    EXPECT_FALSE(LastBox(QStringLiteral("ReplaceLogBox"))->spec.text.contains(QStringLiteral("run.txt")));
    ASSERT_TRUE(PumpUntil([&] { return m_answers.count(QStringLiteral("dlgSave")) == dialogs + 2; }));
    ASSERT_TRUE(testsupport::DeliverQueued());   // the answer taken
    EXPECT_EQ(ReadAll(Path("run.sdf")), log);
    EXPECT_FALSE(live.State.load() & StateLogging);
    m_answers.onBox = nullptr;

    // Every channel off: text 9 and no new file.
    std::array<uint8_t, ChannelMax> on{};
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        for (int c = 0; c < ChannelMax; ++c) {
            on[size_t(c)] = live.Ch[size_t(c)].On;
            live.Ch[size_t(c)].On = 0;
        }
    }
    const QStringList before = Entries(m_dir.path());
    Choose(Path("none.sdf"));
    rec->btnSnimekVytvor->click();
    ASSERT_TRUE(PumpUntil([&] { return Boxes(QStringLiteral("RecordErrorBox")) == 1; }));
    EXPECT_EQ(LastBox(QStringLiteral("RecordErrorBox"))->spec.text, GetLangText(9));
    EXPECT_EQ(LastBox(QStringLiteral("RecordErrorBox"))->spec.caption, GetLangText(2));
    EXPECT_EQ(Entries(m_dir.path()), before);
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        for (int c = 0; c < ChannelMax; ++c)
            live.Ch[size_t(c)].On = on[size_t(c)];
    }

    // 200 snapshots in a row while the refresh loop runs; each must end
    // (a watchdog of 10 s per snapshot catches a lock-up).
    for (int i = 0; i < 200; ++i) {
        const QString name = m_dir.filePath(QStringLiteral("many%1.sdf").arg(i));
        Choose(name);
        p.main->mnItmSaveScreen->trigger();
        ASSERT_TRUE(PumpUntil([&] { return QFile::exists(name); }, 10000)) << i;
    }
    EXPECT_EQ(Boxes(QStringLiteral("RecordErrorBox")), 1);
    EXPECT_TRUE(p.Close());
}

// A snapshot, a log and a log's export take the name chosen only as agreed
// then: a file another program put under the name meanwhile (here: at the
// very moment the file takes it) stays as it is, and the replace question
// asks about it again; a save that cannot be made there says why in the
// program's language and the save dialog comes back.
TEST_F(Recorder, AFileMadeUnderTheNameMeanwhileStaysAndTheQuestionAsksAgain)
{
    auto server = Simulator();
    Suite suite(BelvaneIni(1));
    Program p(suite, {}, server->port());
    TfrmRecord* rec = p.gui()->RecorderPanel();
    TZozerParam& live = *p.app()->GetParams();
    GoRoll(p);
    rec->RefreshPanel();
    const QByteArray theirs("another program's file");
    auto takeTheName = [&] {
        platform::SetBeforeNameTakenForTest([theirs](const QString& path) {
            platform::SetBeforeNameTakenForTest({});
            Write(path + ".x", theirs);
            ::rename(QFile::encodeName(path + ".x").constData(), QFile::encodeName(path).constData());
        });
    };
    // The dialog's showings take these names in turn, then Cancel.
    int dialogs = 0;
    auto chooseInTurn = [&](QStringList names) {
        dialogs = 0;
        m_answers.onDialog = [&, names](QDialog* d) {
            const QString name = names.value(dialogs++);
            m_answers.dialogAnswer = name.isEmpty() ? int(QDialog::Rejected) : int(QDialog::Accepted);
            if (auto* f = qobject_cast<QFileDialog*>(d); f && !name.isEmpty())
                velstra::SelectAgain(f, name);   // the whole path, as the user types it
        };
    };
    QMessageBox::StandardButton replace = QMessageBox::No;
    // Runs while the replace question is open, the first time it is asked.
    std::function<void()> whileAsked;
    // After three Yes a question that keeps coming is answered No.
    int yeses = 0;
    m_answers.onBox = [&](const velstra::TDialogRequest& r) -> std::optional<int> {
        if (r.spec.objectName == QLatin1String("ReplaceLogBox") || r.spec.objectName == QLatin1String("ReplaceFileBox")) {
            if (whileAsked)
                std::exchange(whileAsked, nullptr)();
            if (replace == QMessageBox::Yes && ++yeses > 3)
                return int(QMessageBox::No);
            return int(replace);
        }
        return int(QMessageBox::Ok);
    };

    struct Case {
        const char* what;
        bool log;
        QMessageBox::StandardButton answer;
        bool folderWhileAsked = false;   // an existing file, a folder put in its place while asked
        std::vector<const char*> later = {};   // after No, the dialog's later names (LaterName)
    };
    const auto elsewhere = testsupport::TempDirOnAnotherFileSystem(m_dir.path());
    const Case cases[] = {
        {"a snapshot, No", false, QMessageBox::No},
        {"a snapshot, Yes", false, QMessageBox::Yes},
        {"a log, No", true, QMessageBox::No},
        {"a snapshot, a folder moved under the name while the question is open: said, the dialog back", false,
         QMessageBox::Yes, true},
        {"a log, a folder moved under the name while the question is open: said, the dialog back", true,
         QMessageBox::Yes, true},
        {"a snapshot, No, a folder that has gone on another file system, one here, then a name there: each said, "
         "then written there",
         false, QMessageBox::No, false, {"fs:gone/a.sdf", "gone/b.sdf", "fs:b.sdf"}},
        {"a log, No, a folder that has gone, then a name on another file system", true, QMessageBox::No, false,
         {"gone/c.sdf", "fs:c.sdf"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (SkipWithoutOtherFileSystem(c.what, c.later, elsewhere.get()))
            continue;
        const QString file = Path("taken") + QString::number(n++) + ".sdf";
        const int asked = Boxes(QStringLiteral("ReplaceLogBox"));
        const int errors = Boxes(QStringLiteral("RecordErrorBox"));
        replace = c.answer;
        yeses = 0;
        const LaterNames later = ResolveLaterNames(m_dir.path(), elsewhere.get(), c.later, [](const QString& f) {
            return f + QStringLiteral("\n\n") + GetLangText(8);
        });
        chooseInTurn(QStringList{file} + later.paths);
        if (c.folderWhileAsked) {
            ASSERT_TRUE(Write(file, "older"));
            whileAsked = [file] {
                QFile::remove(file);
                QDir().mkdir(file);
            };
        } else {
            takeTheName();
        }
        (c.log ? rec->btnLogStart : rec->btnSnimekVytvor)->click();
        ASSERT_TRUE(PumpUntil([&] { return Boxes(QStringLiteral("ReplaceLogBox")) == asked + 1; }));
        platform::SetBeforeNameTakenForTest({});
        EXPECT_TRUE(LastBox(QStringLiteral("ReplaceLogBox"))->spec.text.contains(QFileInfo(file).fileName()));
        if (c.folderWhileAsked) {
            // Said once, in the program's language; the dialog comes back
            // (cancelled here), and the question is not asked again.
            ASSERT_TRUE(PumpUntil([&] { return dialogs == 2; }));
            ASSERT_TRUE(testsupport::DeliverQueued());   // the answers taken
            EXPECT_EQ(Boxes(QStringLiteral("ReplaceLogBox")), asked + 1);
            ASSERT_EQ(Boxes(QStringLiteral("RecordErrorBox")), errors + 1);
            EXPECT_EQ(LastBox(QStringLiteral("RecordErrorBox"))->spec.text,
                      file + QStringLiteral(": Je to slo\u017Eka\n\n") + GetLangText(8));
            EXPECT_TRUE(QFileInfo(file).isDir());
            EXPECT_FALSE(live.State.load() & StateLogging);
        } else if (c.answer == QMessageBox::Yes) {
            ASSERT_TRUE(PumpUntil([&] { return TypeOf(ReadAll(file)) == SdfPcScreen; }));
        } else if (!later.paths.isEmpty()) {
            // Written for the last name, whole; each failure said with its
            // own file and reason.
            ASSERT_TRUE(PumpUntil([&] {
                return ReadAll(later.paths.back()).startsWith("OSC4") && (!c.log || (live.State.load() & StateLogging));
            }));
            if (c.log) {
                rec->btnLogStopClick();
                EXPECT_FALSE(live.State.load() & StateLogging);
            }
            EXPECT_EQ(TypeOf(ReadAll(later.paths.back())), c.log ? SdfPcLog : SdfPcScreen);
            EXPECT_EQ(ReadAll(file), theirs);
            EXPECT_EQ(dialogs, 1 + later.paths.size());
            QStringList shown;
            for (size_t i = 0; i < m_answers.requests.size(); ++i)
                if (m_answers.requests[i].spec.objectName == QLatin1String("RecordErrorBox"))
                    shown << m_answers.requests[i].spec.text;
            EXPECT_EQ(Lines(shown.mid(errors)), Lines(later.failures));
            if (elsewhere)
                EXPECT_EQ(Entries(elsewhere->path()).filter(".velstra-tmp-"), QStringList());
        } else {
            ASSERT_TRUE(testsupport::DeliverQueued());   // the answer taken
            EXPECT_EQ(ReadAll(file), theirs);
            EXPECT_FALSE(live.State.load() & StateLogging);
        }
    }

    // A folder that is not there: text 8 with the system's reason in the
    // program's language, and the save dialog comes back.
    const int errorsBefore = Boxes(QStringLiteral("RecordErrorBox"));
    chooseInTurn({Path("gone/x.sdf"), QString()});
    rec->btnSnimekVytvor->click();
    ASSERT_TRUE(PumpUntil([&] { return Boxes(QStringLiteral("RecordErrorBox")) == errorsBefore + 1; }));
    EXPECT_EQ(LastBox(QStringLiteral("RecordErrorBox"))->spec.text,
              Path("gone/x.sdf") + QStringLiteral(": ") + platform::SystemReason(ENOENT) + QStringLiteral("\n\n") +
                  GetLangText(8));
    EXPECT_TRUE(LastBox(QStringLiteral("RecordErrorBox"))->spec.text.contains(QString::fromUtf8("neexistuje")));
    ASSERT_TRUE(PumpUntil([&] { return dialogs == 2; }));
    m_answers.onDialog = nullptr;
    m_answers.dialogAnswer = QDialog::Accepted;
    m_answers.onBox = nullptr;
    EXPECT_EQ(Entries(m_dir.path()).filter(".velstra-tmp-"), QStringList());
    EXPECT_TRUE(p.Close());
}

// The export of an opened log is finished screen after screen before it
// takes its name: a file put there meanwhile (also while the replace
// question about the file chosen is open) stays, the replace question asks
// about it, and No brings the dialog back for another name; a name that
// cannot be taken is said, and the finished export waits for the next.
TEST_F(Recorder, ALogExportWhoseNameWasTakenAsksAgain)
{
    Suite suite(BelvaneIni(1));
    Program p(suite, {}, DeadPort());
    p.app()->SetOnline(false);
    TfrmRecord* rec = p.gui()->RecorderPanel();
    TZozerParam& log = *p.gui()->GetLogParams();
    ASSERT_TRUE(Write(Path("exp.sdf"), OneChannelLog(25000)));
    Choose(Path("exp.sdf"));
    rec->btnLogOtevrit->click();
    ASSERT_TRUE(PumpUntil([&] { return log.State.load() == StateLogOpen; }));

    // The first name is taken while the export is written; No to the
    // question, and the later names in turn: one that cannot be taken
    // either is said with that file and its own reason, and the finished
    // export waits for the next, in any folder, also on another file system.
    const auto elsewhere = testsupport::TempDirOnAnotherFileSystem(m_dir.path());
    const struct {
        const char* what;
        std::vector<const char*> later;   // LaterName
        bool folderGone = false;          // the name's folder removed with the export in it, instead
    } cases[] = {
        {"another name", {"other.mwf"}},
        {"the name's folder removed with the export in it when it takes the name: said, then another name",
         {"moved-here.mwf"}, true},
        {"a name in a folder that has gone: said, then a name that takes it", {"gone/next.mwf", "next.mwf"}},
        {"a name on another file system", {"fs:moved.mwf"}},
        {"two names in folders that have gone, each said, then another file system",
         {"fs:gone/a.mwf", "gone/b.mwf", "fs:b.mwf"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (SkipWithoutOtherFileSystem(c.what, c.later, elsewhere.get()))
            continue;
        QStringList names{c.folderGone ? Path("sub") + QString::number(n) + QStringLiteral("/exp.mwf")
                                       : Path("exp") + QString::number(n) + QStringLiteral(".mwf")};
        ++n;
        const auto box = [](const QString& f) { return GetLangText(8) + QStringLiteral("\n\n") + f; };
        const LaterNames later = ResolveLaterNames(m_dir.path(), elsewhere.get(), c.later, box);
        QStringList failures;
        if (c.folderGone) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(names.front()).absolutePath()));
            failures << box(names.front() + QStringLiteral(": ") + testsupport::NoSuchFileIn(1));
        }
        names << later.paths;
        failures << later.failures;
        int dialogs = 0;
        QStringList proposed;
        m_answers.onDialog = [&](QDialog* d) {
            auto* f = qobject_cast<QFileDialog*>(d);
            if (f && dialogs > 0)
                proposed << f->selectedFiles().value(0);
            const QString name = names.value(dialogs++);
            m_answers.dialogAnswer = name.isEmpty() ? int(QDialog::Rejected) : int(QDialog::Accepted);
            if (f && !name.isEmpty())
                velstra::SelectAgain(f, name);   // the whole path, as the user types it
        };
        m_answers.onBox = [](const velstra::TDialogRequest& r) -> std::optional<int> {
            return int(r.spec.objectName == QLatin1String("ReplaceFileBox") ? QMessageBox::No : QMessageBox::Ok);
        };
        const int asked = Boxes(QStringLiteral("ReplaceFileBox"));
        const size_t before = m_answers.requests.size();
        const bool folderGone = c.folderGone;
        platform::SetBeforeNameTakenForTest([folderGone](const QString& path) {
            platform::SetBeforeNameTakenForTest({});
            if (folderGone)
                QDir(QFileInfo(path).absolutePath()).removeRecursively();
            else
                Write(path, "another program's file");
        });
        p.main->mnItmExportLog->trigger();
        const bool stored = PumpUntil([&] { return ReadAll(names.back()).startsWith("Mw") && !rec->Exporting(); },
                                      30000);
        platform::SetBeforeNameTakenForTest({});
        ASSERT_TRUE(stored);
        EXPECT_EQ(Boxes(QStringLiteral("ReplaceFileBox")), asked + (c.folderGone ? 0 : 1));
        EXPECT_EQ(dialogs, names.size());
        EXPECT_EQ(Lines(proposed), Lines(names.mid(0, names.size() - 1)));
        EXPECT_EQ(ReadAll(names.front()), c.folderGone ? QByteArray() : QByteArray("another program's file"));
        // Each box names the file and the reason of its own try.
        QStringList shown;
        for (size_t i = before; i < m_answers.requests.size(); ++i)
            if (m_answers.requests[i].spec.objectName == QLatin1String("ExportErrorBox"))
                shown << m_answers.requests[i].spec.text;
        EXPECT_EQ(Lines(shown), Lines(failures));
        EXPECT_EQ(Entries(m_dir.path()).filter(".velstra-tmp-"), QStringList());
        if (elsewhere)
            EXPECT_EQ(Entries(elsewhere->path()).filter(".velstra-tmp-"), QStringList());
    }

    // That file chosen: asked about once the dialog has closed; a file
    // another program moves there while the question is open stays, and the
    // question asks about it (No: the dialog back, cancelled here).
    int dialogs = 0;
    m_answers.onDialog = [&](QDialog* d) {
        m_answers.dialogAnswer = dialogs++ == 0 ? int(QDialog::Accepted) : int(QDialog::Rejected);
        if (auto* f = qobject_cast<QFileDialog*>(d))
            f->selectFile(Path("exp0.mwf"));
    };
    int asked = 0;
    m_answers.onBox = [&](const velstra::TDialogRequest& r) -> std::optional<int> {
        if (r.spec.objectName != QLatin1String("ReplaceFileBox"))
            return int(QMessageBox::Ok);
        if (asked++ > 0)
            return int(QMessageBox::No);
        Write(Path("moved.x"), "moved in while asked");
        ::rename(QFile::encodeName(Path("moved.x")).constData(), QFile::encodeName(Path("exp0.mwf")).constData());
        return int(QMessageBox::Yes);
    };
    p.main->mnItmExportLog->trigger();
    ASSERT_TRUE(PumpUntil([&] { return dialogs == 2 && !rec->Exporting(); }, 30000));
    ASSERT_TRUE(testsupport::DeliverQueued());   // the cancel taken: the finished export given up
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ReadAll(Path("exp0.mwf")), QByteArray("moved in while asked"));
    EXPECT_EQ(Entries(m_dir.path()).filter(".velstra-tmp-"), QStringList());
    m_answers.onDialog = nullptr;
    m_answers.onBox = nullptr;
    EXPECT_TRUE(p.Close());
}

// A snapshot or a log that cannot be written, and a log that cannot be
// opened, name the system's reason in the program's language, in Czech and
// in English.
TEST_F(Recorder, FailuresGiveTheSystemsReasonInTheProgramsLanguage)
{
    auto server = Simulator();
    for (int language : {1, 2}) {
        SCOPED_TRACE(language == 1 ? "cs" : "en");
        Suite suite(BelvaneIni(language));
        Program p(suite, {}, server->port());
        TfrmRecord* rec = p.gui()->RecorderPanel();
        GoRoll(p);
        rec->RefreshPanel();
        const QString reason = platform::SystemReason(ENOENT);
        const QString other = language == 1 ? QStringLiteral("No such file or directory")
                                            : QStringLiteral("Soubor nebo slo\u017Eka neexistuje");
        ASSERT_NE(reason, other);
        const struct {
            const char* what;
            const char* file;
            std::function<void()> act;
        } cases[] = {
            {"a snapshot into a folder that is not there", "gone/snap.sdf", [&] { rec->btnSnimekVytvor->click(); }},
            {"a log into a folder that is not there", "gone/run.sdf", [&] { rec->btnLogStart->click(); }},
            {"a log to open that is not there", "gone/old.sdf", [&] { rec->btnLogOtevrit->click(); }},
        };
        int boxes = Boxes(QStringLiteral("RecordErrorBox"));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // The save dialog comes back after a failed save: cancelled then.
            ChooseOnce(Path(c.file));
            c.act();
            ASSERT_TRUE(PumpUntil([&] { return Boxes(QStringLiteral("RecordErrorBox")) == boxes + 1; }));
            ++boxes;
            const QString text = LastBox(QStringLiteral("RecordErrorBox"))->spec.text;
            const QString name = QFileInfo(QString::fromLatin1(c.file)).fileName();
            EXPECT_TRUE(text.contains(name + QStringLiteral(": ") + reason)) << text.toStdString();
            EXPECT_FALSE(text.contains(other)) << text.toStdString();
        }
        ASSERT_TRUE(p.Close());
    }
}

// Every save dialog of Zozer whose first try fails because the file's
// folder went while the dialog was open (the user in that folder, or the
// whole path typed in the name field) comes back in the nearest folder
// there is, the rest of the path as the name and the filter as the user
// left it, so that the name can be mended: the live export, the picture,
// a snapshot, a log and the log export.
TEST_F(Recorder, ASaveWhoseFolderWentWhileItsDialogWasOpenComesBackInTheNearestFolder)
{
    auto server = Simulator();
    Suite suite(BelvaneIni(1));
    Program p(suite, {}, server->port());
    TfrmRecord* rec = p.gui()->RecorderPanel();
    GoRoll(p);
    rec->RefreshPanel();
    const struct {
        const char* what;
        const char* name;
        const char* box;   // the failure's box
        std::function<void()> act;
        bool log = false;   // needs an opened log (offline)
    } dialogs[] = {
        {"the live export", "live.mwf", "ExportErrorBox", [&] { p.main->mnItmExportClick(); }},
        {"the picture", "picture.png", "ExportPictureError", [&] { p.gui()->MainView()->btnExportBMPClick(); }},
        {"a snapshot", "snap.sdf", "RecordErrorBox", [&] { rec->btnSnimekVytvor->click(); }},
        {"a log", "run.sdf", "RecordErrorBox", [&] { rec->btnLogStart->click(); }},
        {"the log export", "log.mwf", "ExportErrorBox", [&] { p.main->mnItmExportLog->trigger(); }, true},
    };
    int n = 0;
    for (const auto& d : dialogs) {
        if (d.log && !rec->Player().IsOpen()) {
            p.app()->SetOnline(false);
            ASSERT_TRUE(Write(Path("exp.sdf"), OneChannelLog(25000)));
            Choose(Path("exp.sdf"));
            rec->btnLogOtevrit->click();
            ASSERT_TRUE(PumpUntil([&] { return p.gui()->GetLogParams()->State.load() == StateLogOpen; }));
        }
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(std::string(d.what) + (typed ? ", the whole path typed" : ", in the folder"));
            const QString folder = QStringLiteral("gone%1").arg(n++);
            const QString sub = m_dir.filePath(folder);
            ASSERT_TRUE(QDir().mkpath(sub));
            const QString name = QString::fromLatin1(d.name);
            int shown = 0;
            testsupport::FileDialogView left, back;
            m_answers.onDialog = [&](QDialog* dialog) {
                auto* f = qobject_cast<QFileDialog*>(dialog);
                if (!f)
                    return;
                if (shown++ > 0) {
                    back = testsupport::ViewOf(f);
                    m_answers.dialogAnswer = QDialog::Rejected;
                    return;
                }
                // The user goes into the folder and names the file (or
                // types its whole path), and the folder is removed before
                // the OK.
                auto* edit = f->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(edit, nullptr);
                if (typed) {
                    edit->setText(sub + QLatin1Char('/') + name);
                } else {
                    f->setDirectory(sub);
                    edit->setText(name);
                }
                left = testsupport::ViewOf(f);
                ASSERT_TRUE(QDir(sub).removeRecursively());
                m_answers.dialogAnswer = QDialog::Accepted;
            };
            const int boxes = Boxes(QString::fromLatin1(d.box));
            d.act();
            ASSERT_TRUE(PumpUntil([&] { return shown == 2; }));
            ASSERT_TRUE(testsupport::DeliverQueued());   // the cancel taken
            EXPECT_EQ(Boxes(QString::fromLatin1(d.box)), boxes + 1);
            EXPECT_EQ(back, (testsupport::FileDialogView{m_dir.path(), folder + QLatin1Char('/') + name, left.filter}));
            EXPECT_FALSE(QFileInfo::exists(sub));
        }
    }
    m_answers.onDialog = nullptr;
    m_answers.dialogAnswer = QDialog::Accepted;
    EXPECT_EQ(Entries(m_dir.path()).filter(".velstra-tmp-"), QStringList());
    EXPECT_TRUE(p.Close());
}


TEST_F(Recorder, ALogEndedByTheDeviceGoingAwaySaysSo)
{
    auto server = Simulator();
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, server->port());
    TfrmRecord* rec = p.gui()->RecorderPanel();
    TZozerParam& live = *p.app()->GetParams();
    GoRoll(p);
    Choose(Path("drive.sdf"));
    rec->btnLogStart->click();
    ASSERT_TRUE(PumpUntil([&] { return (live.State.load() & StateLogging) != 0; }));
    ASSERT_TRUE(PumpUntil([&] { return live.RecordedTime.load() > 1500; }, 30000));

    server->stop();
    ASSERT_TRUE(PumpUntil([&] { return Boxes(QStringLiteral("LogEndedBox")) == 1; }, 30000));
    const velstra::TDialogRequest* box = LastBox(QStringLiteral("LogEndedBox"));
    EXPECT_EQ(box->spec.caption, GetLangText(3));
    EXPECT_EQ(box->spec.icon, QMessageBox::Warning);
    EXPECT_TRUE(box->spec.text.startsWith(QStringLiteral("The log has ended: the connection to the device was lost.")))
        << box->spec.text.toStdString();
    EXPECT_TRUE(box->spec.text.contains(Path("drive.sdf")));
    EXPECT_TRUE(box->spec.text.contains(rec->edtRecordTime->text()));
    EXPECT_FALSE(live.State.load() & StateLogging);
    {
        std::lock_guard<std::mutex> lock(live.LogMutex);
        EXPECT_EQ(live.LogFile, nullptr);
    }
    EXPECT_FALSE(rec->btnLogStop->isEnabled());
    EXPECT_TRUE(rec->imgRecord->isHidden());
    // No error box besides, and the file opens with what was recorded.
    EXPECT_EQ(Boxes(QStringLiteral("RecordErrorBox")), 0);
    TZozerParam log;
    TLogPlayer player(&log, nullptr);
    ASSERT_EQ(player.Open(Path("drive.sdf")), 0);
    EXPECT_GT(player.Reader().FrameCount(), 0);
    player.Close();
    EXPECT_TRUE(p.Close());
}

TEST_F(Recorder, StartIsOnlyForARunningRollTimebase)
{
    Suite suite(BelvaneIni(1));
    Program p(suite, {}, DeadPort());
    TfrmRecord* rec = p.gui()->RecorderPanel();
    TZozerParam& live = *p.app()->GetParams();
    const struct {
        int32_t state;
        uint8_t roll;
        uint8_t ready;   // the device answers (not while the link reconnects)
        bool start, snapshot;
    } cases[] = {{StateRunning, 1, 1, true, true},
                 {StateRunning, 1, 0, false, true},
                 {StateRunning, 0, 1, false, true},
                 {StateStopped, 1, 1, false, true},
                 {StateOffline, 1, 0, false, false},
                 {StateRunning | StateLogging, 1, 1, false, false}};
    for (const auto& c : cases) {
        live.State = c.state;
        live.RollMode = c.roll;
        live.DeviceReady = c.ready;
        rec->RefreshPanel();
        EXPECT_EQ(rec->btnLogStart->isEnabled(), c.start) << c.state << " " << int(c.roll);
        EXPECT_EQ(p.main->mnItmSaveLog->isEnabled(), c.start) << c.state;
        EXPECT_EQ(rec->btnSnimekVytvor->isEnabled(), c.snapshot) << c.state;
        EXPECT_EQ(p.main->mnItmSaveScreen->isEnabled(), c.snapshot) << c.state;
        EXPECT_EQ(rec->btnLogStop->isEnabled(), bool(c.state & StateLogging));
        EXPECT_EQ(rec->btnLogCreateMark1->isEnabled(), bool(c.state & StateLogging));
    }
    live.State = StateOffline;
    live.RollMode = 0;
    live.DeviceReady = 0;
    EXPECT_TRUE(p.Close());
}

// While the link reconnects ("Connecting..") the live state stays, but no
// sample comes: a log is not offered, and one asked for while the name was
// being chosen is refused with a word; with the device back it is offered
// again.
TEST_F(Recorder, NoLogStartsWhileTheDeviceIsAway)
{
    auto server = Simulator();
    const uint16_t port = server->port();
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, port);
    TfrmRecord* rec = p.gui()->RecorderPanel();
    TZozerParam& live = *p.app()->GetParams();
    GoRoll(p);
    ASSERT_TRUE(PumpUntil([&] { return rec->btnLogStart->isEnabled(); }));
    EXPECT_TRUE(p.main->mnItmSaveLog->isEnabled());

    server->stop();
    ASSERT_TRUE(PumpUntil([&] { return p.main->statusPanels[1]->text().startsWith(GetLangText(23)); }, 30000));
    ASSERT_TRUE(PumpUntil([&] { return !rec->btnLogStart->isEnabled(); }));
    EXPECT_FALSE(p.main->mnItmSaveLog->isEnabled());
    EXPECT_NE(live.State.load(), StateOffline);
    // The picture on the screen can still be kept.
    EXPECT_TRUE(rec->btnSnimekVytvor->isEnabled());

    // Start pressed just before the device went away: the name is chosen
    // now, and no log is made of the screen left behind.
    Choose(Path("away.sdf"));
    rec->btnLogStartClick(10);
    ASSERT_TRUE(PumpUntil([&] { return Boxes(QStringLiteral("NoDeviceBox")) == 1; }));
    EXPECT_EQ(LastBox(QStringLiteral("NoDeviceBox"))->spec.text, NoDeviceText());
    EXPECT_FALSE(QFile::exists(Path("away.sdf")));
    EXPECT_FALSE(live.State.load() & StateLogging);
    EXPECT_EQ(Boxes(QStringLiteral("RecordErrorBox")), 0);

    // The device back on its address: logs are offered again.
    devsim::Options options;
    options.scopeMainModule = true;
    devsim::Server again(options);
    ASSERT_TRUE(again.start(port)) << again.errorText().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return p.app()->IsConnectedToDevice() && live.DeviceReady.load(); }, 30000));
    GoRoll(p);
    ASSERT_TRUE(PumpUntil([&] { return rec->btnLogStart->isEnabled(); }));
    EXPECT_TRUE(p.main->mnItmSaveLog->isEnabled());
    EXPECT_TRUE(p.Close());
}

namespace {

// A log of two channels (1 and 3, with captions) on the 0.5 s/div roll row,
// written by the recorder's own writer.
void WriteRollLog(const QString& path)
{
    TZozerParam set;
    set.DeviceType = 32;
    set.ChannelCount = 4;
    set.SelectTimebaseTable(-1);
    set.TimebaseIndex = 17;
    const TTimebaseRow* row = set.CurrentTimebaseRow();
    ASSERT_NE(row, nullptr);
    set.SampleRate = row->SampleRate;
    set.SecPerDiv = row->SecPerDiv;
    set.RollMode = row->Roll;
    set.SamplesPerScreen = row->SamplesPerScreen;
    set.TrigMode = 3;
    set.Description = QStringLiteral("Volnoběh");
    for (int c = 0; c < ChannelMax; ++c) {
        set.Ch[size_t(c)].On = c == 0 || c == 2;
        set.SelectRangeTable(c, -1);
        set.Ch[size_t(c)].RangeIndex = c == 0 ? 5 : 7;   // 2 V/div, 10 V/div
    }
    set.Gui[0].Caption = QStringLiteral("Snímač");
    set.Gui[2].Caption = QStringLiteral("Vstřik");
    const uint32_t n = set.SamplesPerScreen;
    for (int c : {0, 2}) {
        TSampleRec& s = set.Samples[size_t(c)];
        for (uint32_t i = 0; i < n; ++i) {
            const float v = float(300.0 * std::sin(double(i) * (c + 1) * 0.0013));
            s.Values[i] = v;
            s.RawSamples[i] = uint16_t(int(v) + 512);
        }
        s.RingLen = n;
        s.Filled = n;
    }
    ASSERT_EQ(StartLog(set, path, LogTypeSnapshot), 0);
}

} // namespace

// A log opened while offline shows in every panel at once, not only after
// the first step: the channel frames carry the log's channels and ranges,
// the timebase panel its rate and its roll timebase (no Auto, Normal or
// Single there). Screenshots of the main window with the log, in both
// languages.
TEST_F(Recorder, AnOpenedLogShowsInEveryPanelWhileOffline)
{
    WriteRollLog(Path("roll.sdf"));
    for (const auto& [code, language] : {std::pair{1, "cs"}, std::pair{2, "en"}}) {
        SCOPED_TRACE(language);
        Suite suite(BelvaneIni(code));
        Program p(suite, {}, DeadPort());
        p.app()->SetOnline(false);
        p.main->showMaximized();
        TGUI_Control* g = p.gui();
        TfrmRecord* rec = g->RecorderPanel();
        ASSERT_TRUE(PumpUntil([&] { return g->State() == TGUI_Control::Idle; }));
        TfrmChannelSet* channels = g->ChannelPanel();
        TfrmTimebaseSet* timebase = g->TimebasePanel();
        ASSERT_EQ(channels->Params(), g->GetLogParams());

        Choose(Path("roll.sdf"));
        p.main->mnItmOpenLog->trigger();
        ASSERT_TRUE(PumpUntil([&] { return g->GetLogParams()->State.load() == StateLogOpen; }));
        ASSERT_TRUE(PumpUntil([&] {
            return channels->Frame(0)->edtChanName->text() == QStringLiteral("CH1") &&
                   channels->Frame(2)->edtChanName->text() == QStringLiteral("CH3") &&
                   !timebase->pnlRate->text().isEmpty();
        }, 5000)) << channels->Frame(0)->edtChanName->text().toStdString();
        EXPECT_EQ(channels->Frame(0)->btnON->text(), QStringLiteral("ON"));
        EXPECT_EQ(channels->Frame(1)->btnON->text(), QStringLiteral("OFF"));
        EXPECT_EQ(channels->Frame(2)->btnON->text(), QStringLiteral("ON"));
        EXPECT_EQ(channels->Frame(0)->cmbRange->currentText(), QStringLiteral("2V"));
        EXPECT_EQ(channels->Frame(2)->cmbRange->currentText(), QStringLiteral("10V"));
        EXPECT_EQ(timebase->pnlRate->text(), SampleRateText(10000));
        EXPECT_EQ(timebase->cmbRange->count(), 1);
        EXPECT_EQ(timebase->cmbRange->currentIndex(), 0);
        for (QPushButton* b : {timebase->btnAuto, timebase->btnNormal, timebase->btnSingle})
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_TRUE(timebase->btnFree->isEnabled());
        EXPECT_TRUE(rec->btnLogZavrit->isEnabled());
        // Nothing to record while offline.
        EXPECT_FALSE(rec->btnLogStart->isEnabled());
        EXPECT_FALSE(rec->btnSnimekVytvor->isEnabled());

        const int redraws = g->MainView()->RedrawCount();
        PumpUntil([&] { return g->MainView()->RedrawCount() > redraws + 1; }, 5000);
        testsupport::SaveScreenshot(p.main.get(), QStringLiteral("zozer_log_opened_offline"),
                                    QString::fromLatin1(language));
        EXPECT_TRUE(p.Close());
    }
}

TEST_F(Recorder, OpeningMovingPlayingAndZooming)
{
    Suite suite(BelvaneIni(1));
    Program p(suite, {}, DeadPort());
    p.app()->SetOnline(false);
    TfrmRecord* rec = p.gui()->RecorderPanel();
    TZozerParam& log = *p.gui()->GetLogParams();
    ASSERT_TRUE(Write(Path("bad.sdf"), OneChannelLog(10, 84, "ABCD")));
    ASSERT_TRUE(Write(Path("big.sdf"), OneChannelLog(1000001)));

    // A bad magic: text 11, no log.
    Choose(Path("bad.sdf"));
    rec->btnLogOtevrit->click();
    ASSERT_TRUE(PumpUntil([&] { return Boxes(QStringLiteral("RecordErrorBox")) == 1; }));
    EXPECT_EQ(LastBox(QStringLiteral("RecordErrorBox"))->spec.text, GetLangText(11));
    EXPECT_EQ(log.State.load(), StateOffline);
    EXPECT_FALSE(rec->btnLogZavrit->isEnabled());
    // Cancelled: no log.
    Choose(QString());
    rec->btnLogOtevrit->click();
    ASSERT_TRUE(testsupport::DeliverQueued());   // the dialog's answer taken
    EXPECT_EQ(log.State.load(), StateOffline);

    Choose(Path("big.sdf"));
    p.main->mnItmOpenLog->trigger();
    ASSERT_TRUE(PumpUntil([&] { return log.State.load() == StateLogOpen; }));
    EXPECT_TRUE(rec->btnLogZavrit->isEnabled());
    EXPECT_TRUE(rec->btnEditLog->isEnabled());
    EXPECT_TRUE(p.main->mnItmCloseLog->isEnabled());
    EXPECT_TRUE(p.main->mnItmExportLog->isEnabled());
    EXPECT_TRUE(rec->btnZoomOut->isEnabled());
    EXPECT_FALSE(rec->btnZoomIn->isEnabled());
    EXPECT_EQ(rec->edtLogType->text(), QStringLiteral("big.sdf, PC Color Log, Test, 1ch, 10ms/d"));
    EXPECT_EQ(rec->edtLogDelka->text(), QStringLiteral("00:00:10.000"));
    EXPECT_EQ(rec->Player().Stream()->openMode() & QIODevice::ReadWrite, QIODevice::ReadOnly);

    rec->tbPosition->setValue(500);
    EXPECT_EQ(rec->Player().Position, 500000);
    EXPECT_EQ(rec->edtLogPozice->text(), QStringLiteral("00:00:05.000"));
    rec->btnLogGoToRightShort->click();
    EXPECT_EQ(rec->Player().Position, 501000);
    rec->btnLogGoToLeftShort->click();
    rec->btnLogGoToLeftShort->click();
    EXPECT_EQ(rec->Player().Position, 499000);

    // Three presses: 256 frames a tick; the end pauses and resets the step.
    for (int i = 0; i < 3; ++i)
        rec->btnLogPlay->click();
    EXPECT_EQ(rec->Player().PlayStep, 256);
    EXPECT_TRUE(rec->tmrLogPlay->isActive());
    EXPECT_EQ(rec->btnLogPlay->toolTip(), GetLangText(126));
    rec->tbPosition->setValue(1000);
    ASSERT_TRUE(PumpUntil([&] { return !rec->tmrLogPlay->isActive(); }, 30000));
    EXPECT_EQ(rec->Player().PlayStep, 32);
    EXPECT_EQ(rec->btnLogPlay->toolTip(), GetLangText(125));

    // Zoom out five times, back in to 1.
    for (int i = 0; i < 5; ++i)
        rec->btnZoomOut->click();
    EXPECT_EQ(LogDecimation[size_t(rec->Player().Reader().DecimationIndex)], 50);
    EXPECT_FALSE(rec->btnZoomOut->isEnabled());
    EXPECT_TRUE(rec->btnZoomIn->isEnabled());
    for (int i = 0; i < 5; ++i)
        rec->btnZoomIn->click();
    EXPECT_EQ(rec->Player().Reader().DecimationIndex, 0);
    EXPECT_FALSE(rec->btnZoomIn->isEnabled());

    // Close: everything off again.
    rec->btnLogZavrit->click();
    EXPECT_EQ(log.State.load(), StateOffline);
    EXPECT_FALSE(rec->btnLogZavrit->isEnabled());
    EXPECT_FALSE(rec->btnZoomOut->isEnabled());
    EXPECT_FALSE(p.main->mnItmExportLog->isEnabled());
    EXPECT_EQ(rec->edtLogType->text(), QStringLiteral("- - -"));
    EXPECT_TRUE(p.Close());
}

TEST_F(Recorder, CommandLineOpensTheLogOffline)
{
    auto server = Simulator();
    ASSERT_TRUE(Write(Path("cmd.sdf"), OneChannelLog(5000)));
    ASSERT_TRUE(QFile::setPermissions(Path("cmd.sdf"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    Suite suite(BelvaneIni(1));
    TfrmMainOptions options;
    options.arguments = QStringList{Path("cmd.sdf")};
    Program p(suite, options, server->port());
    TZozerParam& log = *p.gui()->GetLogParams();
    ASSERT_TRUE(PumpUntil([&] { return log.State.load() == StateLogOpen; }));
    EXPECT_FALSE(p.app()->IsOnline());
    ASSERT_TRUE(PumpUntil([&] { return p.main->statusPanels[1]->text() == GetLangText(22); }));
    // Two whole passes of the acquisition thread from here, each of which
    // would have connected.
    const uint64_t passes = p.app()->PassesForTests();
    ASSERT_TRUE(PumpUntil([&] { return p.app()->PassesForTests() >= passes + 3; }));
    EXPECT_FALSE(p.app()->IsOnline());
    EXPECT_EQ(server->acceptedConnections(), 0u);
    EXPECT_EQ(Boxes(QStringLiteral("RecordErrorBox")), 0);
    EXPECT_TRUE(p.Close());
}

TEST_F(Recorder, HeaderEditAndItsFailures)
{
    Suite suite(BelvaneIni(1));
    Program p(suite, {}, DeadPort());
    p.app()->SetOnline(false);
    TfrmRecord* rec = p.gui()->RecorderPanel();
    TZozerParam& log = *p.gui()->GetLogParams();
    auto editCaption = [&](int channel, const QString& text) {
        m_answers.dialogAnswer = QDialog::Accepted;
        m_answers.onDialog = [channel, text](QDialog* d) {
            ASSERT_EQ(d->objectName(), QStringLiteral("frmLogMeta"));
            d->show();
            testsupport::Find<QLineEdit>(d, QStringLiteral("edtPopisCh%1").arg(channel))->setText(text);
            testsupport::Find<QPushButton>(d, QStringLiteral("btnOK"))->click();
        };
    };

    ASSERT_TRUE(Write(Path("edit.sdf"), OneChannelLog(100)));
    Choose(Path("edit.sdf"));
    rec->btnLogOtevrit->click();
    ASSERT_TRUE(PumpUntil([&] { return log.State.load() == StateLogOpen; }));
    editCaption(1, QStringLiteral("Primár"));
    rec->btnEditLog->click();
    ASSERT_TRUE(PumpUntil([&] { return log.Gui[0].Caption == QStringLiteral("Primár"); }));
    ASSERT_TRUE(testsupport::DeliverQueued());
    const QByteArray file = ReadAll(Path("edit.sdf"));
    EXPECT_EQ(QByteArray(file.constData() + SdfHeaderSize + SdfCaptionAt), QByteArray("Prim\xE1r"));
    EXPECT_EQ(Boxes(QStringLiteral("RecordErrorBox")), 0);

    // Removed after opening: text 15, nothing made anew.
    ASSERT_TRUE(QFile::remove(Path("edit.sdf")));
    editCaption(1, QStringLiteral("Again"));
    rec->btnEditLog->click();
    ASSERT_TRUE(PumpUntil([&] { return Boxes(QStringLiteral("RecordErrorBox")) == 1; }));
    EXPECT_TRUE(LastBox(QStringLiteral("RecordErrorBox"))->spec.text.endsWith(GetLangText(15)));
    EXPECT_FALSE(QFile::exists(Path("edit.sdf")));

    // An old screen file: text 16, the new caption still in the log set.
    QByteArray old = OneChannelLog(0, 17, "OSC1");
    velstra::PutU32LE(reinterpret_cast<uint8_t*>(old.data()) + SdfHeaderSize + SdfOldCountAt, 2);
    velstra::PutU16LE(reinterpret_cast<uint8_t*>(old.data()) + SdfHeaderSize + SdfRangeAt, 1);
    old += QByteArray(8, '\0');
    ASSERT_TRUE(Write(Path("old.sdf"), old));
    Choose(Path("old.sdf"));
    rec->btnLogOtevrit->click();
    ASSERT_TRUE(PumpUntil([&] { return log.State.load() == StateLogOpen; }));
    EXPECT_FALSE(rec->btnZoomOut->isEnabled());
    editCaption(1, QStringLiteral("Nový"));
    rec->btnEditLog->click();
    ASSERT_TRUE(PumpUntil([&] { return Boxes(QStringLiteral("RecordErrorBox")) == 2; }));
    EXPECT_EQ(LastBox(QStringLiteral("RecordErrorBox"))->spec.text, GetLangText(16));
    EXPECT_EQ(log.Gui[0].Caption, QStringLiteral("Nový"));
    EXPECT_EQ(ReadAll(Path("old.sdf")), old);
    EXPECT_TRUE(p.Close());
}

TEST_F(Recorder, LogExportRunsBlockByBlock)
{
    Suite suite(BelvaneIni(1));
    Program p(suite, {}, DeadPort());
    p.app()->SetOnline(false);
    TfrmRecord* rec = p.gui()->RecorderPanel();
    TZozerParam& log = *p.gui()->GetLogParams();
    ASSERT_TRUE(Write(Path("exp.sdf"), OneChannelLog(95000)));
    Choose(Path("exp.sdf"));
    rec->btnLogOtevrit->click();
    ASSERT_TRUE(PumpUntil([&] { return log.State.load() == StateLogOpen; }));
    rec->btnZoomOut->click();
    rec->tbPosition->setValue(200);
    const int64_t position = rec->Player().Position;

    Choose(Path("exp.mwf"));
    p.main->mnItmExportLog->trigger();
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(Path("exp.mwf")) && !rec->Exporting(); }, 30000));
    EXPECT_TRUE(rec->boxLogOtevrit->isEnabled());
    const QByteArray file = ReadAll(Path("exp.mwf"));
    ASSERT_GT(file.size(), MwfHeaderSize + MwfRecordSize + 6);
    EXPECT_EQ(velstra::GetU32LE(reinterpret_cast<const uint8_t*>(file.constData()) + MwfHeaderSize + MwfRecordSize + 2),
              uint32_t(95000 * 2));
    EXPECT_EQ(rec->Player().Reader().DecimationIndex, 1);
    EXPECT_EQ(rec->Player().Position, position);
    EXPECT_EQ(rec->tbPosition->value(), 200);

    EXPECT_TRUE(p.Close());
}

TEST_F(Recorder, ColourAndHeaderDialogs)
{
    Suite suite(BelvaneIni(1));
    Program p(suite, {}, DeadPort());
    TZozerParam& live = *p.app()->GetParams();
    TZozerParam& log = *p.gui()->GetLogParams();
    TfrmVisualSet& vs = *p.visualSet;
    vs.SetParams(&live, &log, p.gui());
    const TColor back = live.ColBack;
    const TColor ch1 = live.Gui[0].Color;

    // A scheme, then Cancel: nothing changes.
    vs.show();
    vs.ComboBox1->setCurrentIndex(2);
    Q_EMIT vs.ComboBox1->activated(2);
    EXPECT_EQ(vs.pnlColBackgrnd->Colour(), 0xFFFFFFu);
    vs.btnCancel->click();
    EXPECT_EQ(live.ColBack, back);
    EXPECT_EQ(live.Gui[0].Color, ch1);

    // Default and OK; a marker colour picked in the colour dialog.
    vs.show();
    vs.btnDefault->click();
    m_answers.dialogAnswer = QDialog::Accepted;
    m_answers.onDialog = [](QDialog* d) {
        ASSERT_EQ(d->objectName(), QStringLiteral("dlgColor"));
        static_cast<QColorDialog*>(d)->setCurrentColor(QColor(0x12, 0x34, 0x56));
    };
    {
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, vs.pnlColMark2->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, vs.pnlColMark2->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vs.pnlColMark2, &press);
        QApplication::sendEvent(vs.pnlColMark2, &release);
    }
    ASSERT_TRUE(PumpUntil([&] { return vs.pnlColMark2->Colour() == 0x563412u; }));
    vs.btnOK->click();
    const TColor liveDefaults[] = {0x0000FF, 0x00FFFF, 0x008000, 0xFF0000, 0xFF00FF, 0x008080, 0x00FF00, 0xFFFF00};
    const TColor logDefaults[] = {0x8080FF, 0x80FFFF, 0x80C080, 0xFF8080, 0xFF80FF, 0x80C0C0, 0x80FF80, 0xFFFF80};
    for (int c = 0; c < ChannelMax; ++c) {
        EXPECT_EQ(live.Gui[size_t(c)].Color, liveDefaults[c]) << c;
        EXPECT_EQ(log.Gui[size_t(c)].Color, logDefaults[c]) << c;
    }
    for (TZozerParam* s : {&live, &log}) {
        EXPECT_EQ(s->ColMark0, 0xC0DCC0u);
        EXPECT_EQ(s->ColMark1, 0x563412u);
        EXPECT_EQ(s->ColCursH, 0xC0DCC0u);
        EXPECT_EQ(s->ColCursV, 0xF0CAA6u);
        EXPECT_EQ(s->ColGrid, 0xC0C0C0u);
        EXPECT_EQ(s->ColBack, 0x000000u);
    }
    EXPECT_EQ(QColorDialog::customColor(0), QColor(0xFF, 0, 0));
    EXPECT_EQ(QColorDialog::customColor(9), QColor(0xA6, 0xCA, 0xF0));

    // The caption typed for channel 5 is channel 5's, and reaches the next
    // log's header from the live set.
    TfrmLogMeta& meta = *p.logMeta;
    meta.SetParams(&live);
    meta.show();
    EXPECT_EQ(testsupport::Find<QLabel>(&meta, QStringLiteral("lblPopisCh5"))->text(),
              GetLangText(42).remove(QLatin1Char('&')) + QStringLiteral(" 5"));
    testsupport::Find<QLineEdit>(&meta, QStringLiteral("edtPopisCh5"))->setText(QStringLiteral("Vstřik"));
    meta.edtPopisMereni->setText(QStringLiteral("Motor"));
    meta.btnOK->click();
    EXPECT_EQ(live.Gui[4].Caption, QStringLiteral("Vstřik"));
    EXPECT_EQ(live.Description, QStringLiteral("Motor"));
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        live.ChannelCount = 8;
        for (int c = 0; c < ChannelMax; ++c)
            live.Ch[size_t(c)].On = c == 1 || c == 4;
    }
    ASSERT_EQ(StartLog(live, Path("caps.sdf"), LogTypeSnapshot), 0);
    const QByteArray caps = ReadAll(Path("caps.sdf"));
    EXPECT_EQ(QByteArray(caps.constData() + SdfHeaderSize + SdfRecordSize + SdfCaptionAt), QByteArray("Vst\xF8ik"));
    EXPECT_EQ(QByteArray(caps.constData() + SdfDescriptionAt), QByteArray("Motor"));
    EXPECT_TRUE(p.Close());
}

TEST_F(Recorder, EveryFileDialogStartsInTheDataFolderItMakes)
{
    // A fresh suite: the oscilloscope's data folder does not exist yet.
    const QString data = Path("Data/Zozer/UserCharts");
    Suite suite(testsupport::IniText(QString::fromLatin1(BelvaneIni(1)) + QStringLiteral("[DataPath]\r\nZozer=") + data +
                                     QStringLiteral("\r\n")));
    Program p(suite, {}, DeadPort());
    TfrmRecord* rec = p.gui()->RecorderPanel();
    ASSERT_NE(rec, nullptr);
    struct Seen {
        QString dialog, folder, name;
    };
    std::vector<Seen> seen;
    QString choose;   // the file the next dialog chooses; empty: cancelled
    m_answers.onDialog = [&](QDialog* d) {
        auto* f = qobject_cast<QFileDialog*>(d);
        if (!f)
            return;
        auto* edit = f->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        seen.push_back({f->objectName(), f->directory().absolutePath(), edit ? edit->text() : QStringLiteral("?")});
        m_answers.dialogAnswer = choose.isEmpty() ? int(QDialog::Rejected) : int(QDialog::Accepted);
        if (!choose.isEmpty())
            f->selectFile(choose);
    };

    rec->btnLogStartClick(1);
    rec->btnLogOtevritClick();
    p.main->mnItmExportClick();
    p.gui()->MainView()->btnExportBMPClick();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(QFileInfo(data).isDir());
    for (const Seen& s : seen)
        EXPECT_EQ(s.folder, data) << s.dialog.toStdString();
    // The recorder proposes no name at first (not the folder's)...
    EXPECT_EQ(seen[0].dialog, QStringLiteral("dlgSave"));
    EXPECT_EQ(seen[0].name, QString());
    // ...and then the name of the last file chosen, as a log.
    choose = data + QStringLiteral("/engine idle.txt");
    rec->btnLogStartClick(1);
    choose.clear();
    rec->btnLogStartClick(10);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[5].name, QStringLiteral("engine idle.sdf"));
    EXPECT_EQ(seen[5].folder, data);
    EXPECT_TRUE(p.Close());
}

// Each dialog names a file type once, and the picture export proposes a
// name in the program's language.
TEST_F(Recorder, FileDialogsSpeakTheProgramsLanguage)
{
    const struct {
        int language;
        const char* picture;
        const char *sdf, *png, *mwf;   // the name filters, "; " between two
    } cases[] = {
        {1, "Obrazek", "Log z osciloskopu (*.sdf)", "Obrázek ve formátu PNG (*.png); Rastrový obrázek (*.bmp)",
         "Oscilogram ve formátu MWF (*.mwf)"},
        {2, "Picture", "Zozer Data File (*.sdf)", "Picture in PNG format (*.png); Bitmap picture (*.bmp)",
         "Oscilogram in MWF format (*.mwf)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        Suite suite(BelvaneIni(c.language));
        Program p(suite, {}, DeadPort());
        std::map<QString, std::string> filters;
        QString pictureName;
        m_answers.dialogAnswer = int(QDialog::Rejected);
        m_answers.onDialog = [&](QDialog* d) {
            auto* f = qobject_cast<QFileDialog*>(d);
            if (!f)
                return;
            filters[f->objectName()] = f->nameFilters().join(QStringLiteral("; ")).toStdString();
            if (f->objectName() == QLatin1String("SaveDialog1"))
                if (auto* edit = f->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    pictureName = edit->text();
        };
        TfrmRecord* rec = p.gui()->RecorderPanel();
        ASSERT_NE(rec, nullptr);
        rec->btnLogStartClick(1);
        rec->btnLogOtevritClick();
        p.main->mnItmExportClick();
        p.gui()->MainView()->btnExportBMPClick();
        EXPECT_EQ(filters[QStringLiteral("dlgSave")], c.sdf);
        EXPECT_EQ(filters[QStringLiteral("dlgOpen")], c.sdf);
        EXPECT_EQ(filters[QStringLiteral("dlgExport")], c.mwf);
        EXPECT_EQ(filters[QStringLiteral("SaveDialog1")], c.png);
        EXPECT_EQ(pictureName.toStdString(), c.picture);
        m_answers.onDialog = nullptr;
        EXPECT_TRUE(p.Close());
    }
}

TEST_F(Recorder, Screenshots)
{
    for (const auto& [code, language] : {std::pair{1, "cs"}, std::pair{2, "en"}}) {
        Suite suite(BelvaneIni(code));
        Program p(suite, {}, DeadPort());
        p.app()->SetOnline(false);
        TfrmRecord* rec = p.gui()->RecorderPanel();
        TZozerParam& live = *p.app()->GetParams();
        const QString lang = QString::fromLatin1(language);
        ASSERT_TRUE(Write(Path("shot.sdf"), OneChannelLog(200000)));
        Choose(Path("shot.sdf"));
        rec->btnLogOtevrit->click();
        ASSERT_TRUE(PumpUntil([&] { return rec->btnLogZavrit->isEnabled(); }));
        rec->tbPosition->setValue(250);
        rec->btnLogPlay->click();
        rec->pgc->setCurrentWidget(rec->sheetRead);
        testsupport::SaveScreenshot(rec, QStringLiteral("zozer_recorder_read"), lang);
        rec->btnLogPauseClick();
        // The logging page as it looks while a log is written.
        live.State = StateRunning | StateLogging;
        live.RecordedTime = 3723004;
        rec->RefreshPanel();
        rec->pgc->setCurrentWidget(rec->sheetRecord);
        testsupport::SaveScreenshot(rec, QStringLiteral("zozer_recorder_record"), lang);
        live.State = StateOffline;
        live.RecordedTime = 0;

        p.visualSet->SetParams(&live, p.gui()->GetLogParams(), p.gui());
        p.visualSet->show();
        testsupport::SaveScreenshot(p.visualSet.get(), QStringLiteral("zozer_visualset"), lang);
        p.visualSet->btnCancel->click();
        p.logMeta->SetParams(&live);
        p.logMeta->show();
        testsupport::SaveScreenshot(p.logMeta.get(), QStringLiteral("zozer_logmeta"), lang);
        p.logMeta->btnCancel->click();
        EXPECT_TRUE(p.Close());
    }
}
