#pragma once
// The customer register: one INI file per customer in the users folder
// ([MAIN] IDName, FullName, Address, Contacts; [CAR] FullName, SPZ, YEAR,
// VIN), loaded into a list in the order the folder lists the files. New ids
// are "U" + a number, searched from the counter Tomvera.ini [setup]
// UserFileCounter upwards; saving a customer raises the counter.
#include <QString>
#include <QStringList>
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

    // `usersFolder` ends with "/"; the list is loaded at once. The counter
    // of new ids lives in `settingsFolder` + "Tomvera.ini" (no counter is
    // kept without a settings folder: it reads as 0).
    explicit UserList(const QString& usersFolder, const QString& settingsFolder = QString());

    // Reads every "*.ini" file of the folder (extension in any case) again.
    // A file without an id, or whose id is not one plain file-name component
    // (ids become file names), is no customer.
    void Load();

    // The first customer whose id equals `id` exactly (case counts); -1 none.
    int IndexOf(const QString& id) const;
    // A copy of that customer, or one with eight empty texts.
    user_t FindUser(const QString& id) const;

    // Replaces the values of the first customer with the same id, or appends
    // the customer; then SaveUser. False with *error set when it could not
    // be stored (the list holds the new values either way).
    bool SetUser(const user_t& user, QString* error = nullptr);
    // Writes users folder + id + ".ini" with the eight keys (other keys of
    // an existing file stay), then raises the counter to the id's number
    // (the id without its first letter; 0 when that is no number). An id
    // that is no plain file-name component is refused. False with *error
    // set (the file and the reason) when a file could not be stored.
    bool SaveUser(const user_t& user, QString* error = nullptr) const;
    // "U%d" with the lowest number at or above the counter that no customer
    // has: neither its file exists nor a customer of the list has that id.
    // When every number from the counter up to the largest is taken, the
    // lowest free number below the counter; "" when none is free. The
    // counter itself stays.
    QString NewName() const;
    // Whether a customer has that id already: its file exists, or a
    // customer of the list has it.
    bool IdTaken(const QString& id) const;
    // One entry per customer in list order: full name, ", ", address.
    QStringList NameList() const;
    // Orders the list by a grid column (1 id, 2 name, 3 car, 4 plate,
    // 5 address; any other as 1), ascending or descending. Customers that
    // compare equal keep their order.
    void Sort(int column, bool descending);
    // Column 1 (and any unknown one): two ids "U" + number compare by their
    // numbers (U2 before U10), any other pair by full name; the other
    // columns compare their text. Texts without regard to case.
    static int Compare(const user_t& a, const user_t& b, int column);
    static void ClearUser(user_t& user);

    const QString& Folder() const { return m_folder; }
    const std::vector<user_t>& Users() const { return m_users; }
    int Count() const { return static_cast<int>(m_users.size()); }
    // Tomvera.ini [setup] UserFileCounter (0 when missing).
    int Counter() const;

private:
    QString CounterFile() const;

    QString m_folder;
    QString m_settingsFolder;
    std::vector<user_t> m_users;
};

} // namespace tomvera
