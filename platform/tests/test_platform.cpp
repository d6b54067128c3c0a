// ctest-labels: tsan
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "platform/tick.h"
#include "platform/version.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(Codepage, RoundTripsCzechLettersAndReplacesUnknownWithQuestionMark)
{
    const QString text = QString::fromUtf8("Příliš žluťoučký kůň úpěl ďábelské ódy");
    const QByteArray cp = platform::ToCp1250(text);
    EXPECT_EQ(cp.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(cp.at(1)), 0xF8);   // ř
    EXPECT_EQ(platform::FromCp1250(cp), text);
    EXPECT_EQ(platform::ToCp1250(QString::fromUtf8("a€b")), QByteArray("a\x80" "b"));
    EXPECT_EQ(platform::ToCp1250(QString::fromUtf8("日本")), QByteArray("??"));
}

// Every byte has a character and comes back as the same byte: the five
// bytes the code page gives no letter read as the control characters of
// their own number; other control characters and letters outside the code
// page are written as '?'.
TEST(Codepage, EveryByteReadsAsACharacterThatIsWrittenBackAsTheSameByte)
{
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, static_cast<char>(b));
        const QString text = platform::FromCp1250(one);
        ASSERT_EQ(text.size(), 1) << b;
        EXPECT_EQ(platform::ToCp1250(text), one) << b;
        if (b != '?')
            EXPECT_NE(text.at(0), QLatin1Char('?')) << b;   // only '?' itself reads as '?'
    }
    struct Case {
        unsigned char byte;
        char16_t unicode;
    };
    const Case cases[] = {
        {0x81, 0x0081}, {0x83, 0x0083}, {0x88, 0x0088}, {0x90, 0x0090}, {0x98, 0x0098},   // no letter
        {0x80, 0x20AC}, {0x8A, 0x0160}, {0x9A, 0x0161}, {0xA0, 0x00A0}, {0xD8, 0x0158},
        {0xF2, 0x0148}, {0xC1, 0x00C1}, {0x3F, u'?'},  {0x00, 0x0000},
    };
    for (const Case& c : cases) {
        const QString text = platform::FromCp1250(QByteArray(1, static_cast<char>(c.byte)));
        EXPECT_EQ(text.at(0).unicode(), c.unicode) << int(c.byte);
    }
    // The whole range in one string, both ways.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(platform::ToCp1250(platform::FromCp1250(all)), all);
    // Control characters without a byte of their own and letters outside the
    // code page stay '?'.
    EXPECT_EQ(platform::ToCp1250(QString(QChar(0x0080)) + QChar(0x0085) + QChar(0x009F) + QChar(0x00C5)),
              QByteArray("????"));
}

// Which texts Windows-1250 holds whole: a writer of a Windows-1250 file
// turns the file UTF-8 for any other.
TEST(Codepage, FitsCp1250TellsWhetherEveryCharacterHasItsByte)
{
    struct Case {
        QString text;
        bool fits;
    };
    const Case cases[] = {
        {QString(), true},
        {QString::fromUtf8("Nastavení Příliš žluťoučký kůň € ß ÷"), true},
        {QString(QChar(0x81)) + QChar(0x83) + QChar(0x88) + QChar(0x90) + QChar(0x98), true},   // bytes without a letter
        {QString::fromUtf8("Nastavení λ"), false},
        {QString::fromUtf8("città"), false},
        {QString::fromUtf8("modèles"), false},
        {QString::fromUtf8("Año"), false},
        {QString::fromUtf8("a😀"), false},                          // outside the BMP
        {QString(QChar(0x80)), false},                               // a control character the bytes do not read as
        {QStringLiteral("a") + QChar(0xD800) + QStringLiteral("z"), true},   // half a pair alone
        {QStringLiteral("a") + QChar(0xDC00), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FitsCp1250(c.text), c.fits) << c.text.toStdString();
        EXPECT_EQ(platform::ToCp1250(c.text).contains('?'), !c.fits || c.text.contains(QChar(0xD800)) ||
                                                                 c.text.contains(QChar(0xDC00)))
            << c.text.toStdString();
    }
}

// How a file's text is read: UTF-8 only behind a whole mark that valid UTF-8
// follows; behind a mark that no valid UTF-8 follows, Windows-1250.
TEST(Codepage, FileTextIsUtf8OnlyBehindAMarkThatValidUtf8Follows)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        qsizetype start;
        bool utf8;
        const char* text;   // UTF-8 of the text read
    };
    const Case cases[] = {
        {"no mark, Windows-1250", "Plze\xF2", 0, false, "Plzeň"},
        {"no mark, UTF-8 is read as Windows-1250", "Plze\xC5\x88", 0, false, "Plze\xC4\xB9\xC2\x88"},
        {"mark and UTF-8", "\xEF\xBB\xBFPlze\xC5\x88", 3, true, "Plzeň"},
        {"mark and Windows-1250", "\xEF\xBB\xBF\xD8" "eho\xF8", 3, false, "Řehoř"},
        {"mark and a cut UTF-8 letter at the end", "\xEF\xBB\xBFPlze\xC5", 3, false, "PlzeĹ"},
        {"mark and an encoded surrogate", "\xEF\xBB\xBF\xED\xA0\x80", 3, false, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"mark only", "\xEF\xBB\xBF", 3, true, ""},
        {"part of a mark", "\xEF\xBBx", 0, false, "ď»x"},
    };
    for (const Case& c : cases) {
        const platform::FileTextForm form = platform::FileTextFormOf(c.bytes);
        EXPECT_EQ(form.start, c.start) << c.what;
        EXPECT_EQ(form.utf8, c.utf8) << c.what;
        EXPECT_EQ(platform::FromFileText(c.bytes), QString::fromUtf8(c.text)) << c.what;
    }
}

TEST(Codepage, FixedFieldStopsAtTerminatorOrFieldEnd)
{
    const unsigned char withZero[6] = {'a', 'b', 0, 'c', 'd', 'e'};
    EXPECT_EQ(platform::FixedFieldText(withZero, 6), QStringLiteral("ab"));
    const unsigned char full[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(platform::FixedFieldText(full, 4), QStringLiteral("wxyz"));
}

TEST(Paths, SafeFileNames)
{
    // A plain name may hold a colon; a safe one may not.
    struct Case { const char* name; bool safe; bool plain; };
    const Case cases[] = {
        {"Skoda.png", true, true}, {"dict_01-cz", true, true}, {"", false, false}, {".", false, false},
        {"..", false, false}, {"../x", false, false}, {"a/b", false, false}, {"a\\b", false, false},
        {"C:x", false, true}, {"a\nb", false, false}, {"a\x7f", false, false}, {"..x", true, true},
        {"J. Novak..err", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::IsSafeFileName(QString::fromUtf8(c.name)), c.safe) << c.name;
        EXPECT_EQ(platform::IsPlainFileName(QString::fromUtf8(c.name)), c.plain) << c.name;
    }
}

TEST(Paths, XdgFoldersFollowTheEnvironment)
{
    testsupport::IsolatedHome home;
    EXPECT_EQ(platform::CommonAppDataDir(), home.dataDir());
    EXPECT_EQ(platform::UserConfigDir(), home.configDir());
    EXPECT_TRUE(platform::ProgramDir().endsWith('/'));
    EXPECT_TRUE(QFile::exists(platform::ProgramFilePath()));
}

TEST(Process, MapsSuiteProgramPaths)
{
    EXPECT_EQ(platform::MapSuiteProgramPath(".\\Starter\\Pivella.exe", "/opt/suite/"), "/opt/suite/Starter/Pivella");
    EXPECT_EQ(platform::MapSuiteProgramPath("..\\Archive\\Tomvera.exe", "/opt/suite/Starter"),
              "/opt/suite/Archive/Tomvera");
    EXPECT_EQ(platform::MapSuiteProgramPath("/usr/bin/true", "/x"), "/usr/bin/true");
}

TEST(Process, StartsAProgramWithoutAShellAndRefusesAMissingOne)
{
    QTemporaryDir dir;
    const QString marker = dir.path() + "/touched; echo injected";
    qint64 pid = 0;
    ASSERT_TRUE(platform::StartProgram("/usr/bin/touch", {marker}, dir.path(), &pid));
    // Waits for the file the program makes, however slow the machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::WaitMs(10000));
    while (!QFile::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(QFile::exists(marker));   // the argument stayed one argument
    EXPECT_FALSE(platform::StartProgram(dir.path() + "/missing", {}, dir.path()));
}

TEST(Version, IsTheBuildVersion)
{
    EXPECT_EQ(platform::FileVersion() >> 16, static_cast<uint32_t>(VELSTRA_VERSION_MAJOR));
    EXPECT_EQ(platform::FileVersion() & 0xFFFF, static_cast<uint32_t>(VELSTRA_VERSION_MINOR));
}

class CountingThread : public platform::TThread {
public:
    explicit CountingThread(bool suspended) : TThread(suspended) {}
    ~CountingThread() override { Terminate(); WaitFor(); }
    std::atomic<int> entered{0};
    std::atomic<int> passes{0};

protected:
    void Execute() override
    {
        ++entered;
        while (!Terminated()) {
            ++passes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST(Thread, SuspendedThreadRunsOnlyAfterStartAndEndsOnTerminate)
{
    {
        // Never started: waiting for it joins whatever thread it may have
        // made, and Execute never began.
        CountingThread never(true);
        EXPECT_TRUE(never.Suspended());
        never.Terminate();
        never.WaitFor();
        EXPECT_EQ(never.entered.load(), 0);
        EXPECT_TRUE(never.Finished());
    }
    CountingThread t(true);
    EXPECT_EQ(t.entered.load(), 0);
    EXPECT_TRUE(t.Suspended());
    t.Start();
    while (t.passes.load() == 0)
        std::this_thread::yield();
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
    t.WaitFor();   // a second wait is harmless
}

TEST(Thread, NeverStartedThreadCanBeDestroyed)
{
    CountingThread t(true);
    t.Terminate();
}

TEST(Tick, IsSteadyAndMovesInMilliseconds)
{
    // The tick's interval lies within the steady clock's interval around it,
    // however long the sleep took on this machine.
    using Clock = std::chrono::steady_clock;
    const auto outerStart = Clock::now();
    const uint32_t a = platform::GetTickCount();
    const auto innerStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto innerEnd = Clock::now();
    const uint32_t d = platform::GetTickCount() - a;
    const auto outerEnd = Clock::now();
    const auto ms = [](Clock::duration t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); };
    // A tick counts whole milliseconds: one more or less at each end.
    EXPECT_GE(int64_t(d), ms(innerEnd - innerStart) - 1);
    EXPECT_LE(int64_t(d), ms(outerEnd - outerStart) + 1);
    EXPECT_GE(d, 29u);
}

} // namespace
