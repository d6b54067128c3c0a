#include "common/Common_utils.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>

using namespace velstra;

TEST(PluralText, PicksTheFormByNumber)
{
    struct Case { int n; const char* forms; const char* expected; };
    const Case cases[] = {
        {0, "faults|fault|faults|faults", "0 faults"},
        {1, "faults|fault|faults|faults", "1 fault"},
        {4, "faults|fault|faults|faults", "4 faults"},
        {5, "faults|fault|faults|faults", "5 faults"},
        {2, "chyb|chyba|chyby|chyb", "2 chyby"},
        {7, "a|b", "7 "},
        {1, "", "1 "},
        {0, "", "0 "},
        {-3, "a|b|c", "-3 c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluralText(c.n, QString::fromUtf8(c.forms)), QString::fromUtf8(c.expected)) << c.n << c.forms;
}

TEST(WriteLog, BuildsTheLineAndHandsItToTheDebugLog)
{
    testsupport::LogCapture log;
    WriteLog(LOG_ERROR, "COMM", "comm_layer.cpp", "TCommLayer::PingProc", 42, "COMM02: Ping error");
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().at(0),
              "ERROR: COMM: COMM02: Ping error   (in comm_layer.cpp (42): TCommLayer::PingProc) ");
    EXPECT_TRUE(FormatLogLine(LOG_DEBUG, "", "f", "g", 1, "x").startsWith("DEBUG: : x   (in f (1): g) "));
    EXPECT_TRUE(FormatLogLine(LOG_WARNING, "BT", "f", "g", 1, "x").startsWith("WARNING: BT: "));
    EXPECT_TRUE(FormatLogLine(LOG_INFO, "BT", "f", "g", 1, "x").startsWith("INFO: BT: "));
}

// The function a log line names, from the full names both compilers give.
TEST(WriteLog, NamesTheFunctionAsClassAndMethod)
{
    struct Case { const char* pretty; const char* name; };
    const Case cases[] = {
        {"int pivella::TCommThread::HardwareAndHandshake()", "TCommThread::HardwareAndHandshake"},
        {"void pivella::TForm2Results::FileChosen(const QString &)", "TForm2Results::FileChosen"},
        // A lambda inside a method, as clang and GCC write it.
        {"auto pivella::TCommThread::AnswerScreen(uint32_t, uint32_t &)::(anonymous class)::operator()() const",
         "TCommThread::AnswerScreen"},
        {"pivella::TCommThread::AnswerScreen(uint32_t, uint32_t&)::<lambda()>", "TCommThread::AnswerScreen"},
        // A free function in an anonymous namespace keeps its name alone.
        {"void pivella::(anonymous namespace)::Note(const QString &)", "Note"},
        {"void pivella::{anonymous}::Note(const QString&)", "Note"},
        {"pivella::TForm1::TForm1(TForm1Options, QWidget *)", "TForm1::TForm1"},
        {"std::vector<int, std::allocator<int> > velstra::CZV_Menu::Ids() const", "CZV_Menu::Ids"},
        {"int main(int, char **)", "main"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogFunctionName(c.pretty), QByteArray(c.name)) << c.pretty;

    // A line written here names this file, this line and this test.
    testsupport::LogCapture log;
    const int line = __LINE__ + 1;
    VLOG_HERE(LOG_DEBUG, "HERE", QStringLiteral("x"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines().at(0), QStringLiteral("DEBUG: HERE: x   (in common/tests/test_common_utils.cpp (%1): "
                                                "WriteLog_NamesTheFunctionAsClassAndMethod_Test::TestBody) ")
                                     .arg(line));
}

TEST(ProgramVersion, FormatsMajorAndTwoDigitMinor)
{
    EXPECT_EQ(FormatProgramVersion((5u << 16) | 3), "5.03");
    EXPECT_EQ(FormatProgramVersion((12u << 16) | 145), "12.145");
    EXPECT_EQ(FormatProgramVersion(0xFFFFFFFFu), "???");
    EXPECT_EQ(GetProgramVersion(), FormatProgramVersion((VELSTRA_VERSION_MAJOR << 16) | VELSTRA_VERSION_MINOR));
}

TEST(GetListString, OutsideTheListIsEmpty)
{
    const QStringList l{"a", "b"};
    EXPECT_EQ(GetListString(l, 1), "b");
    EXPECT_EQ(GetListString(l, 2), "");
    EXPECT_EQ(GetListString(l, -1), "");
    EXPECT_EQ(CopyText("abc"), "abc");
}

TEST(WriteLog, IdenticalLinesInARowAreCollapsedPerCategory)
{
    testsupport::LogCapture log;
    // A flood of one line in one category, with another category in between.
    for (int i = 0; i < 5000; ++i) {
        WriteLog(LOG_ERROR, "FLOOD", "f.cpp", "F", 7, "Mismatched pair received!");
        if (i % 1000 == 0)
            WriteLog(LOG_INFO, "OTHER", "g.cpp", "G", 9, "still here");
    }
    WriteLog(LOG_INFO, "FLOOD", "f.cpp", "F", 8, "something else");
    EXPECT_EQ(log.count("Mismatched pair received!"), 10);   // the first ten as they are
    EXPECT_EQ(log.count("still here"), 5);                    // another category is never held back
    // The summary names the repeated line's source, as every line does.
    EXPECT_EQ(log.count(QStringLiteral("ERROR: FLOOD: ") + QChar(0x2026) + " repeated 4990 times   (in f.cpp (7): F) "),
              1);
    EXPECT_EQ(log.lines().last(), "INFO: FLOOD: something else   (in f.cpp (8): F) ");
    // A line that comes again after another one is written again.
    WriteLog(LOG_ERROR, "FLOOD", "f.cpp", "F", 7, "Mismatched pair received!");
    EXPECT_EQ(log.count("Mismatched pair received!"), 11);
}

// The summary's count reads as English does: "1 time", else "N times"; the
// rest of the line stays as it is.
TEST(WriteLog, TheRepeatSummarySaysTimeForOneAndTimesOtherwise)
{
    struct Case {
        int lines;   // identical lines in a row, the first ten written whole
        const char* summary;
    };
    for (const Case c : {Case{11, " repeated 1 time   (in f.cpp (7): F) "}, Case{12, " repeated 2 times   (in f.cpp (7): F) "},
                         Case{31, " repeated 21 times   (in f.cpp (7): F) "}}) {
        SCOPED_TRACE(c.lines);
        testsupport::LogCapture log;
        for (int i = 0; i < c.lines; ++i)
            WriteLog(LOG_WARNING, "ONCE", "f.cpp", "F", 7, "line");
        WriteLog(LOG_WARNING, "ONCE", "f.cpp", "F", 8, "another line");
        ASSERT_EQ(log.lines().size(), 12);
        EXPECT_EQ(log.lines().at(10), QStringLiteral("WARNING: ONCE: ") + QChar(0x2026) + QLatin1String(c.summary));
    }
    // Ten in a row are all written: nothing to tell.
    testsupport::LogCapture log;
    for (int i = 0; i < 10; ++i)
        WriteLog(LOG_WARNING, "TEN", "f.cpp", "F", 7, "line");
    WriteLog(LOG_WARNING, "TEN", "f.cpp", "F", 8, "another line");
    EXPECT_EQ(log.count(QStringLiteral("repeated")), 0);
    EXPECT_EQ(log.lines().size(), 11);
}
