// The device's file store: the result files the device keeps in its folders
// DIAG, ZOZER and EOBD, with the commands that list (86), open (70), read
// (71, then 85 for each further block) and delete (87) them.
//
// The store is read from the content folder's "files" folder (see
// content/README.md) when a connection first asks for it and then belongs to
// the simulated device: a delete holds for every later connection until the
// simulator ends; the content folder is never changed.
//
// A file line of the list: 'F', a blank, the name, ';', the size, ';', the
// packed date, ';', the packed time, CR LF. Blocks are at most 2 MiB.
//
// --set switches read here (numbers decimal or 0x hex):
//   files-dir=PATH          the store is read from PATH instead of <content>/files
//   file-block-size=N       blocks of at most N bytes (default and largest 2097152)
//   file-open-reply=empty   the open reply carries no data
//   file-open-reply=short   the open reply carries 10 bytes (no size)
//   file-open-status=N      the open reply carries status N and no data
//   file-block-fail=N       block N of each file (1: the first read) comes back empty
//   file-size-extra=N       the open reply announces N bytes more than the file holds
//   file-send-extra=N       the last block carries N bytes more than the file holds
//   file-delete-status=N    a delete is refused with status N (the file stays)
//   file-list-odd=1         the list also carries lines the archive must not list
//                           (a folder line, "HIST10.DAT", a last line without its
//                           line end) and names it lists but must never fetch
//                           ("../x.err", "a/b.err")
// An exchange that fails outright (the connection drops at the second open)
// is the server's own switch: --fault-cmd 70 --drop-after 1.
#include "tools/devsim/commands.h"
#include "common/LogHead.h"
#include "platform/codepage.h"
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace devsim {

namespace {

constexpr uint16_t kCmdFileOpen = velstra::c_zvpFILE_OPEN;
constexpr uint16_t kCmdFileRead = velstra::c_zvpFILE_READ;
constexpr uint16_t kCmdFileReadNext = velstra::c_zvpFILE_READ_NEXT;
constexpr uint16_t kCmdFileList = velstra::c_zvpFILE_LIST;
constexpr uint16_t kCmdFileDelete = velstra::c_zvpFILE_DELETE;
constexpr uint32_t kMaxBlock = 0x200000;
constexpr uint16_t kFilesNoFile = 3;
constexpr uint16_t kNoDate = 13345;
constexpr int kOpenReplySize = 32;

const char* const kFolders[] = {"DIAG", "ZOZER", "EOBD"};

struct StoredFile {
    QByteArray name;      // Windows-1250
    QByteArray content;
    uint16_t date = kNoDate;
    uint16_t time = 0;
};

struct FileStore {
    std::mutex mutex;
    bool loaded = false;
    std::map<QByteArray, std::vector<StoredFile>> folders;
};

// What one connection is reading.
struct ReadState {
    bool open = false;
    QByteArray folder, name;
    qsizetype offset = 0;
    int block = 0;
};

uint16_t PackDate(const QDate& d)
{
    return static_cast<uint16_t>(((d.year() - 2000) << 9) | (d.month() << 5) | d.day());
}

uint16_t PackTime(const QTime& t)
{
    return static_cast<uint16_t>((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
}

void PutU16(QByteArray& b, qsizetype at, uint16_t v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v);
}

void PutU32(QByteArray& b, qsizetype at, uint32_t v)
{
    b[at] = char(v >> 24);
    b[at + 1] = char(v >> 16);
    b[at + 2] = char(v >> 8);
    b[at + 3] = char(v);
}

void PutText(QByteArray& b, qsizetype at, const QString& text)
{
    const QByteArray t = platform::ToCp1250(text).left(255);
    for (qsizetype i = 0; i < t.size(); ++i)
        b[at + i] = t[i];
}

// A ".sdf" log as the device writes it (every number big-endian), from the
// description file "<name>.sdf.txt": lines "key=value" with description,
// channels (1..8), frames, type (screen or log), timebase, rate.
QByteArray MakeDeviceSdf(const QString& descPath)
{
    QFile f(descPath);
    std::map<QString, QString> v;
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        in.setEncoding(QStringConverter::Utf8);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (line.startsWith(QLatin1Char('#')) || eq <= 0)
                continue;
            v[line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
        }
    }
    const int channels = std::clamp(v[QStringLiteral("channels")].toInt(), 1, 8);
    const int frames = std::clamp(v[QStringLiteral("frames")].toInt(), 1, 200000);
    const bool log = v[QStringLiteral("type")] == QLatin1String("log");
    const uint32_t timebase = v.count(QStringLiteral("timebase")) ? v[QStringLiteral("timebase")].toUInt() : 10;
    const uint32_t rate = v.count(QStringLiteral("rate")) ? v[QStringLiteral("rate")].toUInt() : 100000;
    const QDateTime when = QDateTime::fromString(v[QStringLiteral("date")], Qt::ISODate);

    QByteArray out(288, '\0');
    out.replace(0, 4, "OSC4");
    PutU32(out, 4, static_cast<uint32_t>(channels));
    PutText(out, 8, v[QStringLiteral("description")]);
    const QDate d = when.isValid() ? when.date() : QDate(2018, 3, 5);
    const QTime t = when.isValid() ? when.time() : QTime(14, 6, 8);
    const uint16_t date[8] = {uint16_t(d.year()), uint16_t(d.month()), uint16_t(d.dayOfWeek() % 7), uint16_t(d.day()),
                              uint16_t(t.hour()), uint16_t(t.minute()), uint16_t(t.second()), 0};
    for (int i = 0; i < 8; ++i)
        PutU16(out, 264 + 2 * i, date[i]);
    PutU32(out, 284, log ? 85 : 83);   // read little-endian: 0x55000000 / 0x53000000
    static const uint32_t colours[8] = {0x0000FF, 0x00C000, 0xFF0000, 0x00C0C0, 0xC000C0, 0xC0C000, 0x808080, 0x4080FF};
    for (int c = 0; c < channels; ++c) {
        QByteArray r(632, '\0');
        r[0] = 'C';
        r[1] = 'H';
        r[2] = char('1' + c);
        r[3] = '{';
        PutU32(r, 8, colours[c]);
        PutText(r, 12, QStringLiteral("Kanál %1").arg(c + 1));
        PutText(r, 268, QStringLiteral("CH%1").arg(c + 1));
        PutU16(r, 524, static_cast<uint16_t>(channels));
        PutU16(r, 528, 5);
        PutU32(r, 532, timebase);
        PutU32(r, 536, rate);
        PutU32(r, 540, 1000);
        PutU32(r, 548, 512);
        r[624] = '}';
        r[625] = 'C';
        r[626] = 'H';
        r[627] = char('1' + c);
        out.append(r);
    }
    // Frames: a sine, a square, a saw ... per channel, around the zero line 512.
    QByteArray samples(static_cast<qsizetype>(frames) * channels * 2, '\0');
    qsizetype at = 0;
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double phase = (i % 250) / 250.0;
            double s = 0;
            switch (c % 3) {
            case 0: s = std::sin(phase * 2 * M_PI); break;
            case 1: s = phase < 0.5 ? 0.8 : -0.8; break;
            default: s = 2 * phase - 1; break;
            }
            const uint16_t word = static_cast<uint16_t>(512 + static_cast<int>(s * 300 / (1 + c % 2)));
            PutU16(samples, at, word);
            at += 2;
        }
    }
    out.append(samples);
    return out;
}

// A parameter log as the starters write it, from "<name>.csv": the head's INI
// text (UTF-8 here), a line "---" and the header line and rows. The head goes
// out in Windows-1250 with CR LF line ends and an empty line after its last
// section, [GENERAL] HeadSize set to the size of the whole head (the size a
// head of that text reserves: a multiple of 1024 with room to spare) and the
// filler up to it; the header line and the rows follow at HeadSize.
QByteArray MakeParamLog(const QByteArray& utf8)
{
    QStringList lines = QString::fromUtf8(utf8).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    const qsizetype split = lines.indexOf(QStringLiteral("---"));
    if (split < 0)   // not a head and rows: the file as it is
        return platform::ToCp1250(QString::fromUtf8(utf8));
    QStringList head = lines.mid(0, split);
    QStringList rows = lines.mid(split + 1);
    while (!head.isEmpty() && head.last().trimmed().isEmpty())
        head.removeLast();
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    head << QString() << QString();   // the empty line after the last section, ended too

    const qsizetype sizeLine = head.indexOf(QRegularExpression(QStringLiteral("^HeadSize=")));
    QByteArray text;
    int size = 0;
    for (int round = 0; round < 3; ++round) {
        text = platform::ToCp1250(head.join(QStringLiteral("\r\n")));
        // As a head of this text reserves its space: ((S + 2048) div 1024) x 1024 + 1024.
        const int reserved = static_cast<int>(((text.size() + 2048) / 1024) * 1024 + 1024);
        if (reserved == size || sizeLine < 0)
            break;
        size = reserved;
        head[sizeLine] = QStringLiteral("HeadSize=%1").arg(size);
    }
    if (size == 0)
        size = static_cast<int>(((text.size() + 2048) / 1024) * 1024 + 1024);
    const int length = static_cast<int>(text.size());
    for (int p = length; p < size; ++p)
        text.append(velstra::LogHead::FillerByte(p, length));
    QByteArray body;
    for (const QString& row : rows)
        body += platform::ToCp1250(row) + "\r\n";
    return text + body;
}

// Reads "<dir>/dates.txt": lines "FOLDER/name yyyy-mm-dd hh:mm:ss" or "FOLDER/name none".
std::map<QString, std::pair<uint16_t, uint16_t>> ReadDates(const QString& dir)
{
    std::map<QString, std::pair<uint16_t, uint16_t>> dates;
    QFile f(dir + QStringLiteral("/dates.txt"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return dates;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (w.size() == 2 && w[1] == QLatin1String("none")) {
            dates[w[0]] = {kNoDate, 0};
        } else if (w.size() == 3) {
            const QDate d = QDate::fromString(w[1], Qt::ISODate);
            const QTime t = QTime::fromString(w[2], QStringLiteral("hh:mm:ss"));
            if (d.isValid() && t.isValid())
                dates[w[0]] = {PackDate(d), PackTime(t)};
            else
                std::fprintf(stderr, "devsim: files/dates.txt: bad line \"%s\"\n", line.toLocal8Bit().constData());
        }
    }
    return dates;
}

void LoadStore(const Options& options, FileStore& store)
{
    const QString dir = options.value("files-dir").empty()
                            ? options.contentDir + QStringLiteral("/files")
                            : QString::fromStdString(options.value("files-dir"));
    const auto dates = ReadDates(dir);
    for (const char* folder : kFolders) {
        std::vector<StoredFile>& list = store.folders[folder];
        const QDir d(dir + QLatin1Char('/') + QLatin1String(folder));
        for (const QFileInfo& fi : d.entryInfoList(QDir::Files, QDir::Name)) {
            QString name = fi.fileName();
            QFile f(fi.filePath());
            QByteArray content;
            const QString lower = name.toLower();
            if (lower.endsWith(QLatin1String(".sdf.txt"))) {
                name.chop(4);
                content = MakeDeviceSdf(fi.filePath());
            } else {
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                content = f.readAll();
                // Texts are kept readable (UTF-8) and go out as the device keeps
                // them; a file that is not UTF-8 text goes out as it is.
                const bool isText = platform::IsValidUtf8(content.constData(), content.size()) && !content.contains('\0');
                if (!isText) {
                    // kept as it is
                } else if (lower.endsWith(QLatin1String(".csv"))) {
                    content = MakeParamLog(content);
                } else if (lower.endsWith(QLatin1String(".err")) || lower.endsWith(QLatin1String(".obd"))) {
                    content = platform::ToCp1250(QString::fromUtf8(content).replace(QStringLiteral("\r\n"),
                                                                                    QStringLiteral("\n"))
                                                     .replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
                }
            }
            StoredFile sf;
            sf.name = platform::ToCp1250(name);
            sf.content = content;
            const auto it = dates.find(QLatin1String(folder) + QLatin1Char('/') + name);
            if (it != dates.end()) {
                sf.date = it->second.first;
                sf.time = it->second.second;
            } else {
                const QDateTime m = fi.lastModified();
                sf.date = PackDate(m.date());
                sf.time = PackTime(m.time());
            }
            list.push_back(std::move(sf));
        }
    }
    store.loaded = true;
}

std::shared_ptr<FileStore> Store(Session& s)
{
    std::shared_ptr<FileStore> store;
    {
        std::lock_guard<std::mutex> lock(s.device->mutex);
        auto& any = s.device->values["files.store"];
        if (!any.has_value())
            any = std::make_shared<FileStore>();
        store = std::any_cast<std::shared_ptr<FileStore>>(any);
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    if (!store->loaded)
        LoadStore(*s.options, *store);
    return store;
}

// The text up to the first zero byte.
QByteArray CString(const QByteArray& data)
{
    const qsizetype z = data.indexOf('\0');
    return z < 0 ? data : data.left(z);
}

// "FOLDER/name" into its two parts; false when it is not such a path.
bool SplitPath(const QByteArray& path, QByteArray& folder, QByteArray& name)
{
    const qsizetype slash = path.indexOf('/');
    if (slash <= 0)
        return false;
    folder = path.left(slash);
    name = path.mid(slash + 1);
    return !name.isEmpty();
}

const StoredFile* Find(FileStore& store, const QByteArray& folder, const QByteArray& name)
{
    auto it = store.folders.find(folder);
    if (it == store.folders.end())
        return nullptr;
    for (const StoredFile& f : it->second)
        if (f.name == name)
            return &f;
    return nullptr;
}

void Log(const Session& s, const char* what, const QByteArray& path, const QString& result)
{
    if (!s.options->logRequests)
        return;
    std::fprintf(stderr, "devsim: files: %s %s -> %s\n", what, path.constData(), result.toLocal8Bit().constData());
}

} // namespace

void RegisterFileCommands(Engine& engine, const Options& options)
{
    (void)options;

    engine.registerCommand(kCmdFileList, [](const Packet& req, Session& s) {
        auto store = Store(s);
        const QByteArray folder = CString(req.data);
        Packet reply = ReplyTo(req);
        QByteArray text;
        {
            std::lock_guard<std::mutex> lock(store->mutex);
            auto it = store->folders.find(folder);
            if (it != store->folders.end())
                for (const StoredFile& f : it->second)
                    text += "F " + f.name + ';' + QByteArray::number(f.content.size()) + ';' +
                            QByteArray::number(f.date) + ';' + QByteArray::number(f.time) + "\r\n";
        }
        if (s.options->value("file-list-odd") == "1") {
            text.prepend("D SUBDIR;0;13345;0\r\n");
            text += "F HIST10.DAT;120;9317;28868\r\n";
            text += "F ../x.err;100;9317;28868\r\n";
            text += "F a/b.err;100;9317;28868\r\n";
            text += "F LAST.err;100;9317;28868";   // no line end
        }
        text.append('\0');
        reply.data = text;
        Log(s, "list", folder, QStringLiteral("%1 bytes").arg(text.size()));
        return std::vector<Packet>{reply};
    });

    engine.registerCommand(kCmdFileOpen, [](const Packet& req, Session& s) {
        auto store = Store(s);
        const Options& o = *s.options;
        ReadState& rs = s.value<ReadState>("files.read");
        rs = ReadState{};
        QByteArray folder, name;
        const QByteArray path = CString(req.data);
        if (auto st = o.number("file-open-status")) {
            Log(s, "open", path, QStringLiteral("status %1").arg(*st));
            return std::vector<Packet>{ReplyTo(req, static_cast<uint16_t>(*st))};
        }
        qsizetype size = -1;
        {
            std::lock_guard<std::mutex> lock(store->mutex);
            if (SplitPath(path, folder, name))
                if (const StoredFile* f = Find(*store, folder, name))
                    size = f->content.size();
        }
        if (size < 0) {
            Log(s, "open", path, QStringLiteral("no such file"));
            return std::vector<Packet>{ReplyTo(req, kFilesNoFile)};
        }
        rs.open = true;
        rs.folder = folder;
        rs.name = name;
        Packet reply = ReplyTo(req);
        const std::string form = o.value("file-open-reply");
        if (form == "empty") {
            Log(s, "open", path, QStringLiteral("empty reply"));
            return std::vector<Packet>{reply};
        }
        reply.data = QByteArray(kOpenReplySize, '\0');
        // A small properties block: the name's first 14 bytes, the size, the attributes.
        reply.data.replace(0, std::min<qsizetype>(14, name.size()), name.left(14));
        const uint32_t announced = static_cast<uint32_t>(size) + o.number("file-size-extra").value_or(0);
        PutU32(reply.data, 14, announced);
        if (form == "short")
            reply.data.truncate(10);
        Log(s, "open", path, QStringLiteral("%1 bytes announced").arg(announced));
        return std::vector<Packet>{reply};
    });

    auto readBlock = [](const Packet& req, Session& s, bool first) {
        auto store = Store(s);
        const Options& o = *s.options;
        ReadState& rs = s.value<ReadState>("files.read");
        Packet reply = ReplyTo(req);
        if (first) {
            QByteArray folder, name;
            if (!SplitPath(CString(req.data), folder, name) || !rs.open || folder != rs.folder || name != rs.name) {
                // A read without an open of the same file: the device opens it itself.
                rs = ReadState{};
                rs.open = SplitPath(CString(req.data), rs.folder, rs.name);
            }
            rs.offset = 0;
            rs.block = 0;
        }
        if (!rs.open) {
            Log(s, first ? "read" : "read next", QByteArray(), QStringLiteral("no open file"));
            return std::vector<Packet>{ReplyTo(req, kFilesNoFile)};
        }
        ++rs.block;
        const uint32_t blockSize = std::clamp<uint32_t>(o.number("file-block-size").value_or(kMaxBlock), 1, kMaxBlock);
        QByteArray data;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(store->mutex);
            if (const StoredFile* f = Find(*store, rs.folder, rs.name)) {
                found = true;
                data = f->content.mid(rs.offset, blockSize);
                rs.offset += data.size();
                if (rs.offset >= f->content.size() && !data.isEmpty())
                    data.append(QByteArray(o.number("file-send-extra").value_or(0), char(0xEE)));
            }
        }
        const QByteArray path = rs.folder + '/' + rs.name;
        if (!found) {
            Log(s, "read", path, QStringLiteral("no such file"));
            return std::vector<Packet>{ReplyTo(req, kFilesNoFile)};
        }
        if (auto failAt = o.number("file-block-fail"); failAt && static_cast<int>(*failAt) == rs.block)
            data.clear();
        reply.data = data.left(kMaxBlock);
        Log(s, first ? "read" : "read next", path, QStringLiteral("block %1, %2 bytes").arg(rs.block).arg(reply.data.size()));
        return std::vector<Packet>{reply};
    };
    engine.registerCommand(kCmdFileRead, [readBlock](const Packet& req, Session& s) { return readBlock(req, s, true); });
    engine.registerCommand(kCmdFileReadNext,
                           [readBlock](const Packet& req, Session& s) { return readBlock(req, s, false); });

    engine.registerCommand(kCmdFileDelete, [](const Packet& req, Session& s) {
        auto store = Store(s);
        const QByteArray path = CString(req.data);
        if (auto st = s.options->number("file-delete-status")) {
            Log(s, "delete", path, QStringLiteral("refused, status %1").arg(*st));
            return std::vector<Packet>{ReplyTo(req, static_cast<uint16_t>(*st))};
        }
        QByteArray folder, name;
        bool deleted = false;
        if (SplitPath(path, folder, name)) {
            std::lock_guard<std::mutex> lock(store->mutex);
            auto it = store->folders.find(folder);
            if (it != store->folders.end()) {
                auto& list = it->second;
                const auto before = list.size();
                list.erase(std::remove_if(list.begin(), list.end(), [&](const StoredFile& f) { return f.name == name; }),
                           list.end());
                deleted = list.size() != before;
            }
        }
        Log(s, "delete", path, deleted ? QStringLiteral("deleted") : QStringLiteral("no such file"));
        return std::vector<Packet>{ReplyTo(req, deleted ? 0 : kFilesNoFile)};
    });
}

} // namespace devsim
