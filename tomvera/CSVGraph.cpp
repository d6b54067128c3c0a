#include "tomvera/CSVGraph.h"
#include "common/LogHead.h"
#include "platform/codepage.h"
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <sys/file.h>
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

// A number with "." or "," as its decimal mark, whatever the locale; blanks
// around it allowed, nothing else.
bool ParseNumber(const char* p, const char* e, float* out)
{
    while (p < e && (*p == ' ' || *p == '\t'))
        ++p;
    while (e > p && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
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
    // The whole file in memory.
    QByteArray file;
    {
        QFile f(m_fileName);
        if (!f.open(QIODevice::ReadOnly))
            return StatusReadError;
        if (!ReadAt(f, 0, f.size(), &file))
            return StatusReadError;
    }
    const int64_t fileSize = file.size();
    const char* const data = file.constData();
    const int64_t regionStart = m_headKind ? m_headSize : 0;
    const int64_t regionEnd = m_headKind ? fileSize - m_appendedHead : fileSize;
    if (regionStart > regionEnd)
        return StatusBadFormat;
    const char* const begin = data + regionStart;
    const char* end = data + regionEnd;
    if (m_headKind && m_unfinished) {
        // A log whose writer never came to its stop (cut by a crash, or
        // still being written) ends with its last whole row.
        while (end > begin && end[-1] != '\n')
            --end;
    }
    const char* const headerEnd = std::find(begin, end, '\n');
    const platform::TIniFile noHead = platform::TIniFile::FromText(QByteArray());
    const velstra::LogHeadReader head(m_head ? *m_head : noHead);

    // Column count.
    if (m_headKind) {
        m_colCount = head.ColumnCount();
        // Every column needs a section of its own in the head.
        if (m_colCount <= 0 || m_colCount > m_headSize)
            return StatusBadFormat;
    } else {
        int64_t semis = std::count(begin, headerEnd, ';');
        const char* last = headerEnd;
        while (last > begin && last[-1] == '\r')
            --last;
        if (last > begin && last[-1] == ';')
            --semis;
        if (semis <= 0)
            return StatusBadFormat;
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

    // Counting pass: sizes every array before the rows are read.
    int64_t rows = 0;
    if (OnPassStart)
        OnPassStart(1);
    {
        bool header = true;
        bool isRow = false;
        int64_t field = -1;
        for (const char* p = begin; p < end; ++p) {
            if (Cancelled())
                return StatusCancelled;
            const char c = *p;
            if (header) {
                header = c != '\n';
                continue;
            }
            if (c == ';') {
                isRow = true;
                ++field;
            } else if (c == '\n') {
                rows += isRow;
                isRow = false;
                field = -1;
            } else if (!m_headKind && c != '\r' && !PlainNumberChar(c) && field >= 0 && field < m_colCount) {
                m_stateCol[size_t(field)] = 1;
            }
        }
        // The last row counts whether or not a line feed ends it.
        rows += isRow;
    }
    if (rows == 0)
        return StatusBadFormat;
    if (rows > INT32_MAX || int64_t(cols) * rows * 4 > kMaxStoreBytes)
        return StatusNoMemory;
    m_rowCount = int32_t(rows);
    m_samples.assign(size_t(cols) * size_t(rows), 0.0f);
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
        m_timeUnitMs = head.TimeUnitMs(QByteArray(begin, headerEnd - begin));
        int64_t field = -1;
        for (const char* p = begin; p < headerEnd; ++p) {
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
        for (const char* p = begin; p < headerEnd; ++p) {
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
    int32_t largest = kNoStamp;
    if (m_headKind) {
        const QByteArray text = head.Info(velstra::loghead::Time, QStringLiteral("00:00:00")).toLatin1();
        int64_t n[4] = {0, 0, 0, 0};
        const char seps[3] = {':', ':', ':'};
        if (ScanTime(text.constData(), text.constData() + text.size(), seps, n) < 3)
            return StatusBadFormat;
        m_startTime = ClampTo32(n[0] * 36000 + n[1] * 600 + n[2] * 10);
    }

    // Row pass.
    if (OnPassStart)
        OnPassStart(2);
    {
        float lastNumber = 0;
        int64_t row = 0;
        int64_t field = -1;
        bool timeSeen = false;
        auto endRow = [&]() {
            // A row without a time field repeats the latest stamp, as one
            // that cannot be read does.
            if (row < rows && !timeSeen) {
                const int32_t t = largest == kNoStamp ? m_startTime : largest;
                m_times[size_t(row)] = t;
                largest = std::max(largest, t);
            }
        };
        const char* p = headerEnd < end ? headerEnd + 1 : end;
        // A line is a row once it holds a ";", as the count has it.
        bool anyInRow = false;
        while (p < end) {
            if (Cancelled())
                return StatusCancelled;
            const char c = *p;
            if (c == '\r') {
                ++p;
                continue;
            }
            if (c == ';') {
                ++field;
                anyInRow = true;
                ++p;
                continue;
            }
            if (c == '\n') {
                if (anyInRow)
                    endRow();
                field = -1;
                timeSeen = false;
                m_progress.store(int32_t((p - data) * 100 / fileSize), std::memory_order_relaxed);
                row += anyInRow;
                anyInRow = false;
                ++p;
                continue;
            }
            if (row >= rows || field < -1 || field >= m_colCount) {
                ++p;
                continue;
            }
            // The field, up to ";", LF or the region's end, CR dropped.
            char small[128];
            QByteArray big;
            qsizetype len = 0;
            const char* q = p;
            for (; q < end && *q != ';' && *q != '\n'; ++q) {
                if (Cancelled())
                    return StatusCancelled;
                if (*q == '\r')
                    continue;
                if (len < qsizetype(sizeof small))
                    small[len] = *q;
                else {
                    if (big.isEmpty())
                        big = QByteArray(small, len);
                    big.append(*q);
                }
                ++len;
            }
            p = q;
            const char* fs = big.isEmpty() ? small : big.constData();
            const char* fe = fs + len;
            if (field == -1) {
                int32_t t = ParseTime(fs, fe, &oldFormat);
                if (t == kNoStamp)
                    t = largest == kNoStamp ? m_startTime : largest;
                m_times[size_t(row)] = t;
                timeSeen = true;
                largest = std::max(largest, t);
                continue;
            }
            float& sample = m_samples[size_t(row) + size_t(field) * size_t(rows)];
            if (m_stateCol[size_t(field)]) {
                if (len == 0)
                    continue;
                QByteArray* texts = &m_states[size_t(field) * kStateTexts];
                int k = 0;
                for (; k < kStateTexts; ++k) {
                    if (texts[k].isEmpty()) {
                        texts[k] = QByteArray(fs, len);
                        break;
                    }
                    if (texts[k].size() == len && std::equal(fs, fe, texts[k].constData()))
                        break;
                }
                sample = float(k);
            } else {
                float v = 0;
                if (ParseNumber(fs, fe, &v))
                    lastNumber = v;
                sample = lastNumber;
            }
        }
        // The last row without a line feed.
        if (anyInRow)
            endRow();
    }

    // Column ranges.
    for (size_t c = 0; c < cols; ++c) {
        if (!std::isnan(m_colMax[c]) && !std::isnan(m_colMin[c]))
            continue;
        float lo = 3.4028235e38f, hi = -3.4028235e38f;
        const float* s = m_samples.data() + c * size_t(rows);
        for (int64_t i = 0; i < rows; ++i) {
            lo = std::min(lo, s[i]);
            hi = std::max(hi, s[i]);
        }
        if (std::isnan(m_colMin[c]))
            m_colMin[c] = lo;
        if (std::isnan(m_colMax[c]))
            m_colMax[c] = hi;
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
        f.close();
        m_appendedHead = int32_t(block);
        *m_head = head;
        return 1;
    } catch (const std::bad_alloc&) {
        return StatusNoMemory;
    }
}

} // namespace tomvera
