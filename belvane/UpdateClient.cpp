/*
 * Runs one HTTP or HTTPS GET or HEAD at a time through a network manager it owns. Start aborts any
 * earlier reply, resets the per-transfer state and calls Send, which issues the request and
 * connects the reply's signals. Every handler ignores replies that are no longer m_reply.
 * Redirects are followed in Finish by calling Send again, and otherwise Finish builds the
 * TTransferResult and calls done once. TVerifiedDownload chains two Gets on one client: the file,
 * then its signature, and delivers the file only when VerifyRelease accepts it.
 */
#include "belvane/UpdateClient.h"
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QUrl>

namespace belvane {

TUpdateClient::TUpdateClient(QObject* parent) : QObject(parent), m_nam(new QNetworkAccessManager(this))
{
    // Redirects are followed here, one fresh request at a time, so that the
    // scheme and the count are checked before anything is asked.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

TUpdateClient::~TUpdateClient()
{
    // The callbacks are cleared before the reply is aborted, so nothing the abort triggers can
    // reach them.
    m_done = nullptr;
    m_begin = nullptr;
    m_work = nullptr;
    if (m_reply) {
        QNetworkReply* r = m_reply;
        m_reply = nullptr;
        // The reply is disconnected, so its finished signal no longer reaches this object; it is
        // then deleted from the event loop.
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
}

void TUpdateClient::Get(const QString& url, bool complete, Done done, Begin begin, Work work, qint64 maxBytes)
{
    Start(url, false, complete, maxBytes, std::move(done), std::move(begin), std::move(work));
}

void TUpdateClient::Head(const QString& url, Done done)
{
    // A HEAD must return 200 with a positive Content-Length, and it has no progress callbacks.
    Start(url, true, true, kMaxUpdateFileSize, std::move(done), {}, {});
}

void TUpdateClient::Start(const QString& url, bool head, bool complete, qint64 maxBytes, Done done, Begin begin,
                          Work work)
{
    // Abort sets m_cancelled and a "cancelled" reason, so the fields are reset only after it for
    // the new transfer to start clean.
    Abort();
    const QUrl u(url);
    m_scheme = u.scheme().toLower();
    m_head = head;
    m_complete = complete;
    m_cancelled = false;
    m_begun = false;
    m_maxBytes = maxBytes;
    m_data.clear();
    m_reason.clear();
    m_done = std::move(done);
    m_begin = std::move(begin);
    m_work = std::move(work);
    m_redirects = 0;

    if (!u.isValid() || (m_scheme != QLatin1String("http") && m_scheme != QLatin1String("https"))) {
        // Answered from the event loop, as a transfer's end would be.
        m_reason = QStringLiteral("not an http or https address: ") + url;
        // The refusal is delivered after Get returns. It is dropped if a newer transfer has since
        // started or the callback was cleared.
        QTimer::singleShot(0, this, [this, d = m_done, reason = m_reason] {
            if (m_done && !m_reply) {
                m_done = nullptr;
                TTransferResult r;
                r.reason = reason;
                d(r);
            }
        });
        return;
    }
    Send(u);
}

void TUpdateClient::Send(const QUrl& u)
{
    const bool head = m_head;
    QNetworkRequest request(u);
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Asking for an uncompressed body lets the received byte count be compared with
    // Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = head ? m_nam->head(request) : m_nam->get(request);
    m_reply = reply;
    // The reply is to hold about this much that has not been read here; the
    // network side then mostly stops taking bytes until it is read (Qt does
    // not keep the limit exactly, see the header).
    reply->setReadBufferSize(kReadBufferSize);

    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError>& errors) {
        if (reply != m_reply)
            return;
        QStringList texts;
        for (const QSslError& e : errors)
            texts << e.errorString();
        // Never ignored: the reply ends with its handshake error.
        m_reason = QStringLiteral("certificate not trusted: ") + texts.join(QStringLiteral("; "));
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // HEAD transfers skip these checks, which are left to Finish.
        if (reply != m_reply || m_head)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400)
            return;   // a redirect's head
        const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 length = len.isValid() ? len.toLongLong() : -1;
        // A declared length over the cap fails before any body is taken; a missing length reads as
        // -1 and passes this test.
        if (length > m_maxBytes) {
            Fail(QStringLiteral("the file is too large: %1 bytes").arg(length));
            return;
        }
        // A file that must come whole cannot without its length: refused
        // before any of its body is taken.
        if (m_complete && status == 200 && length <= 0) {
            Fail(QStringLiteral("the server gave no length of the file"));
            return;
        }
        // m_begun is not reset by Send, so begin fires once, on the first response that is not a
        // redirect; an unknown length is passed as 0.
        if (!m_begun) {
            m_begun = true;
            if (m_begin)
                m_begin(length > 0 ? length : 0);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_reply)
            return;
        // The chunk is read even for a redirect so the reply's buffer keeps draining.
        const QByteArray chunk = reply->readAll();
        if (IsRedirect(reply))
            return;   // a redirect's body is not the file
        // This cap also bounds bodies that arrive without any Content-Length.
        if (m_data.size() + chunk.size() > m_maxBytes) {
            Fail(QStringLiteral("the file is larger than allowed"));
            return;
        }
        m_data += chunk;
        if (m_work)
            m_work(m_data.size());
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Finished signals from older replies are ignored, but every reply is still deleted.
        if (reply == m_reply)
            Finish();
        reply->deleteLater();
    });
}

void TUpdateClient::Fail(const QString& reason)
{
    // A certificate reason recorded by sslErrors is kept in place of the new one. The abort then
    // ends the reply through finished and Finish.
    if (m_reason.isEmpty() || !m_reason.startsWith(QLatin1String("certificate")))
        m_reason = reason;
    if (m_reply)
        m_reply->abort();
}

void TUpdateClient::Abort()
{
    if (!m_reply)
        return;
    m_cancelled = true;
    m_reason = QStringLiteral("cancelled");
    m_reply->abort();
}

bool TUpdateClient::IsRedirect(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void TUpdateClient::Finish()
{
    // m_reply is cleared first so Send can install the next reply of a redirect.
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (reply->error() == QNetworkReply::NoError && IsRedirect(reply)) {
        // Location is resolved against the current address, so a relative target works.
        const QUrl to = reply->url().resolved(QUrl(QString::fromLatin1(reply->rawHeader("Location"))));
        // The scheme must match the first request's scheme in either direction. The counter spans
        // the whole chain, so the redirect after the kMaxRedirects-th fails.
        if (to.scheme().toLower() != m_scheme)
            m_reason = QStringLiteral("redirect to another scheme refused: ") + to.toString();
        else if (++m_redirects > kMaxRedirects)
            m_reason = QStringLiteral("more than %1 redirects").arg(kMaxRedirects);
        else if (!to.isValid() || to.host().isEmpty())
            m_reason = QStringLiteral("a redirect without a valid address");
        else {
            m_data.clear();
            Send(to);
            // A followed redirect returns without calling done, and the transfer continues with
            // the new reply.
            return;
        }
    }
    TTransferResult r;
    r.cancelled = m_cancelled;
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant len = reply->header(QNetworkRequest::ContentLengthHeader);
    r.length = len.isValid() ? len.toLongLong() : -1;
    // Any bytes that readyRead has not yet taken are added here, still under the cap.
    if (reply->error() == QNetworkReply::NoError && !m_head) {
        const QByteArray rest = reply->readAll();
        if (m_data.size() + rest.size() <= m_maxBytes)
            m_data += rest;
        else
            m_reason = QStringLiteral("the file is larger than allowed");
    }
    r.data = std::move(m_data);
    m_data = QByteArray();

    if (reply->error() != QNetworkReply::NoError) {
        // Our own reason comes first, with Qt's text in parentheses unless the transfer was
        // cancelled. Example: after Fail for a large file, the reason ends with the abort's error
        // text in parentheses.
        r.reason = m_reason.isEmpty() ? reply->errorString() : m_reason;
        if (!m_cancelled && !m_reason.isEmpty() && m_reason != reply->errorString())
            r.reason += QStringLiteral(" (") + reply->errorString() + QLatin1Char(')');
    } else if (!m_reason.isEmpty()) {
        r.reason = m_reason;
    } else if (r.status != 200) {
        // Any status other than 200 fails, HEAD included.
        r.reason = QStringLiteral("the server answered with status %1").arg(r.status);
    } else if (m_complete && r.length <= 0) {
        r.reason = QStringLiteral("the server gave no length of the file");
    } else if (m_complete && !m_head && r.data.size() != r.length) {
        r.reason = QStringLiteral("the file arrived incomplete (%1 of %2 bytes)").arg(r.data.size()).arg(r.length);
    } else {
        r.ok = true;
    }
    // Failed transfers never hand over partial bytes.
    if (!r.ok)
        r.data.clear();
    // The callbacks are taken out and cleared before done runs, so done may start a new transfer
    // on this client without its callbacks being wiped afterwards.
    Done done = std::move(m_done);
    m_done = nullptr;
    m_begin = nullptr;
    m_work = nullptr;
    if (done)
        done(r);
}

// ---- TVerifiedDownload ----

TVerifiedDownload::TVerifiedDownload(QObject* parent) : QObject(parent), m_client(this) {}

void TVerifiedDownload::Start(const QString& url, const QString& keyHex, Done done, TUpdateClient::Begin begin,
                              TUpdateClient::Work work)
{
    QString why;
    // Empty data and an empty signature test only the key, because VerifyRelease judges the key
    // before the signature; a good key stops there at NoSignature.
    const TVerifyStatus keyState = VerifyRelease({}, {}, keyHex, &why);
    if (keyState == TVerifyStatus::NoKey || keyState == TVerifyStatus::BadKey) {
        QTimer::singleShot(0, this, [done, why] {
            Result r;
            r.reason = why;
            done(r);
        });
        return;
    }
    // The file must arrive whole with its length; begin and work report progress for the file
    // only.
    m_client.Get(
        url, true,
        [this, url, keyHex, done](const TTransferResult& file) {
            if (!file.ok) {
                Result r;
                r.cancelled = file.cancelled;
                r.reason = file.reason;
                done(r);
                return;
            }
            // The signature is fetched from inside the first done, which Finish allows. It must be
            // complete and at most 1024 bytes.
            m_client.Get(
                url + QLatin1String(kSignatureSuffix), true,
                [file, keyHex, done](const TTransferResult& sig) {
                    Result r;
                    r.cancelled = sig.cancelled;
                    // A cancelled signature fetch ends with the transfer's reason and no
                    // verification.
                    if (sig.cancelled) {
                        r.reason = sig.reason;
                        done(r);
                        return;
                    }
                    // A signature file that did not come is a missing signature.
                    QString why;
                    const TVerifyStatus s = VerifyRelease(file.data, sig.ok ? sig.data : QByteArray(), keyHex, &why);
                    if (s == TVerifyStatus::Ok) {
                        r.ok = true;
                        r.data = file.data;
                    } else {
                        // When the signature transfer failed, its reason follows the verification
                        // text in parentheses.
                        r.reason = sig.ok ? why : why + QStringLiteral(" (") + sig.reason + QLatin1Char(')');
                    }
                    done(r);
                },
                {}, {}, 1024);
        },
        std::move(begin), std::move(work));
}

} // namespace belvane
