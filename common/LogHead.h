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
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

class QIODevice;

namespace velstra {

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
    static QString ColumnSection(int column);

    int m_columnCount = 0;
    std::vector<Section> m_sections;
};

} // namespace velstra
