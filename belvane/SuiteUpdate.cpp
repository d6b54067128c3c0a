/*
 * Backs the suite's self-update. It builds the update server's base address, parses a downloaded
 * update.ini into lower-cased maps, and turns that into a check verdict and a list of releases. It
 * checks the local programs through mode bits and the /proc table. It verifies detached Ed25519
 * signatures with libsodium. Program files are written through a temporary file that is then
 * renamed. The fast update reads every archive entry from memory through minizip callbacks over a
 * MemZip, then writes all temporaries, and only then renames them.
 */
#include "belvane/SuiteUpdate.h"
#include "belvane/BuildDate.h"
#include "belvane/FormatSize.h"
#include "belvane/Lang.h"
#include "platform/codepage.h"
#include "platform/debuglog.h"
#include "platform/inifile.h"
#include "platform/system_reason.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace belvane {

// Rows are read by InstallFastUpdate in this order, and each local name is joined to the bar
// folder for the checks. The first row's target differs from its local name, and its null runLine
// makes RunningLines skip it.
const std::array<TSuiteProgram, 6> kSuitePrograms = {{
    {"Belvane.exe", "Belvane", "BelvaneUpdated", "Belvane.exe\n", nullptr},
    {"Archive/Tomvera.exe", "Archive/Tomvera", "Archive/Tomvera", "Tomvera.exe\n", "Archive (Tomvera.exe)\n"},
    {"Starter/Pivella.exe", "Starter/Pivella", "Starter/Pivella", "Pivella.exe\n", "Starter 4 (Pivella.exe)\n"},
    {"Starter/Pivotra.exe", "Starter/Pivotra", "Starter/Pivotra", "Pivotra.exe\n", "Starter 5 (Pivotra.exe)\n"},
    {"Zozer/Zozer.exe", "Zozer/Zozer", "Zozer/Zozer", "Zozer.exe\n", "Zozer (Zozer.exe)\n"},
    {"EOBD/Tarnesk.exe", "EOBD/Tarnesk", "EOBD/Tarnesk", "Tarnesk.exe\n", "EOBD Loader (Tarnesk.exe)\n"},
}};

QString UpdateFolder(bool edition)
{
    return edition ? QStringLiteral("/DATAT/") : QStringLiteral("/DATA/");
}

// Trailing slashes are chopped first, so a host followed by "/" passes the empty-path test below
// and the folder's own leading "/" is not doubled.
QString UpdateBase(const QString& web, bool edition, QString* reason)
{
    QString text = web.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    auto refuse = [&](const QString& why) {
        if (reason)
            *reason = why;
        return QString();
    };
    if (text.isEmpty())
        return refuse(QStringLiteral("no update server is set (UpdateWeb)"));
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // StrictMode parsing plus these tests refuse any path, query, fragment or user info. A port is
    // not tested, so it passes.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty())
        return refuse(QStringLiteral("UpdateWeb is not an http or https address of a host: ") + web);
    return text + UpdateFolder(edition);
}

QString UpdateDateText(const QString& d)
{
    // Nothing is validated: a shorter text gives empty pieces, for example "2019" becomes
    // "2019/.".
    return d.left(4) + QLatin1Char('/') + d.mid(4, 2) + QLatin1Char('.') + d.mid(6, 2);
}

// ---- update.ini ----

TUpdateIni::TUpdateIni(const QByteArray& data)
{
    // The file's raw bytes are decoded into text once; every line below is taken from that text.
    const QString text = platform::FromFileText(data);
    QString section;   // lower case; empty before the first section
    bool inSection = false;
    bool firstOfName = false;
    // Only "\n" splits lines; a trailing "\r" from CRLF text is removed by trimmed().
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // The original letter case of the name goes to m_order, while the map key is lower case,
        // so "[General]" and "[GENERAL]" are one section.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            section = name.toLower();
            inSection = true;
            // A later section whose name repeats an earlier one, in any case, clears firstOfName,
            // so all of its keys are skipped and the first section wins.
            firstOfName = !m_values.contains(section);
            if (firstOfName) {
                m_order << name;
                m_values.insert(section, {});
            }
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Keys before any section, lines without "=", and lines starting with "=" (eq is 0) are
        // all dropped.
        if (!inSection || !firstOfName || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        auto& keys = m_values[section];
        // Only the first occurrence of a key is kept. The value is everything after the first "=",
        // so "a = b=c" stores "b=c" under "a".
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
}

bool TUpdateIni::SectionExists(const QString& section) const
{
    return m_values.contains(section.toLower());
}

bool TUpdateIni::ValueExists(const QString& section, const QString& key) const
{
    // constFind is used so that a lookup never inserts an empty section into the map.
    const auto s = m_values.constFind(section.toLower());
    return s != m_values.cend() && s->contains(key.toLower());
}

QString TUpdateIni::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const auto s = m_values.constFind(section.toLower());
    if (s == m_values.cend())
        return def;
    const auto v = s->constFind(key.toLower());
    return v == s->cend() ? def : *v;
}

int TUpdateIni::ReadInteger(const QString& section, const QString& key, int def) const
{
    int v = 0;
    // Parsing is left to the platform INI reader, so these values follow the same number rules as
    // the suite's other INI files.
    return platform::TIniFile::ParseInteger(ReadString(section, key), &v) ? v : def;
}

TUpdateCheck EvaluateUpdateIni(const QByteArray& data)
{
    TUpdateCheck r;
    if (data.isEmpty())
        return r;
    const TUpdateIni ini(data);
    // The key only has to exist: an empty or non-numeric value still passes and is judged by the
    // integer read below.
    if (!ini.ValueExists(QStringLiteral("GENERAL"), QStringLiteral("current")))
        return r;
    r.current = ini.ReadInteger(QStringLiteral("GENERAL"), QStringLiteral("current"), 0);
    // currentText keeps the raw value even when it is not a number, while current is then 0.
    r.currentText = ini.ReadString(QStringLiteral("GENERAL"), QStringLiteral("current"), QStringLiteral("00000000"));
    // Only a strictly later date counts as new; a date equal to SuiteBuildDate is up to date.
    r.status = r.current > SuiteBuildDate ? TUpdateCheck::NewRelease : TUpdateCheck::UpToDate;
    return r;
}

TReleaseList ListReleases(const TUpdateIni& ini, int current, const QString& langCode)
{
    // The pattern is anchored at both ends, so names such as "2019070" or "20190703a" are skipped.
    static const QRegularExpression eightDigits(QStringLiteral("^[0-9]{8}$"));
    std::vector<int> dates;
    for (const QString& name : ini.Sections()) {
        if (!eightDigits.match(name).hasMatch())
            continue;
        const int d = name.toInt();
        // The lower bound is exclusive and the upper inclusive. If SuiteBuildDate were 20190101
        // and current 20190703, the sections 20190101 and 20190704 would be left out and 20190703
        // kept.
        if (d > SuiteBuildDate && d <= current)
            dates.push_back(d);
    }
    // Sorting in descending order puts the newest first, and unique then removes any repeated date
    // that has become adjacent.
    std::sort(dates.begin(), dates.end(), std::greater<int>());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());

    TReleaseList list;
    for (int d : dates) {
        const QString section = QString::number(d);
        TRelease r;
        r.date = section;
        r.major = ini.ReadInteger(section, QStringLiteral("major"), 0) != 0;
        // The list is marked major as soon as any one listed release is, and the caller then
        // allows only the full update.
        list.major = list.major || r.major;
        // An empty description in the chosen language is treated like a missing one, and the
        // English text is tried next.
        QString text = ini.ReadString(section, QStringLiteral("description_") + langCode);
        if (text.isEmpty())
            text = ini.ReadString(section, QStringLiteral("description_en"));
        if (text.isEmpty())
            text = QStringLiteral("---");
        // "~" is replaced first, then "<br>" with matching case, so "<BR>" stays as it is.
        text.replace(QLatin1Char('~'), QLatin1Char('\n'));
        text.replace(QLatin1String("<br>"), QLatin1String("\n"), Qt::CaseSensitive);
        r.description = text;
        list.releases.push_back(r);
    }
    return list;
}

QString ProbeSizeText(qint64 length)
{
    if (length <= 0)
        return GetLangText(138);
    // Language texts 139 and 140 surround the formatted size; text 138 is used for an unknown or
    // zero length.
    return GetLangText(139) + FormatSize(uint32_t(length)) + GetLangText(140);
}

// ---- local checks ----

namespace {

QByteArray Native(const QString& path)
{
    // encodeName converts to the local 8-bit file-name encoding that the POSIX calls below expect.
    return QFile::encodeName(path);
}

} // namespace

bool WriteTest(const QString& dir)
{
    const QByteArray path = Native(dir + QLatin1String(kWriteTestName));
    // O_EXCL makes an existing file of that name fail the test, and O_NOFOLLOW refuses a symbolic
    // link. The name is appended directly, so dir must end with "/".
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(path.constData());
    return true;
}

bool IsReadOnlyFile(const QString& path)
{
    struct stat st{};
    // stat follows symbolic links. A missing path or one that is not a regular file counts as not
    // read-only.
    if (::stat(Native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A single write bit for the owner, group or others makes the file count as writable.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool IsFileInUse(const QString& path)
{
    struct stat target{};
    if (::stat(Native(path).constData(), &target) != 0 || !S_ISREG(target.st_mode))
        return false;
    // Without a readable /proc, no file is reported as in use.
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(proc)) {
        const char* n = e->d_name;
        // Only entries starting with a digit are process directories.
        if (*n < '0' || *n > '9')
            continue;
        char exe[300];
        std::snprintf(exe, sizeof exe, "/proc/%s/exe", n);
        struct stat st{};
        // The exe link is followed to the program file, so device and inode match even when the
        // process started it by another path. A process whose link cannot be followed is not
        // counted.
        if (::stat(exe, &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

QString ReadOnlyLines(const QString& barDir)
{
    QString lines;
    for (const TSuiteProgram& p : kSuitePrograms)
        if (IsReadOnlyFile(barDir + QLatin1String(p.local)))
            lines += QLatin1String(p.fileLine);
    return lines;
}

QString RunningLines(const QString& barDir)
{
    QString lines;
    // Rows without a runLine are skipped before any /proc scan is made for them.
    for (const TSuiteProgram& p : kSuitePrograms)
        if (p.runLine && IsFileInUse(barDir + QLatin1String(p.local)))
            lines += QLatin1String(p.runLine);
    return lines;
}

// ---- program files ----

namespace {

// Writes `data` to a new temporary file beside `path` (mode 0755, flushed);
// its name goes to *temp. False with *error on failure (nothing left behind).
bool WriteTemporary(const QString& path, const QByteArray& data, QString* temp, QString* error)
{
    // mkpath also succeeds when the folder already exists, and it creates any missing parent
    // folders.
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("cannot create the folder ") + info.absolutePath();
        return false;
    }
    // The hidden temporary sits in the target's own folder, so the later rename stays on one file
    // system and replaces the target in a single step.
    QByteArray name = Native(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + info.fileName() +
                             QLatin1String(".update-XXXXXX"));
    // mkostemp fills in the six "X" characters inside name itself, which is why name.data() is
    // writable and later holds the real path.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = platform::SystemReasonForLog(errno);
        return false;
    }
    bool ok = ::fchmod(fd, 0755) == 0;
    qint64 done = 0;
    // The loop retries after EINTR and continues after partial writes. A write that returns 0 ends
    // the loop as a failure.
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += n;
    }
    // fsync puts the bytes on disk before the rename makes them the program file.
    ok = ok && ::fsync(fd) == 0;
    // errno is saved before close can change it; if it is 0, EIO is reported instead.
    const int err = errno;
    // close runs even after a failure, and a failed close also fails the write.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        *error = platform::SystemReasonForLog(err ? err : EIO);
        ::unlink(name.constData());
        return false;
    }
    *temp = QFile::decodeName(name);
    return true;
}

bool RenameInto(const QString& temp, const QString& path, QString* error)
{
    // rename replaces an existing target in one step; on failure the temporary is removed and the
    // target is left untouched.
    if (::rename(Native(temp).constData(), Native(path).constData()) != 0) {
        *error = platform::SystemReasonForLog(errno);
        ::unlink(Native(temp).constData());
        return false;
    }
    return true;
}

} // namespace

bool WriteProgramFile(const QString& path, const QByteArray& data, QString* error)
{
    QString temp, why;
    // The rename runs only after the temporary was fully written, and the reason reaches the
    // caller only when error is given.
    const bool ok = WriteTemporary(path, data, &temp, &why) && RenameInto(temp, path, &why);
    if (!ok && error)
        *error = why;
    return ok;
}

// ---- signatures ----

QByteArray ParseReleaseKey(const QString& keyHex)
{
    // Exactly 64 hex digits after trimming give 32 key bytes; any other text gives an empty array.
    static const QRegularExpression hex64(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const QString t = keyHex.trimmed();
    if (!hex64.match(t).hasMatch())
        return {};
    return QByteArray::fromHex(t.toLatin1());
}

TVerifyStatus VerifyRelease(const QByteArray& data, const QByteArray& signature, const QString& keyHex,
                            QString* reason)
{
    auto fail = [&](TVerifyStatus s, const char* why) {
        if (reason)
            *reason = QString::fromLatin1(why);
        return s;
    };
    // The order of these tests decides the status. The key is judged before the signature, so
    // empty data and an empty signature with a good key give NoSignature.
    if (keyHex.trimmed().isEmpty())
        return fail(TVerifyStatus::NoKey, "no release key is set (UpdateKey)");
    const QByteArray key = ParseReleaseKey(keyHex);
    // For Ed25519 in libsodium, crypto_sign_PUBLICKEYBYTES is 32 and crypto_sign_BYTES is 64.
    if (key.size() != crypto_sign_PUBLICKEYBYTES)
        return fail(TVerifyStatus::BadKey, "the release key (UpdateKey) is not 64 hex digits");
    if (signature.isEmpty())
        return fail(TVerifyStatus::NoSignature, "the signature file is missing");
    if (signature.size() != crypto_sign_BYTES)
        return fail(TVerifyStatus::BadSignature, "the signature file is not 64 bytes");
    // sodium_init may be called on every verification; only a negative result means the library
    // could not start.
    if (sodium_init() < 0)
        return fail(TVerifyStatus::WrongSignature, "the signature library could not start");
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                    reinterpret_cast<const unsigned char*>(data.constData()),
                                    static_cast<unsigned long long>(data.size()),
                                    reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        return fail(TVerifyStatus::WrongSignature, "the signature does not match the release key");
    return TVerifyStatus::Ok;
}

// ---- the fast-update archive ----

namespace {

// The archive in memory as minizip's file functions see it.
struct MemZip {
    // Points into the caller's QByteArray without copying, so that array must outlive the zip
    // handle; pos is the read cursor.
    const char* data = nullptr;
    ZPOS64_T size = 0;
    ZPOS64_T pos = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode)
{
    // Opening for writing fails, which makes unzOpen2_64 fail. The struct itself then serves as
    // the stream handle.
    if (mode & ZLIB_FILEFUNC_MODE_WRITE)
        return nullptr;
    static_cast<MemZip*>(opaque)->pos = 0;
    return opaque;
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* z = static_cast<MemZip*>(stream);
    // Example: with size 100, pos 90 and a request of 64 bytes, 10 bytes are copied; once pos is
    // at or past the end, 0 bytes are copied.
    const ZPOS64_T left = z->pos < z->size ? z->size - z->pos : 0;
    const uLong n = uLong(std::min<ZPOS64_T>(left, size));
    if (n)
        std::memcpy(buf, z->data + z->pos, n);
    z->pos += n;
    return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream)
{
    return static_cast<MemZip*>(stream)->pos;
}

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* z = static_cast<MemZip*>(stream);
    ZPOS64_T base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = z->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = z->size; break;
    default: return -1;
    }
    // These tests stay within bounds without overflowing; the end itself is a valid target.
    // Example: with size 100, SEEK_CUR from 90 by 20 fails because 90 is greater than 80.
    if (offset > z->size || base > z->size - offset)
        return -1;
    z->pos = base + offset;
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK MemError(voidpf, voidpf)
{
    return 0;
}

// Reads one entry (decompressed, its checksum checked); false with *reason.
bool ReadEntry(unzFile zip, const char* entry, QByteArray* out, QString* reason)
{
    // The entry of exactly that name (letter case counts).
    unz_file_info64 info{};
    bool found = false;
    // Entries are searched one by one from the first; an error while moving ends the search as not
    // found.
    int rc = unzGoToFirstFile(zip);
    while (rc == UNZ_OK) {
        char name[512];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        // A name length below the buffer size proves the name arrived whole and terminated before
        // strcmp reads it, so names of 512 bytes or more never match.
        found = info.size_filename < sizeof name && std::strcmp(name, entry) == 0;
        if (found)
            break;
        rc = unzGoToNextFile(zip);
    }
    if (!found) {
        *reason = QStringLiteral("the archive has no entry ") + QLatin1String(entry);
        return false;
    }
    // The size the archive declares is refused before any decompression, and it bounds the reserve
    // below.
    if (info.uncompressed_size > ZPOS64_T(kMaxUpdateFileSize)) {
        *reason = QStringLiteral("the entry is damaged or too large: ") + QLatin1String(entry);
        return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        *reason = QStringLiteral("the entry cannot be opened: ") + QLatin1String(entry);
        return false;
    }
    out->clear();
    out->reserve(qsizetype(info.uncompressed_size));
    char buf[65536];
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buf, sizeof buf);
        // The running total is also checked against the limit, so an entry that decompresses
        // beyond it fails even when its declared size was smaller.
        if (n < 0 || out->size() + n > kMaxUpdateFileSize) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        out->append(buf, n);
    }
    // Closing checks the entry's CRC once all of it was read.
    ok = (unzCloseCurrentFile(zip) == UNZ_OK) && ok && ZPOS64_T(out->size()) == info.uncompressed_size;
    if (!ok)
        *reason = QStringLiteral("the entry is damaged: ") + QLatin1String(entry);
    return ok;
}

} // namespace

TFastUpdateResult InstallFastUpdate(const QByteArray& archive, const QString& barDir)
{
    TFastUpdateResult r;
    // The stack-held MemZip lives for the whole call, which outlasts every use of the zip handle.
    MemZip mem{archive.constData(), ZPOS64_T(archive.size()), 0};
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = MemOpen;
    funcs.zread_file = MemRead;
    funcs.zwrite_file = MemWrite;
    funcs.ztell64_file = MemTell;
    funcs.zseek64_file = MemSeek;
    funcs.zclose_file = MemClose;
    funcs.zerror_file = MemError;
    funcs.opaque = &mem;
    // An empty archive is refused without calling minizip; the name "update" is ignored by
    // MemOpen.
    unzFile zip = archive.isEmpty() ? nullptr : unzOpen2_64("update", &funcs);
    if (!zip) {
        r.status = TFastUpdateResult::Corrupted;
        r.reason = QStringLiteral("the update archive cannot be opened");
        return r;
    }
    // Every entry is read and checked in memory first, so a damaged archive fails before anything
    // is written to disk.
    std::vector<QByteArray> contents(kSuitePrograms.size());
    for (size_t i = 0; i < kSuitePrograms.size(); ++i) {
        if (!ReadEntry(zip, kSuitePrograms[i].entry, &contents[i], &r.reason)) {
            unzClose(zip);
            r.status = TFastUpdateResult::Corrupted;
            return r;
        }
    }
    unzClose(zip);

    // Every program to a temporary name first; nothing is replaced unless
    // all six were written.
    std::vector<QString> temps;
    // Removes every temporary written so far when a later write fails.
    auto dropTemps = [&temps] {
        for (const QString& t : temps)
            ::unlink(Native(t).constData());
    };
    for (size_t i = 0; i < kSuitePrograms.size(); ++i) {
        const QString target = barDir + QLatin1String(kSuitePrograms[i].target);
        QString temp, why;
        if (!WriteTemporary(target, contents[i], &temp, &why)) {
            dropTemps();
            r.status = TFastUpdateResult::WriteFailed;
            r.path = target;
            r.reason = QStringLiteral("cannot write ") + target + QStringLiteral(": ") + why;
            return r;
        }
        temps.push_back(temp);
        // Each entry's bytes are released once they are on disk, which keeps only the remaining
        // entries in memory.
        contents[i] = QByteArray();
    }
    for (size_t i = 0; i < kSuitePrograms.size(); ++i) {
        const QString target = barDir + QLatin1String(kSuitePrograms[i].target);
        QString why;
        // RenameInto has already removed temps[i], and the loop below removes the temporaries that
        // were never renamed.
        if (!RenameInto(temps[i], target, &why)) {
            for (size_t j = i + 1; j < temps.size(); ++j)
                ::unlink(Native(temps[j]).constData());
            r.status = TFastUpdateResult::WriteFailed;
            r.path = target;
            r.reason = QStringLiteral("cannot replace ") + target + QStringLiteral(": ") + why;
            return r;
        }
    }
    r.status = TFastUpdateResult::Ok;
    return r;
}

// ---- the updater ----

QString UpdaterRemoteName(bool edition)
{
    return edition ? QStringLiteral("WizardT.exe") : QStringLiteral("Wizard.exe");
}

QString UpdaterLocalName(bool edition)
{
    return edition ? QStringLiteral("WizardT") : QStringLiteral("Wizard");
}

bool UpdaterDownloadNeeded(const QString& path, const QDateTime& now)
{
    const QFileInfo info(path);
    // A missing path or a non-file, such as a folder, always needs the download.
    if (!info.exists() || !info.isFile())
        return true;
    const qint64 seconds = info.lastModified().secsTo(now);
    // Both directions count, and the division truncates: 3599 seconds apart gives 0 (no download)
    // and 3600 gives 1 (download).
    return std::llabs(seconds) / 3600 >= 1;
}

QStringList UpdaterArguments(const QString& langCode, const QString& address)
{
    return {QStringLiteral("/lang=") + langCode, QStringLiteral("/ip=") + address};
}

} // namespace belvane
