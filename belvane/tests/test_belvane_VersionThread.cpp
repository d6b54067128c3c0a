// ctest-labels: tsan
// The installed-versions thread: the version texts of stamped, unstamped and
// missing program files, the seven reports of a pass, a Refresh during a
// pass, and an end asked for in the middle of a pass.
#include "belvane/Lang.h"
#include "belvane/Launcher.h"
#include "belvane/VersionThread.h"
#include "common/Common_utils.h"
#include "testsupport/elf_stub.h"
#include "testsupport/testsupport.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace belvane;

namespace {

// Collects the reports the thread hands over (on its own thread).
class Reports {
public:
    void Add(const TVersionTexts& t)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_list.push_back(t);
    }
    std::vector<TVersionTexts> List() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_list;
    }
    size_t Count() const { return List().size(); }

private:
    mutable std::mutex m_mutex;
    std::vector<TVersionTexts> m_list;
};

void AddFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
}

TEST(VersionThread, VersionTextsOfProgramFiles)
{
    QTemporaryDir bar;
    ASSERT_TRUE(bar.isValid());
    AddFile(bar.filePath("Starter/Pivella"), testsupport::StampedElf(4, 7));
    AddFile(bar.filePath("Starter/Pivotra"), testsupport::StampedElf(5, 123));
    AddFile(bar.filePath("Archive/Tomvera"), "#!/bin/sh\nexit 0\n");   // no record
    AddFile(bar.filePath("Zozer/Zozer"), testsupport::MakeElfStub({}));
    LangSelect(2);
    struct Case {
        const char* path;
        const char* text;
    };
    const Case cases[] = {
        {"./Starter/Pivella", "v4.07"},  {".\\Starter\\Pivotra", "v5.123"}, {"./Archive/Tomvera", "???"},
        {"./Zozer/Zozer", "???"},        {"./EOBD/Tarnesk", "Not installed"}, {"./Starter", "???"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVersionThread::ReadVersion(bar.path(), c.path), c.text) << c.path;
    LangSelect(1);
    EXPECT_EQ(TVersionThread::ReadVersion(bar.path(), "./EOBD/Tarnesk"), QStringLiteral("Nenainstalováno"));
}

TEST(VersionThread, APassReportsSevenTimesAndFillsInOrder)
{
    QTemporaryDir bar;
    ASSERT_TRUE(bar.isValid());
    AddFile(bar.filePath("Starter/Pivella"), testsupport::StampedElf(4, 7));
    LangSelect(2);
    Reports reports;
    TVersionThread thread([&](const TVersionTexts& t) { reports.Add(t); }, bar.path());
    thread.Refresh();
    thread.Refresh();   // during the pass: ignored
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !thread.PassRunning(); }, 30000));
    const std::vector<TVersionTexts> list = reports.List();
    ASSERT_EQ(list.size(), 7u);
    for (const TVersionTexts& t : list)
        EXPECT_EQ(t.source, &thread);
    // Report k comes before read k: the first k texts are filled, the rest "...".
    for (size_t k = 0; k < list.size(); ++k)
        for (size_t i = 0; i < kVersionTextCount; ++i)
            EXPECT_EQ(list[k].texts[i] == "...", i >= k) << "report " << k << " text " << i;
    const auto& last = list.back().texts;
    EXPECT_EQ(last[VerBelvane], "v" + velstra::GetProgramVersion());
    EXPECT_EQ(last[VerPivella], "v4.07");
    EXPECT_EQ(last[VerPivotra], "Not installed");
    EXPECT_EQ(last[VerTarnesk], "Not installed");

    // No second pass follows from the ignored Refresh; the next one starts
    // afresh. The pass the next Refresh asks for begins with every text
    // reset: a pass of the ignored Refresh, running by then or before it,
    // would have begun with the texts the first pass read, or would be
    // more reports.
    thread.Refresh();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return reports.Count() >= 14 && !thread.PassRunning(); }, 30000));
    EXPECT_EQ(reports.Count(), 14u);
    for (size_t i = 0; i < kVersionTextCount; ++i)
        EXPECT_EQ(reports.List()[7].texts[i], "...") << i;
}

TEST(VersionThread, EndingDuringAPassStopsBeforeTheNextRead)
{
    std::mutex m;
    std::condition_variable cv;
    bool inRead = false, release = false;
    QStringList reads;
    Reports reports;
    auto reader = [&](const QString& path) {
        std::unique_lock<std::mutex> lock(m);
        reads << path;
        inRead = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        return QStringLiteral("v1.00");
    };
    auto thread = std::make_unique<TVersionThread>([&](const TVersionTexts& t) { reports.Add(t); }, QString(),
                                                   reader);
    thread->Refresh();
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return inRead; }));
    }
    thread->Terminate();   // the program ends while the first read runs
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    thread.reset();
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(reads, QStringList{QString::fromLatin1(kProgramPivella)});
    EXPECT_EQ(reports.Count(), 2u);   // before Belvane's and before Pivella's
}

TEST(VersionThread, AnIdleThreadEndsPromptly)
{
    Reports reports;
    auto thread = std::make_unique<TVersionThread>([&](const TVersionTexts& t) { reports.Add(t); });
    thread.reset();   // woken by the destructor, not after its one-second wait
    EXPECT_EQ(reports.Count(), 0u);
}

} // namespace
