#pragma once
// What the update tests put on their local server: a release key pair of
// the test's own, signatures made with it, a fast-update archive with the
// six program entries (or some of them), and the description file.
#include "belvane/SuiteUpdate.h"
#include "platform/codepage.h"
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <minizip/zip.h>
#include <sodium.h>
#include <map>
#include <string>

namespace updatefixture {

struct KeyPair {
    QByteArray publicKey, secretKey;
    QString PublicHex() const { return QString::fromLatin1(publicKey.toHex()); }

    static KeyPair Make()
    {
        if (sodium_init() < 0)
            return {};
        KeyPair k;
        k.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        k.secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(k.publicKey.data()),
                            reinterpret_cast<unsigned char*>(k.secretKey.data()));
        return k;
    }

    QByteArray Sign(const QByteArray& data) const
    {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return sig;
    }
};

inline bool WriteBytes(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The content the archive carries for an entry.
inline QByteArray EntryContent(const char* entry)
{
    return QByteArray("#!new program ") + entry + QByteArray(3000, 'x');
}

// A ZIP archive of the entries given (name -> content), deflated.
inline QByteArray MakeZip(const std::map<std::string, QByteArray>& entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path() + QStringLiteral("/a.zip"));
    zipFile z = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    if (!z)
        return {};
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6);
        zipWriteInFileInZip(z, content.constData(), unsigned(content.size()));
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);
    return ReadBytes(dir.path() + QStringLiteral("/a.zip"));
}

// The archive of a whole fast update.
inline QByteArray MakeFastUpdateZip()
{
    std::map<std::string, QByteArray> entries;
    for (const auto& p : belvane::kSuitePrograms)
        entries[p.entry] = EntryContent(p.entry);
    return MakeZip(entries);
}

// An "update.ini" naming `current` and the given sections (already as text).
inline QByteArray UpdateIni(const QString& current, const QString& sections = QString())
{
    // The server's file is Windows-1250 text.
    return platform::ToCp1250(QStringLiteral("[GENERAL]\r\ncurrent=") + current + QStringLiteral("\r\n") + sections);
}

// Places a file and its signature in the served folder.
inline void PutSigned(const QString& root, const QString& path, const QByteArray& data, const KeyPair& key)
{
    WriteBytes(root + path, data);
    WriteBytes(root + path + QStringLiteral(".sig"), key.Sign(data));
}

// Writes Belvane.ini with the update server and the release key.
inline void WriteBelvaneIni(const QString& suiteDir, const QString& web, const QString& keyHex,
                            const QString& extra = QString())
{
    WriteBytes(suiteDir + QStringLiteral("Belvane.ini"),
               (QStringLiteral("[Belvane]\r\nUpdateWeb=") + web + QStringLiteral("\r\nUpdateKey=") + keyHex +
                QStringLiteral("\r\n") + extra)
                   .toUtf8());
}

} // namespace updatefixture
