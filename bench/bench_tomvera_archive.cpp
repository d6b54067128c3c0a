// The archive where the user waits, each figure beside a baseline of the
// same run:
// - the graph loader on parameter logs of 1, 10 and 100 MB against a plain
//   read of the same file into one buffer (BM_PlainRead);
// - the file list of a folder of 1,000, 10,000 and 100,000 records against
//   a plain listing of the folder's names (BM_ListNames); the counter
//   "peak_kB" is the scan's own peak of resident memory;
// - the detail pane's page of a fault protocol at the 65,536-row limit
//   (rows written, and a count with no rows in the file) until it is
//   painted, against the page of a one-row protocol.
// Run with repetitions and compare medians:
//   bench_tomvera_archive --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
#include "bench/bench_main.h"
#include "tomvera/CSVGraph.h"
#include "tomvera/FileList.h"
#include "tomvera/Formatter.h"
#include "tomvera/Lang.h"
#include "tomvera/ui/Form1.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <unistd.h>

using namespace tomvera;

namespace {

QTemporaryDir& Scratch()
{
    static QTemporaryDir dir;
    return dir;
}

void WriteOrDie(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        std::abort();
}

// A parameter log with a head of about `megabytes` MB: ten columns of
// numbers and one of states, one row per tenth of a second, as the starters
// write it.
QString LogOf(int megabytes)
{
    static std::map<int, QString> made;
    if (auto it = made.find(megabytes); it != made.end())
        return it->second;
    QByteArray head = "[GENERAL]\r\nHeadSize=4096\r\nType=GRAPH\r\nVersionMajor=1\r\nVersionMinor=1\r\n"
                      "[GRAPH]\r\nColCount=11\r\n";
    for (int c = 1; c <= 11; ++c)
        head += "[COLUMN" + QByteArray::number(c) + "]\r\nName=P" + QByteArray::number(c) + "\r\nUnit=u\r\nType=" +
                (c <= 10 ? "FLOAT" : "STATE") + "\r\n";
    head += "[INFO]\r\nTime=07:00:00\r\n";
    QByteArray data = CSVGraph::PaddedBlock(head, 4096) + "T;P1;P2;P3;P4;P5;P6;P7;P8;P9;P10;P11;\r\n";
    const qsizetype target = qsizetype(megabytes) * 1024 * 1024;
    data.reserve(target + 256);
    for (int i = 0; data.size() < target; ++i) {
        data += QByteArray::number(i);
        for (int c = 0; c < 10; ++c) {
            const int v = (i * (7 + c) + 1300 * c) % 20000;
            data += ';' + QByteArray::number(v / 10) + '.' + QByteArray::number(v % 10);
        }
        data += (i / 70) % 2 ? ";\"ON\";\r\n" : ";\"OFF\";\r\n";
    }
    const QString path = Scratch().filePath(QStringLiteral("log%1.csv").arg(megabytes));
    WriteOrDie(path, data);
    made[megabytes] = path;
    return path;
}

// The whole file read into one buffer, allocated and touched before the
// timing: the cheapest plain read there is.
void BM_PlainRead(benchmark::State& state)
{
    const QString path = LogOf(int(state.range(0)));
    const QByteArray name = QFile::encodeName(path);
    std::vector<char> buffer(size_t(QFileInfo(path).size()), 1);
    for (auto _ : state) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        const size_t size = buffer.size();
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, buffer.data() + done, size - done);
            if (n <= 0)
                std::abort();
            done += size_t(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(path).size());
}
BENCHMARK(BM_PlainRead)->Arg(1)->Arg(10)->Arg(100)->ArgName("MB")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GraphLoad(benchmark::State& state)
{
    const QString path = LogOf(int(state.range(0)));
    int rows = 0;
    for (auto _ : state) {
        CSVGraph graph(path);
        graph.Start();
        graph.WaitFor();
        if (graph.GetStatus() != CSVGraph::StatusLoaded)
            std::abort();
        rows = graph.GetRowCount();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(path).size());
    state.counters["rows"] = rows;
}
BENCHMARK(BM_GraphLoad)->Arg(1)->Arg(10)->Arg(100)->ArgName("MB")->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the file list ----

QString FolderOf(int files)
{
    static std::map<int, QString> made;
    if (auto it = made.find(files); it != made.end())
        return it->second;
    const QString folder = Scratch().filePath(QStringLiteral("folder%1/").arg(files));
    QDir().mkpath(folder);
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("%1%2_103307.err").arg(20140512 + i / 1000).arg(i % 1000, 3, 10, QLatin1Char('0'));
        WriteOrDie(folder + name, "[INFO]\r\nDate=12.05.2014\r\nIDName=U1\r\n");
    }
    made[files] = folder;
    return folder;
}

long StatusKb(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long value = 0;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, n) == 0) {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// The resident high-water mark starts again from the present size.
void ResetPeak()
{
    malloc_trim(0);
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void BM_ListNames(benchmark::State& state)
{
    const QByteArray folder = QFile::encodeName(FolderOf(int(state.range(0))));
    size_t names = 0;
    for (auto _ : state) {
        DIR* d = ::opendir(folder.constData());
        names = 0;
        while (dirent* e = ::readdir(d))
            names += e->d_name[0] != '.';
        ::closedir(d);
        benchmark::DoNotOptimize(names);
    }
    state.counters["files"] = double(names);
}
BENCHMARK(BM_ListNames)->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("files")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FileScan(benchmark::State& state)
{
    const QString folder = FolderOf(int(state.range(0)));
    long peak = 0;
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeak();
        const long before = StatusKb("VmRSS:");
        state.ResumeTiming();
        {
            FileScanResult scan = ScanFolder(folder, ViewDiag, 0, QDate::currentDate(), nullptr);
            rows = scan.rows.size();
            benchmark::DoNotOptimize(scan.rows.data());
        }
        state.PauseTiming();
        peak = std::max(peak, StatusKb("VmHWM:") - before);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["peak_kB"] = double(peak);
}
BENCHMARK(BM_FileScan)->Arg(1000)->Arg(10000)->Arg(100000)->ArgName("files")->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the page of a fault protocol ----

// 0: one fault; 1: 65,536 faults written; 2: a count of 70,000 with no
// fault written.
QString ProtocolOf(int kind)
{
    static std::map<int, QString> made;
    if (auto it = made.find(kind); it != made.end())
        return it->second;
    QByteArray text = "[INFO]\r\nDate=12.05.2014\r\nTime=10:33:07\r\nSerial=12345\r\n[MODULE]\r\nManuf=Skoda\r\n"
                      "Car=Octavia\r\nECU=Engine\r\nType=1.9 TDI\r\n[ERRORS]\r\n";
    if (kind == 2) {
        text += "count=70000\r\n";
    } else {
        const int n = kind == 0 ? 1 : kMaxSectionRows;
        text += "count=" + QByteArray::number(n) + "\r\n";
        for (int i = 1; i <= n; ++i)
            text += "err" + QByteArray::number(i) + "=P" + QByteArray::number(1000 + i % 9000) +
                    " Misfire detected~cylinder " + QByteArray::number(i % 6 + 1) + "\r\n";
    }
    const QString path = Scratch().filePath(QStringLiteral("protocol%1.err").arg(kind));
    WriteOrDie(path, text);
    made[kind] = path;
    return path;
}

void BM_FaultPage(benchmark::State& state)
{
    const QString path = ProtocolOf(int(state.range(0)));
    Formatter renderer;
    renderer.OnWarning = [](const QString&, const QString&) {};
    THtmlView view;
    view.resize(900, 500);
    view.show();
    for (auto _ : state) {
        view.SetPage(renderer.FormatDiag(path, false));
        const QPixmap shown = view.viewport()->grab();
        benchmark::DoNotOptimize(shown.cacheKey());
        state.PauseTiming();
        view.clear();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FaultPage)->Arg(0)->Arg(1)->Arg(2)->ArgName("kind")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    LangSelect(2);
    return benchrig::RunBenchmarks(argc, argv);
}
