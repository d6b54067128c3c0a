// ctest-labels: tsan
#include "common/handshake.h"
#include "common/byte_order.h"
#include "testsupport/testsupport.h"
#include <QFile>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace velstra;

namespace {

// Runs ComputeHandshakeAnswer into a buffer of kHandshakeAnswerSize bytes and copies it out, so
// the tests compare whole answers as QByteArray; the challenge goes in as raw bytes, four of them
// in every test here.
QByteArray Answer(const QByteArray& key, const QByteArray& challenge)
{
    uint8_t out[kHandshakeAnswerSize];
    ComputeHandshakeAnswer(key, reinterpret_cast<const uint8_t*>(challenge.constData()), out);
    return QByteArray(reinterpret_cast<const char*>(out), kHandshakeAnswerSize);
}

} // namespace

// Vectors computed independently (HMAC-SHA-256 blocks over challenge || n,
// check byte = inverted XOR of the 255 bytes): first 16 and last 6 bytes.
TEST(Handshake, KnownVectors)
{
    struct Case {
        QByteArray key, challenge, head, tail;
    } cases[] = {
        {DefaultHandshakeKey(), QByteArray::fromHex("01020304"), QByteArray::fromHex("73916f6ee048227ada6ccdca62aff8b4"),
         QByteArray::fromHex("b1f152783463")},
        {DefaultHandshakeKey(), QByteArray::fromHex("00000000"), QByteArray::fromHex("27aa2be0ba9002e65213cdeef5e489fc"),
         QByteArray::fromHex("9032ad3bcd36")},
        {QByteArray::fromHex("00112233445566778899aabbccddeeff"), QByteArray::fromHex("deadbeef"),
         QByteArray::fromHex("030e0b19f4a50867120e39fe4b623ce5"), QByteArray::fromHex("78bf724f4abe")},
    };
    for (const auto& c : cases) {
        const QByteArray a = Answer(c.key, c.challenge);
        // The size is asserted before slicing, so a short answer stops the case instead of
        // comparing partial slices; with 256 bytes the last six include the check byte at index
        // 255.
        ASSERT_EQ(a.size(), 256);
        EXPECT_EQ(a.left(16).toHex(), c.head.toHex()) << c.challenge.toHex().constData();
        EXPECT_EQ(a.right(6).toHex(), c.tail.toHex()) << c.challenge.toHex().constData();
        // The check byte must equal HandshakeCheckByte over the answer's own bytes, tying the
        // answer and the check function together.
        EXPECT_EQ(static_cast<uint8_t>(a[255]), HandshakeCheckByte(reinterpret_cast<const uint8_t*>(a.constData())));
    }
}

TEST(Handshake, KeyAndChallengeChangeTheAnswer)
{
    const QByteArray ch = QByteArray::fromHex("01020304");
    const QByteArray base = Answer(DefaultHandshakeKey(), ch);
    QByteArray otherKey = DefaultHandshakeKey();
    // XOR with 1 flips only the lowest bit of the first key byte, the smallest key change, and it
    // must still change the answer.
    otherKey[0] = static_cast<char>(otherKey[0] ^ 1);
    EXPECT_NE(Answer(otherKey, ch), base);
    EXPECT_NE(Answer(DefaultHandshakeKey(), QByteArray::fromHex("01020305")), base);
    EXPECT_EQ(Answer(DefaultHandshakeKey(), ch), base);   // deterministic
}

TEST(Handshake, VerifyRejectsEveryDeviation)
{
    const QByteArray ch = QByteArray::fromHex("a1b2c3d4");
    const auto* c = reinterpret_cast<const uint8_t*>(ch.constData());
    QByteArray a = Answer(DefaultHandshakeKey(), ch);
    EXPECT_TRUE(VerifyHandshakeAnswer(DefaultHandshakeKey(), c, reinterpret_cast<const uint8_t*>(a.constData()), 256));
    // A length of 255 is refused even though those 255 bytes are correct; a null answer with the
    // right length is refused too.
    EXPECT_FALSE(VerifyHandshakeAnswer(DefaultHandshakeKey(), c, reinterpret_cast<const uint8_t*>(a.constData()), 255));
    EXPECT_FALSE(VerifyHandshakeAnswer(DefaultHandshakeKey(), c, nullptr, 256));
    // Positions 0, 100 and 254 lie in the body and 255 is the check byte; a one-bit change at any
    // of them must fail.
    for (int pos : {0, 100, 254, 255}) {
        QByteArray bad = a;
        bad[pos] = static_cast<char>(bad[pos] ^ 0x01);
        EXPECT_FALSE(
            VerifyHandshakeAnswer(DefaultHandshakeKey(), c, reinterpret_cast<const uint8_t*>(bad.constData()), 256))
            << pos;
    }
}

TEST(Handshake, KeyFromHexText)
{
    struct Case {
        const char* text;
        const char* bytes;   // hex of the result; "" = refused
    } cases[] = {
        {"00ff10", "00ff10"}, {"00 FF 10", "00ff10"}, {"abc", ""}, {"", ""}, {"zz", ""}, {"0x10", ""},
    };
    // Spaces between pairs and uppercase digits are accepted; an odd digit count, empty text,
    // non-hex letters and a 0x prefix all give an empty result.
    for (const auto& c : cases)
        EXPECT_EQ(HandshakeKeyFromHex(QString::fromLatin1(c.text)).toHex(), QByteArray(c.bytes)) << c.text;
    // 129 digits are past the 128 that make 64 bytes, and odd in count as well.
    EXPECT_TRUE(HandshakeKeyFromHex(QString(129, QLatin1Char('a'))).isEmpty());   // more than 64 bytes
    EXPECT_EQ(DefaultHandshakeKey().toHex(), QByteArray(kDefaultHandshakeKeyHex));
}

TEST(Handshake, KeyFromSettingsFile)
{
    // IsolatedHome gives a private directory, so the ini file starts absent and no real settings
    // are read.
    testsupport::IsolatedHome home;
    testsupport::LogCapture log;
    const QString ini = home.path() + QStringLiteral("/Belvane.ini");
    EXPECT_EQ(LoadHandshakeKey(ini), DefaultHandshakeKey());   // no file

    auto write = [&](const QByteArray& text) {
        QFile f(ini);
        // Truncate makes each write replace the whole file, so each check sees only its own text.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("[Zarvo]\r\nIP=10.0.0.5\r\n");
    EXPECT_EQ(LoadHandshakeKey(ini), DefaultHandshakeKey());   // no key
    // Section and key names match without regard to case: lowercase names still load the five
    // bytes.
    write("[zarvo]\r\nhandshakekey=0102030405\r\n");
    EXPECT_EQ(LoadHandshakeKey(ini).toHex(), QByteArray("0102030405"));
    write("[Zarvo]\r\nHandshakeKey=secret-not-hex\r\n");
    EXPECT_EQ(LoadHandshakeKey(ini), DefaultHandshakeKey());
    EXPECT_TRUE(log.contains(QStringLiteral("HandshakeKey is not valid")));
    EXPECT_FALSE(log.contains(QStringLiteral("secret-not-hex")));   // the value is never logged
}

namespace {

// One blocking exchange with the simulator.
bool Exchange(QTcpSocket& s, uint16_t cmd, const QByteArray& data, uint16_t& status, QByteArray& reply)
{
    // A 14-byte header: 0x10 0x02, the command at offset 2, the data length at 8 and 0x10 0x03 at
    // 12, both numbers big-endian, then the data.
    QByteArray pkt(14, '\0');
    auto* p = reinterpret_cast<uint8_t*>(pkt.data());
    p[0] = 0x10; p[1] = 0x02;
    PutU16BE(p + 2, cmd);
    PutU32BE(p + 8, static_cast<uint32_t>(data.size()));
    p[12] = 0x10; p[13] = 0x03;
    s.write(pkt + data);
    if (!s.waitForBytesWritten(3000))
        return false;
    QByteArray in;
    // The size check comes first so the length at offset 8 is read only once the header is in; the
    // loop then waits for 14 plus that length, each wait up to 5 s.
    while (in.size() < 14 || in.size() < 14 + static_cast<qsizetype>(GetU32BE(reinterpret_cast<const uint8_t*>(in.constData()) + 8))) {
        if (!s.waitForReadyRead(5000))
            return false;
        in += s.readAll();
    }
    const auto* h = reinterpret_cast<const uint8_t*>(in.constData());
    // A reply carries the request's command with the top bit set; anything else counts as a failed
    // exchange.
    if (GetU16BE(h + 2) != (cmd | 0x8000))
        return false;
    status = GetU16BE(h + 6);
    reply = in.mid(14);
    return true;
}

} // namespace

TEST(Handshake, SimulatorAcceptsTheAnswerAndLogsAWrongOne)
{
    struct Case {
        QStringList args;
        QByteArray key;
    } cases[] = {
        {{}, DefaultHandshakeKey()},
        {{QStringLiteral("--set"), QStringLiteral("handshake-key=00112233445566778899aabbccddeeff")},
         QByteArray::fromHex("00112233445566778899aabbccddeeff")},
    };
    for (const auto& c : cases) {
        testsupport::Devsim sim(c.args);
        ASSERT_TRUE(sim.running());
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), sim.port());
        ASSERT_TRUE(s.waitForConnected(3000));
        uint16_t status = 0xFFFF;
        QByteArray challenge, reply;

        // Command 8 with no data brings a four-byte challenge; command 8 with the answer as data
        // brings status 0 when it is accepted.
        ASSERT_TRUE(Exchange(s, 8, {}, status, challenge));
        ASSERT_EQ(challenge.size(), 4);
        ASSERT_TRUE(Exchange(s, 8, Answer(c.key, challenge), status, reply));
        EXPECT_EQ(status, 0);

        // A wrong answer (the other key) is refused and logged without its bytes.
        ASSERT_TRUE(Exchange(s, 8, {}, status, challenge));
        QByteArray otherKey = c.key;
        // XOR 0x80 flips the top bit of the first key byte, so this answer is wrong for the fresh
        // challenge.
        otherKey[0] = static_cast<char>(otherKey[0] ^ 0x80);
        const QByteArray wrong = Answer(otherKey, challenge);
        ASSERT_TRUE(Exchange(s, 8, wrong, status, reply));
        EXPECT_NE(status, 0);
        // An answer without a fresh challenge is refused too.
        ASSERT_TRUE(Exchange(s, 8, Answer(c.key, challenge), status, reply));
        EXPECT_NE(status, 0);

        s.disconnectFromHost();
        // The simulator is stopped before its output is read, so all of its output is in.
        sim.stop();
        const QString out = sim.output();
        // Two rejections are expected: the wrong answer and the answer to the spent challenge.
        EXPECT_EQ(out.count(QStringLiteral("Handshake answer rejected")), 2) << out.toStdString();
        EXPECT_FALSE(out.contains(QString::fromLatin1(wrong.toHex().left(16)), Qt::CaseInsensitive));
        EXPECT_FALSE(out.contains(QString::fromLatin1(challenge.toHex()), Qt::CaseInsensitive));
    }
}
