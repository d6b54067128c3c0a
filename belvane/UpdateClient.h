#pragma once
// The HTTP client of the suite update and the updater launcher: one
// transfer at a time, into memory, driven by the reply's signals (never a
// nested event loop). The caller hears of it through callbacks.
//
// - https certificates are verified and their errors never ignored;
// - redirects are followed within the same scheme only, at most five;
// - a download that must be complete (the programs) counts only with status
//   200, a known, non-zero Content-Length, and exactly that many bytes; one
//   whose head gives no length is refused before its body is taken;
// - a size larger than the limit (kMaxUpdateFileSize unless the caller gives
//   another) is refused; a body of no length is refused as soon as it grows
//   past the limit, both checked as the window thread takes the data;
// - the reply is asked to hold no more than a small buffer the client has
//   not taken (Qt's read limit), so that a server that sends without end is
//   mostly held back by the socket. The limit is not exact: Qt's network
//   thread reads ahead of the window thread, and while that thread is held
//   on a busy machine it has been seen to take hundreds of MiB into memory;
// - Abort() ends the running transfer at once with an error ("cancelled"):
//   nothing more of it reaches the caller.
//
// TVerifiedDownload adds the release signature: the file and "<file>.sig"
// are fetched and the file is handed on only when it verifies against the
// release key.
#include "belvane/SuiteUpdate.h"
#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

namespace belvane {

struct TTransferResult {
    bool ok = false;
    bool cancelled = false;
    int status = 0;          // HTTP status (0 when none came)
    qint64 length = -1;      // Content-Length (-1 when unknown)
    QByteArray data;
    QString reason;          // why it failed, for the log
};

class TUpdateClient : public QObject {
public:
    using Begin = std::function<void(qint64 maximum)>;   // 0: the size is unknown
    using Work = std::function<void(qint64 count)>;
    using Done = std::function<void(const TTransferResult& result)>;

    explicit TUpdateClient(QObject* parent = nullptr);
    ~TUpdateClient() override;

    // GET into memory. `complete`: status 200, a known, non-zero length and
    // all of it (else any 200 answer counts).
    void Get(const QString& url, bool complete, Done done, Begin begin = {}, Work work = {},
             qint64 maxBytes = kMaxUpdateFileSize);
    // HEAD: ok with status 200 and a known, non-zero Content-Length.
    void Head(const QString& url, Done done);
    // Ends the running transfer; its `done` gets a cancelled failure.
    void Abort();
    bool Busy() const { return m_reply != nullptr; }

    // Transfer inactivity limit (ms).
    void SetTimeout(int ms) { m_timeoutMs = ms; }

private:
    void Start(const QString& url, bool head, bool complete, qint64 maxBytes, Done done, Begin begin, Work work);
    void Send(const QUrl& url);
    void Finish();
    static bool IsRedirect(QNetworkReply* reply);
    void Fail(const QString& reason);

    QNetworkAccessManager* m_nam = nullptr;
    QPointer<QNetworkReply> m_reply;
    QString m_scheme;
    bool m_head = false, m_complete = false, m_cancelled = false, m_begun = false;
    qint64 m_maxBytes = 0;
    QByteArray m_data;
    QString m_reason;
    Done m_done;
    Begin m_begin;
    Work m_work;
    int m_timeoutMs = 30000;
    int m_redirects = 0;
    static constexpr int kMaxRedirects = 5;
    static constexpr qint64 kReadBufferSize = 256 * 1024;
};

// A signed download: the file, then its signature, then the check.
class TVerifiedDownload : public QObject {
public:
    struct Result {
        bool ok = false;
        bool cancelled = false;
        QByteArray data;   // only when ok
        QString reason;
    };
    using Done = std::function<void(const Result& result)>;

    explicit TVerifiedDownload(QObject* parent = nullptr);

    // Downloads `url` and `url` + ".sig" and checks them with `keyHex`.
    // Without a valid key nothing is requested. The progress callbacks follow
    // the file's transfer.
    void Start(const QString& url, const QString& keyHex, Done done, TUpdateClient::Begin begin = {},
               TUpdateClient::Work work = {});
    void Abort() { m_client.Abort(); }
    bool Busy() const { return m_client.Busy(); }
    TUpdateClient& Client() { return m_client; }

private:
    TUpdateClient m_client;
};

} // namespace belvane
