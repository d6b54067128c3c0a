#include "tomvera/UserList.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include <QDir>
#include <QFileInfo>

namespace tomvera {

UserList::UserList(const QString& usersFolder)
    : m_folder(usersFolder)
{
    Load();
}

void UserList::Load()
{
    m_users.clear();
    if (m_folder.isEmpty())
        return;
    const QDir dir(m_folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& fi : entries) {
        if (!fi.fileName().endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
            continue;
        const platform::TIniFile ini(fi.filePath());
        user_t u;
        u.IDName = ini.ReadString(QStringLiteral("MAIN"), QStringLiteral("IDName"));
        if (u.IDName.isEmpty() || !platform::IsSafeFileName(u.IDName))
            continue;
        u.FullName = ini.ReadString(QStringLiteral("MAIN"), QStringLiteral("FullName"));
        u.Address = ini.ReadString(QStringLiteral("MAIN"), QStringLiteral("Address"));
        u.Contacts = ini.ReadString(QStringLiteral("MAIN"), QStringLiteral("Contacts"));
        u.CarName = ini.ReadString(QStringLiteral("CAR"), QStringLiteral("FullName"));
        u.SPZ = ini.ReadString(QStringLiteral("CAR"), QStringLiteral("SPZ"));
        u.YEAR = ini.ReadString(QStringLiteral("CAR"), QStringLiteral("YEAR"));
        u.VIN = ini.ReadString(QStringLiteral("CAR"), QStringLiteral("VIN"));
        m_users.push_back(std::move(u));
    }
}

int UserList::IndexOf(const QString& id) const
{
    for (size_t i = 0; i < m_users.size(); ++i) {
        if (m_users[i].IDName == id)
            return static_cast<int>(i);
    }
    return -1;
}

UserList::user_t UserList::FindUser(const QString& id) const
{
    const int i = IndexOf(id);
    return i < 0 ? user_t{} : m_users[static_cast<size_t>(i)];
}

} // namespace tomvera
