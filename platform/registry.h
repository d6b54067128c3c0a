#pragma once
// The registry of the suite: `Morvek/registry.ini` under the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config). Every registry key
// is one section named by its key path with "\" between the parts
// ("Software\Morvek", "Software\Morvek\Pivotra"); keys of the machine-wide
// root are kept in the same file under "HKEY_LOCAL_MACHINE\" followed by the
// path. Values are text: integers in decimal, booleans "1" or "0"; a value
// that is missing (or, read as a number, not a number) reads as the default.
// Key paths and value names compare without regard to letter case.
//
// Each call opens the file afresh, and each write is stored at once under
// the file's lock, so what one program writes the next read of any program
// sees, and writers of different values never lose each other's values.
#include <QString>
#include <QStringList>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

class TRegistry {
public:
    explicit TRegistry(RegistryRoot root = RegistryRoot::CurrentUser) : m_root(root) {}

    // The file behind the registry (for tests and diagnostics).
    static QString FilePath();
    // The section that holds a key path: separators "/" or "\" (repeated or
    // at either end) become single "\".
    QString SectionName(const QString& keyPath) const;

    bool KeyExists(const QString& keyPath) const;
    bool ValueExists(const QString& keyPath, const QString& name) const;
    QStringList ValueNames(const QString& keyPath) const;

    QString ReadString(const QString& keyPath, const QString& name, const QString& def = QString()) const;
    int ReadInteger(const QString& keyPath, const QString& name, int def) const;
    bool ReadBool(const QString& keyPath, const QString& name, bool def) const;

    // Each returns whether the value is stored; the folder is created when missing.
    bool WriteString(const QString& keyPath, const QString& name, const QString& value) const;
    bool WriteInteger(const QString& keyPath, const QString& name, int value) const;
    bool WriteBool(const QString& keyPath, const QString& name, bool value) const;
    bool DeleteValue(const QString& keyPath, const QString& name) const;
    // Removes the key with its values (not its sub-keys).
    bool DeleteKey(const QString& keyPath) const;

private:
    RegistryRoot m_root;
};

} // namespace platform
