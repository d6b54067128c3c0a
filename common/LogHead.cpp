#include "common/LogHead.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include <QIODevice>
#include <climits>
#include <cmath>

namespace velstra {

namespace {

const QString kGeneral = QStringLiteral("GENERAL");
const QString kGraph = QStringLiteral("GRAPH");
const QString kInfo = QStringLiteral("INFO");
const QString kModule = QStringLiteral("MODULE");
const QString kIdent = QStringLiteral("IDENTIFICATION");

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The integer of a float bound, or false when it has none.
bool WholeBound(double rounded, int* out)
{
    if (!std::isfinite(rounded) || rounded < static_cast<double>(INT_MIN) || rounded > static_cast<double>(INT_MAX))
        return false;
    *out = static_cast<int>(rounded);
    return true;
}

} // namespace

LogHead::LogHead(int columnCount) : m_columnCount(columnCount < 0 ? 0 : columnCount)
{
    Write(kGeneral, QStringLiteral("HeadSize"), QStringLiteral("4096"));
    Write(kGeneral, QStringLiteral("Type"), QStringLiteral("GRAPH"));
    Write(kGeneral, QStringLiteral("VersionMajor"), QStringLiteral("1"));
    Write(kGeneral, QStringLiteral("VersionMinor"), QStringLiteral("0"));
    Write(kGraph, QStringLiteral("ColCount"), QString::number(m_columnCount));
    Write(kGraph, QStringLiteral("RowCount"), QString::number(kInitialRowCount));
    for (int c = 0; c < m_columnCount; ++c) {
        Write(ColumnSection(c), QStringLiteral("Name"), QString());
        Write(ColumnSection(c), QStringLiteral("Type"), QStringLiteral("STATE"));
        Write(ColumnSection(c), QStringLiteral("Unit"), QString());
    }
}

QString LogHead::ColumnSection(int column)
{
    return QStringLiteral("COLUMN") + QString::number(column + 1);
}

void LogHead::Write(const QString& section, const QString& key, const QString& value)
{
    const QString v = platform::TIniFile::CleanValue(value);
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
    return ((s + 2048) / 1024) * 1024 + 1024;
}

char LogHead::FillerByte(int p, int textLength)
{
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
    Write(kGeneral, QStringLiteral("HeadSize"), QString::number(size));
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
    const QByteArray bytes = Saved(size > 0 ? size : GetHeadSize());
    if (bytes.isEmpty())
        return false;
    return stream.write(bytes) == bytes.size();
}

void LogHead::SetRowCount(int rows)
{
    Write(kGraph, QStringLiteral("RowCount"), QString::number(rows));
}

void LogHead::SetColumnName(int column, const QString& name)
{
    if (column >= 0 && column < m_columnCount)
        Write(ColumnSection(column), QStringLiteral("Name"), name);
}

void LogHead::SetColumnUnit(int column, const QString& unit)
{
    if (column >= 0 && column < m_columnCount)
        Write(ColumnSection(column), QStringLiteral("Unit"), unit);
}

void LogHead::SetColumnType(int column, int kind)
{
    if (column < 0 || column >= m_columnCount)
        return;
    const char* type = kind == 0 ? "INTEGER" : kind == 1 ? "FLOAT" : "STATE";
    Write(ColumnSection(column), QStringLiteral("Type"), QLatin1String(type));
}

void LogHead::SetColumnMin(int column, float value)
{
    int v = 0;
    if (column >= 0 && column < m_columnCount && WholeBound(std::floor(static_cast<double>(value)), &v))
        Write(ColumnSection(column), QStringLiteral("Min"), QString::number(v));
}

void LogHead::SetColumnMax(int column, float value)
{
    int v = 0;
    if (column >= 0 && column < m_columnCount && WholeBound(std::ceil(static_cast<double>(value)), &v))
        Write(ColumnSection(column), QStringLiteral("Max"), QString::number(v));
}

void LogHead::SetDateTime(const QDateTime& when)
{
    Write(kInfo, QStringLiteral("Time"), when.toString(QStringLiteral("HH:mm:ss")));
    Write(kInfo, QStringLiteral("Date"), when.toString(QStringLiteral("dd.MM.yyyy")));
}

void LogHead::SetSerial(const QString& serial)
{
    Write(kInfo, QStringLiteral("Serial"), serial);
}

void LogHead::SetManuf(const QString& text) { Write(kModule, QStringLiteral("Manuf"), text); }
void LogHead::SetCar(const QString& text) { Write(kModule, QStringLiteral("Car"), text); }
void LogHead::SetType(const QString& text) { Write(kModule, QStringLiteral("Type"), text); }
void LogHead::SetECU(const QString& text) { Write(kModule, QStringLiteral("ECU"), text); }
void LogHead::SetManuf123(int value) { Write(kModule, QStringLiteral("Manuf123"), QString::number(value)); }
void LogHead::SetCar123(int value) { Write(kModule, QStringLiteral("Car123"), QString::number(value)); }
void LogHead::SetType123(int value) { Write(kModule, QStringLiteral("Type123"), QString::number(value)); }
void LogHead::SetECU123(int value) { Write(kModule, QStringLiteral("ECU123"), QString::number(value)); }
void LogHead::SetMserial(int value) { Write(kModule, QStringLiteral("Mserial"), QString::number(value)); }

void LogHead::AddIdentification(const QString& text)
{
    bool ok = false;
    int count = Value(kIdent, QStringLiteral("count")).toInt(&ok);
    if (!ok || count < 0)
        count = 0;
    ++count;
    Write(kIdent, QStringLiteral("count"), QString::number(count));
    Write(kIdent, QStringLiteral("idn") + QString::number(count), text);
}

} // namespace velstra
