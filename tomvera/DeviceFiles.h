#pragma once
// The files the device keeps in its own folders, as the download dialog
// lists them: the list reply's lines, the packed date and time, the text of
// a list line, the request payloads, the size of an OPEN reply, and the
// checkable list model the dialog shows.
#include <QAbstractListModel>
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace tomvera {

// The device's three file folders, in the order of the folder choice.
enum DeviceFolder : int { DevFolderDiag = 0, DevFolderZozer = 1, DevFolderEobd = 2 };

// The folder name of a list request ("DIAG", "ZOZER", "EOBD") and the
// prefix of the files' paths in the device ("DIAG/", ...).
QByteArray DeviceFolderName(int folder);
QByteArray DeviceFolderPrefix(int folder);

// The pair that marks a file without a date.
constexpr uint16_t kNoDate = 13345;
constexpr uint16_t kNoTime = 0;
// A file of this name (exactly) is the device's own and is never listed.
inline constexpr const char* kHiddenDeviceFile = "HIST10.DAT";
// The largest file the download takes.
constexpr int64_t kMaxDeviceFileSize = 0x40000000;

// A packed date (bits 0-4 day, 5-8 month, 9-15 year - 2000) and time (bits
// 11-15 hours, 5-10 minutes, 0-4 seconds / 2). Fields are taken as they are,
// whether or not they make a calendar date.
struct PackedDateTime {
    int day = 0, month = 0, year = 0;
    int hours = 0, minutes = 0, seconds = 0;
};
PackedDateTime UnpackDateTime(uint16_t date, uint16_t time);

// One file line of the list reply.
struct DeviceFileEntry {
    QByteArray rawName;   // the name as the device sent it (8-bit)
    QString name;         // the same, read as Windows-1250
    QString sizeText;     // the size field as sent
    bool hasDate = false;
    PackedDateTime stamp;
    QString lineText;     // what the list shows
    // The file's date and time for the PC file: invalid without a date or
    // when the packed fields are not a real date.
    QDateTime FileTime() const;
};

// The list reply (the first `datalen` bytes of `data`, up to the first zero
// byte) into file entries. Lines end with CR, LF or both; a last line
// without its end is not used. Only lines that begin with 'F' describe
// files: 'F', one further character, the name up to the first ';', then the
// size, the packed date and the packed time, separated by ';' (anything
// after a fourth ';' is not used). Lines with fewer fields or numbers that
// are not numbers, and the device's own file, are not listed. Every other
// name is, whether or not it can be a file name here: the download refuses
// those with their reason (RecordNameRefusal), never the list.
std::vector<DeviceFileEntry> ParseFileList(const QByteArray& data, uint32_t datalen);

// The list line of a file: "name; size Bytes[; dd.mm.yyyy, hh:mm:ss]".
QString FileLineText(const QString& name, const QString& sizeText, bool hasDate, const PackedDateTime& stamp);

// Request payloads: the folder name, or the folder prefix and the file's
// raw name, each with its terminating zero byte.
QByteArray ListPayload(int folder);
QByteArray PathPayload(int folder, const QByteArray& rawName);

// The file size of an OPEN reply: bytes 14 to 17, most significant first;
// nothing when the reply is shorter than 18 bytes.
std::optional<uint32_t> OpenReplySize(const uint8_t* data, uint32_t datalen);

// The check list of the dialog: one line per device file, or the single
// line of an empty folder (not checkable).
class DeviceFileModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit DeviceFileModel(QObject* parent = nullptr);

    void SetFiles(std::vector<DeviceFileEntry> files);
    // The single line shown for a folder without files.
    void SetEmptyText(const QString& text);
    void Clear();

    const std::vector<DeviceFileEntry>& Files() const { return m_files; }
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);
    void SetAllChecked(bool checked);
    int CheckedCount() const;
    // Rows of the checked files, in list order.
    std::vector<int> CheckedRows() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<DeviceFileEntry> m_files;
    std::vector<char> m_checked;
    QString m_emptyText;   // shown when set and there are no files
};

} // namespace tomvera
