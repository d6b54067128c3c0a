/*
 * Keeps an INI file in memory as a vector of parsed lines that also hold each line's raw bytes, so
 * reads use the copy and a rewrite reproduces every untouched line byte for byte. Every write goes
 * through Record, which checks the names, applies the edit to the copy at once and, for a file,
 * queues it in m_pending. Store takes the flock named by IniLockPath, reads the file again,
 * replays the queue on the fresh lines, runs an optional callback and writes through
 * WriteFileAtomic when the bytes differ. The text form (Windows-1250, or UTF-8 behind the mark)
 * travels with the lines as a flag that ToUtf8 switches when written text does not fit.
 */
#include "platform/inifile.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/temp_files.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// A settings file larger than this is not a settings file; it is treated as
// unreadable (reads as empty, is never overwritten).
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// How long a writer waits for another process to finish its write.
constexpr auto kLockWait = std::chrono::seconds(10);

// Exclusive flock on a lock file, released when the object ends.
class FileLock {
public:
    // Opens the lock file without blocking and without following a link, then tries flock with
    // LOCK_NB every millisecond until it succeeds or kLockWait has passed. Failure is reported
    // through locked() and error(), not thrown. EWOULDBLOCK and EINTR retry; any other errno ends
    // the wait at once.
    explicit FileLock(const QString& path)
    {
        const QByteArray p = QFile::encodeName(path);
        // Read-only is enough for flock, and works on a lock file another
        // user of a shared suite folder made first.
        m_fd = ::open(p.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (m_fd < 0) {
            m_error = QStringLiteral("%1: %2").arg(path, SystemReason(errno));
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                m_error = QStringLiteral("%1: %2").arg(path, SystemReason(errno));
                return;
            }
            // A timeout gives the shared held-by-another reason without a path; Store puts the INI
            // file's name in front of it.
            if (std::chrono::steady_clock::now() >= deadline) {
                m_error = SystemReason(FileRule::HeldByAnother);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Closes the descriptor also when locking failed or timed out, so no attempt leaves a
    // descriptor open.
    ~FileLock()
    {
        if (m_fd >= 0) {
            if (m_locked)
                ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return m_locked; }
    const QString& error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_locked = false;
    QString m_error;
};

} // namespace

// Resolves the path so that every spelling of one file hashes alike: canonicalFilePath when the
// file exists, else the canonical folder plus the name, else the absolute folder as written plus
// the name.
QString IniLockPath(const QString& iniFile)
{
    const QFileInfo info(iniFile);
    QString path = info.canonicalFilePath();
    if (path.isEmpty()) {
        // Not there yet: resolve the folder, keep the name.
        const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
        path = QDir::cleanPath((dir.isEmpty() ? info.absolutePath() : dir) + QLatin1Char('/') + info.fileName());
    }
    // The hex SHA-1 is always 40 characters, so the lock name's length does not grow with the
    // path.
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha1).toHex();
    return RuntimeDir() + QStringLiteral("velstra-ini-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

namespace {

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
}

// A "]" would end the header early and a line break would split it, so neither name could be read
// back as the same section. Surrounding blanks are allowed because the header is written trimmed.
bool ValidSectionName(const QString& section)
{
    const QString s = section.trimmed();
    return !s.isEmpty() && !s.contains(QLatin1Char(']')) && !HasLineBreak(s);
}

// "=" would move the split point on reading, and a leading "[" reads as a section and ";" or "#"
// as a comment, so such a key could not be read back.
bool ValidKeyName(const QString& key)
{
    const QString k = key.trimmed();
    if (k.isEmpty() || k.contains(QLatin1Char('=')) || HasLineBreak(k))
        return false;
    const QChar first = k.at(0);
    return first != QLatin1Char('[') && first != QLatin1Char(';') && first != QLatin1Char('#');
}

// A line of only ASCII whitespace counts as blank; Apply keeps such lines between sections when it
// appends or inserts.
bool IsBlank(const QByteArray& raw)
{
    return raw.trimmed().isEmpty();
}

} // namespace

// A Memory object skips the cleanup, and its Reload returns before reading, leaving an empty copy.
TIniFile::TIniFile(const QString& fileName, Mode mode)
    : m_fileName(fileName), m_mode(mode)
{
    // Crash leftovers of earlier rewrites go at a program's first look.
    if (mode != Mode::Memory && !fileName.isEmpty())
        RemoveStaleTemporariesOnce(QFileInfo(fileName).absolutePath());
    Reload();
}

// The copy is parsed straight from the given bytes and the form flag set from the mark. Nothing is
// ever queued, because Record returns before queuing in Memory mode.
TIniFile TIniFile::FromText(const QByteArray& text)
{
    TIniFile ini(QString(), Mode::Memory);
    ini.m_lines = Parse(text, &ini.m_utf8);
    return ini;
}

QByteArray TIniFile::Text() const
{
    return Serialize(m_lines, m_utf8);
}

// Pending edits go first so that the queue never replays edits the copy no longer shows. A missing
// file parses as empty content and gives zero lines; an unreadable one leaves an empty copy,
// m_readable false and the reason in m_lastError.
void TIniFile::Reload()
{
    m_pending.clear();
    if (m_mode == Mode::Memory)
        return;
    QByteArray content;
    bool missing = false;
    m_readable = ReadFile(&content, &missing);
    m_utf8 = false;
    m_lines = m_readable ? Parse(content, &m_utf8) : std::vector<Line>();
}

// An absent file, or one SafeFile refuses, returns true with *missing set, so both read as an
// empty text. False means a file that exists but cannot be read or is over kMaxFileSize, and Store
// then writes nothing.
bool TIniFile::ReadFile(QByteArray* content, bool* missing)
{
    content->clear();
    *missing = false;
    const QFileInfo info(m_fileName);
    // A folder under the name is an error, not a missing file, so no store tries to replace it.
    if (info.isDir() && !info.isSymLink()) {
        m_lastError = QStringLiteral("%1: %2").arg(m_fileName, SystemReason(EISDIR));
        return false;
    }
    // A link or special file (a FIFO would block the reader) under the
    // settings' name counts as no file; it is never replaced either.
    SafeFile f;
    switch (f.Open(m_fileName)) {
    case SafeFile::Absent:
    case SafeFile::Refused:
        *missing = true;
        return true;
    case SafeFile::Error:
        m_lastError = f.errorText();
        return false;
    case SafeFile::Ok:
        break;
    }
    // Checked before the read and again on what was read, so a file over 16 MiB is refused either
    // way.
    if (f.Size() > kMaxFileSize) {
        m_lastError = QStringLiteral("%1: %2").arg(m_fileName, SystemReason(EFBIG));
        return false;
    }
    if (!f.ReadAll(content, kMaxFileSize) || content->size() > kMaxFileSize) {
        m_lastError = content->size() > kMaxFileSize ? QStringLiteral("%1: %2").arg(m_fileName, SystemReason(EFBIG))
                                                     : QStringLiteral("%1: %2").arg(m_fileName, f.errorText());
        content->clear();
        return false;
    }
    return true;
}

// ---- text form ----

TIniFile::Line TIniFile::ParseLine(const QByteArray& raw, bool utf8)
{
    return ParseLine(raw, FromFileText(raw.constData(), raw.size(), utf8));
}

TIniFile::Line TIniFile::NewLine(const QString& text, bool utf8)
{
    // Read back from the bytes written, so that the copy in memory reads
    // what the file will hold (half of a surrogate pair alone as "?", in
    // either form).
    return ParseLine(utf8 ? text.toUtf8() : ToCp1250(text), utf8);
}

void TIniFile::ToUtf8(std::vector<Line>& lines, bool& utf8)
{
    if (utf8)
        return;
    // Every byte of Windows-1250 text reads as a character that UTF-8
    // holds: the lines read as they read before.
    for (Line& l : lines)
        l.raw = FromCp1250(l.raw).toUtf8();
    utf8 = true;
}

// The whole copy is converted before the new line is made, so every line shares one form. For
// example, writing a value with 日 into a Windows-1250 copy first rewrites each raw line in UTF-8
// and sets utf8, then encodes the new line in UTF-8.
TIniFile::Line TIniFile::WrittenLine(std::vector<Line>& lines, bool& utf8, const QString& text)
{
    if (!utf8 && !FitsCp1250(text))
        ToUtf8(lines, utf8);
    return NewLine(text, utf8);
}

// Works on the trimmed text. "[" with a "]" after a non-empty name is a section, and text after
// the "]" is ignored. ";" or "#" starts a comment. A non-empty name before an "=" makes a key.
// Anything else stays Other with only raw kept. For example, "  Port = 0x10 " gives Key "Port"
// with value "0x10", while "[]", "[ ]" and "=x" stay Other.
TIniFile::Line TIniFile::ParseLine(const QByteArray& raw, const QString& lineText)
{
    Line line;
    line.raw = raw;
    const QString text = Trimmed(lineText);
    if (text.isEmpty())
        return line;
    const QChar first = text.at(0);
    if (first == QLatin1Char('[')) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            const QString name = Trimmed(text.mid(1, close - 1));
            if (!name.isEmpty()) {
                line.kind = Line::Section;
                line.name = name;
            }
        }
        return line;
    }
    if (first == QLatin1Char(';') || first == QLatin1Char('#'))
        return line;
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return line;
    const QString key = Trimmed(text.left(eq));
    if (key.isEmpty())
        return line;
    line.kind = Line::Key;
    line.name = key;
    line.value = Trimmed(text.mid(eq + 1));
    return line;
}

// Lines are split at LF. A final LF starts no further line, so "a\r\nb\r\n" gives two lines, which
// Serialize writes back unchanged. A text without a final line end gains CR LF, and a bare LF
// becomes CR LF.
std::vector<TIniFile::Line> TIniFile::Parse(const QByteArray& content, bool* utf8)
{
    std::vector<Line> lines;
    // A text saved in UTF-8 with its mark is read as UTF-8 and written back
    // so, each line kept as its bytes stand. Behind a mark that is followed
    // by no valid UTF-8 the text is Windows-1250, kept byte for byte as any
    // unmarked file, and the mark is not written back.
    const FileTextForm form = FileTextFormOf(content);
    *utf8 = form.utf8;
    qsizetype start = form.start;
    const qsizetype n = content.size();
    while (start < n) {
        qsizetype end = content.indexOf('\n', start);
        const qsizetype next = end < 0 ? n : end + 1;
        if (end < 0)
            end = n;
        qsizetype len = end - start;
        // Only one CR right before the LF is dropped; a CR elsewhere stays in raw.
        if (len > 0 && content.at(start + len - 1) == '\r')
            --len;
        lines.push_back(ParseLine(content.mid(start, len), form.utf8));
        start = next;
    }
    return lines;
}

// The size is summed first (3 for the mark, 2 per CR LF) so the output is allocated once. Every
// line, the last included, ends in CR LF.
QByteArray TIniFile::Serialize(const std::vector<Line>& lines, bool utf8)
{
    QByteArray out;
    qsizetype size = utf8 ? Utf8MarkSize : 0;
    for (const Line& l : lines)
        size += l.raw.size() + 2;
    out.reserve(size);
    if (utf8)
        out += "\xEF\xBB\xBF";
    for (const Line& l : lines) {
        out += l.raw;
        out += "\r\n";
    }
    return out;
}

// Returns the first header whose name matches regardless of case, or -1. A later duplicate section
// is never found, which is how the first one wins.
int TIniFile::FindSection(const std::vector<Line>& lines, const QString& section)
{
    const QString name = section.trimmed();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Line::Section && SameName(lines[i].name, name))
            return static_cast<int>(i);
    return -1;
}

// One past the section's last line: the next header's index, or lines.size(). Keys before the
// first header belong to no section, since key searches start only from a header.
int TIniFile::SectionEnd(const std::vector<Line>& lines, int header)
{
    size_t i = static_cast<size_t>(header) + 1;
    while (i < lines.size() && lines[i].kind != Line::Section)
        ++i;
    return static_cast<int>(i);
}

int TIniFile::FindKey(const std::vector<Line>& lines, int header, const QString& key)
{
    const QString name = key.trimmed();
    const int end = SectionEnd(lines, header);
    for (int i = header + 1; i < end; ++i)
        if (lines[static_cast<size_t>(i)].kind == Line::Key && SameName(lines[static_cast<size_t>(i)].name, name))
            return i;
    return -1;
}

// Blanks are space and TAB through CR. Unlike QString::trimmed, this leaves a no-break space and
// other Unicode spaces as text. When nothing is cut, the same string comes back.
QString TIniFile::Trimmed(const QString& text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r')); };
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

// For example, "a\r\nb" becomes "a\nb" and then "a, b".
QString TIniFile::CleanValue(const QString& value)
{
    QString v = value;
    v.remove(QLatin1Char('\r'));
    v.replace(QLatin1Char('\n'), QStringLiteral(", "));
    return v;
}

// Record applies the edit to the copy, and Store later replays it on freshly read lines. Both must
// give the same result, so every step looks sections and keys up by name, never by a saved index.
void TIniFile::Apply(std::vector<Line>& lines, bool& utf8, const Edit& e)
{
    if (e.kind == Edit::Clear) {
        // Written anew, as a new file is.
        lines.clear();
        utf8 = false;
        return;
    }
    if (e.kind == Edit::Utf8) {
        ToUtf8(lines, utf8);
        return;
    }
    const int h = FindSection(lines, e.section);
    switch (e.kind) {
    case Edit::Write: {
        // A missing section is appended at the end, after one blank line unless the last line is
        // already blank. Header and key line are tested together so that both are written in one
        // form.
        if (h < 0) {
            if (!lines.empty() && !IsBlank(lines.back().raw))
                lines.push_back(Line());
            const QString header = QLatin1Char('[') + e.section.trimmed() + QLatin1Char(']');
            const QString line = e.key.trimmed() + QLatin1Char('=') + e.value;
            if (!FitsCp1250(header) || !FitsCp1250(line))
                ToUtf8(lines, utf8);
            lines.push_back(NewLine(header, utf8));
            lines.push_back(NewLine(line, utf8));
            return;
        }
        const int k = FindKey(lines, h, e.key);
        if (k >= 0) {
            Line& l = lines[static_cast<size_t>(k)];
            // A value written as it reads keeps its line as it stands: the
            // bytes read come back whatever blanks or spelling surround them.
            // So does a number written as the number it reads ("0x0" or
            // "012" in a file the user edited, for 0 and 12).
            int was = 0, now = 0;
            // For example, a line "Port = 012" and WriteInteger 12: the trimmed texts differ, but
            // both parse as 12, so the line stays as it is.
            if (Trimmed(e.value) == l.value ||
                (e.number && ParseInteger(l.value, &was) && ParseInteger(e.value, &now) && was == now))
                return;
            // The rewritten line uses the key's trimmed spelling from the file, not the caller's,
            // with no blanks around "=".
            Line written = WrittenLine(lines, utf8, l.name + QLatin1Char('=') + e.value);
            lines[static_cast<size_t>(k)] = std::move(written);
            return;
        }
        // A new key goes after the section's last non-blank line, so blank lines before the next
        // section stay after it. For example, with a header at 0, a key at 1, a blank line at 2
        // and the next header at 3, pos goes from 3 to 2 and the key is inserted at index 2.
        int pos = SectionEnd(lines, h);
        while (pos - 1 > h && IsBlank(lines[static_cast<size_t>(pos - 1)].raw))
            --pos;
        Line written = WrittenLine(lines, utf8, e.key.trimmed() + QLatin1Char('=') + e.value);
        lines.insert(lines.begin() + pos, std::move(written));
        return;
    }
    // Removes every line of the key, duplicates included, but only in the first section of that
    // name; end shrinks with each erase to stay the section's bound.
    case Edit::Delete: {
        if (h < 0)
            return;
        const QString name = e.key.trimmed();
        int end = SectionEnd(lines, h);
        for (int i = h + 1; i < end;) {
            const Line& l = lines[static_cast<size_t>(i)];
            if (l.kind == Line::Key && SameName(l.name, name)) {
                lines.erase(lines.begin() + i);
                --end;
            } else {
                ++i;
            }
        }
        return;
    }
    // Clear and Utf8 returned above; these cases only complete the switch.
    case Edit::Clear:
    case Edit::Utf8:
        return;
    // Searches again after each removal, so every section of that name goes; each removal runs
    // from the header up to the next header.
    case Edit::Erase: {
        for (int s = h; s >= 0; s = FindSection(lines, e.section))
            lines.erase(lines.begin() + s, lines.begin() + SectionEnd(lines, s));
        return;
    }
    }
}

// ---- reading ----

const TIniFile::Line* TIniFile::FindValue(const QString& section, const QString& key) const
{
    const int h = FindSection(m_lines, section);
    if (h < 0)
        return nullptr;
    const int k = FindKey(m_lines, h, key);
    return k < 0 ? nullptr : &m_lines[static_cast<size_t>(k)];
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    const Line* l = FindValue(section, key);
    return l ? l->value : def;
}

// Trims, takes one sign, then reads hex after "0x" or decimal. Hex takes 1 to 8 digits as a 32-bit
// word, so "0xFFFFFFFF" and "-0x1" both give -1. Decimal is summed in 64 bits and refused once it
// passes INT_MAX + 1; that bound lets "-2147483648" through, and the range check after the sign
// refuses "2147483648".
bool TIniFile::ParseInteger(const QString& text, int* out)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
        negative = t.at(i) == QLatin1Char('-');
        ++i;
    }
    if (i >= t.size())
        return false;
    // More than two characters after the sign means at least one digit follows "0x"; "0x" alone
    // falls through to decimal and fails at "x".
    if (t.size() - i > 2 && t.at(i) == QLatin1Char('0') && (t.at(i + 1) == QLatin1Char('x') || t.at(i + 1) == QLatin1Char('X'))) {
        i += 2;
        if (t.size() - i > 8)
            return false;
        uint32_t v = 0;
        for (; i < t.size(); ++i) {
            const char16_t c = t.at(i).unicode();
            int digit;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else
                return false;
            v = (v << 4) | static_cast<uint32_t>(digit);
        }
        const int32_t s = static_cast<int32_t>(v);
        *out = negative ? static_cast<int>(0u - static_cast<uint32_t>(s)) : s;
        return true;
    }
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        if (v > static_cast<int64_t>(INT_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    *out = static_cast<int>(v);
    return true;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const Line* l = FindValue(section, key);
    int v = 0;
    if (l && ParseInteger(l->value, &v))
        return v;
    return def;
}

// Any non-zero integer is true: "2" and "-1" read true, while "yes" is no integer and gives the
// default.
bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// A comma becomes the point only when there is no point, so "1,5" reads 1.5 while "1.000,5" fails.
// A failed parse, inf or nan gives the default.
double TIniFile::ReadFloat(const QString& section, const QString& key, double def) const
{
    const Line* l = FindValue(section, key);
    if (!l)
        return def;
    QString t = l->value;
    if (!t.contains(QLatin1Char('.')))
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);   // always "." whatever the locale
    return ok && std::isfinite(v) ? v : def;
}

bool TIniFile::SectionExists(const QString& section) const
{
    return FindSection(m_lines, section) >= 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    return FindValue(section, key) != nullptr;
}

// Duplicate keys are dropped by their lowercased name, and the first spelling is listed.
QStringList TIniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    const int h = FindSection(m_lines, section);
    if (h < 0)
        return keys;
    QSet<QString> seen;
    const int end = SectionEnd(m_lines, h);
    for (int i = h + 1; i < end; ++i) {
        const Line& l = m_lines[static_cast<size_t>(i)];
        if (l.kind == Line::Key && !seen.contains(l.name.toLower())) {
            seen.insert(l.name.toLower());
            keys.append(l.name);
        }
    }
    return keys;
}

// Each value is looked up again by key, which finds the key's first line, the one ReadSection
// listed.
QStringList TIniFile::ReadSectionValues(const QString& section) const
{
    QStringList out;
    for (const QString& key : ReadSection(section))
        out.append(key + QLatin1Char('=') + ReadString(section, key));
    return out;
}

std::vector<std::pair<QString, QString>> TIniFile::ReadSectionEntries(const QString& section) const
{
    std::vector<std::pair<QString, QString>> out;
    const int h = FindSection(m_lines, section);
    if (h < 0)
        return out;
    QSet<QString> seen;
    const int end = SectionEnd(m_lines, h);
    for (int i = h + 1; i < end; ++i) {
        const Line& l = m_lines[static_cast<size_t>(i)];
        if (l.kind != Line::Key)
            continue;
        const QString lower = l.name.toLower();
        if (seen.contains(lower))
            continue;
        seen.insert(lower);
        out.emplace_back(l.name, l.value);
    }
    return out;
}

QStringList TIniFile::ReadSections() const
{
    QStringList names;
    QSet<QString> seen;
    for (const Line& l : m_lines) {
        if (l.kind == Line::Section && !seen.contains(l.name.toLower())) {
            seen.insert(l.name.toLower());
            names.append(l.name);
        }
    }
    return names;
}

// ---- writing ----

bool TIniFile::Record(Edit e)
{
    // Clear and Utf8 carry no names, and Erase needs only a section. A rejected edit changes
    // neither the copy nor the queue.
    if (e.kind != Edit::Clear && e.kind != Edit::Utf8 &&
        (!ValidSectionName(e.section) || (e.kind != Edit::Erase && !ValidKeyName(e.key)))) {
        m_lastError = QStringLiteral("%1: invalid section or key name").arg(m_fileName);
        return false;
    }
    if (e.kind == Edit::Write)
        e.value = CleanValue(e.value);
    // The copy changes first, so reads see the edit before any store, and the queue keeps it for
    // Store to replay on the disk text. Inside Update's callback, m_inStore holds WriteThrough
    // back, and the outer Store writes the result.
    Apply(m_lines, m_utf8, e);
    if (m_mode == Mode::Memory)
        return true;
    m_pending.push_back(std::move(e));
    if (m_mode == Mode::WriteThrough && !m_inStore)
        return UpdateFile();
    return true;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    return Record(Edit{Edit::Write, section, key, value});
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    // The number flag lets a line that already reads as this number in another spelling stay
    // unchanged.
    return Record(Edit{Edit::Write, section, key, QString::number(value), true});
}

bool TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    return Record(Edit{Edit::Write, section, key, value ? QStringLiteral("1") : QStringLiteral("0"), true});
}

bool TIniFile::WriteFloat(const QString& section, const QString& key, double value)
{
    // Stored as a plain string, so a line reading "1.50" is rewritten as "1.5"; only integer and
    // boolean writes keep another spelling.
    return WriteString(section, key, QString::number(value, 'g', 15));
}

bool TIniFile::EraseSection(const QString& section)
{
    return Record(Edit{Edit::Erase, section, QString(), QString()});
}

bool TIniFile::DeleteKey(const QString& section, const QString& key)
{
    return Record(Edit{Edit::Delete, section, key, QString()});
}

bool TIniFile::Clear()
{
    return Record(Edit{Edit::Clear, QString(), QString(), QString()});
}

bool TIniFile::UseUtf8()
{
    return Record(Edit{Edit::Utf8, QString(), QString(), QString()});
}

// With nothing queued, it returns true without taking the lock or reading the file.
bool TIniFile::UpdateFile()
{
    if (m_pending.empty())
        return true;
    return Store(nullptr);
}

bool TIniFile::Update(const std::function<void(TIniFile&)>& edit)
{
    return Store(edit);
}

// Runs lock, read, replay, callback, write in that order. Replaying the queue on the text read
// under the lock, not on the old copy, is what keeps keys that another process wrote since this
// object loaded.
bool TIniFile::Store(const std::function<void(TIniFile&)>& extra)
{
    // A store from inside the callback fails, since the outer Store writes the callback's edits.
    if (m_inStore)
        return false;
    if (m_mode == Mode::Memory) {
        m_lastError = QStringLiteral("an INI text in memory has no file to store");
        return false;
    }
    FileLock lock(IniLockPath(m_fileName));
    if (!lock.locked()) {
        m_lastError = QStringLiteral("%1: %2").arg(m_fileName, lock.error());
        return false;
    }
    QByteArray content;
    bool missing = false;
    if (!ReadFile(&content, &missing))
        return false;   // never overwrite a file that could not be read

    bool utf8 = false;
    std::vector<Line> fresh = Parse(content, &utf8);
    for (const Edit& e : m_pending)
        Apply(fresh, utf8, e);
    // The copy becomes the replayed text even if the write below fails, and the edits then stay
    // queued for a retry.
    m_lines = std::move(fresh);
    m_utf8 = utf8;
    m_readable = true;
    if (extra) {
        // Clears m_inStore however the callback ends, an exception included.
        struct Guard {
            bool& flag;
            ~Guard() { flag = false; }
        } guard{m_inStore};
        m_inStore = true;
        extra(*this);
    }

    const QByteArray out = Serialize(m_lines, m_utf8);
    // An existing file whose bytes would not change is left untouched; a missing file is created
    // even when the text is empty.
    if (!missing && out == content) {
        m_pending.clear();
        return true;
    }
    // A failed write removes the temporary file; the old file stays.
    QString error;
    if (!WriteFileAtomic(m_fileName, out, &error)) {
        m_lastError = error;
        return false;
    }
    m_pending.clear();
    m_lastError.clear();
    return true;
}

} // namespace platform
