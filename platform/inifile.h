#pragma once
// The one INI file class of the suite (Belvane.ini, the registry stand-in,
// Tomvera.ini, Zozer.ini, probe.ini, customers' files ...).
//
// Text form and rules, as every program of the suite expects them:
// - "[name]" opens a section, "key=value" sets a key; section and key names
//   compare without regard to letter case; the first matching section and,
//   inside it, the first matching key win;
// - names and values are trimmed of surrounding blanks: spaces and the
//   ASCII control blanks (TAB to CR); a no-break space is text;
// - 8-bit text in Windows-1250 on disk, no byte-order mark; CRLF line ends
//   are written, CRLF and LF are read; a new file is written so while every
//   character written into it fits Windows-1250;
// - a Windows-1250 text that must hold a character Windows-1250 lacks (in a
//   value, key or section name the class writes) is written whole in UTF-8
//   with the mark: the lines it keeps as the same characters (every byte of
//   them reads back as it read before), the new lines in UTF-8. This is
//   decided at every store from the file as it is on disk then and the
//   edits (for a text in memory, at every write), so a text whose
//   characters all fit stays Windows-1250 without a mark, byte for byte;
// - a file that a text editor saved in UTF-8 with its byte-order mark is
//   read whole as UTF-8 (platform/codepage.h) and written back in UTF-8
//   with the mark: the lines it holds as they stand, the lines the class
//   writes in UTF-8, so a value keeps the characters Windows-1250 lacks
//   (the form is taken afresh from the file at every store); a file that
//   begins with the mark but is no valid UTF-8 behind it is Windows-1250
//   behind the mark and is rewritten without the mark, every other byte as
//   read; a text started again by Clear() is written as a new file is;
// - every byte of a value read comes back as read: a line whose value is
//   written as it reads stays as it stands (blanks and spelling of the key
//   included), any byte 0x00-0xFF of Windows-1250 text reads as a
//   character that is written back as the same byte, and every character
//   of a UTF-8 text is written back as the same bytes; an integer or a
//   boolean written as the number its line reads (in another spelling:
//   "0x0", "012", "+7") keeps the line too;
// - integers are decimal (a sign allowed) or hexadecimal after "0x"; a value
//   that is missing or not a number reads as the caller's default;
// - booleans are written "1" and "0" and read as integers (non-zero = true);
// - lines the class does not understand (comments, keys before the first
//   section, duplicate sections and keys) are kept byte for byte and in
//   their order when the file is rewritten.
//
// Writing: the object holds an in-memory copy of the file. Writes change the
// copy and are remembered as edits; UpdateFile() takes an flock on the
// file's lock file (IniLockPath: in the runtime folder, never beside the
// data, so no stray file shows in the suite's folders), reads the file afresh, applies
// the remembered edits to what is on disk now, and replaces the file through
// a temporary file in the same folder and a rename. So two processes that
// write different keys never lose each other's keys, and a failed write
// leaves the old file whole. A value cannot add keys or sections: a CR in a
// written value is dropped and an LF becomes ", ".
//
// Reading: the copy is loaded when the object is made (and by Reload()). A
// missing or unreadable file reads as empty; an unreadable file that exists
// is never overwritten (UpdateFile() then fails).
//
// One object is used by one thread at a time.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace platform {

// The lock file that guards rewrites of an INI file: "velstra-ini-<hash>.lock"
// in RuntimeDir(), the hash (SHA-1, hex) taken of the file's absolute path
// with links resolved, so every program that rewrites the same file, by any
// path, takes the same lock.
QString IniLockPath(const QString& iniFile);

class TIniFile {
public:
    enum class Mode {
        Buffered,       // writes wait for UpdateFile()
        WriteThrough,   // every write, delete and erase is stored at once (profile functions)
        Memory,         // no file behind it: the text comes from FromText(), goes out through Text()
    };

    explicit TIniFile(const QString& fileName, Mode mode = Mode::Buffered);

    // An INI text held in memory only (a file's head block, a record's text
    // checked before it reaches the disk): reads and writes as any other
    // object; Reload() keeps the text, UpdateFile() and Update() store
    // nothing (UpdateFile() has nothing pending and succeeds, Update() fails).
    static TIniFile FromText(const QByteArray& text);
    // The text as it stands now, every line ended by CR LF (lines the class
    // does not understand kept byte for byte): Windows-1250, or UTF-8 with
    // its mark when the text was given so (see above).
    QByteArray Text() const;

    const QString& FileName() const { return m_fileName; }
    // Text of the last failure to read or write the file; empty when none.
    const QString& LastError() const { return m_lastError; }
    // False when the file exists but could not be read at the last load.
    bool Readable() const { return m_readable; }

    // Reads the file again; edits not yet stored are dropped.
    void Reload();

    QString ReadString(const QString& section, const QString& key, const QString& def = QString()) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // Accepts "." and "," as the decimal separator.
    double ReadFloat(const QString& section, const QString& key, double def) const;

    // In WriteThrough mode the result tells whether the file was stored; in
    // Buffered mode it is false only for a name that cannot be stored (a
    // section name with "]" or a line break, a key name with "=" or a line
    // break, or an empty name).
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    // Written with "." and up to 15 significant digits.
    bool WriteFloat(const QString& section, const QString& key, double value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Key names of the first section of that name, in file order, each once.
    QStringList ReadSection(const QString& section) const;
    // "key=value" lines of the first section of that name, as ReadSection.
    QStringList ReadSectionValues(const QString& section) const;
    // Section names in file order, each once (the first spelling).
    QStringList ReadSections() const;
    // Keys and values of the first section of that name in file order, each
    // key once (its first line), in one pass: for sections of many keys.
    std::vector<std::pair<QString, QString>> ReadSectionEntries(const QString& section) const;

    // Removes every section of that name with its keys and lines.
    bool EraseSection(const QString& section);
    // Removes the key (every line of it) from the first section of that name.
    bool DeleteKey(const QString& section, const QString& key);
    // Removes every line: the next store writes the file anew with what is
    // written after this call.
    bool Clear();
    // The text is written in UTF-8 with its mark from now on, also where
    // every character fits Windows-1250 (a new file that takes the form of
    // the file it comes from); the lines it holds keep their characters.
    bool UseUtf8();
    // Whether the text is UTF-8 behind the mark: the form the next store
    // writes, as far as this copy knows the file.
    bool IsUtf8() const { return m_utf8; }

    // Stores the edits made since the last store (see above). True when the
    // file now holds them; on failure the edits stay pending for a retry.
    bool UpdateFile();

    // A read-modify-write under the file lock: reads the file afresh, applies
    // the pending edits, calls `edit` (which reads and writes this object)
    // and stores the result. Returns whether the file was stored.
    bool Update(const std::function<void(TIniFile&)>& edit);

    // Replaces CR and LF in a value as every write does.
    static QString CleanValue(const QString& value);
    // A name or value without the blanks around it, as the file is read.
    static QString Trimmed(const QString& text);

    // The integer rules of the file form: decimal with an optional sign, or
    // hexadecimal after "0x" (up to 32 bits, taken as a signed 32-bit word).
    static bool ParseInteger(const QString& text, int* out);

private:
    struct Line {
        enum Kind { Other, Section, Key };
        QByteArray raw;    // the line as on disk, without its line end
        Kind kind = Other;
        QString name;      // section or key name, trimmed
        QString value;     // key value, trimmed
    };
    struct Edit {
        enum Kind { Write, Delete, Erase, Clear, Utf8 };
        Kind kind;
        QString section, key, value;
        bool number = false;   // a number: one the line reads as already stays as written
    };

    // A line as read from its bytes: UTF-8 when `utf8`, else Windows-1250.
    static Line ParseLine(const QByteArray& raw, bool utf8);
    // A line read as `text` that is written back as `raw`.
    static Line ParseLine(const QByteArray& raw, const QString& text);
    // A line the class writes, in the text's form.
    static Line NewLine(const QString& text, bool utf8);
    // A line the class writes into `lines`: a text Windows-1250 cannot hold
    // turns a Windows-1250 text into UTF-8 first (ToUtf8).
    static Line WrittenLine(std::vector<Line>& lines, bool& utf8, const QString& text);
    // Carries a Windows-1250 text's lines over into UTF-8 with the same
    // characters.
    static void ToUtf8(std::vector<Line>& lines, bool& utf8);
    // The lines of a file's text; *utf8 tells its form (UTF-8 behind the
    // mark, else Windows-1250).
    static std::vector<Line> Parse(const QByteArray& content, bool* utf8);
    static QByteArray Serialize(const std::vector<Line>& lines, bool utf8);
    static void Apply(std::vector<Line>& lines, bool& utf8, const Edit& e);
    static int FindSection(const std::vector<Line>& lines, const QString& section);
    static int SectionEnd(const std::vector<Line>& lines, int header);
    static int FindKey(const std::vector<Line>& lines, int header, const QString& key);

    // Reads the file; *missing is set when there is none. False when it
    // exists and cannot be read.
    bool ReadFile(QByteArray* content, bool* missing);
    bool Store(const std::function<void(TIniFile&)>& extra);
    bool Record(Edit e);
    const Line* FindValue(const QString& section, const QString& key) const;

    QString m_fileName;
    Mode m_mode;
    bool m_readable = true;
    bool m_inStore = false;
    QString m_lastError;
    std::vector<Line> m_lines;
    bool m_utf8 = false;   // the text is UTF-8 behind the mark
    std::vector<Edit> m_pending;
};

} // namespace platform
