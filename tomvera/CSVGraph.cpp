#include "tomvera/CSVGraph.h"
#include "common/LogHead.h"
#include "platform/codepage.h"
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <QScopeGuard>
#include <sys/stat.h>
#include <sched.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace tomvera {

namespace {

constexpr int32_t kNoStamp = -2147483647;
constexpr int32_t kDay = 864000;   // tenths of a second

int32_t ClampTo32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Reads size bytes at offset; false when they cannot all be read.
bool ReadAt(QFile& f, qint64 offset, qint64 size, QByteArray* out)
{
    out->clear();
    if (size < 0 || !f.seek(offset))
        return false;
    out->resize(qsizetype(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 n = f.read(out->data() + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// "%u" as the C library reads it: blanks skipped, an optional "+", decimal
// digits; a value beyond 32 bits stays at the largest one.
bool ScanUnsigned(const char*& p, const char* e, int64_t* out)
{
    const char* q = p;
    while (q < e && (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\v' || *q == '\f' || *q == '\r'))
        ++q;
    if (q < e && *q == '+')
        ++q;
    if (q >= e || *q < '0' || *q > '9')
        return false;
    int64_t v = 0;
    while (q < e && *q >= '0' && *q <= '9') {
        v = std::min<int64_t>(v * 10 + (*q - '0'), UINT32_MAX);
        ++q;
    }
    *out = v;
    p = q;
    return true;
}

// How many of up to four numbers of "%u<a>%u<b>%u<c>%u" were read.
int ScanTime(const char* p, const char* e, const char seps[3], int64_t n[4])
{
    int count = 0;
    for (int k = 0; k < 4; ++k) {
        if (!ScanUnsigned(p, e, &n[k]))
            break;
        ++count;
        if (k == 3 || p >= e || *p != seps[k])
            break;
        ++p;
    }
    return count;
}

// Powers of ten that a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The form the logs write, digits with a sign and one decimal mark: read
// exactly (an integer below 2^53 over an exact power of ten is rounded once,
// as the full reader rounds), or false for any other form.
bool ParsePlainNumber(const char* p, const char* e, float* out)
{
    bool negative = false;
    if (p < e && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    bool mark = false;
    for (; p < e; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            if (++digits > 19)
                return false;
            mantissa = mantissa * 10 + uint64_t(c - '0');
            fraction += mark;
        } else if ((c == '.' || c == ',') && !mark) {
            mark = true;
        } else {
            return false;
        }
    }
    if (digits == 0 || mantissa > (uint64_t(1) << 53) || fraction > 22)
        return false;
    double v = double(mantissa) / kPow10[fraction];
    *out = float(negative ? -v : v);
    return true;
}

constexpr double kInversePow10[] = {1, 0.1, 0.01, 0.001, 0.0001};

// A field that is a plain number (as ParsePlainNumber reads it) up to ";"
// or `e`, read in one go; `p` is left at that end. False for any other
// field, which the full reader then reads.
inline bool ScanPlainNumber(const char*& p, const char* e, float* out)
{
    const char* q = p;
    bool negative = false;
    if (q < e && (*q == '-' || *q == '+'))
        negative = *q++ == '-';
    uint64_t mantissa = 0;
    int digits = 0, fraction = -1;
    for (; q < e; ++q) {
        const unsigned d = unsigned(uint8_t(*q)) - '0';
        if (d <= 9) {
            mantissa = mantissa * 10 + d;
            ++digits;
        } else if ((*q == '.' || *q == ',') && fraction < 0) {
            fraction = digits;
        } else {
            break;
        }
    }
    if (q < e && *q != ';')
        return false;
    const int decimals = fraction < 0 ? 0 : digits - fraction;
    if (digits == 0 || digits > 15 || decimals > 22)
        return false;
    if (decimals <= 4 && mantissa < (uint64_t(1) << 24)) {
        // Such a quotient is a float or lies farther from a float's rounding
        // point than a double product can stray: multiplying by the
        // reciprocal gives the same float as the division (checked for
        // every such number).
        const float v = float(double(mantissa) * kInversePow10[decimals]);
        *out = negative ? -v : v;
    } else {
        const double v = double(mantissa) / kPow10[decimals];
        *out = float(negative ? -v : v);
    }
    p = q;
    return true;
}

// A number with "." or "," as its decimal mark, whatever the locale; blanks
// around it allowed, nothing else.
bool ParseNumber(const char* p, const char* e, float* out)
{
    while (p < e && (*p == ' ' || *p == '\t'))
        ++p;
    while (e > p && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
    if (ParsePlainNumber(p, e, out))
        return true;
    if (p < e && *p == '+')
        ++p;
    const qsizetype len = e - p;
    if (len <= 0 || len > 64)
        return false;
    char buf[65];
    bool digit = false;
    for (qsizetype k = 0; k < len; ++k) {
        const char c = p[k];
        buf[k] = c == ',' ? '.' : c;
        digit = digit || (c >= '0' && c <= '9');
    }
    // No "inf" or "nan": only digits, a sign, a mark and an exponent.
    const char first = buf[0] == '-' ? (len > 1 ? buf[1] : 0) : buf[0];
    if (!digit || !((first >= '0' && first <= '9') || first == '.'))
        return false;
    double v = 0;
    const auto r = std::from_chars(buf, buf + len, v);
    if (r.ec != std::errc() || r.ptr != buf + len)
        return false;
    *out = float(v);
    return true;
}

// An INI block without the padding that fills it to its size, so that a
// rewrite starts from the text alone.
QByteArray WithoutPadding(QByteArray block)
{
    qsizetype n = block.size();
    while (n > 0 && (block[n - 1] == ' ' || block[n - 1] == '\r' || block[n - 1] == '\n'))
        --n;
    block.truncate(n);
    if (n > 0)
        block += "\r\n";
    return block;
}

// The lines of a part of a file, read a block at a time into one buffer
// (a line longer than the buffer grows it).
class LineReader {
public:
    LineReader(QFile& file, int64_t start, int64_t end) : m_fd(file.handle()), m_next(start), m_end(end)
    {
        m_buffer.resize(kBlock);
    }

    // The next line [b, e), without its line feed; false after the last.
    bool Next(const char*& b, const char*& e)
    {
        while (true) {
            const char* s = m_buffer.data() + m_pos;
            const size_t available = m_length - m_pos;
            if (available > 0) {
                if (const void* lf = std::memchr(s, '\n', available)) {
                    b = s;
                    e = static_cast<const char*>(lf);
                    m_pos += size_t(e - s) + 1;
                    return true;
                }
            }
            if (m_next >= m_end || m_failed) {
                if (available == 0)
                    return false;
                b = s;
                e = s + available;   // the last line, without a line feed
                m_pos = m_length;
                return true;
            }
            if (m_pos > 0) {
                std::memmove(m_buffer.data(), s, available);
                m_length = available;
                m_pos = 0;
            }
            if (m_length == m_buffer.size())
                m_buffer.resize(m_buffer.size() * 2);
            const size_t want = size_t(std::min<int64_t>(int64_t(m_buffer.size() - m_length), m_end - m_next));
            const ssize_t n = ::pread(m_fd, m_buffer.data() + m_length, want, off_t(m_next));
            if (n <= 0) {
                m_failed = n < 0 || m_next < m_end;
                m_next = m_end;
                continue;
            }
            m_next += n;
            m_length += size_t(n);
        }
    }
    // The file offset just past the line read last.
    int64_t Position() const { return m_next - int64_t(m_length - m_pos); }
    bool Failed() const { return m_failed; }

private:
    static constexpr size_t kBlock = size_t(1) << 20;
    int m_fd;
    int64_t m_next, m_end;
    std::vector<char> m_buffer;
    size_t m_pos = 0, m_length = 0;
    bool m_failed = false;
};

// Just past the last line feed in [start, end) of the file; `start` when
// there is none; -1 when the file cannot be read.
int64_t LastLineEnd(QFile& file, int64_t start, int64_t end)
{
    char buffer[65536];
    for (int64_t p = end; p > start;) {
        const int64_t from = std::max(start, p - int64_t(sizeof buffer));
        const ssize_t n = ::pread(file.handle(), buffer, size_t(p - from), off_t(from));
        if (n != p - from)
            return -1;
        if (const void* lf = ::memrchr(buffer, '\n', size_t(n)))
            return from + (static_cast<const char*>(lf) - buffer) + 1;
        p = from;
    }
    return start;
}

// The offset of the first line that starts at or after `at` (a line starts
// after a line feed); `end` when none does; -1 when the file cannot be read.
int64_t LineStartFrom(QFile& file, int64_t at, int64_t end)
{
    if (at <= 0)
        return 0;
    char buffer[65536];
    for (int64_t p = at - 1; p < end;) {
        const ssize_t n = ::pread(file.handle(), buffer, size_t(std::min<int64_t>(sizeof buffer, end - p)), off_t(p));
        if (n <= 0)
            return -1;
        if (const void* lf = std::memchr(buffer, '\n', size_t(n)))
            return p + (static_cast<const char*>(lf) - buffer) + 1;
        p += n;
    }
    return end;
}

// Threads reading a region of this many bytes side by side: up to four,
// as many as the process may run on, one for a region under 8 MB.
int LoadWorkers(int64_t bytes)
{
    if (bytes < (int64_t(8) << 20))
        return 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = 1;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cpus = CPU_COUNT(&set);
    return std::clamp(cpus, 1, 4);
}

bool PlainNumberChar(char c)
{
    return (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '.' || c == ',' || c == '+' || c == '-';
}

} // namespace

CSVGraph::CSVGraph(const QString& fileName)
    : platform::TThread(true), m_fileName(fileName)
{
    int result = 0;
    try {
        result = ReadHead();
    } catch (const std::bad_alloc&) {
        result = StatusNoMemory;
    }
    if (result != 0) {
        // A file whose head cannot be read is offered as a plain CSV file.
        m_headKind = 0;
        m_head.reset();
        m_appended.reset();
        m_headSize = 0;
        m_appendedHead = 0;
    }
    m_status.store(result, std::memory_order_release);
}

CSVGraph::~CSVGraph()
{
    Cancel();
    WaitFor();
}

void CSVGraph::Start()
{
    if (m_started)
        return;
    m_started = true;
    m_status.store(StatusLoading, std::memory_order_release);
    platform::TThread::Start();
}

int CSVGraph::ReadHead()
{
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly))
        return StatusReadError;
    const qint64 fileSize = f.size();
    QByteArray bytes;
    if (!ReadAt(f, 0, std::min<qint64>(4096, fileSize), &bytes))
        return StatusReadError;
    m_head = std::make_unique<platform::TIniFile>(platform::TIniFile::FromText(bytes));
    const velstra::LogHeadReader head(*m_head);
    if (!head.HasHeadSize()) {
        m_head.reset();
        m_headKind = 0;
        return 0;
    }
    const int32_t headSize = head.HeadSize();
    if (headSize < 0 || headSize > kMaxHeadSize)
        return StatusBadFormat;
    if (headSize != 4096) {
        // A head region larger than the file is no head.
        if (headSize > fileSize)
            return StatusBadFormat;
        if (!ReadAt(f, 0, headSize, &bytes))
            return StatusReadError;
        *m_head = platform::TIniFile::FromText(WithoutPadding(bytes));
    }
    m_headSize = headSize;
    if (headSize == 4096)
        *m_head = platform::TIniFile::FromText(WithoutPadding(bytes));
    // Case matters here.
    if (!head.IsGraph())
        return StatusBadFormat;
    m_versionMajor = head.VersionMajor();
    m_versionMinor = head.VersionMinor();
    m_headKind = (m_versionMajor == 1 && m_versionMinor < 2) ? 1 : 2;
    m_unfinished = head.Unfinished();
    const int32_t appended = head.AppendedHead();
    m_appendedHead = std::max<int32_t>(0, appended);
    // Nothing is read outside the file: the head and the block must fit it.
    if (int64_t(m_headSize) + m_appendedHead > fileSize)
        return StatusBadFormat;
    bytes.clear();
    if (m_appendedHead > 0 && !ReadAt(f, fileSize - m_appendedHead, m_appendedHead, &bytes))
        return StatusReadError;
    m_appended = std::make_unique<platform::TIniFile>(platform::TIniFile::FromText(WithoutPadding(bytes)));
    return 0;
}

void CSVGraph::Execute()
{
    NameThreadForDebugging("CSVGraph");
    int result;
    try {
        result = Load();
    } catch (const std::bad_alloc&) {
        result = StatusNoMemory;
    } catch (const std::length_error&) {
        result = StatusNoMemory;
    }
    m_status.store(result, std::memory_order_release);
}

int32_t CSVGraph::ParseTime(const char* p, const char* e, bool* oldFormat) const
{
    int64_t n[4] = {0, 0, 0, 0};
    if (m_headKind) {
        if (!ScanUnsigned(p, e, &n[0]))
            return kNoStamp;
        return ClampTo32(m_startTime + n[0] * m_timeUnitMs / 100);
    }
    const char hms[3] = {':', ':', '.'};
    int count = ScanTime(p, e, hms, n);
    if (count < 3) {
        const char seps[3] = {'.', '.', ':'};
        n[0] = n[1] = n[2] = n[3] = 0;
        count = ScanTime(p, e, seps, n);
        if (count < 3)
            return kNoStamp;
        *oldFormat = true;
    }
    return ClampTo32(n[0] * 36000 + n[1] * 600 + n[2] * 10 + n[3] / 1000);
}

int CSVGraph::Load()
{
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly))
        return StatusReadError;
    const int64_t fileSize = f.size();
    const int64_t regionStart = m_headKind ? m_headSize : 0;
    int64_t regionEnd = m_headKind ? fileSize - m_appendedHead : fileSize;
    if (regionStart > regionEnd)
        return StatusBadFormat;
    if (m_headKind && m_unfinished) {
        // A log whose writer never came to its stop (cut by a crash, or
        // still being written) ends with its last whole row.
        regionEnd = LastLineEnd(f, regionStart, regionEnd);
        if (regionEnd < 0)
            return StatusReadError;
    }
    const platform::TIniFile noHead = platform::TIniFile::FromText(QByteArray());
    const velstra::LogHeadReader head(m_head ? *m_head : noHead);

    // The header line, the region's first.
    QByteArray header;
    {
        LineReader lines(f, regionStart, regionEnd);
        const char* b = nullptr;
        const char* e = nullptr;
        if (lines.Next(b, e))
            header = QByteArray(b, e - b);
        if (lines.Failed())
            return StatusReadError;
    }
    const char* const hb = header.constData();
    const char* const he = hb + header.size();

    // Column count.
    if (m_headKind) {
        m_colCount = head.ColumnCount();
        // Every column needs a section of its own in the head.
        if (m_colCount <= 0 || m_colCount > m_headSize)
            return StatusBadFormat;
    } else {
        int64_t semis = std::count(hb, he, ';');
        const char* last = he;
        while (last > hb && last[-1] == '\r')
            --last;
        if (last > hb && last[-1] == ';')
            --semis;
        if (semis <= 0)
            return StatusBadFormat;
        if (semis > kMaxStoreBytes / 4)
            return StatusNoMemory;
        m_colCount = int32_t(semis);
    }
    const size_t cols = size_t(m_colCount);
    m_names.assign(cols, QString());
    m_units.assign(cols, QString());
    m_stateCol.assign(cols, 0);
    m_states.assign(cols * kStateTexts, QByteArray());
    m_colMax.assign(cols, std::numeric_limits<float>::quiet_NaN());
    m_colMin.assign(cols, std::numeric_limits<float>::quiet_NaN());

    if (m_headKind) {
        for (int32_t c = 0; c < m_colCount; ++c) {
            if (!head.HasColumnType(c))
                break;
            m_stateCol[size_t(c)] = head.IsStateColumn(c);
        }
    }

    // Counting pass: sizes every array before the rows are read. A line is
    // a row when it holds a ";"; the last one counts whether or not a line
    // feed ends it. The rows after the header are cut into pieces of about
    // equal bytes, each from a line's start, which both passes read side by
    // side.
    struct Piece {
        int64_t begin = 0, end = 0;   // file offsets, from a line's start
        int64_t firstRow = 0, endRow = 0;
    };
    std::vector<Piece> pieces;
    if (OnPassStart)
        OnPassStart(1);
    if (Cancelled())
        return StatusCancelled;
    {
        const int64_t first = std::min<int64_t>(regionEnd, regionStart + header.size() + 1);
        const int workers = LoadPieces > 0 ? LoadPieces : LoadWorkers(regionEnd - first);
        std::vector<int64_t> starts{first};
        for (int k = 1; k < workers; ++k) {
            const int64_t at = LineStartFrom(f, first + (regionEnd - first) * k / workers, regionEnd);
            if (at < 0)
                return StatusReadError;
            starts.push_back(std::max(at, starts.back()));
        }
        starts.push_back(regionEnd);
        for (size_t k = 0; k + 1 < starts.size(); ++k)
            pieces.push_back({starts[k], starts[k + 1], 0, 0});
    }
    std::vector<int64_t> pieceRows(pieces.size(), 0);
    std::vector<std::vector<uint8_t>> pieceTexts(pieces.size(), std::vector<uint8_t>(cols, 0));
    std::vector<int> pieceStatus(pieces.size(), 0);
    auto countPiece = [&](size_t k) {
        LineReader lines(f, pieces[k].begin, pieces[k].end);
        const char* b = nullptr;
        const char* e = nullptr;
        int64_t n = 0;
        std::vector<uint8_t>& textCols = pieceTexts[k];
        while (lines.Next(b, e)) {
            if (Cancelled()) {
                pieceStatus[k] = StatusCancelled;
                return;
            }
            const char* semi = static_cast<const char*>(std::memchr(b, ';', size_t(e - b)));
            if (!semi)
                continue;
            ++n;
            if (m_headKind)
                continue;
            // A plain file's column holding anything but a number is a text
            // column (the time field marks nothing).
            int64_t field = 0;
            for (const char* p = semi + 1; p < e; ++p) {
                const char c = *p;
                if (c == ';')
                    ++field;
                else if (c != '\r' && !PlainNumberChar(c) && field < m_colCount)
                    textCols[size_t(field)] = 1;
            }
        }
        if (lines.Failed())
            pieceStatus[k] = StatusReadError;
        pieceRows[k] = n;
    };
    {
        std::vector<std::thread> threads;
        for (size_t k = 1; k < pieces.size(); ++k)
            threads.emplace_back(countPiece, k);
        countPiece(0);
        for (std::thread& t : threads)
            t.join();
    }
    int64_t rows = 0;
    for (size_t k = 0; k < pieces.size(); ++k) {
        if (pieceStatus[k] != 0)
            return pieceStatus[k];
        pieces[k].firstRow = rows;
        rows += pieceRows[k];
        pieces[k].endRow = rows;
        for (size_t c = 0; c < cols; ++c)
            m_stateCol[c] = m_stateCol[c] | pieceTexts[k][c];
    }
    if (rows == 0)
        return StatusBadFormat;
    if (rows > INT32_MAX || int64_t(cols) * rows * 4 > kMaxStoreBytes)
        return StatusNoMemory;
    m_rowCount = int32_t(rows);
    // Every sample is written by the row pass, the missing ones as 0.
    m_samples.reset(new float[size_t(cols) * size_t(rows)]);
    m_times.assign(size_t(rows), kNoStamp);

    // Header line.
    bool oldFormat = false;
    if (m_headKind) {
        for (int32_t c = 0; c < m_colCount; ++c) {
            if (!head.HasColumnName(c))
                return StatusBadFormat;
            m_names[size_t(c)] = head.ColumnName(c);
            m_units[size_t(c)] = head.ColumnUnit(c);
        }
        m_timeUnitMs = head.TimeUnitMs(header);
        int64_t field = -1;
        for (const char* p = hb; p < he; ++p) {
            if (*p == ';')
                ++field;
            else if (*p != '\r' && field >= m_colCount)
                return StatusBadFormat;
        }
    } else {
        // Field -1 is the time column's title; fields 0.. name the columns.
        int64_t field = -1;
        enum { Name, Unit, After } part = Name;
        bool bracket = false;
        QByteArray name, unit;
        auto finish = [&]() -> bool {
            if (field < 0)
                return true;
            if (field >= m_colCount)
                return name.isEmpty() && unit.isEmpty() && !bracket;
            if (!bracket)
                oldFormat = true;
            m_names[size_t(field)] = platform::FromCp1250(name);
            m_units[size_t(field)] = platform::FromCp1250(unit);
            return true;
        };
        for (const char* p = hb; p < he; ++p) {
            const char c = *p;
            if (c == '\r')
                continue;
            if (c == ';') {
                if (!finish())
                    return StatusBadFormat;
                ++field;
                part = Name;
                bracket = false;
                name.clear();
                unit.clear();
                continue;
            }
            if (field < 0)
                continue;
            if (field >= m_colCount)
                return StatusBadFormat;
            switch (part) {
            case Name:
                if (c == '[') {
                    part = Unit;
                    bracket = true;
                } else {
                    name.append(c);
                }
                break;
            case Unit:
                if (c == ']')
                    part = After;
                else
                    unit.append(c);
                break;
            case After:
                name = QByteArray(1, c);
                part = Name;
                break;
            }
        }
        if (!finish())
            return StatusBadFormat;
    }

    // Start time.
    if (m_headKind) {
        const QByteArray text = head.Info(velstra::loghead::Time, QStringLiteral("00:00:00")).toLatin1();
        int64_t n[4] = {0, 0, 0, 0};
        const char seps[3] = {':', ':', ':'};
        if (ScanTime(text.constData(), text.constData() + text.size(), seps, n) < 3)
            return StatusBadFormat;
        m_startTime = ClampTo32(n[0] * 36000 + n[1] * 600 + n[2] * 10);
    }

    // Row pass, a line at a time. A line's text before its first ";" is the
    // time field, each further field a column's; a line without ";" is no
    // row (though a time it holds still counts as the latest). A field is
    // read without its carriage returns; one of none but them is empty.
    //
    // The pieces are read side by side, each on its own thread. What a row
    // takes from the rows before it (the number read last, for a field that
    // is no number; the latest time, for a row without a readable one; the
    // numbering of a column's texts by their first appearance) is put right
    // once every piece is read, in the order of the pieces.
    if (OnPassStart)
        OnPassStart(2);
    if (Cancelled())
        return StatusCancelled;
    // A piece's texts of a column beyond this many make the region be read
    // again as one piece.
    constexpr size_t kPieceTexts = 64;
    struct PieceResult {
        int status = StatusLoaded;
        bool oldFormat = false;
        bool haveNumber = false;
        float lastNumber = 0;
        // Fields (with their columns) that take the number read last before
        // the piece; NaN until then.
        std::vector<std::pair<float*, size_t>> numberFixups;
        std::vector<float> lowest, highest;   // per column, of the samples written
        int32_t latest = kNoStamp;          // the latest readable time of the piece
        struct StampFixup {
            int64_t row;                    // -1: a line that is no row, for the latest time only
            int32_t latest;
        };
        std::vector<StampFixup> stampFixups;
        std::vector<std::vector<QByteArray>> texts;   // per column, in order of appearance
        bool textsOverflow = false;
    };
    std::vector<PieceResult> results(pieces.size());
    std::atomic<int64_t> bytesDone{0};

    // `direct`: the texts are numbered as they come (one piece read alone).
    auto readPiece = [&](const Piece& piece, PieceResult& out, bool direct) {
        out.texts.assign(cols, {});
        std::string scratch;
        // The field [b, e) without carriage returns.
        auto clean = [&scratch](const char*& b, const char*& e) {
            while (e > b && e[-1] == '\r')
                --e;
            while (b < e && *b == '\r')
                ++b;
            if (!std::memchr(b, '\r', size_t(e - b)))
                return;
            scratch.assign(b, e);
            scratch.erase(std::remove(scratch.begin(), scratch.end(), '\r'), scratch.end());
            b = scratch.data();
            e = b + scratch.size();
        };
        int64_t row = piece.firstRow;
        // A time, or the latest before it (put right later) for none.
        auto stamp = [&](int32_t t, bool isRow) {
            if (t == kNoStamp) {
                out.stampFixups.push_back({isRow ? row : -1, out.latest});
                t = out.latest == kNoStamp ? m_startTime : out.latest;
            } else {
                out.latest = std::max(out.latest, t);
            }
            if (row < piece.endRow)
                m_times[size_t(row)] = t;
        };
        // Rows are gathered row by row in a stage that stays in the cache,
        // then written out column by column.
        const int64_t stageRows = std::clamp<int64_t>(int64_t(65536 / cols), 16, 4096);
        std::vector<float> stage(size_t(stageRows) * cols);
        int64_t stageFirst = row;
        std::vector<std::pair<size_t, size_t>> stagedFixups;   // stage index, column
        out.lowest.assign(cols, 3.4028235e38f);
        out.highest.assign(cols, -3.4028235e38f);
        auto flush = [&] {
            const int64_t n = row - stageFirst;
            for (size_t c = 0; c < cols; ++c) {
                float* dst = m_samples.get() + c * size_t(rows) + size_t(stageFirst);
                const float* src = stage.data() + c;
                float lo = out.lowest[c], hi = out.highest[c];
                for (int64_t r = 0; r < n; ++r) {
                    const float v = src[size_t(r) * cols];
                    dst[r] = v;
                    lo = v < lo ? v : lo;   // a NaN (a field waiting for its number) passes
                    hi = v > hi ? v : hi;
                }
                out.lowest[c] = lo;
                out.highest[c] = hi;
            }
            for (const auto& [at, c] : stagedFixups)
                out.numberFixups.emplace_back(m_samples.get() + c * size_t(rows) + size_t(stageFirst) + at / cols, c);
            stagedFixups.clear();
            stageFirst = row;
        };
        // Empty fields of text columns: -1 until the texts are numbered.
        auto empty = [&](size_t c) { return m_stateCol[c] && !direct ? -1.0f : 0.0f; };

        LineReader lines(f, piece.begin, piece.end);
        const char* b = nullptr;
        const char* e = nullptr;
        int64_t reported = piece.begin;
        // Lines that are no rows after the piece's last row still give the
        // latest time to the pieces after it (none follow the file's last).
        while ((row < piece.endRow || piece.endRow < rows) && lines.Next(b, e)) {
            if (Cancelled()) {
                out.status = StatusCancelled;
                return;
            }
            // The line's last field ends before its carriage returns.
            while (e > b && e[-1] == '\r')
                --e;
            // The time field: a head's whole count of units ended by ";" is
            // read as it is found.
            const char* semi = nullptr;
            bool timeSeen = false;
            if (m_headKind && b < e && unsigned(uint8_t(*b)) - '0' <= 9) {
                const char* q = b;
                int64_t n = 0;
                while (q < e && unsigned(uint8_t(*q)) - '0' <= 9 && n < UINT32_MAX)
                    n = n * 10 + (*q++ - '0');
                if (q < e && *q == ';' && n < UINT32_MAX) {
                    stamp(ClampTo32(m_startTime + n * m_timeUnitMs / 100), true);
                    timeSeen = true;
                    semi = q;
                }
            }
            if (!timeSeen) {
                semi = static_cast<const char*>(std::memchr(b, ';', size_t(e - b)));
                const char* tb = b;
                const char* te = semi ? semi : e;
                clean(tb, te);
                if (tb < te) {
                    timeSeen = true;
                    stamp(ParseTime(tb, te, &out.oldFormat), semi != nullptr);
                }
            }
            if (!semi)
                continue;
            if (row == piece.endRow)
                break;   // more rows than counted: the file changed meanwhile
            if (!timeSeen)
                stamp(kNoStamp, true);   // a row without a time field repeats the latest
            // The columns' fields, into the row's place in the stage.
            float* const samples = stage.data() + size_t(row - stageFirst) * cols;
            size_t field = 0;
            const char* p = semi + 1;
            while (field < cols) {
                // The usual field, a plain number ended by ";" or the line's
                // end, is read as it is found.
                if (!m_stateCol[field]) {
                    const char* q = p;
                    float v = 0;
                    if (q < e && *q != ';' && ScanPlainNumber(q, e, &v)) {
                        samples[field] = v;
                        out.lastNumber = v;
                        out.haveNumber = true;
                        ++field;
                        if (q == e) {
                            for (; field < cols; ++field)
                                samples[field] = empty(field);
                            break;
                        }
                        p = q + 1;
                        continue;
                    }
                }
                const char* next = p <= e ? static_cast<const char*>(std::memchr(p, ';', size_t(e - p))) : nullptr;
                const char* fb = p;
                const char* fe = next ? next : e;
                clean(fb, fe);
                float& sample = samples[field];
                if (fb >= fe) {
                    sample = empty(field);
                } else if (m_stateCol[field] && direct) {
                    const qsizetype len = fe - fb;
                    QByteArray* texts = &m_states[field * kStateTexts];
                    int k = 0;
                    for (; k < kStateTexts; ++k) {
                        if (texts[k].isEmpty()) {
                            texts[k] = QByteArray(fb, len);
                            break;
                        }
                        if (texts[k].size() == len && std::memcmp(fb, texts[k].constData(), size_t(len)) == 0)
                            break;
                    }
                    sample = float(k);
                } else if (m_stateCol[field]) {
                    std::vector<QByteArray>& texts = out.texts[field];
                    const qsizetype len = fe - fb;
                    size_t k = 0;
                    while (k < texts.size()
                           && !(texts[k].size() == len && std::memcmp(fb, texts[k].constData(), size_t(len)) == 0))
                        ++k;
                    if (k == texts.size()) {
                        if (k == kPieceTexts) {
                            out.textsOverflow = true;
                            k = 0;
                        } else {
                            texts.push_back(QByteArray(fb, len));
                        }
                    }
                    sample = float(k);
                } else {
                    float v = 0;
                    if (ParseNumber(fb, fe, &v)) {
                        out.lastNumber = v;
                        out.haveNumber = true;
                        sample = v;
                    } else if (out.haveNumber) {
                        sample = out.lastNumber;
                    } else {
                        sample = std::numeric_limits<float>::quiet_NaN();
                        stagedFixups.emplace_back(size_t(row - stageFirst) * cols + field, field);
                    }
                }
                ++field;
                if (!next) {
                    // The columns the line does not reach.
                    for (; field < cols; ++field)
                        samples[field] = empty(field);
                    break;
                }
                p = next + 1;
            }
            ++row;
            if (row - stageFirst == stageRows)
                flush();
            if (const int64_t at = lines.Position(); at - reported >= (int64_t(1) << 20)) {
                const int64_t total = bytesDone.fetch_add(at - reported, std::memory_order_relaxed) + at - reported;
                m_progress.store(int32_t((regionStart + total) * 100 / std::max<int64_t>(1, fileSize)),
                                 std::memory_order_relaxed);
                reported = at;
            }
        }
        flush();
        if (lines.Failed()) {
            out.status = StatusReadError;
            return;
        }
        // Rows the file no longer holds (it changed since the count).
        for (; row < piece.endRow; ++row) {
            stamp(kNoStamp, true);
            for (size_t c = 0; c < cols; ++c) {
                m_samples[c * size_t(rows) + size_t(row)] = empty(c);
                out.lowest[c] = std::min(out.lowest[c], empty(c));
                out.highest[c] = std::max(out.highest[c], empty(c));
            }
        }
    };

    // The pieces side by side. A piece with more texts in a column than it
    // can number apart makes the whole region be read again as one piece.
    {
        std::vector<std::thread> threads;
        for (size_t k = 1; k < pieces.size(); ++k)
            threads.emplace_back([&, k] { readPiece(pieces[k], results[k], false); });
        readPiece(pieces[0], results[0], false);
        for (std::thread& t : threads)
            t.join();
    }
    for (const PieceResult& r : results)
        if (r.status != StatusLoaded)
            return r.status;
    bool direct = false;
    for (const PieceResult& r : results)
        direct = direct || r.textsOverflow;
    if (direct) {
        pieces = {Piece{pieces.front().begin, regionEnd, 0, rows}};
        results.assign(1, PieceResult());
        readPiece(pieces[0], results[0], true);
        if (results[0].status != StatusLoaded)
            return results[0].status;
    }

    float carryNumber = 0;
    int32_t carryLatest = kNoStamp;
    std::vector<float> lowest(cols, 3.4028235e38f), highest(cols, -3.4028235e38f);
    for (size_t k = 0; k < pieces.size(); ++k) {
        PieceResult& r = results[k];
        // (A text column's samples are its numbers only once numbered, below.)
        for (size_t c = 0; c < cols; ++c) {
            if (m_stateCol[c] && !direct)
                continue;
            lowest[c] = std::min(lowest[c], r.lowest[c]);
            highest[c] = std::max(highest[c], r.highest[c]);
        }
        oldFormat = oldFormat || r.oldFormat;
        for (const auto& [at, c] : r.numberFixups) {
            *at = carryNumber;
            lowest[c] = std::min(lowest[c], carryNumber);
            highest[c] = std::max(highest[c], carryNumber);
        }
        if (r.haveNumber)
            carryNumber = r.lastNumber;
        int32_t latest = carryLatest;
        for (const auto& fix : r.stampFixups) {
            int32_t t = std::max(latest, fix.latest);
            if (t == kNoStamp)
                t = m_startTime;
            if (fix.row >= 0)
                m_times[size_t(fix.row)] = t;
            latest = std::max(latest, t);
        }
        carryLatest = std::max(latest, r.latest);
        // The column's texts numbered in the order they first appear.
        const Piece& piece = pieces[k];
        for (size_t c = 0; c < cols && !direct; ++c) {
            if (!m_stateCol[c])
                continue;
            QByteArray* global = &m_states[c * kStateTexts];
            std::vector<float> number(r.texts[c].size(), float(kStateTexts));
            for (size_t j = 0; j < r.texts[c].size(); ++j) {
                int g = 0;
                while (g < kStateTexts && !global[g].isEmpty() && global[g] != r.texts[c][j])
                    ++g;
                if (g < kStateTexts && global[g].isEmpty())
                    global[g] = r.texts[c][j];
                number[j] = float(g);
            }
            float* s = m_samples.get() + c * size_t(rows);
            float lo = lowest[c], hi = highest[c];
            for (int64_t i = piece.firstRow; i < piece.endRow; ++i) {
                const float v = s[i];
                const float n = v < 0 ? 0.0f : (size_t(v) < number.size() ? number[size_t(v)] : float(kStateTexts));
                s[i] = n;
                lo = std::min(lo, n);
                hi = std::max(hi, n);
            }
            lowest[c] = lo;
            highest[c] = hi;
        }
    }

    // Column ranges, gathered as the samples were written (no sample is a
    // NaN, so the order they are taken in does not matter).
    for (size_t c = 0; c < cols; ++c) {
        if (std::isnan(m_colMin[c]))
            m_colMin[c] = lowest[c];
        if (std::isnan(m_colMax[c]))
            m_colMax[c] = highest[c];
    }

    // Time repair: the first drop of more than a minute is a midnight.
    int32_t* t = m_times.data();
    {
        int64_t offset = 0;
        for (int64_t i = 1; i < rows; ++i) {
            t[i] = ClampTo32(t[i] + offset);
            if (offset == 0 && t[i - 1] > int64_t(t[i]) + 600) {
                offset = kDay;
                t[i] = ClampTo32(t[i] + offset);
            }
        }
    }
    // Rows that share a stamp are spread evenly up to the next stamp.
    for (int64_t i = 0; i < rows - 1;) {
        int64_t j = i + 1;
        while (j < rows && t[j] == t[i])
            ++j;
        if (j == rows)
            break;
        if (j > i + 1) {
            const int64_t from = t[i], to = t[j];
            for (int64_t k = i; k < j; ++k)
                t[k] = int32_t((to - from) * (k - i) / (j - i) + from);
        }
        i = j;
    }
    // The bounds follow the repaired axis, so the scroll range covers a
    // recording that passes midnight; a head's start time stays the lower
    // bound when the first row comes later.
    m_maxTime = *std::max_element(t, t + rows);
    m_minTime = *std::min_element(t, t + rows);
    if (m_headKind)
        m_minTime = std::min(m_minTime, m_startTime);
    m_progress.store(100, std::memory_order_relaxed);
    return oldFormat ? StatusOldFormat : StatusLoaded;
}

QString CSVGraph::GetColName(int c) const
{
    if (c < 0)
        return QStringLiteral("0");
    return size_t(c) < m_names.size() ? m_names[size_t(c)] : QString();
}

QString CSVGraph::GetColUnit(int c) const
{
    if (c < 0)
        return QStringLiteral("0");
    return size_t(c) < m_units.size() ? m_units[size_t(c)] : QString();
}

float CSVGraph::GetColMin(int c) const
{
    return c < 0 || size_t(c) >= m_colMin.size() ? 0.0f : m_colMin[size_t(c)];
}

float CSVGraph::GetColMax(int c) const
{
    return c < 0 || size_t(c) >= m_colMax.size() ? 0.0f : m_colMax[size_t(c)];
}

bool CSVGraph::IsStateCol(int c) const
{
    return c >= 0 && size_t(c) < m_stateCol.size() && m_stateCol[size_t(c)];
}

QString CSVGraph::GetValueText(int c, int i) const
{
    if (c < 0 || c >= m_colCount || i < 0 || i >= m_rowCount)
        return QString();
    const float v = GetValue(c, i);
    if (m_stateCol[size_t(c)]) {
        if (!(v >= 0 && v < kStateTexts))
            return QString();
        return platform::FromCp1250(m_states[size_t(c) * kStateTexts + size_t(int(v))]);
    }
    QString text = QString::asprintf("%.5g", double(v));
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

int CSVGraph::FindSample(int32_t t) const
{
    const int n = m_rowCount;
    if (n <= 0)
        return 0;
    const int32_t* s = m_times.data();
    if (t <= s[0])
        return 0;
    if (t >= s[n - 1])
        return n - 1;
    int lo = 1, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (t < s[mid] && t >= s[mid - 1])
            return mid - 1;
        if (t < s[mid])
            hi = mid;
        else if (t == s[mid])
            return mid;
        else
            lo = mid;
    }
    return std::max(0, lo - 1);
}

QByteArray CSVGraph::PaddedBlock(const QByteArray& text, int64_t size)
{
    QByteArray out = text.left(qsizetype(size));
    out.reserve(qsizetype(size));
    const int64_t first = out.size();
    for (int64_t p = first; p < size; ++p) {
        const int m = int(p % 64);
        char c = ' ';
        if (p != first && m == 62 && p != size - 1)
            c = '\r';
        else if (p != first && m == 63)
            c = '\n';
        out.append(c);
    }
    return out;
}

int CSVGraph::SaveAppendedHead()
{
    if (!m_headKind || !m_head || !m_appended)
        return StatusBadFormat;
    try {
        const QByteArray text = m_appended->Text();
        const int64_t block = std::max<int64_t>(m_appendedHead, text.size());
        if (block > INT32_MAX)
            return StatusBadFormat;
        // The head with its new key must still fit its region, or the rows
        // would be overwritten: check before anything is written.
        platform::TIniFile head = *m_head;
        head.WriteInteger(velstra::loghead::General, velstra::loghead::AppendedHead, int32_t(block));
        const QByteArray headText = head.Text();
        if (headText.size() > m_headSize)
            return StatusBadFormat;
        const QByteArray newBlock = PaddedBlock(text, block);
        const QByteArray newHead = PaddedBlock(headText, m_headSize);

        QFile f(m_fileName);
        if (!QFileInfo(m_fileName).isFile() || !f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return StatusReadError;
        // A log a starter is still recording into is not written to: its
        // rows would land over the block.
        if (::flock(f.handle(), LOCK_EX | LOCK_NB) != 0)
            return StatusReadError;
        const qint64 size = f.size();
        if (size < int64_t(m_headSize) + m_appendedHead)
            return StatusReadError;
        const qint64 at = size - m_appendedHead;
        // Only the settings change: the record keeps its time, by which the
        // archive lists and sorts it.
        struct stat times {};
        const bool timesKnown = ::fstat(f.handle(), &times) == 0;
        const auto keepTimes = qScopeGuard([&] {
            if (!timesKnown)
                return;
            const struct timespec both[2] = {times.st_atim, times.st_mtim};
            ::futimens(f.handle(), both);
        });
        // What the writes replace, to put back when one of them fails.
        QByteArray oldBlock, oldHead;
        if (!ReadAt(f, at, m_appendedHead, &oldBlock) || !ReadAt(f, 0, m_headSize, &oldHead))
            return StatusReadError;
        auto writeAt = [&](qint64 offset, const QByteArray& bytes) {
            return f.seek(offset) && f.write(bytes) == bytes.size() && f.flush() && ::fsync(f.handle()) == 0;
        };
        auto restore = [&]() {
            writeAt(0, oldHead);
            writeAt(at, oldBlock);
            f.resize(size);
            ::fsync(f.handle());
        };
        // The block first: until the head names its new size, the file
        // still loads with the old one.
        if (!writeAt(at, newBlock)) {
            restore();
            return StatusReadError;
        }
        if (!writeAt(0, newHead)) {
            restore();
            return StatusReadError;
        }
        m_appendedHead = int32_t(block);
        *m_head = head;
        return 1;
    } catch (const std::bad_alloc&) {
        return StatusNoMemory;
    }
}

} // namespace tomvera
