#pragma once
// The head of a parameter log (".csv"): an INI text that describes the
// recording (columns, units, ranges, date and time, device serial, vehicle
// and control unit, identification lines), filled with spaces to a whole
// multiple of 1024 bytes and broken into lines of 64 bytes. The rows of the
// log follow right after it; readers find them at [GENERAL] HeadSize.
//
// Both starters write their logs' heads with this class. The text is kept as
// an ordered INI store: sections in the order they were first written, keys
// likewise; writing a key again replaces its value in place; names compare
// without regard to case. A value cannot add keys or sections: a CR in it is
// dropped and an LF becomes ", ". On disk the text is Windows-1250.
//
// The names of its sections and keys and the reading of a head live here
// too (LogHeadReader), so that the starters' writer and the archive's
// reader cannot drift apart.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

class QIODevice;

namespace platform {
class TIniFile;
}

namespace velstra {

// Sections and keys of a log head.
namespace loghead {
inline const QString General = QStringLiteral("GENERAL");
inline const QString HeadSize = QStringLiteral("HeadSize");
inline const QString Type = QStringLiteral("Type");          // in GENERAL and in every column
inline const QString GraphType = QStringLiteral("GRAPH");    // the value of GENERAL Type (case matters)
inline const QString VersionMajor = QStringLiteral("VersionMajor");
inline const QString VersionMinor = QStringLiteral("VersionMinor");
// What one count of a row's time cell stands for, in milliseconds (10 for
// hundredths of a second, 1000 for whole seconds). Heads without it: see
// LogHeadReader::TimeUnitMs.
inline const QString TimeUnitMs = QStringLiteral("TimeUnitMs");
// The size of the block of graph view settings at the file's end (the
// archive writes it).
inline const QString AppendedHead = QStringLiteral("AppendedHead");
inline const QString Graph = QStringLiteral("GRAPH");
inline const QString ColCount = QStringLiteral("ColCount");
inline const QString RowCount = QStringLiteral("RowCount");
// Column sections are "COLUMN1" .. "COLUMNn" (ColumnSection).
inline const QString Name = QStringLiteral("Name");
inline const QString Unit = QStringLiteral("Unit");
inline const QString Min = QStringLiteral("Min");
inline const QString Max = QStringLiteral("Max");
inline const QString IntegerType = QStringLiteral("INTEGER");
inline const QString FloatType = QStringLiteral("FLOAT");
inline const QString StateType = QStringLiteral("STATE");
inline const QString Info = QStringLiteral("INFO");
inline const QString Time = QStringLiteral("Time");
inline const QString Date = QStringLiteral("Date");
inline const QString Serial = QStringLiteral("Serial");
inline const QString Module = QStringLiteral("MODULE");
inline const QString Identification = QStringLiteral("IDENTIFICATION");
inline const QString Count = QStringLiteral("count");
inline const QString IdentPrefix = QStringLiteral("idn");   // idn1, idn2, ...

// "COLUMN<column + 1>": columns count from 0 here, from 1 in the file.
QString ColumnSection(int column);

// The time unit of a log whose head does not name it: version 1.1 counts
// tenths of a second, any other version whole seconds.
inline constexpr int TenthsMs = 100;
inline constexpr int SecondsMs = 1000;
inline constexpr int HundredthsMs = 10;
} // namespace loghead

class LogHead {
public:
    // The rows' count written at construction: a final count below
    // 100000000 has no more digits, so the final head is never longer.
    static constexpr int kInitialRowCount = 16777216;

    explicit LogHead(int columnCount);

    int ColumnCount() const { return m_columnCount; }

    // The size the head would take if saved now: the text length S rounded
    // as ((S + 2048) div 1024) * 1024 + 1024.
    int GetHeadSize() const;

    // The head as saved with HeadSize = size: the text, then the filler up to
    // `size` bytes. Empty when the text does not fit (at least the final CR
    // LF must follow it) or size is not a positive multiple of 1024.
    QByteArray Saved(int size);
    // Writes Saved(size) at the device's position; size 0: GetHeadSize().
    // A session that reserved its space at the start passes that size, so
    // HeadSize stays where the rows really begin. False when the head does
    // not fit or the write fails.
    bool SaveToStream(QIODevice& stream, int size = 0);

    // The INI text as it stands (Windows-1250, CR LF line ends).
    QByteArray Text() const;

    void SetRowCount(int rows);
    void SetColumnName(int column, const QString& name);
    void SetColumnUnit(int column, const QString& unit);
    // 0 "INTEGER", 1 "FLOAT", any other "STATE".
    void SetColumnType(int column, int kind);
    // Min = the floor, Max = the ceiling of the value, as integers. A value
    // that is not a finite number within the integer range writes nothing.
    void SetColumnMin(int column, float value);
    void SetColumnMax(int column, float value);
    // [INFO] Time "hh:nn:ss" then Date "dd.mm.yyyy".
    void SetDateTime(const QDateTime& when);
    void SetSerial(const QString& serial);
    void SetManuf(const QString& text);
    void SetCar(const QString& text);
    void SetType(const QString& text);
    void SetECU(const QString& text);
    void SetManuf123(int value);
    void SetCar123(int value);
    void SetType123(int value);
    void SetECU123(int value);
    void SetMserial(int value);
    // [IDENTIFICATION] count goes up by one; idn<count> = the text.
    void AddIdentification(const QString& text);
    // [GENERAL] TimeUnitMs: what one count of the rows' time cells stands for.
    void SetTimeUnitMs(int ms);

    // Reads a value back (for tests and readers of a head being built).
    QString Value(const QString& section, const QString& key) const;

    // The filler byte at position p of a head whose text is `textLength` long.
    static char FillerByte(int p, int textLength);

private:
    struct Key {
        QString name, value;
    };
    struct Section {
        QString name;
        std::vector<Key> keys;
    };
    void Write(const QString& section, const QString& key, const QString& value);

    int m_columnCount = 0;
    std::vector<Section> m_sections;
};

// A head as a reader sees it: the INI text of the head region, read with
// the suite's INI rules (names without regard to case, values trimmed).
class LogHeadReader {
public:
    explicit LogHeadReader(const platform::TIniFile& head) : m_head(head) {}

    bool HasHeadSize() const;
    // [GENERAL] HeadSize, -1 when it is missing or no number.
    int HeadSize() const;
    // [GENERAL] Type is "GRAPH", exactly.
    bool IsGraph() const;
    int VersionMajor() const;   // 1 when missing
    int VersionMinor() const;   // 0 when missing
    int AppendedHead() const;   // 0 when missing
    int ColumnCount() const;    // 0 when missing
    // The row count is still the one written when the log started: the
    // writer never came to its stop (the log was cut by a crash).
    bool Unfinished() const;

    // Columns count from 0.
    bool HasColumnType(int column) const;
    bool IsStateColumn(int column) const;
    bool HasColumnName(int column) const;
    QString ColumnName(int column) const;
    QString ColumnUnit(int column) const;
    QString ColumnMin(int column) const;   // the text, empty when missing
    QString ColumnMax(int column) const;

    QString Info(const QString& key, const QString& def = QString()) const;
    // The identification lines, at most `limit` of them.
    QStringList IdentLines(int limit) const;

    // Milliseconds one count of a row's time cell stands for. [GENERAL]
    // TimeUnitMs when the head names it; else version 1.1 counts tenths and
    // other versions whole seconds, except a version 1.0 log whose header
    // line has the current starter's form (every column's cell "<caption>
    // [<its unit>];"): that starter wrote hundredths before its heads named
    // their unit. `headerLine` is the line after the head, as in the file.
    int TimeUnitMs(const QByteArray& headerLine) const;

private:
    const platform::TIniFile& m_head;
};

} // namespace velstra
