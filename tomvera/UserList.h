#pragma once
// The customer register: one INI file per customer in the users folder
// ([MAIN] IDName, FullName, Address, Contacts; [CAR] FullName, SPZ, YEAR,
// VIN), loaded into a list in the order the folder lists the files. New ids
// are "U" + a number, searched from the counter Tomvera.ini [setup]
// UserFileCounter upwards; saving a customer raises the counter.
//
// Each customer remembers the file it came from, and is saved into that file
// only: a copy of a customer's file under another name ("U1_old.ini", with
// the same id) is a customer of its own, and saving one never touches the
// other. No path is made from an id except the file name of a new customer
// (refused unless the id is a plain name), so a customer whose id holds "/"
// or ":" is listed, saved and erased like any other.
//
// One rule on file names serves the list and every action on a file:
// platform::IsPlainFileName. A name that other systems wrote ("U:8.ini", a
// colon is harmless here) is listed, opened, saved and erased; one the rule
// refuses (a backslash, a control character) is not listed at all.
//
// Several archives may share the folder (two workshop computers). A new
// customer's file is created so that it never replaces a file that stands
// under its name, also when another archive creates one at the same moment:
// the customer then takes the next free id. A customer is saved over or
// erased only while its file still holds what the caller was shown: the
// look and the change happen while the file is held (platform::HeldFile),
// so another archive cannot change it in between, and the saved file takes
// the place of the held one only, as an erase takes away the held one only
// (a file another program moved onto the name, or the held one moved away
// or removed, is left as it is); otherwise nothing is written or deleted
// and the list takes the file's present state.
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
        // The file the customer was read from or stored in, without its
        // folder; "" for a customer not stored yet. Not a value of the file.
        QString FileName;
    };

    // What a save or an erase over a file did.
    enum class Result {
        Done,
        Changed,   // the file holds another customer or other values now
        Gone,      // the file is gone, or holds no customer any more
        Busy,      // another archive kept the file held for the whole wait
        Failed,    // it could not be read or stored
    };

    // `usersFolder` ends with "/"; the list is loaded at once. The counter
    // of new ids lives in `settingsFolder` + "Tomvera.ini" (no counter is
    // kept without a settings folder: it reads as 0).
    explicit UserList(const QString& usersFolder, const QString& settingsFolder = QString());

    // Reads every "*.ini" file of the folder (extension in any case) whose
    // name is a plain file name again. A file without an id is no customer.
    void Load();

    // The first customer whose id equals `id` exactly (case counts); -1 none.
    int IndexOf(const QString& id) const;
    // The customer read from (or stored in) that file; -1 none.
    int IndexOfFile(const QString& fileName) const;
    // A copy of the first customer with that id, or one with empty texts.
    user_t FindUser(const QString& id) const;

    // The customer that file of the folder holds now (its FileName set).
    // Gone when the file is missing or holds no customer; Failed when it
    // cannot be read. *error: the reason, in the program's words.
    Result ReadUser(const QString& fileName, user_t* user, QString* error = nullptr) const;

    // Saves `user` into the file of `shown` (shown.FileName) only while that
    // file holds the eight values of `shown` (a file rewritten with the same
    // values counts as unchanged); other keys of the file stay. The list
    // takes the outcome: Done the saved values, Changed the file's present
    // ones, Gone drops the file's customer. Done raises the counter. Any
    // other result: nothing written, *error says why in the program's
    // words, with the file.
    Result SaveOver(const user_t& shown, const user_t& user, QString* error = nullptr);
    // Deletes the file of `shown` only while it holds the eight values of
    // `shown`, and only that file (another program's file moved onto the
    // name at the moment of the deletion stays: Changed, or Gone when the
    // name holds no customer then); the list drops it (Done, Gone) or takes
    // the file's present values (Changed). Otherwise as SaveOver.
    Result EraseUser(const user_t& shown, QString* error = nullptr);

    // Stores a customer and puts its values into the list:
    // - one with a file: into that file (SaveOver) while the file holds
    //   what the list holds for it; a file the list has not read is only
    //   made anew under that name, never over a file that stands there;
    // - one without a file whose id a customer of the list has: into the
    //   file of the first such customer in the same way;
    // - any other is a new customer (AddNewUser).
    // False with *error set when it was not stored.
    bool SetUser(const user_t& user, QString* error = nullptr);
    // A new customer: its file is created, never over anything that stands
    // under the name. The id is kept when that file name is free and no
    // customer has the id, else (also when another archive took the name
    // meanwhile) the next free id (NewName) is taken. On success `user`
    // holds the id and the file it got, it is appended to the list and the
    // counter raised. False with *error set (the file and the reason).
    bool AddNewUser(user_t& user, QString* error = nullptr);
    // Writes the eight keys into the customer's file whatever it holds
    // (other keys of the file stay; a missing file is made; a customer
    // without a file: a new file named after its id, refused when that name
    // is taken or the id is no plain file-name component), then raises the
    // counter to the id's number (the id without its first letter; 0 when
    // that is no number). False with *error set (the file and the reason)
    // when a file could not be stored.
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
    // Whether two customers have the same eight values (files aside).
    static bool SameValues(const user_t& a, const user_t& b);

    const QString& Folder() const { return m_folder; }
    const std::vector<user_t>& Users() const { return m_users; }
    int Count() const { return static_cast<int>(m_users.size()); }
    // Tomvera.ini [setup] UserFileCounter (0 when missing).
    int Counter() const;
    // How long a save or an erase over a file waits for another archive to
    // let the file go before it gives up with Busy (10 s unless set; 0 tries
    // once and never waits, for a window that tries again from a timer).
    void SetHoldWait(int ms) { m_holdWaitMs = ms; }

private:
    QString CounterFile() const;
    // Raises the counter to the number of `id` (see SaveUser).
    bool RaiseCounter(const QString& id, QString* error) const;
    // Writes `user` into that file of the folder while it is held; with
    // `expected`, only while the file holds its values (*present: what the
    // file holds when it does not). Without, a missing file is made.
    Result Store(const QString& fileName, const user_t* expected, const user_t& user, user_t* present,
                 QString* error) const;
    // The list's customer of that file takes the outcome of a save or erase.
    void Follow(const QString& fileName, Result result, const user_t* now);

    QString m_folder;
    QString m_settingsFolder;
    int m_holdWaitMs = 10000;
    std::vector<user_t> m_users;
};

} // namespace tomvera
