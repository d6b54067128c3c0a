#include "tomvera/UserList.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include "tomvera/Lang.h"
#include "tomvera/Settings.h"
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <climits>
#include <utility>

namespace tomvera {

namespace {

const QString kMain = QStringLiteral("MAIN");
const QString kCar = QStringLiteral("CAR");
const QString kCounterKey = QStringLiteral("UserFileCounter");

// A customer file is a few hundred bytes; anything this large is no
// customer file.
constexpr qint64 kMaxCustomerFile = 16 * 1024 * 1024;

// The program's words for a save or an erase refused, with the file.
QString Said(int text, const QString& path)
{
    return GetLangText(text) + QLatin1Char('\n') + path;
}

// A file name (or an id that would become one) that is no plain name.
QString NoPlainName(const QString& name)
{
    return QStringLiteral("\"%1\"\n%2").arg(name, platform::SystemReason(EINVAL));
}

UserList::user_t ValuesOf(const platform::TIniFile& ini)
{
    UserList::user_t u;
    u.IDName = ini.ReadString(kMain, QStringLiteral("IDName"));
    u.FullName = ini.ReadString(kMain, QStringLiteral("FullName"));
    u.Address = ini.ReadString(kMain, QStringLiteral("Address"));
    u.Contacts = ini.ReadString(kMain, QStringLiteral("Contacts"));
    u.CarName = ini.ReadString(kCar, QStringLiteral("FullName"));
    u.SPZ = ini.ReadString(kCar, QStringLiteral("SPZ"));
    u.YEAR = ini.ReadString(kCar, QStringLiteral("YEAR"));
    u.VIN = ini.ReadString(kCar, QStringLiteral("VIN"));
    return u;
}

// The number of an id "U" + decimal number (an optional sign, at most ten
// digits, within 32 bits); false for any other id.
bool UNumber(const QString& id, qint64* n)
{
    if (id.size() < 2 || id[0] != QLatin1Char('U'))
        return false;
    int i = 1;
    bool negative = false;
    if (id[i] == QLatin1Char('+') || id[i] == QLatin1Char('-')) {
        negative = id[i] == QLatin1Char('-');
        ++i;
    }
    const int digits = static_cast<int>(id.size()) - i;
    if (digits < 1 || digits > 10)
        return false;
    qint64 value = 0;
    for (; i < id.size(); ++i) {
        const QChar c = id[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return false;
    *n = value;
    return true;
}

void WriteValues(platform::TIniFile& ini, const UserList::user_t& user)
{
    ini.WriteString(kMain, QStringLiteral("IDName"), user.IDName);
    ini.WriteString(kMain, QStringLiteral("FullName"), user.FullName);
    ini.WriteString(kMain, QStringLiteral("Address"), user.Address);
    ini.WriteString(kMain, QStringLiteral("Contacts"), user.Contacts);
    ini.WriteString(kCar, QStringLiteral("FullName"), user.CarName);
    ini.WriteString(kCar, QStringLiteral("SPZ"), user.SPZ);
    ini.WriteString(kCar, QStringLiteral("YEAR"), user.YEAR);
    ini.WriteString(kCar, QStringLiteral("VIN"), user.VIN);
}

// Creates the file of a customer that has none yet, named after its id,
// never over anything that stands under that name.
platform::NewFile CreateCustomerFile(const QString& path, const UserList::user_t& user, QString* error)
{
    platform::TIniFile ini = platform::TIniFile::FromText(QByteArray());
    WriteValues(ini, user);
    return platform::CreateNewFile(path, ini.Text(), error);
}

QCollator TextCollator()
{
    QCollator c{QLocale()};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

int CompareWith(const UserList::user_t& a, const UserList::user_t& b, int column, const QCollator& text)
{
    switch (column) {
    case 2: return text.compare(a.FullName, b.FullName);
    case 3: return text.compare(a.CarName, b.CarName);
    case 4: return text.compare(a.SPZ, b.SPZ);
    case 5: return text.compare(a.Address, b.Address);
    default: break;
    }
    qint64 na = 0, nb = 0;
    if (UNumber(a.IDName, &na) && UNumber(b.IDName, &nb))
        return na < nb ? -1 : (na > nb ? 1 : 0);
    return text.compare(a.FullName, b.FullName);
}

// Holds the customer file at `path` and reads what it holds now into
// *content: Done. Gone when no file stands under the name, which each
// caller says in its own words; any other result comes with its text.
UserList::Result HoldAndRead(platform::HeldFile& held, const QString& path, int waitMs, QByteArray* content,
                             QString* text)
{
    switch (held.Hold(path, waitMs)) {
    case platform::HeldFile::Held:
        break;
    case platform::HeldFile::Absent:
        return UserList::Result::Gone;
    case platform::HeldFile::Busy:
        *text = Said(259, path);
        return UserList::Result::Busy;
    case platform::HeldFile::Refused:
    case platform::HeldFile::Error:
        *text = path + QLatin1Char('\n') + held.errorText();
        return UserList::Result::Failed;
    }
    if (!held.ReadAll(content, kMaxCustomerFile)) {
        *text = path + QLatin1Char('\n') + held.errorText();
        return UserList::Result::Failed;
    }
    return UserList::Result::Done;
}

} // namespace

UserList::UserList(const QString& usersFolder, const QString& settingsFolder)
    : m_folder(usersFolder)
    , m_settingsFolder(settingsFolder)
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
        // Listed only when it can be opened, saved and erased by its name.
        if (!platform::IsPlainFileName(fi.fileName()))
            continue;
        // The id is only a value: the customer's file is the one listed.
        user_t u = ValuesOf(platform::TIniFile(fi.filePath()));
        if (u.IDName.isEmpty())
            continue;
        u.FileName = fi.fileName();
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

int UserList::IndexOfFile(const QString& fileName) const
{
    if (fileName.isEmpty())
        return -1;
    for (size_t i = 0; i < m_users.size(); ++i) {
        if (m_users[i].FileName == fileName)
            return static_cast<int>(i);
    }
    return -1;
}

UserList::user_t UserList::FindUser(const QString& id) const
{
    const int i = IndexOf(id);
    return i < 0 ? user_t{} : m_users[static_cast<size_t>(i)];
}

UserList::Result UserList::ReadUser(const QString& fileName, user_t* user, QString* error) const
{
    const auto fail = [error](Result result, const QString& text) {
        if (error)
            *error = text;
        return result;
    };
    *user = user_t{};
    if (!platform::IsPlainFileName(fileName))
        return fail(Result::Failed, NoPlainName(fileName));
    const QString path = m_folder + fileName;
    platform::SafeFile file;
    switch (file.Open(path)) {
    case platform::SafeFile::Ok:
        break;
    case platform::SafeFile::Absent:
        return fail(Result::Gone, Said(258, path));
    case platform::SafeFile::Refused:
    case platform::SafeFile::Error:
        return fail(Result::Failed, path + QLatin1Char('\n') + file.errorText());
    }
    QByteArray content;
    if (!file.ReadAll(&content, kMaxCustomerFile) || content.size() > kMaxCustomerFile)
        return fail(Result::Failed, path + QLatin1Char('\n') + file.errorText());
    user_t now = ValuesOf(platform::TIniFile::FromText(content));
    if (now.IDName.isEmpty())
        return fail(Result::Gone, Said(258, path));
    now.FileName = fileName;
    *user = std::move(now);
    return Result::Done;
}

UserList::Result UserList::Store(const QString& fileName, const user_t* expected, const user_t& user, user_t* present,
                                 QString* error) const
{
    const auto fail = [error](Result result, const QString& text) {
        if (error)
            *error = text;
        return result;
    };
    const QString path = m_folder + fileName;
    // An unchecked save of a missing file makes it; when another archive
    // makes it at that moment, it is held and written like any other.
    for (int attempt = 0; attempt < 3; ++attempt) {
        platform::HeldFile held;
        QByteArray content;
        QString text;
        const Result got = HoldAndRead(held, path, m_holdWaitMs, &content, &text);
        if (got == Result::Gone) {
            if (expected)
                return fail(Result::Gone, Said(256, path));
            QString reason;
            switch (CreateCustomerFile(path, user, &reason)) {
            case platform::NewFile::Created:
                return Result::Done;
            case platform::NewFile::Taken:
                continue;
            case platform::NewFile::Failed:
                return fail(Result::Failed, path + QLatin1Char('\n') + reason);
            }
            continue;
        }
        if (got != Result::Done)
            return fail(got, text);
        platform::TIniFile ini = platform::TIniFile::FromText(content);
        if (expected) {
            user_t now = ValuesOf(ini);
            now.FileName = fileName;
            if (now.IDName.isEmpty() || !SameValues(now, *expected)) {
                const bool gone = now.IDName.isEmpty();
                if (present)
                    *present = std::move(now);
                return gone ? fail(Result::Gone, Said(256, path)) : fail(Result::Changed, Said(255, path));
            }
        }
        WriteValues(ini, user);
        if (present) {
            // The values as the file gives them back (trimmed, line breaks
            // replaced).
            *present = ValuesOf(ini);
            present->FileName = fileName;
        }
        const QByteArray out = ini.Text();
        if (out == content)
            return Result::Done;
        // Only the file held is replaced: another customer's file moved
        // onto the name, or this one moved away or removed, is left as it is.
        QString reason;
        int err = 0;
        if (!held.Replace(out, &reason, &err)) {
            if (err == EEXIST || err == ENOENT) {
                // An unchecked save looks at the file again; a checked one
                // says what stands there now.
                if (!expected)
                    continue;
                user_t now;
                if (err == ENOENT || ReadUser(fileName, &now) != Result::Done)
                    return fail(Result::Gone, Said(256, path));
                if (present)
                    *present = std::move(now);
                return fail(Result::Changed, Said(255, path));
            }
            return fail(Result::Failed, path + QLatin1Char('\n') + reason);
        }
        return Result::Done;
    }
    return fail(Result::Failed, path + QLatin1Char('\n') + platform::SystemReason(EEXIST));
}

void UserList::Follow(const QString& fileName, Result result, const user_t* now)
{
    const int i = IndexOfFile(fileName);
    if ((result == Result::Done || result == Result::Changed) && now) {
        user_t u = *now;
        u.FileName = fileName;
        if (i >= 0)
            m_users[static_cast<size_t>(i)] = std::move(u);
        else
            m_users.push_back(std::move(u));
        return;
    }
    if (result == Result::Done || result == Result::Gone) {
        if (i >= 0)
            m_users.erase(m_users.begin() + i);
    }
}

UserList::Result UserList::SaveOver(const user_t& shown, const user_t& user, QString* error)
{
    if (!platform::IsPlainFileName(shown.FileName)) {
        if (error)
            *error = NoPlainName(shown.FileName);
        return Result::Failed;
    }
    const QString fileName = shown.FileName;
    user_t saved = user;
    saved.FileName = fileName;
    user_t present;
    const Result result = Store(fileName, &shown, saved, &present, error);
    switch (result) {
    case Result::Done:
        Follow(fileName, result, &present);
        // Stored; a counter that could not be raised is said all the same.
        RaiseCounter(saved.IDName, error);
        break;
    case Result::Changed:
        Follow(fileName, result, &present);
        break;
    case Result::Gone:
        Follow(fileName, result, nullptr);
        break;
    case Result::Busy:
    case Result::Failed:
        break;
    }
    return result;
}

UserList::Result UserList::EraseUser(const user_t& shown, QString* error)
{
    const auto fail = [error](Result result, const QString& text) {
        if (error)
            *error = text;
        return result;
    };
    if (!platform::IsPlainFileName(shown.FileName))
        return fail(Result::Failed, NoPlainName(shown.FileName));
    const QString fileName = shown.FileName;
    const QString path = m_folder + fileName;
    platform::HeldFile held;
    QByteArray content;
    QString text;
    const Result got = HoldAndRead(held, path, m_holdWaitMs, &content, &text);
    if (got == Result::Gone) {
        Follow(fileName, Result::Gone, nullptr);
        return fail(Result::Gone, Said(258, path));
    }
    if (got != Result::Done)
        return fail(got, text);
    user_t now = ValuesOf(platform::TIniFile::FromText(content));
    now.FileName = fileName;
    // A file that holds no customer now is no longer this one: kept.
    if (now.IDName.isEmpty()) {
        Follow(fileName, Result::Gone, nullptr);
        return fail(Result::Gone, Said(258, path));
    }
    if (!SameValues(now, shown)) {
        Follow(fileName, Result::Changed, &now);
        return fail(Result::Changed, Said(257, path));
    }
    // Only the file held is taken away: another customer's file moved onto
    // the name meanwhile stays (the list shows it), and so does one moved
    // away.
    QString reason;
    int err = 0;
    if (!held.Remove(&reason, &err)) {
        if (err != EEXIST && err != ENOENT)
            return fail(Result::Failed, reason);
        held.Release();
        user_t present;
        if (err == ENOENT || ReadUser(fileName, &present) != Result::Done) {
            Follow(fileName, Result::Gone, nullptr);
            return fail(Result::Gone, Said(258, path));
        }
        Follow(fileName, Result::Changed, &present);
        return fail(Result::Changed, Said(257, path));
    }
    Follow(fileName, Result::Done, nullptr);
    return Result::Done;
}

bool UserList::SetUser(const user_t& user, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // The customer goes back into the file it came from, and nowhere else,
    // while that file holds what the list read from it.
    user_t shown;
    if (!user.FileName.isEmpty()) {
        const int i = IndexOfFile(user.FileName);
        if (i < 0) {
            // A file the list has not read: made anew, never over another.
            if (!platform::IsPlainFileName(user.FileName))
                return fail(NoPlainName(user.FileName));
            const QString path = m_folder + user.FileName;
            QString reason;
            switch (CreateCustomerFile(path, user, &reason)) {
            case platform::NewFile::Created:
                m_users.push_back(user);
                return RaiseCounter(user.IDName, error);
            case platform::NewFile::Taken:
                return fail(path + QLatin1Char('\n') + platform::SystemReason(EEXIST));
            case platform::NewFile::Failed:
                return fail(path + QLatin1Char('\n') + reason);
            }
            return false;
        }
        shown = m_users[static_cast<size_t>(i)];
    } else {
        const int i = IndexOf(user.IDName);
        if (i < 0) {
            user_t added = user;
            return AddNewUser(added, error);
        }
        shown = m_users[static_cast<size_t>(i)];
    }
    QString said;
    const Result result = SaveOver(shown, user, &said);
    if (said.isEmpty())
        return result == Result::Done;
    return fail(said);
}

bool UserList::AddNewUser(user_t& user, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    user.FileName.clear();
    QString id = user.IDName;
    // Each name found taken is skipped by the next look (its file stands),
    // so this ends unless other archives keep taking names as fast.
    constexpr int kAttempts = 1000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The id names the new file: one that is no plain name is refused
        // before any path is made of it.
        if (!id.isEmpty() && !platform::IsPlainFileName(id))
            return fail(NoPlainName(id));
        if (id.isEmpty() || IdTaken(id))
            id = NewName();
        if (id.isEmpty())
            return fail(m_folder + QStringLiteral("U*.ini\n") + platform::SystemReason(EEXIST));
        const QString fileName = id + QStringLiteral(".ini");
        const QString path = m_folder + fileName;
        user.IDName = id;
        QString reason;
        switch (CreateCustomerFile(path, user, &reason)) {
        case platform::NewFile::Created:
            user.FileName = fileName;
            m_users.push_back(user);
            return RaiseCounter(id, error);
        case platform::NewFile::Taken:
            continue;   // IdTaken sees the file now
        case platform::NewFile::Failed:
            return fail(path + QLatin1Char('\n') + reason);
        }
    }
    return fail(m_folder + id + QStringLiteral(".ini\n") + platform::SystemReason(EEXIST));
}

QString UserList::CounterFile() const
{
    return m_settingsFolder.isEmpty() ? QString() : m_settingsFolder + QString::fromLatin1(kTomveraIni);
}

int UserList::Counter() const
{
    const QString file = CounterFile();
    if (file.isEmpty())
        return 0;
    return platform::TIniFile(file).ReadInteger(QString::fromLatin1(kSecSetup), kCounterKey, 0);
}

bool UserList::SaveUser(const user_t& user, QString* error) const
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (user.FileName.isEmpty()) {
        // No file yet: one of its own, named after the id, never another
        // customer's; an id that is no plain name makes no path.
        if (!platform::IsPlainFileName(user.IDName))
            return fail(NoPlainName(user.IDName));
        const QString path = m_folder + user.IDName + QStringLiteral(".ini");
        QString reason;
        switch (CreateCustomerFile(path, user, &reason)) {
        case platform::NewFile::Created:
            break;
        case platform::NewFile::Taken:
            return fail(path + QLatin1Char('\n') + platform::SystemReason(EEXIST));
        case platform::NewFile::Failed:
            return fail(path + QLatin1Char('\n') + reason);
        }
        return RaiseCounter(user.IDName, error);
    }
    if (!platform::IsPlainFileName(user.FileName))
        return fail(NoPlainName(user.FileName));
    if (Store(user.FileName, nullptr, user, nullptr, error) != Result::Done)
        return false;
    return RaiseCounter(user.IDName, error);
}

bool UserList::RaiseCounter(const QString& id, QString* error) const
{
    const QString counterFile = CounterFile();
    if (counterFile.isEmpty())
        return true;
    qint64 number = 0;
    bool isNumber = false;
    const int saved = id.mid(1).toInt(&isNumber, 10);
    if (isNumber)
        number = saved;
    platform::TIniFile settings(counterFile);
    const bool stored = settings.Update([&](platform::TIniFile& f) {
        const int counter = f.ReadInteger(QString::fromLatin1(kSecSetup), kCounterKey, 0);
        if (number > counter)
            f.WriteInteger(QString::fromLatin1(kSecSetup), kCounterKey, static_cast<int>(number));
    });
    if (!stored) {
        if (error)
            *error = counterFile + QLatin1Char('\n') + settings.LastError();
        return false;
    }
    return true;
}

bool UserList::IdTaken(const QString& id) const
{
    if (IndexOf(id) >= 0)
        return true;
    // Only a plain name is looked up as a file of the folder.
    if (!platform::IsPlainFileName(id))
        return false;
    const QFileInfo file(m_folder + id + QStringLiteral(".ini"));
    return file.exists() || file.isSymLink();
}

QString UserList::NewName() const
{
    // From the counter up to the largest number; when the counter has
    // reached it, the lowest free number below.
    const qint64 counter = Counter();
    for (qint64 n = counter; n <= INT_MAX; ++n) {
        const QString id = QStringLiteral("U%1").arg(n);
        if (!IdTaken(id))
            return id;
    }
    for (qint64 n = 0; n < counter; ++n) {
        const QString id = QStringLiteral("U%1").arg(n);
        if (!IdTaken(id))
            return id;
    }
    return QString();
}

QStringList UserList::NameList() const
{
    QStringList names;
    names.reserve(Count());
    for (const user_t& u : m_users)
        names << u.FullName + QStringLiteral(", ") + u.Address;
    return names;
}

int UserList::Compare(const user_t& a, const user_t& b, int column)
{
    return CompareWith(a, b, column, TextCollator());
}

void UserList::Sort(int column, bool descending)
{
    // Neighbours swap only when they are out of order, so equal customers
    // keep their order. The id order mixes numbers and names and need not
    // be consistent: the passes are bounded by the count, which is enough
    // for any consistent order.
    const QCollator text = TextCollator();
    const size_t n = m_users.size();
    for (size_t pass = 0; pass <= n; ++pass) {
        bool swapped = false;
        for (size_t i = 0; i + 1 < n; ++i) {
            const int c = CompareWith(m_users[i], m_users[i + 1], column, text);
            if (descending ? c < 0 : c > 0) {
                std::swap(m_users[i], m_users[i + 1]);
                swapped = true;
            }
        }
        if (!swapped)
            break;
    }
}

void UserList::ClearUser(user_t& user)
{
    user = user_t{};
}

bool UserList::SameValues(const user_t& a, const user_t& b)
{
    return a.IDName == b.IDName && a.FullName == b.FullName && a.Address == b.Address && a.Contacts == b.Contacts
           && a.CarName == b.CarName && a.SPZ == b.SPZ && a.YEAR == b.YEAR && a.VIN == b.VIN;
}

} // namespace tomvera
