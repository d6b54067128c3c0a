#pragma once
// The customer register: one INI file per customer in the users folder
// ([MAIN] IDName, FullName, Address, Contacts; [CAR] FullName, SPZ, YEAR,
// VIN), loaded into a list in the order the folder lists the files.
#include <QString>
#include <vector>

namespace tomvera {

class UserList {
public:
    struct user_t {
        QString IDName;
        QString FullName;
        QString Address;
        QString Contacts;
        QString CarName;
        QString SPZ;
        QString YEAR;
        QString VIN;
    };

    // `usersFolder` ends with "/"; the list is loaded at once.
    explicit UserList(const QString& usersFolder);

    // Reads every "*.ini" file of the folder (extension in any case) again.
    // A file without an id, or whose id is not one plain file-name component
    // (ids become file names), is no customer.
    void Load();

    // The first customer whose id equals `id` exactly (case counts); -1 none.
    int IndexOf(const QString& id) const;
    // A copy of that customer, or one with eight empty texts.
    user_t FindUser(const QString& id) const;

    const QString& Folder() const { return m_folder; }
    const std::vector<user_t>& Users() const { return m_users; }
    int Count() const { return static_cast<int>(m_users.size()); }

private:
    QString m_folder;
    std::vector<user_t> m_users;
};

} // namespace tomvera
