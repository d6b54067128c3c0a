/*
 * Turns the handshake key setting into bytes, and computes or checks the 256-byte answer to a
 * 4-byte device challenge. LoadHandshakeKey reads the ini value and parses it with
 * HandshakeKeyFromHex, falling back to DefaultHandshakeKey whenever the file, the value or its
 * parse is missing. ComputeHandshakeAnswer lays HMAC-SHA-256 blocks end to end and appends
 * HandshakeCheckByte. VerifyHandshakeAnswer recomputes that answer and compares it byte by byte.
 */
#include "common/handshake.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "platform/inifile.h"
#include <QFileInfo>
#include <QMessageAuthenticationCode>

namespace velstra {

static const QString kCat = QStringLiteral("Handshake");

QByteArray DefaultHandshakeKey()
{
    return QByteArray::fromHex(QByteArray(kDefaultHandshakeKeyHex));
}

QByteArray HandshakeKeyFromHex(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(' '));
    t.remove(QLatin1Char('\t'));
    // Only spaces and tabs were removed, so a newline or other white space fails the hex test
    // below. 128 hex digits is the 64-byte limit, and odd-length text such as "abc" is refused.
    if (t.isEmpty() || (t.size() % 2) != 0 || t.size() > 128)
        return {};
    // QByteArray::fromHex skips characters that are not hex, so this explicit check is what makes
    // text like "zz12" fail instead of yielding a shorter key.
    for (QChar c : t) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return {};
    }
    return QByteArray::fromHex(t.toLatin1());
}

QByteArray LoadHandshakeKey(const QString& iniPath)
{
    if (iniPath.isEmpty() || !QFileInfo::exists(iniPath))
        return DefaultHandshakeKey();
    platform::TIniFile ini(iniPath);
    const QString text = ini.ReadString(QString::fromLatin1(kHandshakeKeySection),
                                        QString::fromLatin1(kHandshakeKeyName), QString());
    // A blank value counts as absent and falls back without a warning. Only non-blank, unparsable
    // text is logged, and its text is never included.
    if (text.trimmed().isEmpty())
        return DefaultHandshakeKey();
    const QByteArray key = HandshakeKeyFromHex(text);
    if (key.isEmpty()) {
        VLOG(LOG_WARNING, kCat, "LoadHandshakeKey",
             QStringLiteral("HandshakeKey is not valid hexadecimal text (1 to 64 bytes); the default key is used"));
        return DefaultHandshakeKey();
    }
    return key;
}


uint8_t HandshakeCheckByte(const uint8_t* answerBytes)
{
    // With all 255 answer bytes zero, x stays 0 and the check byte is 0xFF.
    uint8_t x = 0;
    for (size_t i = 0; i < kHandshakeAnswerBytes; ++i)
        x = static_cast<uint8_t>(x ^ answerBytes[i]);
    return static_cast<uint8_t>(~x);
}

void ComputeHandshakeAnswer(const QByteArray& key, const uint8_t challenge[kHandshakeChallengeSize],
                            uint8_t answer[kHandshakeAnswerSize])
{
    size_t filled = 0;
    // Each block is HMAC(key, challenge followed by one counter byte) and gives 32 bytes. 255
    // bytes need blocks 0 to 7: seven full blocks give 224 bytes and block 7 supplies the last 31.
    for (uint8_t block = 0; filled < kHandshakeAnswerBytes; ++block) {
        QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
        mac.addData(reinterpret_cast<const char*>(challenge), static_cast<qsizetype>(kHandshakeChallengeSize));
        const char counter = static_cast<char>(block);
        mac.addData(&counter, 1);
        const QByteArray out = mac.result();
        for (qsizetype i = 0; i < out.size() && filled < kHandshakeAnswerBytes; ++i)
            answer[filled++] = static_cast<uint8_t>(out[i]);
    }
    // The check byte goes last, at index 255, and covers only bytes 0 to 254.
    answer[kHandshakeAnswerBytes] = HandshakeCheckByte(answer);
}

bool VerifyHandshakeAnswer(const QByteArray& key, const uint8_t challenge[kHandshakeChallengeSize],
                           const uint8_t* answer, size_t len)
{
    // A null pointer or any length other than 256 fails before anything is computed.
    if (!answer || len != kHandshakeAnswerSize)
        return false;
    uint8_t expected[kHandshakeAnswerSize];
    ComputeHandshakeAnswer(key, challenge, expected);
    uint8_t diff = 0;
    // All 256 bytes, the check byte included, are OR-ed into diff with no early exit. The result
    // is true only when every byte matches.
    for (size_t i = 0; i < kHandshakeAnswerSize; ++i)
        diff = static_cast<uint8_t>(diff | (expected[i] ^ answer[i]));
    return diff == 0;
}

} // namespace velstra
