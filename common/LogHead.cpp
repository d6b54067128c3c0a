/*
 * Builds the INI-style head of a graph log in memory and reads one back. LogHead keeps its
 * sections and keys in the order they were first written, matching names without regard to case.
 * Its text is CP1250 with CR LF lines, padded with filler up to a multiple of 1024 bytes. The
 * constructor writes the defaults and the setters overwrite single keys; Saved or SaveToStream
 * then writes the final HeadSize and the padded bytes. LogHeadReader answers questions through
 * m_head, including which time unit a log uses.
 */
#include "common/LogHead.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include <QIODevice>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cmath>

namespace velstra {

using namespace loghead;

namespace {

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The integer of a float bound, or false when it has none.
bool WholeBound(double rounded, int* out)
{
    // NaN, infinities and values beyond int have no bound. For example, floor(-2.5) gives -3,
    // while floor(3e9) is rejected.
    if (!std::isfinite(rounded) || rounded < static_cast<double>(INT_MIN) || rounded > static_cast<double>(INT_MAX))
        return false;
    *out = static_cast<int>(rounded);
    return true;
}

} // namespace

// A negative column count is taken as 0 columns.
LogHead::LogHead(int columnCount) : m_columnCount(columnCount < 0 ? 0 : columnCount)
{
    // A placeholder; Saved replaces it with the size actually written.
    Write(General, HeadSize, QStringLiteral("4096"));
    Write(General, Type, GraphType);
    Write(General, VersionMajor, QStringLiteral("1"));
    Write(General, VersionMinor, QStringLiteral("0"));
    Write(Graph, ColCount, QString::number(m_columnCount));
    // kInitialRowCount stays until SetRowCount replaces it; the reader's Unfinished tests for
    // exactly this value.
    Write(Graph, RowCount, QString::number(kInitialRowCount));
    for (int c = 0; c < m_columnCount; ++c) {
        // Every column section exists from the start, with an empty name and unit and the state
        // type.
        Write(ColumnSection(c), Name, QString());
        Write(ColumnSection(c), Type, StateType);
        Write(ColumnSection(c), Unit, QString());
    }
}

QString loghead::ColumnSection(int column)
{
    // Sections are numbered from 1: column 0 is "COLUMN1".
    return QStringLiteral("COLUMN") + QString::number(column + 1);
}

void LogHead::Write(const QString& section, const QString& key, const QString& value)
{
    const QString v = platform::TIniFile::CleanValue(value);
    // The first matching section is used. An existing key is overwritten in place and keeps its
    // position; a new key goes to the end of its section, and a new section goes to the end of the
    // list.
    for (Section& s : m_sections) {
        if (!SameName(s.name, section))
            continue;
        for (Key& k : s.keys)
            if (SameName(k.name, key)) {
                k.value = v;
                return;
            }
        s.keys.push_back(Key{key, v});
        return;
    }
    m_sections.push_back(Section{section, {Key{key, v}}});
}

QString LogHead::Value(const QString& section, const QString& key) const
{
    for (const Section& s : m_sections)
        if (SameName(s.name, section))
            for (const Key& k : s.keys)
                if (SameName(k.name, key))
                    return k.value;
    return QString();
}

QByteArray LogHead::Text() const
{
    QString text;
    for (const Section& s : m_sections) {
        // Each section is written as "[name]", then one "key=value" line per key, then a blank
        // line. The whole text is converted to CP1250 at the end.
        text += QLatin1Char('[') + s.name + QStringLiteral("]\r\n");
        for (const Key& k : s.keys)
            text += k.name + QLatin1Char('=') + k.value + QStringLiteral("\r\n");
        text += QStringLiteral("\r\n");
    }
    return platform::ToCp1250(text);
}

int LogHead::GetHeadSize() const
{
    const int s = static_cast<int>(Text().size());
    // Always a multiple of 1024, leaving 2049 to 3072 bytes beyond the current text. For example,
    // a 3000-byte text gives (5048 / 1024) * 1024 + 1024 = 5120.
    return ((s + 2048) / 1024) * 1024 + 1024;
}

char LogHead::FillerByte(int p, int textLength)
{
    // Positions count from the head's start, so each 64-byte block ends in CR LF. The first filler
    // byte never becomes a LF, because it follows the text's own LF rather than a filler CR. With
    // text of 100 bytes and size 1024: bytes 100 to 125 are spaces, 126 and 127 are CR LF, and
    // 1022 and 1023 are CR LF.
    const int m = p % 64;
    if (m == 62)
        return '\r';
    if (m == 63 && p != textLength)
        return '\n';
    return ' ';
}

QByteArray LogHead::Saved(int size)
{
    if (size <= 0 || size % 1024 != 0)
        return QByteArray();
    // Written before the text is taken, so the saved head states its own size; the change stays in
    // the head.
    Write(General, HeadSize, QString::number(size));
    QByteArray out = Text();
    const int length = static_cast<int>(out.size());
    // The head must end with its CR LF: the text may take at most size - 2.
    if (length > size - 2)
        return QByteArray();
    out.reserve(size);
    for (int p = length; p < size; ++p)
        out.append(FillerByte(p, length));
    return out;
}

bool LogHead::SaveToStream(QIODevice& stream, int size)
{
    // When the size is computed, it is measured with the HeadSize value held before Saved rewrites
    // it; the spare room covers the longer number.
    const QByteArray bytes = Saved(size > 0 ? size : GetHeadSize());
    if (bytes.isEmpty())
        return false;
    // True only when every byte was written.
    return stream.write(bytes) == bytes.size();
}

void LogHead::SetRowCount(int rows)
{
    Write(Graph, RowCount, QString::number(rows));
}

void LogHead::SetColumnName(int column, const QString& name)
{
    if (column >= 0 && column < m_columnCount)
        Write(ColumnSection(column), Name, name);
}

void LogHead::SetColumnUnit(int column, const QString& unit)
{
    if (column >= 0 && column < m_columnCount)
        Write(ColumnSection(column), Unit, unit);
}

void LogHead::SetColumnType(int column, int kind)
{
    if (column < 0 || column >= m_columnCount)
        return;
    // Kind 0 is integer, kind 1 is float, and any other kind is state.
    Write(ColumnSection(column), Type, kind == 0 ? IntegerType : kind == 1 ? FloatType : StateType);
}

void LogHead::SetColumnMin(int column, float value)
{
    int v = 0;
    // The minimum is rounded down and the maximum rounded up, so the whole bounds enclose the
    // value (-2.5 gives Min -3, 2.1 gives Max 3). Without a whole bound the earlier entry stays.
    if (column >= 0 && column < m_columnCount && WholeBound(std::floor(static_cast<double>(value)), &v))
        Write(ColumnSection(column), Min, QString::number(v));
}

void LogHead::SetColumnMax(int column, float value)
{
    int v = 0;
    if (column >= 0 && column < m_columnCount && WholeBound(std::ceil(static_cast<double>(value)), &v))
        Write(ColumnSection(column), Max, QString::number(v));
}

void LogHead::SetDateTime(const QDateTime& when)
{
    Write(Info, Time, when.toString(QStringLiteral("HH:mm:ss")));
    Write(Info, Date, when.toString(QStringLiteral("dd.MM.yyyy")));
}

void LogHead::SetSerial(const QString& serial)
{
    Write(Info, Serial, serial);
}

void LogHead::SetManuf(const QString& text) { Write(Module, QStringLiteral("Manuf"), text); }
void LogHead::SetCar(const QString& text) { Write(Module, QStringLiteral("Car"), text); }
void LogHead::SetType(const QString& text) { Write(Module, QStringLiteral("Type"), text); }
void LogHead::SetECU(const QString& text) { Write(Module, QStringLiteral("ECU"), text); }
void LogHead::SetManuf123(int value) { Write(Module, QStringLiteral("Manuf123"), QString::number(value)); }
void LogHead::SetCar123(int value) { Write(Module, QStringLiteral("Car123"), QString::number(value)); }
void LogHead::SetType123(int value) { Write(Module, QStringLiteral("Type123"), QString::number(value)); }
void LogHead::SetECU123(int value) { Write(Module, QStringLiteral("ECU123"), QString::number(value)); }
void LogHead::SetMserial(int value) { Write(Module, QStringLiteral("Mserial"), QString::number(value)); }

void LogHead::AddIdentification(const QString& text)
{
    bool ok = false;
    // A missing, unreadable or negative Count starts from 0, so the first call writes Count=1 and
    // the line with suffix 1.
    int count = Value(Identification, Count).toInt(&ok);
    if (!ok || count < 0)
        count = 0;
    ++count;
    Write(Identification, Count, QString::number(count));
    Write(Identification, IdentPrefix + QString::number(count), text);
}

void LogHead::SetTimeUnitMs(int ms)
{
    Write(General, TimeUnitMs, QString::number(ms));
}


// ---- reading ----

bool LogHeadReader::HasHeadSize() const
{
    return m_head.ValueExists(General, loghead::HeadSize);
}

int LogHeadReader::HeadSize() const
{
    // -1 is the default given for a missing key.
    return m_head.ReadInteger(General, loghead::HeadSize, -1);
}

bool LogHeadReader::IsGraph() const
{
    return m_head.ReadString(General, Type) == GraphType;
}

int LogHeadReader::VersionMajor() const
{
    return m_head.ReadInteger(General, loghead::VersionMajor, 1);
}

int LogHeadReader::VersionMinor() const
{
    return m_head.ReadInteger(General, loghead::VersionMinor, 0);
}

int LogHeadReader::AppendedHead() const
{
    return m_head.ReadInteger(General, loghead::AppendedHead, 0);
}

int LogHeadReader::ColumnCount() const
{
    return m_head.ReadInteger(Graph, ColCount, 0);
}

bool LogHeadReader::Unfinished() const
{
    return m_head.ReadInteger(Graph, RowCount, 0) == LogHead::kInitialRowCount;
}

bool LogHeadReader::HasColumnType(int column) const
{
    return m_head.ValueExists(ColumnSection(column), Type);
}

bool LogHeadReader::IsStateColumn(int column) const
{
    return m_head.ReadString(ColumnSection(column), Type) == StateType;
}

bool LogHeadReader::HasColumnName(int column) const
{
    return m_head.ValueExists(ColumnSection(column), Name);
}

QString LogHeadReader::ColumnName(int column) const
{
    return m_head.ReadString(ColumnSection(column), Name);
}

QString LogHeadReader::ColumnUnit(int column) const
{
    return m_head.ReadString(ColumnSection(column), Unit);
}

QString LogHeadReader::ColumnMin(int column) const
{
    return m_head.ReadString(ColumnSection(column), Min);
}

QString LogHeadReader::ColumnMax(int column) const
{
    return m_head.ReadString(ColumnSection(column), Max);
}

QString LogHeadReader::Info(const QString& key, const QString& def) const
{
    return m_head.ReadString(loghead::Info, key, def);
}

QStringList LogHeadReader::IdentLines(int limit) const
{
    // Yields at most `limit` lines, numbered from 1 as AddIdentification writes them.
    const int count = std::min(m_head.ReadInteger(Identification, Count, 0), limit);
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << m_head.ReadString(Identification, IdentPrefix + QString::number(i));
    return lines;
}

int LogHeadReader::TimeUnitMs(const QByteArray& headerLine) const
{
    const int named = m_head.ReadInteger(General, loghead::TimeUnitMs, 0);
    // An explicit unit wins when it lies between 1 ms and one day (86,400,000 ms).
    if (named > 0 && named <= 24 * 3600 * 1000)
        return named;
    const int major = VersionMajor(), minor = VersionMinor();
    // Version 1.1 means tenths; any version other than 1.0 means seconds.
    if (major == 1 && minor == 1)
        return TenthsMs;
    if (major != 1 || minor != 0)
        return SecondsMs;
    // Version 1.0 without a unit: the current starter's header line shows
    // every column's unit in brackets after its caption, the older starter's
    // shows the names alone. The cells cannot hold a ";" of their own.
    const int columns = ColumnCount();
    QString line = platform::FromCp1250(headerLine);
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // With two columns, "Time;Rpm [1/min];Temp [C];" splits into four cells, the last one empty.
    const QStringList cells = line.split(QLatin1Char(';'));
    // The time cell, one cell per column and the empty text after the last ";".
    if (columns <= 0 || cells.size() != columns + 2 || !cells.last().isEmpty())
        return SecondsMs;
    for (int c = 0; c < columns; ++c) {
        // The unit is compared with its ";" turned into ",".
        const QString unit = ColumnUnit(c).replace(QLatin1Char(';'), QLatin1Char(','));
        if (!cells[c + 1].endsWith(QStringLiteral(" [") + unit + QLatin1Char(']')))
            return SecondsMs;
    }
    // Every column's cell ended with its bracketed unit, so this is the current starter's 1.0
    // format.
    return HundredthsMs;
}

} // namespace velstra
