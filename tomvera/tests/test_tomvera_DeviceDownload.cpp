// ctest-labels: tsan
// The device file download without windows: the list parser, and the
// download state machine on the classic TCP/IP link against the simulator's
// file store (in-process, on a free port).
#include "tomvera/DeviceDownload.h"
#include "tomvera/DeviceFiles.h"
#include "tomvera/EOBDFile.h"
#include "tomvera/FileList.h"
#include "tomvera/RecordEdit.h"
#include "testsupport/testsupport.h"
#include "tools/devsim/server.h"
#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tomvera;

namespace {

// The lists of the archive folder, where the tests download.
const std::vector<int> kArchiveViews{ViewDiag, ViewEobd};

// ---- the list parser ----

QByteArray Line(const char* name, int size, int date, int time)
{
    return QByteArray("F ") + name + ';' + QByteArray::number(size) + ';' + QByteArray::number(date) + ';' +
           QByteArray::number(time) + "\r\n";
}

TEST(DeviceFiles, ListLinesTable)
{
    struct Case {
        QByteArray text;
        QStringList lines;
    };
    const Case cases[] = {
        {Line("a.err", 12, 13345, 0), {"a.err; 12 Bytes"}},
        {Line("b.err", 5, 9317, 28868), {"b.err; 5 Bytes; 05.03.2018, 14:06:08"}},
        // A line that is not a file line and the device's own file are not
        // listed; every name the device gives is, also one that cannot be a
        // file name here (the download refuses it and says why).
        {"D SUB;0;0;0\r\n" + Line("HIST10.DAT", 1, 9317, 0) + Line("../x.err", 1, 9317, 0) +
             Line("a/b.err", 1, 9317, 0) + Line("a\\b.err", 1, 9317, 0) + Line("ok.err", 1, 13345, 0),
         {"../x.err; 1 Bytes; 05.03.2018, 00:00:00", "a/b.err; 1 Bytes; 05.03.2018, 00:00:00",
          "a\\b.err; 1 Bytes; 05.03.2018, 00:00:00", "ok.err; 1 Bytes"}},
        // Two dots inside an ordinary name.
        {Line("J. Novak..err", 4, 13345, 0) + Line("Novak..csv", 5, 13345, 0) + Line("..", 1, 13345, 0),
         {"J. Novak..err; 4 Bytes", "Novak..csv; 5 Bytes", "..; 1 Bytes"}},
        // The last line without its end is lost; LF alone and CR alone end lines.
        {"F x.err;1;13345;0\nF y.err;2;13345;0\rF z.err;3;13345;0", {"x.err; 1 Bytes", "y.err; 2 Bytes"}},
        // The text ends at the first zero byte; fields after a fourth ';' are not used.
        {QByteArray("F p.err;7;13345;0;extra\r\n\0F q.err;1;13345;0\r\n", 46), {"p.err; 7 Bytes"}},
        // Too few fields or a date that is no number: not listed.
        {"F r.err;1;13345\r\nF s.err;1;abc;0\r\n", {}},
        // Only "HIST10.DAT" exactly is the device's own.
        {Line("hist10.dat", 3, 13345, 0), {"hist10.dat; 3 Bytes"}},
    };
    for (const Case& c : cases) {
        const auto files = ParseFileList(c.text, static_cast<uint32_t>(c.text.size()));
        QStringList got;
        for (const auto& f : files)
            got << f.lineText;
        EXPECT_EQ(got, c.lines) << c.text.toStdString();
    }
    // Datalen cuts the text too: the second line's end lies beyond it.
    const QByteArray two = Line("a.err", 1, 13345, 0) + Line("b.err", 1, 13345, 0);
    EXPECT_EQ(ParseFileList(two, static_cast<uint32_t>(two.size() - 2)).size(), 1u);
}

TEST(DeviceFiles, PackedDateAndFileTime)
{
    const PackedDateTime p = UnpackDateTime(9317, 28868);
    EXPECT_EQ(p.day, 5);
    EXPECT_EQ(p.month, 3);
    EXPECT_EQ(p.year, 2018);
    EXPECT_EQ(p.hours, 14);
    EXPECT_EQ(p.minutes, 6);
    EXPECT_EQ(p.seconds, 8);
    auto files = ParseFileList(Line("a.err", 1, 9317, 28868) + Line("b.err", 1, 13345, 0) + Line("c.err", 1, 9216, 0),
                               1000);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].FileTime(), QDateTime(QDate(2018, 3, 5), QTime(14, 6, 8)));
    EXPECT_FALSE(files[1].FileTime().isValid());   // no date
    EXPECT_FALSE(files[2].FileTime().isValid());   // day 0, month 0: not a date
    EXPECT_TRUE(files[2].hasDate);
}

TEST(DeviceFiles, NamesPayloadsAndOpenSize)
{
    // The rule a device's name meets before the file is fetched.
    const std::vector<int> archiveViews{ViewDiag, ViewEobd};
    for (const char* bad : {"", ".", "..", "../x.err", "a/b.err", "a\\b", "tab\tname", "del\x7f"})
        EXPECT_EQ(RecordNameRefusal(QString::fromUtf8(bad), archiveViews), kTextInvalidName) << bad;
    for (const char* hidden : {".hidden", ".x.err.velstra-tmp-4242-Ab12Cd", ".notes.backup.tmp", "..x.err"})
        EXPECT_EQ(RecordNameRefusal(QString::fromUtf8(hidden), archiveViews), kTextHiddenName) << hidden;
    for (const char* good : {"a.err", "20180305_140608.csv", "Měření.err", "x.err.Ab12Cd", "x..y", "J. Novak..err",
                             "Novak..csv"})
        EXPECT_EQ(RecordNameRefusal(QString::fromUtf8(good), archiveViews), 0) << good;
    EXPECT_EQ(ListPayload(DevFolderZozer), QByteArray("ZOZER\0", 6));
    EXPECT_EQ(PathPayload(DevFolderEobd, "r.obd"), QByteArray("EOBD/r.obd\0", 11));
    uint8_t reply[18] = {};
    reply[14] = 0x00;
    reply[15] = 0x4C;
    reply[16] = 0x4B;
    reply[17] = 0x40;
    EXPECT_EQ(OpenReplySize(reply, 18), 5000000u);
    EXPECT_FALSE(OpenReplySize(reply, 17).has_value());
    EXPECT_FALSE(OpenReplySize(reply, 10).has_value());
    EXPECT_FALSE(OpenReplySize(reply, 0).has_value());
}

TEST(DeviceFiles, ModelChecksAndEmptyLine)
{
    DeviceFileModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetFiles(ParseFileList(Line("a.err", 1, 13345, 0) + Line("b.err", 2, 13345, 0), 1000));
    EXPECT_EQ(model.rowCount(), 2);
    model.setData(model.index(1), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(model.CheckedRows(), std::vector<int>{1});
    model.SetAllChecked(true);
    EXPECT_EQ(model.CheckedCount(), 2);
    model.SetEmptyText("No data");
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0)).toString(), "No data");
    EXPECT_EQ(model.flags(model.index(0)), Qt::NoItemFlags);
    EXPECT_FALSE(model.setData(model.index(0), Qt::Checked, Qt::CheckStateRole));
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// ---- the machine against the simulator ----

struct Box {
    QString text, caption;
    bool error = true;
};

class RecordingView : public IDownloadView {
public:
    TDeviceDownload* machine = nullptr;
    std::vector<Box> boxes;
    QStringList statuses;
    std::vector<std::vector<DeviceFileEntry>> lists;
    int progress = 0, maxProgress = 0;
    int ended = 0;
    bool closeAsked = false;
    bool pendingBox = false;
    // The file-exists answers, in order: accepted with a name, or cancelled.
    std::vector<std::pair<bool, QString>> overwriteAnswers;
    QStringList overwriteAsked;
    bool pendingOverwrite = false;

    void SetStatus(const QString& t) override { statuses << t; }
    // Runs at each progress step (another archive acting during a transfer).
    std::function<void(int)> onProgress;

    void SetProgress(int p) override
    {
        progress = p;
        maxProgress = std::max(maxProgress, p);
        if (onProgress)
            onProgress(p);
    }
    void ShowBox(const QString& t, const QString& c, bool e) override
    {
        boxes.push_back({t, c, e});
        pendingBox = true;
    }
    void AskOverwrite(const QDateTime&, const QString& name) override
    {
        overwriteAsked << name;
        pendingOverwrite = true;
    }
    void ListCleared() override {}
    void ListReceived(std::vector<DeviceFileEntry> files) override { lists.push_back(std::move(files)); }
    void OperationEnded(bool close) override
    {
        ++ended;
        closeAsked = close;
    }

    // One 50 ms tick of the dialog: answers what waits for the user, or ticks.
    void Step()
    {
        if (pendingBox) {
            pendingBox = false;
            machine->Continue();
        } else if (pendingOverwrite) {
            pendingOverwrite = false;
            auto a = overwriteAnswers.empty() ? std::make_pair(false, QString()) : overwriteAnswers.front();
            if (!overwriteAnswers.empty())
                overwriteAnswers.erase(overwriteAnswers.begin());
            machine->AnswerOverwrite(a.first, a.second);
        } else {
            machine->Tick();
        }
    }
    QStringList BoxTexts() const
    {
        QStringList t;
        for (const Box& b : boxes)
            t << b.text;
        return t;
    }
};

QString Text(int n)
{
    return n == 80 ? QStringLiteral("#80 %d") : QStringLiteral("#%1").arg(n);
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_suite.isValid() && m_files.isValid() && m_local.isValid());
        for (const char* f : {"DIAG", "ZOZER", "EOBD"})
            QDir(m_files.path()).mkpath(f);
        WriteSettings("TCPIP");
    }
    void TearDown() override
    {
        m_machine.reset();
        if (m_server)
            m_server->stop();
    }

    void WriteSettings(const QString& connection)
    {
        testsupport::WriteFileBytes(m_suite.path() + "/Belvane.ini",
                                    ("[Zarvo]\r\nip=127.0.0.1\r\nconnection=" + connection + "\r\n").toUtf8());
    }
    void AddFile(const QString& rel, const QByteArray& bytes) { testsupport::WriteFileBytes(m_files.path() + "/" + rel, bytes); }
    void AddDates(const QByteArray& text) { testsupport::WriteFileBytes(m_files.path() + "/dates.txt", text); }

    void StartServer(std::map<std::string, std::string> settings = {}, devsim::Faults faults = {})
    {
        devsim::Options o;
        o.port = 0;
        o.settings = std::move(settings);
        o.settings["files-dir"] = m_files.path().toStdString();
        m_server = std::make_unique<devsim::Server>(o);
        ASSERT_TRUE(m_server->start(0)) << m_server->errorText().toStdString();
        m_server->setFaults(faults);
        MakeMachine();
    }
    void MakeMachine(std::function<bool()> usbDriver = {})
    {
        DownloadSetup setup;
        setup.suiteFolder = m_suite.path() + "/";
        setup.port = QString::number(m_server ? m_server->port() : 1);
        setup.text = Text;
        setup.usbDriverPresent = std::move(usbDriver);
        m_machine = std::make_unique<TDeviceDownload>(m_view, setup);
        m_view.machine = m_machine.get();
    }
    // Runs the machine at the dialog's pace until the operation ends; the
    // number of ticks.
    int Run(int maxTicks = 4000)
    {
        int ticks = 0;
        while (m_machine->Busy() && ticks < maxTicks) {
            if (!m_view.pendingBox && !m_view.pendingOverwrite) {
                std::this_thread::sleep_for(std::chrono::milliseconds(TDeviceDownload::kTickMs));
                ++ticks;
            }
            m_view.Step();
        }
        EXPECT_FALSE(m_machine->Busy());
        return ticks;
    }
    std::vector<DeviceFileEntry> List(int folder)
    {
        m_view.lists.clear();
        m_machine->StartList(folder);
        Run();
        return m_view.lists.empty() ? std::vector<DeviceFileEntry>{} : m_view.lists.back();
    }
    QString Local(const QString& name) const { return m_local.path() + "/" + name; }
    QStringList LocalFiles() const { return QDir(m_local.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir m_suite, m_files, m_local;
    std::unique_ptr<devsim::Server> m_server;
    RecordingView m_view;
    std::unique_ptr<TDeviceDownload> m_machine;
};

QByteArray Pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xFF);
    return b;
}

TEST_F(DownloadTest, ListsAFolderWithEveryNameButTheDevicesOwnFile)
{
    AddFile("DIAG/a.err", "[INFO]\r\n");
    AddFile("DIAG/b.csv", "x");
    AddDates("DIAG/a.err 2018-03-05 14:06:08\nDIAG/b.csv none\n");
    StartServer({{"file-list-odd", "1"}});
    const auto files = List(DevFolderDiag);
    QStringList lines;
    for (const auto& f : files)
        lines << f.lineText;
    // Names that cannot be file names here are listed too: the download
    // says why it does not fetch them.
    EXPECT_EQ(lines, QStringList({"a.err; 8 Bytes; 05.03.2018, 14:06:08", "b.csv; 1 Bytes",
                                  "../x.err; 100 Bytes; 05.03.2018, 14:06:08", "a/b.err; 100 Bytes; 05.03.2018, 14:06:08"}));
    EXPECT_TRUE(m_view.statuses.contains("#151 (127.0.0.1)"));
    EXPECT_EQ(m_view.statuses.back(), "#154");
    EXPECT_TRUE(m_view.boxes.empty());
    EXPECT_FALSE(m_machine->HasLink());
    ASSERT_EQ(m_server->requestLog().count(velstra::c_zvpFILE_LIST), 1u);
    for (const auto& r : m_server->requestLog().entries())
        if (r.command == velstra::c_zvpFILE_LIST)
            EXPECT_EQ(r.data, QByteArray("DIAG\0", 5));
    // An empty folder.
    m_machine.reset();
    m_server->stop();
    StartServer();
    EXPECT_TRUE(List(DevFolderZozer).empty());
    EXPECT_EQ(m_view.statuses.back(), "#153");
}

// The list request as it goes on the wire, caught by a bare listener.
TEST_F(DownloadTest, ListRequestBytesOnTheWire)
{
    const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(lfd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(lfd, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);

    QByteArray seen;
    std::thread peer([&] {
        const int fd = ::accept(lfd, nullptr, nullptr);
        if (fd < 0)
            return;
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[256];
        static const QByteArray ping = QByteArray::fromHex("1002000000000000000000001003");
        static const QByteArray pong = QByteArray::fromHex("1002800000000000000000001003");
        qsizetype answered = 0;
        while (!seen.contains(QByteArray::fromHex("10020056")) || seen.size() - seen.indexOf(QByteArray::fromHex("10020056")) < 19) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            seen.append(buf, n);
            // The link's pings get their answer, so that it counts as connected.
            for (qsizetype at = seen.indexOf(ping, answered); at >= 0; at = seen.indexOf(ping, answered)) {
                ::send(fd, pong.constData(), pong.size(), MSG_NOSIGNAL);
                answered = at + ping.size();
            }
        }
        ::close(fd);
    });
    DownloadSetup setup;
    setup.suiteFolder = m_suite.path() + "/";
    setup.port = QString::number(port);
    setup.text = Text;
    m_machine = std::make_unique<TDeviceDownload>(m_view, setup);
    m_view.machine = m_machine.get();
    m_machine->StartList(DevFolderDiag);
    Run(2000);
    peer.join();
    ::close(lfd);
    const qsizetype at = seen.indexOf(QByteArray::fromHex("10020056"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(seen.mid(at, 19).toHex(' '), QByteArray("10 02 00 56 00 00 00 00 00 00 00 05 10 03 44 49 41 47 00"));
}

TEST_F(DownloadTest, LargeFileInBlocksWithTheDevicesDate)
{
    const QByteArray big = Pattern(5000000);
    AddFile("DIAG/big.csv", big);
    AddFile("DIAG/nodate.err", "[INFO]\r\nName=x\r\n");
    AddDates("DIAG/big.csv 2018-03-05 14:06:08\nDIAG/nodate.err none\n");
    StartServer();
    const auto files = List(DevFolderDiag);
    ASSERT_EQ(files.size(), 2u);
    m_server->requestLog().clear();
    m_view.boxes.clear();

    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    m_machine->StartDownload(DevFolderDiag, m_local.path(), kArchiveViews, files, false);
    Run();
    EXPECT_TRUE(m_machine->Completed());
    EXPECT_EQ(m_view.BoxTexts(), QStringList({"#80 2"}));
    EXPECT_FALSE(m_view.boxes[0].error);
    EXPECT_EQ(testsupport::ReadFileBytes(Local("big.csv")), big);
    EXPECT_EQ(QFileInfo(Local("big.csv")).lastModified(), QDateTime(QDate(2018, 3, 5), QTime(14, 6, 8)));
    EXPECT_GE(QFileInfo(Local("nodate.err")).lastModified(), before);
    EXPECT_EQ(m_server->requestLog().count(velstra::c_zvpFILE_READ), 2u);        // one per file
    EXPECT_EQ(m_server->requestLog().count(velstra::c_zvpFILE_READ_NEXT), 2u);   // the big file's 2nd and 3rd block
    EXPECT_EQ(m_server->requestLog().count(velstra::c_zvpFILE_LIST), 1u);        // the list again at the end
    EXPECT_EQ(LocalFiles(), QStringList({"big.csv", "nodate.err"}));
}

TEST_F(DownloadTest, AnnouncedMoreThanSentKeepsTheOlderFile)
{
    AddFile("DIAG/a.err", Pattern(3000));
    StartServer({{"file-size-extra", "100"}});
    const auto files = List(DevFolderDiag);
    testsupport::WriteFileBytes(Local("a.err"), "older");
    m_view.boxes.clear();
    m_view.overwriteAnswers = {{true, "a.err"}};
    m_machine->StartDownload(DevFolderDiag, m_local.path(), kArchiveViews, files, false);
    Run();
    EXPECT_EQ(m_view.overwriteAsked, QStringList({"a.err"}));
    EXPECT_EQ(m_view.BoxTexts(), QStringList({"#78"}));
    EXPECT_FALSE(m_machine->Completed());
    EXPECT_EQ(testsupport::ReadFileBytes(Local("a.err")), QByteArray("older"));
    EXPECT_EQ(LocalFiles(), QStringList({"a.err"}));   // no temporary file stays
    EXPECT_EQ(m_server->requestLog().count(velstra::c_zvpFILE_LIST), 1u);   // no new list after a stop
}

TEST_F(DownloadTest, SentMoreThanAnnouncedEndsAtTheAnnouncedSize)
{
    const QByteArray body = Pattern(3000);
    AddFile("DIAG/a.err", body);
    StartServer({{"file-send-extra", "5000"}, {"file-block-size", "1000"}});
    m_machine->StartDownload(DevFolderDiag, m_local.path(), kArchiveViews, List(DevFolderDiag), false);
    Run();
    EXPECT_TRUE(m_machine->Completed());
    EXPECT_EQ(testsupport::ReadFileBytes(Local("a.err")), body);
}

TEST_F(DownloadTest, OpenRepliesWithoutSize)
{
    for (const char* form : {"empty", "short"}) {
        SCOPED_TRACE(form);
        AddFile("DIAG/a.err", "abc");
        StartServer({{"file-open-reply", form}});
        const auto files = List(DevFolderDiag);
        m_view.boxes.clear();
        m_machine->StartDownload(DevFolderDiag, m_local.path(), kArchiveViews, files, false);
        Run();
        // That file is not there; the batch goes on (to its end here).
        EXPECT_EQ(m_view.BoxTexts(), QStringList({"#73\na.err", "#80 0"}));
        EXPECT_TRUE(LocalFiles().isEmpty());
        m_machine.reset();
        m_server->stop();
    }
}

// A name as long as a file name may be gets a temporary name that fits the
// folder; a file that cannot be made here is reported and the batch goes on
// with the next, the summary counting the files written.
TEST_F(DownloadTest, LongNamesDownloadAndOneFilesFailureKeepsTheBatchGoing)
{
    const QString longName = QString(250, QLatin1Char('n')) + ".err";   // 254 bytes
    AddFile("DIAG/" + longName, Pattern(3000));
    AddFile("DIAG/blocked.err", "x");
    AddFile("DIAG/linked.err", "y");
    AddFile("DIAG/last.err", Pattern(10));
    StartServer();
    const auto files = List(DevFolderDiag);
    ASSERT_EQ(files.size(), 4u);
    // Something other than a file stands in the place of two of them: each
    // is said for what it is, and not replaced; the folder at once, without
    // the file-exists question.
    ASSERT_TRUE(QDir(m_local.path()).mkdir("blocked.err"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(testsupport::WriteFileBytes(elsewhere.filePath("target.err"), "the link's file"));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("target.err"), Local("linked.err")));
    m_view.boxes.clear();
    m_view.overwriteAnswers = {{true, "linked.err"}};
    m_server->requestLog().clear();
    m_machine->StartDownload(DevFolderDiag, m_local.path(), kArchiveViews, files, false);
    Run();
    EXPECT_EQ(m_view.overwriteAsked, QStringList({"linked.err"}));
    EXPECT_EQ(m_view.BoxTexts(), QStringList({"#76\n" + Local("blocked.err") + ": #272",
                                              "#76\n" + Local("linked.err") + ": #271", "#80 2"}));
    EXPECT_TRUE(m_machine->Completed());
    EXPECT_EQ(testsupport::ReadFileBytes(Local(longName)), Pattern(3000));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("last.err")), Pattern(10));
    EXPECT_TRUE(QFileInfo(Local("blocked.err")).isDir());
    EXPECT_TRUE(QFileInfo(Local("linked.err")).isSymLink());
    EXPECT_EQ(testsupport::ReadFileBytes(elsewhere.filePath("target.err")), QByteArray("the link's file"));
    EXPECT_EQ(LocalFiles(), QStringList({"last.err", "linked.err", longName}));   // no temporary file stays
    EXPECT_EQ(m_server->requestLog().count(velstra::c_zvpFILE_LIST), 1u);   // the list again at the end
}

TEST_F(DownloadTest, SecondOpenFailsAfterTheFirstFileIsComplete)
{
    AddFile("DIAG/a.err", Pattern(5000));
    AddFile("DIAG/b.err", Pattern(10));
    devsim::Faults faults;
    faults.faultCmd = velstra::c_zvpFILE_OPEN;
    faults.dropAfter = 1;   // the connection drops at the second open
    StartServer();
    const auto files = List(DevFolderDiag);
    ASSERT_EQ(files.size(), 2u);
    m_view.boxes.clear();
    m_server->setFaults(faults);
    m_server->requestLog().clear();
    m_machine->StartDownload(DevFolderDiag, m_local.path(), kArchiveViews, files, false);
    Run();
    EXPECT_EQ(m_view.BoxTexts(), QStringList({"#70", "#72"}));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("a.err")), Pattern(5000));
    EXPECT_EQ(LocalFiles(), QStringList({"a.err"}));
    EXPECT_EQ(m_server->requestLog().count(velstra::c_zvpFILE_LIST), 0u);
}

TEST_F(DownloadTest, CancelledOverwriteSkipsThatFileAndRenameTakesAnotherName)
{
    AddFile("DIAG/a.err", "new a");
    AddFile("DIAG/b.err", "new b");
    AddFile("DIAG/c.err", "new c");
    StartServer();
    const auto files = List(DevFolderDiag);
    testsupport::WriteFileBytes(Local("a.err"), "old a");
    testsupport::WriteFileBytes(Local("b.err"), "old b");
    testsupport::WriteFileBytes(Local("b2.err"), "old b2");
    m_view.boxes.clear();
    // a: cancelled; b: renamed to b2.err, which exists too: asked again, then b3.err.
    m_view.overwriteAnswers = {{false, ""}, {true, "b2.err"}, {true, "b3.err"}};
    m_machine->StartDownload(DevFolderDiag, m_local.path(), kArchiveViews, files, false);
    Run();
    EXPECT_EQ(m_view.overwriteAsked, QStringList({"a.err", "b.err", "b2.err"}));
    EXPECT_EQ(m_view.BoxTexts(), QStringList({"#80 2"}));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("a.err")), QByteArray("old a"));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("b.err")), QByteArray("old b"));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("b2.err")), QByteArray("old b2"));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("b3.err")), QByteArray("new b"));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("c.err")), QByteArray("new c"));
}

// The name is looked at when a file's transfer starts; the finished file
// takes it only as the user agreed then. A record another archive puts
// under the name during the transfer (a rename, a download of its own), or
// the file the user agreed to replace changed or put in its place
// meanwhile, stays as it is: the file-exists dialog asks again with its
// choices, and the summary counts only the files stored. A folder under the
// name (there from the start, or put there during the transfer) is said at
// once, and nothing is asked about it: no answer could let the download
// replace it; a folder typed as another name is said, and the question
// comes again.
TEST_F(DownloadTest, ARecordThatTookTheNameDuringTheTransferStaysAndTheUserIsAskedAgain)
{
    using Answer = std::pair<bool, QString>;
    const QByteArray theirs("[INFO]\r\nName=another archive's record\r\n");
    const QByteArray older("[INFO]\r\nName=older\r\n");
    auto putTheirs = [&](const QString& path) {
        // As another archive renames a record: a file of its own takes the name.
        testsupport::WriteFileBytes(path + ".renamed", theirs);
        ASSERT_EQ(::rename(QFile::encodeName(path + ".renamed").constData(), QFile::encodeName(path).constData()), 0);
    };
    struct Case {
        const char* what;
        bool older;                                   // a.err stands when the transfer starts
        std::function<void(const QString&)> meanwhile;
        std::vector<Answer> answers;
        QStringList asked;
        QByteArray aAfter;                            // a.err afterwards (empty: none)
        QString storedAs;                             // where the download went (empty: nowhere)
        int stored;
        QStringList boxes = {};                       // before the summary ("<path>" stands for the folder's path)
        const char* folder = nullptr;                 // a folder made under this name before the transfer
    };
    const QByteArray big = Pattern(5000000);
    const Case cases[] = {
        {"a free name taken, the second question cancelled", false, putTheirs, {{false, ""}}, {"a.err"}, theirs, "", 0},
        {"a free name taken, stored under another name", false, putTheirs, {{true, "a2.err"}}, {"a.err"}, theirs,
         "a2.err", 1},
        {"a free name taken, overwritten when asked again", false, putTheirs, {{true, "a.err"}}, {"a.err"}, big, "a.err",
         1},
        {"the agreed file replaced by another record", true, putTheirs, {{true, "a.err"}, {false, ""}},
         {"a.err", "a.err"}, theirs, "", 0},
        {"the agreed file written to", true,
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("Note=added meanwhile\r\n");
         },
         {{true, "a.err"}, {true, "a3.err"}}, {"a.err", "a.err"}, older + "Note=added meanwhile\r\n", "a3.err", 1},
        {"the agreed file unchanged", true, {}, {{true, "a.err"}}, {"a.err"}, big, "a.err", 1},
        {"the agreed file gone", true, [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }, {{true, "a.err"}},
         {"a.err"}, big, "a.err", 1},
        {"a folder made under a free name: said at once, nothing asked", false,
         [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, {}, {}, "/", "", 0, {"#76\n<path>: #272"}},
        {"a folder put in place of the agreed file: said at once, not asked again", true,
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QDir().mkdir(path));
         },
         {{true, "a.err"}}, {"a.err"}, "/", "", 0, {"#76\n<path>: #272"}},
        {"a folder under the name from the start: said at once, nothing asked", false, {}, {}, {}, "/", "", 0,
         {"#76\n<path>: #272"}, "a.err"},
        {"a folder typed as another name: said, then asked again", true, {}, {{true, "dir.err"}, {true, "a5.err"}},
         {"a.err", "a.err"}, older, "a5.err", 1, {"#76\n<path>: #272"}, "dir.err"},
    };
    AddFile("DIAG/a.err", big);
    StartServer();
    const auto files = List(DevFolderDiag);
    ASSERT_EQ(files.size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QFileInfo& f : QDir(m_local.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                     QDir::NoDotAndDotDot))
            ASSERT_TRUE(f.isDir() ? QDir(f.filePath()).removeRecursively() : QFile::remove(f.filePath()));
        if (c.older)
            testsupport::WriteFileBytes(Local("a.err"), older);
        if (c.folder)
            ASSERT_TRUE(QDir().mkdir(Local(c.folder)));
        QStringList boxes = c.boxes;
        boxes.replaceInStrings("<path>", Local(c.folder ? c.folder : "a.err"));
        bool acted = false;
        m_view.onProgress = [&](int p) {
            // The first block is in: the transfer runs.
            if (p > 30 && !acted && c.meanwhile) {
                acted = true;
                c.meanwhile(Local("a.err"));
            }
        };
        m_view.boxes.clear();
        m_view.overwriteAsked.clear();
        m_view.overwriteAnswers = c.answers;
        m_machine->StartDownload(DevFolderDiag, m_local.path(), kArchiveViews, files, false);
        Run();
        m_view.onProgress = nullptr;
        EXPECT_EQ(acted, static_cast<bool>(c.meanwhile));
        EXPECT_EQ(m_view.overwriteAsked, c.asked);
        EXPECT_EQ(m_view.BoxTexts(), boxes + QStringList({QStringLiteral("#80 %1").arg(c.stored)}));
        EXPECT_EQ(m_machine->Transferred(), c.stored);
        QStringList expected{"a.err"};
        if (c.aAfter == "/") {
            EXPECT_TRUE(QFileInfo(Local("a.err")).isDir());
            expected.clear();
        } else {
            EXPECT_EQ(testsupport::ReadFileBytes(Local("a.err")), c.aAfter);
        }
        if (!c.storedAs.isEmpty() && c.storedAs != "a.err") {
            EXPECT_EQ(testsupport::ReadFileBytes(Local(c.storedAs)), big);
            expected << c.storedAs;
        }
        EXPECT_EQ(LocalFiles(), expected);   // no temporary file stays
    }
}

// A name the record name rule refuses (one no list of the folder shows:
// beginning with a dot, ending in ".ini"; or no plain file name) is refused
// with the rule's text: typed into the file-exists dialog, and the dialog
// asked again; as a device file's own name, and that file is not fetched.
// Two dots inside an ordinary name are no such name.
TEST_F(DownloadTest, NamesNoListWouldShowAreRefusedAndAskedAgain)
{
    AddFile("DIAG/a.err", "new a");
    AddFile("DIAG/b.err", "new b");
    AddFile("DIAG/J. Novak..err", "novak err");
    AddFile("DIAG/Novak..csv", "novak csv");
    StartServer();
    auto files = List(DevFolderDiag);
    ASSERT_EQ(files.size(), 4u);
    // A device that keeps files under names of its own that no list here
    // would show, or that cannot be names here.
    const auto odd = ParseFileList(Line(".tajny.err", 5, 13345, 0) + Line("rec.ini", 5, 13345, 0) +
                                       Line("../x.err", 5, 13345, 0) + Line("a/b.err", 5, 13345, 0) +
                                       Line("x.INI", 5, 13345, 0),
                                   1000);
    ASSERT_EQ(odd.size(), 5u);
    files.insert(files.end(), odd.begin(), odd.end());
    testsupport::WriteFileBytes(Local("a.err"), "old a");
    m_view.boxes.clear();
    m_server->requestLog().clear();
    m_view.overwriteAnswers = {{true, ".skryty2.err"}, {true, "normal1.ini"}, {true, "x.csv.ini"},
                               {true, "sub/a.err"},    {true, ".."},          {true, "a2.err"}};
    m_machine->StartDownload(DevFolderDiag, m_local.path(), kArchiveViews, files, false);
    Run();
    EXPECT_EQ(m_view.overwriteAsked, QStringList(6, "a.err"));
    EXPECT_EQ(m_view.BoxTexts(),
              QStringList({"#254\n.skryty2.err", "#260\nnormal1.ini", "#260\nx.csv.ini", "#261\nsub/a.err", "#261\n..",
                           "#254\n.tajny.err", "#260\nrec.ini", "#261\n../x.err", "#261\na/b.err", "#260\nx.INI",
                           "#80 4"}));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("a.err")), QByteArray("old a"));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("a2.err")), QByteArray("new a"));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("b.err")), QByteArray("new b"));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("J. Novak..err")), QByteArray("novak err"));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("Novak..csv")), QByteArray("novak csv"));
    EXPECT_EQ(LocalFiles(), QStringList({"a.err", "a2.err", "b.err", "J. Novak..err", "Novak..csv"}));
    // The refused device files were never asked for.
    for (const auto& r : m_server->requestLog().entries())
        for (const char* refused : {".tajny", "rec.ini", "../x.err", "a/b.err", "x.INI"})
            EXPECT_FALSE(r.data.contains(refused)) << r.command << " " << refused;
}

// The ZOZER folder is listed by the ZOZER view alone, which shows no ".obd"
// file: such a name is refused there (text 264), typed or the device's own.
TEST_F(DownloadTest, AnObdNameIsRefusedInTheZozerFolder)
{
    AddFile("ZOZER/a.sdf", "new a");
    AddFile("ZOZER/b.obd", "new b");
    StartServer();
    const auto files = List(DevFolderZozer);
    ASSERT_EQ(files.size(), 2u);
    testsupport::WriteFileBytes(Local("a.sdf"), "old a");
    m_view.boxes.clear();
    m_view.overwriteAnswers = {{true, "a.obd"}, {true, "a2.sdf"}};
    m_machine->StartDownload(DevFolderZozer, m_local.path(), {ViewZozer}, files, false);
    Run();
    EXPECT_EQ(m_view.BoxTexts(), QStringList({"#264\na.obd", "#264\nb.obd", "#80 1"}));
    EXPECT_EQ(LocalFiles(), QStringList({"a.sdf", "a2.sdf"}));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("a2.sdf")), QByteArray("new a"));
}

TEST_F(DownloadTest, DeleteAfterDownload)
{
    AddFile("DIAG/a.err", "aaa");
    AddFile("DIAG/b.err", "bbb");
    StartServer();
    m_machine->StartDownload(DevFolderDiag, m_local.path(), kArchiveViews, List(DevFolderDiag), true);
    Run();
    EXPECT_EQ(m_view.BoxTexts(), QStringList({"#80 2"}));
    ASSERT_FALSE(m_view.lists.empty());
    EXPECT_TRUE(m_view.lists.back().empty());   // the new list shows the emptied folder
    EXPECT_EQ(m_server->requestLog().count(velstra::c_zvpFILE_DELETE), 2u);
    for (const auto& r : m_server->requestLog().entries())
        if (r.command == velstra::c_zvpFILE_DELETE)
            EXPECT_TRUE(r.data.startsWith("DIAG/")) << r.data.toStdString();
}

TEST_F(DownloadTest, RefusedDeleteStopsAndKeepsTheFile)
{
    AddFile("DIAG/a.err", "aaa");
    AddFile("DIAG/b.err", "bbb");
    StartServer({{"file-delete-status", "1"}});
    const auto files = List(DevFolderDiag);
    m_view.boxes.clear();
    m_machine->StartDownload(DevFolderDiag, m_local.path(), kArchiveViews, files, true);
    Run();
    EXPECT_EQ(m_view.BoxTexts(), QStringList({"#79(2)"}));
    EXPECT_EQ(testsupport::ReadFileBytes(Local("a.err")), QByteArray("aaa"));
    EXPECT_FALSE(QFileInfo::exists(Local("b.err")));
}

TEST_F(DownloadTest, EobdRecordIsStampedWithItsChecksum)
{
    QFile src(testsupport::SourceDir() + QStringLiteral("/tomvera/tests/data/petrol.obd"));
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    AddFile("EOBD/r.obd", EOBDFile::IniText(src.readAll()));   // as the device keeps it: no checksum
    StartServer();
    m_machine->StartDownload(DevFolderEobd, m_local.path(), kArchiveViews, List(DevFolderEobd), false);
    Run();
    EXPECT_TRUE(m_machine->Completed());
    const QByteArray bytes = testsupport::ReadFileBytes(Local("r.obd"));
    EXPECT_TRUE(EOBDFile::ChecksumMatches(bytes));
    EOBDFile record(Local("r.obd"));
    EXPECT_TRUE(record.ChecksumOK);
    EXPECT_EQ(record.VIN, "TMBJJ7NE1F0123456");
}

TEST_F(DownloadTest, MissingLocalFolderClosesTheDialog)
{
    AddFile("DIAG/a.err", "aaa");
    StartServer();
    const auto files = List(DevFolderDiag);
    m_view.boxes.clear();
    m_machine->StartDownload(DevFolderDiag, m_local.path() + "/missing", kArchiveViews, files, false);
    Run();
    EXPECT_EQ(m_view.BoxTexts(), QStringList({"#71" + m_local.path() + "/missing"}));
    EXPECT_TRUE(m_view.closeAsked);
}

TEST_F(DownloadTest, ConnectionKinds)
{
    AddFile("DIAG/a.err", "aaa");
    StartServer();
    // Only the exact text "USB" is the USB link.
    WriteSettings("usb");
    EXPECT_EQ(List(DevFolderDiag).size(), 1u);
    EXPECT_TRUE(m_view.boxes.empty());

    WriteSettings("USB");
    MakeMachine([] { return false; });
    m_view.lists.clear();
    m_machine->StartList(DevFolderDiag);
    Run();
    ASSERT_EQ(m_view.boxes.size(), 1u);
    EXPECT_EQ(m_view.boxes[0].text, "#177");
    EXPECT_EQ(m_view.boxes[0].caption, "Driver not found");
    EXPECT_TRUE(m_view.lists.empty());
}

// No device answers: the connection is given up after 102 ticks of 50 ms,
// and when the window's timer comes late (a busy machine) after the time of
// 102 ticks, not after 102 late ticks. The machine's clock is the test's.
TEST_F(DownloadTest, NoDeviceGivesUpAfter102PollsOrTheirTime)
{
    StartServer();
    m_server->stop();
    for (const int tickMs : {50, 80}) {
        SCOPED_TRACE(tickMs);
        int64_t now = 0;
        DownloadSetup setup;
        setup.suiteFolder = m_suite.path() + "/";
        setup.port = QString::number(m_server->port());
        setup.text = Text;
        setup.clock = [&now] { return now; };
        m_view.boxes.clear();
        m_machine = std::make_unique<TDeviceDownload>(m_view, setup);
        m_view.machine = m_machine.get();
        m_machine->StartList(DevFolderDiag);
        int ticks = 0, boxAt = 0;
        while (m_machine->Busy() && ticks < 1000) {
            if (!m_view.pendingBox) {
                now += tickMs;
                ++ticks;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } else if (boxAt == 0) {
                boxAt = ticks;
            }
            m_view.Step();
        }
        ASSERT_EQ(m_view.boxes.size(), 1u);
        EXPECT_EQ(m_view.boxes[0].text, "#69");
        EXPECT_EQ(m_view.boxes[0].caption, "Archive");
        EXPECT_EQ(boxAt, tickMs == 50 ? TDeviceDownload::kConnectPolls
                                      : (TDeviceDownload::kConnectPolls * TDeviceDownload::kTickMs + tickMs - 1) / tickMs);
        EXPECT_FALSE(m_machine->HasLink());
    }
}

} // namespace
