/*
 * Turns the device's file list reply into entries, builds the request payloads that name a device
 * folder or file, reads a file's size from an open reply, and holds the checkable list the dialog
 * shows. ParseFileList cuts the reply into lines, and each valid "F" line becomes a
 * DeviceFileEntry whose packed date and time are unpacked and whose display line is built once.
 * DeviceFileModel keeps one check flag per entry, cleared with every new list. A list with no
 * files may show a single text line instead.
 */
#include "tomvera/DeviceFiles.h"
#include "platform/codepage.h"
#include <QDate>
#include <QTime>
#include <algorithm>

namespace tomvera {

// Any folder number other than the Zozer and EOBD ones maps to DIAG.
QByteArray DeviceFolderName(int folder)
{
    switch (folder) {
    case DevFolderZozer:
        return QByteArrayLiteral("ZOZER");
    case DevFolderEobd:
        return QByteArrayLiteral("EOBD");
    default:
        return QByteArrayLiteral("DIAG");
    }
}

QByteArray DeviceFolderPrefix(int folder)
{
    return DeviceFolderName(folder) + '/';
}

// Date bits 0–4 hold the day, 5–8 the month and 9–15 the years after 2000. Time bits 11–15 hold
// the hours, 5–10 the minutes and 0–4 the seconds halved. Example: date 10863 gives day 15, month
// 3, year 2021. Seconds are therefore always even.
PackedDateTime UnpackDateTime(uint16_t date, uint16_t time)
{
    PackedDateTime p;
    p.day = date & 0x1F;
    p.month = (date >> 5) & 0x0F;
    p.year = (date >> 9) + 2000;
    p.hours = time >> 11;
    p.minutes = (time >> 5) & 0x3F;
    p.seconds = (time & 0x1F) * 2;
    return p;
}

QDateTime DeviceFileEntry::FileTime() const
{
    // Impossible values such as month 0 or hour 24 give an invalid QDateTime, which DownloadNext
    // replaces with the current time.
    if (!hasDate)
        return QDateTime();
    const QDate d(stamp.year, stamp.month, stamp.day);
    const QTime t(stamp.hours, stamp.minutes, stamp.seconds);
    if (!d.isValid() || !t.isValid())
        return QDateTime();
    return QDateTime(d, t);
}

QString FileLineText(const QString& name, const QString& sizeText, bool hasDate, const PackedDateTime& s)
{
    QString line = name + QStringLiteral("; ") + sizeText + QStringLiteral(" Bytes");
    if (hasDate)
        line += QString::asprintf("; %02d.%02d.%d, %02d:%02d:%02d", s.day, s.month, s.year, s.hours, s.minutes,
                                  s.seconds);
    return line;
}

namespace {

// A decimal 16-bit field; nothing when it is not one.
std::optional<uint16_t> Word16(const QByteArray& field)
{
    bool ok = false;
    const uint v = field.trimmed().toUInt(&ok, 10);
    if (!ok || v > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(v);
}

// The first two bytes (the 'F' and the one after it) are skipped. Fields are name;size;date;time,
// and any extra fields are ignored. A date or time that is not a decimal number up to 65535 drops
// the whole line.
std::optional<DeviceFileEntry> ParseFileLine(const QByteArray& line)
{
    if (line.size() < 2 || line.at(0) != 'F')
        return std::nullopt;
    const QByteArray rest = line.mid(2);
    const QList<QByteArray> fields = rest.split(';');
    if (fields.size() < 4)
        return std::nullopt;
    DeviceFileEntry e;
    e.rawName = fields.at(0);
    // The name kHiddenDeviceFile is never listed.
    if (e.rawName == kHiddenDeviceFile)
        return std::nullopt;
    const auto date = Word16(fields.at(2));
    const auto time = Word16(fields.at(3));
    if (!date || !time)
        return std::nullopt;
    e.name = platform::FromCp1250(e.rawName);
    e.sizeText = platform::FromCp1250(fields.at(1).trimmed());
    // Only the pair kNoDate and kNoTime together means no date. The stamp is unpacked either way
    // but not shown.
    e.hasDate = !(*date == kNoDate && *time == kNoTime);
    e.stamp = UnpackDateTime(*date, *time);
    e.lineText = FileLineText(e.name, e.sizeText, e.hasDate, e.stamp);
    return e;
}

} // namespace

std::vector<DeviceFileEntry> ParseFileList(const QByteArray& data, uint32_t datalen)
{
    // Only the first datalen bytes count, and the first NUL byte ends the text earlier.
    QByteArray text = data.left(static_cast<qsizetype>(std::min<uint64_t>(datalen, data.size())));
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);

    std::vector<DeviceFileEntry> out;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text.at(end) != '\r' && text.at(end) != '\n')
            ++end;
        // For example, "F x;1;0;0" with no CR or LF after it yields no entry.
        if (end >= text.size())
            break;   // the last line has no end: not used
        if (auto e = ParseFileLine(text.mid(pos, end - pos)))
            out.push_back(std::move(*e));
        // CR, LF or both end the line.
        if (text.at(end) == '\r' && end + 1 < text.size() && text.at(end + 1) == '\n')
            ++end;
        pos = end + 1;
    }
    return out;
}

QByteArray ListPayload(int folder)
{
    QByteArray p = DeviceFolderName(folder);
    p.append('\0');
    return p;
}

// The raw name bytes go unconverted after the prefix, e.g. "EOBD/" plus the name, then a NUL.
QByteArray PathPayload(int folder, const QByteArray& rawName)
{
    QByteArray p = DeviceFolderPrefix(folder) + rawName;
    p.append('\0');
    return p;
}

// The size is big-endian in bytes 14–17; bytes 00 00 10 00 give 4096. A reply shorter than 18
// bytes means no such file.
std::optional<uint32_t> OpenReplySize(const uint8_t* data, uint32_t datalen)
{
    if (!data || datalen < 18)
        return std::nullopt;
    return (uint32_t(data[14]) << 24) | (uint32_t(data[15]) << 16) | (uint32_t(data[16]) << 8) | uint32_t(data[17]);
}

// ---- the check list ----

DeviceFileModel::DeviceFileModel(QObject* parent) : QAbstractListModel(parent) {}

void DeviceFileModel::SetFiles(std::vector<DeviceFileEntry> files)
{
    beginResetModel();
    m_files = std::move(files);
    // Flags are only ever 0 or 1, so CheckedCount can count the 1s.
    m_checked.assign(m_files.size(), 0);
    m_emptyText.clear();
    endResetModel();
}

void DeviceFileModel::SetEmptyText(const QString& text)
{
    beginResetModel();
    m_files.clear();
    m_checked.clear();
    m_emptyText = text;
    endResetModel();
}

void DeviceFileModel::Clear()
{
    beginResetModel();
    m_files.clear();
    m_checked.clear();
    m_emptyText.clear();
    endResetModel();
}

bool DeviceFileModel::IsChecked(int row) const
{
    return row >= 0 && row < static_cast<int>(m_checked.size()) && m_checked[row];
}

void DeviceFileModel::SetChecked(int row, bool checked)
{
    if (row < 0 || row >= static_cast<int>(m_checked.size()) || bool(m_checked[row]) == checked)
        return;
    m_checked[row] = checked;
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {Qt::CheckStateRole});
}

void DeviceFileModel::SetAllChecked(bool checked)
{
    if (m_checked.empty())
        return;
    std::fill(m_checked.begin(), m_checked.end(), checked ? 1 : 0);
    Q_EMIT dataChanged(index(0), index(static_cast<int>(m_checked.size()) - 1), {Qt::CheckStateRole});
}

int DeviceFileModel::CheckedCount() const
{
    return static_cast<int>(std::count(m_checked.begin(), m_checked.end(), 1));
}

std::vector<int> DeviceFileModel::CheckedRows() const
{
    std::vector<int> rows;
    for (size_t i = 0; i < m_checked.size(); ++i)
        if (m_checked[i])
            rows.push_back(static_cast<int>(i));
    return rows;
}

int DeviceFileModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // With no files, a non-empty empty text shows as one row, and an empty one shows no rows.
    if (m_files.empty())
        return m_emptyText.isEmpty() ? 0 : 1;
    return static_cast<int>(m_files.size());
}

QVariant DeviceFileModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    if (m_files.empty())
        return role == Qt::DisplayRole ? QVariant(m_emptyText) : QVariant();
    const int row = index.row();
    if (role == Qt::DisplayRole)
        return m_files[row].lineText;
    if (role == Qt::CheckStateRole)
        return m_checked[row] ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

bool DeviceFileModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The single empty-folder line can never be checked, which matches flags returning no item
    // flags for it.
    if (!index.isValid() || role != Qt::CheckStateRole || m_files.empty() || index.row() >= rowCount())
        return false;
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags DeviceFileModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (m_files.empty())
        return Qt::NoItemFlags;   // the single line of an empty folder
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

} // namespace tomvera
