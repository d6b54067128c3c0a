/*
 * Maps registry calls onto sections and values of a single INI file. SectionName turns each key
 * path into a section name. Every read opens the file anew through TIniFile with its default mode.
 * Every write goes through OpenForWrite, which makes sure the folder exists and opens the file
 * write-through.
 */
#include "platform/registry.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {

TIniFile OpenForWrite()
{
    const QString path = TRegistry::FilePath();
    // The config folder may not exist on a fresh account; without it the first write would have
    // nowhere to create the file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return TIniFile(path, TIniFile::Mode::WriteThrough);
}

} // namespace

QString TRegistry::FilePath()
{
    return UserConfigDir() + QStringLiteral("Morvek/registry.ini");
}

QString TRegistry::SectionName(const QString& keyPath) const
{
    QString path = keyPath;
    // Both separators are made "\" first, then empty parts are dropped: "/Software//X/" gives
    // "Software\X".
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString name = parts.join(QLatin1Char('\\'));
    if (m_root == RegistryRoot::LocalMachine)
        name = name.isEmpty() ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_LOCAL_MACHINE\\") + name;
    return name;
}

bool TRegistry::KeyExists(const QString& keyPath) const
{
    // Each query builds its own TIniFile, so it sees whatever the latest write stored.
    return TIniFile(FilePath()).SectionExists(SectionName(keyPath));
}

bool TRegistry::ValueExists(const QString& keyPath, const QString& name) const
{
    return TIniFile(FilePath()).ValueExists(SectionName(keyPath), name);
}

QStringList TRegistry::ValueNames(const QString& keyPath) const
{
    return TIniFile(FilePath()).ReadSection(SectionName(keyPath));
}

QString TRegistry::ReadString(const QString& keyPath, const QString& name, const QString& def) const
{
    return TIniFile(FilePath()).ReadString(SectionName(keyPath), name, def);
}

int TRegistry::ReadInteger(const QString& keyPath, const QString& name, int def) const
{
    return TIniFile(FilePath()).ReadInteger(SectionName(keyPath), name, def);
}

bool TRegistry::ReadBool(const QString& keyPath, const QString& name, bool def) const
{
    return TIniFile(FilePath()).ReadBool(SectionName(keyPath), name, def);
}

bool TRegistry::WriteString(const QString& keyPath, const QString& name, const QString& value) const
{
    // The returned bool is the INI write's result, which tells whether the value was stored.
    return OpenForWrite().WriteString(SectionName(keyPath), name, value);
}

bool TRegistry::WriteInteger(const QString& keyPath, const QString& name, int value) const
{
    return OpenForWrite().WriteInteger(SectionName(keyPath), name, value);
}

bool TRegistry::WriteBool(const QString& keyPath, const QString& name, bool value) const
{
    return OpenForWrite().WriteBool(SectionName(keyPath), name, value);
}

bool TRegistry::DeleteValue(const QString& keyPath, const QString& name) const
{
    // A registry value is an INI key, so deleting a value deletes that key from the section.
    return OpenForWrite().DeleteKey(SectionName(keyPath), name);
}

bool TRegistry::DeleteKey(const QString& keyPath) const
{
    // Only the section with exactly this name is erased; a sub-key such as "A\B" is a separate
    // section and stays.
    return OpenForWrite().EraseSection(SectionName(keyPath));
}

} // namespace platform
