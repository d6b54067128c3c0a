// The transfer pieces the current and the classic links share.
#include "common/link_parts.h"
#include <gtest/gtest.h>
#include <climits>
#include <cstring>
#include <deque>

using namespace velstra;

// TenMsToMs turns a count of 10 ms units into milliseconds. Zero and negatives give 0, and results
// past INT_MAX saturate instead of wrapping. For example, INT_MAX/10 = 214748364 gives 2147483640,
// but 214748365 would give 2147483650, more than INT_MAX (2147483647), so INT_MAX is expected.
TEST(LinkParts, TimeOutsInTenMsUnits)
{
    const std::pair<int64_t, int> cases[] = {
        {0, 0}, {-5, 0}, {1, 10}, {100, 1000}, {INT_MAX / 10, INT_MAX / 10 * 10}, {INT_MAX / 10 + 1, INT_MAX},
        {int64_t(UINT32_MAX), INT_MAX},
    };
    for (const auto& [tenMs, ms] : cases)
        EXPECT_EQ(TenMsToMs(tenMs), ms) << tenMs;
}

// A total of 0 gives 0 instead of a division. 1 of 3 gives 33, so fractions are cut, not rounded.
// (UINT32_MAX-1) of UINT32_MAX is 99.99…, so 99 is expected, not a wrapped product.
TEST(LinkParts, PercentDoneNeverDividesByZeroNorOverflows)
{
    EXPECT_EQ(PercentDone(0, 0), 0u);
    EXPECT_EQ(PercentDone(1, 3), 33u);
    EXPECT_EQ(PercentDone(c_zvpMAX_DATA, c_zvpMAX_DATA), 100u);
    EXPECT_EQ(PercentDone(uint64_t(UINT32_MAX) - 1, UINT32_MAX), 99u);
}

// The header built by PrepareOutgoing must decode back to the request's command and length. The
// data is copied into out.data, which belongs to out.
TEST(LinkParts, OutgoingPacketCopiesTheDataOrFillsAndRefusesTooLong)
{
    uint8_t data[3] = {1, 2, 3};
    packet_desc_t request = MakeRequest(0x42, data, 3);
    OutgoingPacket out;
    QString error;
    ASSERT_EQ(PrepareOutgoing(request, QStringLiteral("USB"), out, error), 0);
    EXPECT_EQ(out.datalen, 3u);
    EXPECT_EQ(std::vector<uint8_t>(out.data.get(), out.data.get() + 3), (std::vector<uint8_t>{1, 2, 3}));
    packet_desc_t decoded;
    ASSERT_TRUE(DecodePacketHeader(out.header, decoded));
    EXPECT_EQ(decoded.Command, 0x42);
    EXPECT_EQ(decoded.Datalen, 3u);

    request.Data = nullptr;   // a length without data goes out as 0xFF bytes
    ASSERT_EQ(PrepareOutgoing(request, QStringLiteral("BT"), out, error), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.data.get(), out.data.get() + 3), (std::vector<uint8_t>(3, 0xFF)));

    // One byte past c_zvpMAX_DATA is refused with -2. The error text starts with the link name
    // passed in, here "BT: ".
    request.Datalen = c_zvpMAX_DATA + 1;
    EXPECT_EQ(PrepareOutgoing(request, QStringLiteral("BT"), out, error), -2);
    EXPECT_EQ(error, QStringLiteral("BT: SendPacket: Packet too long"));
}

// HandOverReceived copies no more than the reply's buffer holds and shortens Datalen to match.
// Here 5 received bytes meet a 3-byte buffer, leaving Datalen 3 and the bytes 9, 8, 7.
TEST(LinkParts, ReceivedDataAreCutToTheCallersCapacity)
{
    const uint8_t received[5] = {9, 8, 7, 6, 5};
    uint8_t small[3] = {};
    packet_desc_t reply = MakeReply(small, 3);
    reply.Datalen = 5;
    HandOverReceived(reply, received);
    EXPECT_EQ(reply.Datalen, 3u);
    EXPECT_EQ(std::vector<uint8_t>(small, small + 3), (std::vector<uint8_t>{9, 8, 7}));

    packet_desc_t none;   // no buffer: nothing is copied, the length stays
    none.Datalen = 5;
    HandOverReceived(none, received);
    EXPECT_EQ(none.Datalen, 5u);
}

// With pieces of 64, every full piece is followed by a zero-length write. A shorter last piece
// (100 = 64 + 36) needs none. A failed write returns -4 and puts the write's own result into
// failed. A stop returns -5. In both cases no further write is made.
TEST(LinkParts, UsbPiecesEndFullPacketsAndStopOnFailureOrInterruption)
{
    std::vector<uint8_t> data(200, 0xAB);
    struct Case {
        const char* what;
        uint32_t length;
        int failAt;     // the write (counting from 0) that fails; -1 none
        int stopAt;     // the piece before which the transfer is stopped; -1 none
        int expected;
        std::vector<int> writes;   // lengths written
    };
    const Case cases[] = {
        {"pieces of 64 end with a zero-length write", 128, -1, -1, 0, {64, 0, 64, 0}},
        {"a short last piece needs none", 100, -1, -1, 0, {64, 0, 36}},
        {"a failed write", 200, 2, -1, -4, {64, 0, 64}},
        {"stopped midway", 200, -1, 1, -5, {64, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> writes;
        std::vector<uint32_t> progress;
        int pieces = 0;
        int failed = 0;
        // The first callback writes one piece and returns its length or a negative failure. The
        // second is asked before each piece, so with stopAt 1 it allows piece 0 and refuses piece
        // 1. The third receives the bytes still to send.
        const int r = WriteUsbPieces(
            data.data(), c.length, 64,
            [&](uint8_t*, int length) {
                // The index counts zero-length writes too, so failAt 2 hits the second 64-byte
                // write.
                const int index = int(writes.size());
                writes.push_back(length);
                return index == c.failAt ? -7 : length;
            },
            [&] { return pieces++ != c.stopAt; }, [&](uint32_t remaining) { progress.push_back(remaining); }, failed);
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(writes, c.writes);
        if (c.expected == -4) {
            EXPECT_EQ(failed, -7);
        }
        // Only a finished transfer must report 0 bytes remaining as its last progress.
        if (c.expected == 0) {
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back(), 0u);
        }
    }
}

// SearchPacketHeader pulls bytes through read until the sync pair 0x10 0x02, then reads the rest
// of a header and lets accept judge it. A rejected header does not end the search. It returns 0 on
// a good header, -2 when the stream ends after a sync but inside a header, and -1 when it ends
// with no sync at all.
TEST(LinkParts, HeaderSearchSkipsNoiseAndBadHeaders)
{
    uint8_t good[c_zvpHEADER_SIZE];
    EncodePacketHeader(good, 0x8001, 7, 0, 4);
    uint8_t bad[c_zvpHEADER_SIZE];
    std::memcpy(bad, good, sizeof bad);
    bad[c_zvpHEADER_SIZE - 1] ^= 0xFF;   // a wrong end sync

    // These pin the sync pair, so the noise below is known to contain a lone first sync byte but
    // no full pair.
    ASSERT_EQ(good[0], 0x10);
    ASSERT_EQ(good[1], 0x02);
    std::deque<uint8_t> stream = {0x00, 0x00, 0x10, 0x00};   // two pairs that are no sync
    stream.insert(stream.end(), bad, bad + sizeof bad);       // a sync, but a header that does not decode
    stream.insert(stream.end(), good, good + sizeof good);
    stream.push_back(0x55);                                   // the next packet's first byte stays
    // read either takes exactly n bytes or takes none and fails; that failure is what ends the
    // search in the -1 and -2 cases.
    auto read = [&](uint8_t* to, size_t n) {
        if (stream.size() < n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            to[i] = stream.front();
            stream.pop_front();
        }
        return true;
    };
    auto accept = [](const uint8_t* raw, packet_desc_t& h) { return DecodePacketHeader(raw, h); };
    packet_desc_t header;
    ASSERT_EQ(SearchPacketHeader(read, accept, header), 0);
    EXPECT_EQ(header.Command, 0x8001u);
    EXPECT_EQ(header.Datalen, 4u);
    // Only 0x55 is left, so the search read nothing past the good header.
    EXPECT_EQ(stream, std::deque<uint8_t>{0x55});

    stream.assign({0x10, 0x02, 0x00});   // the header's rest never comes
    EXPECT_EQ(SearchPacketHeader(read, accept, header), -2);
    stream.assign({0x00, 0x00, 0x01});   // no sync at all
    EXPECT_EQ(SearchPacketHeader(read, accept, header), -1);
}

// With no data, PacketSpans follows the header span with 0xFF filler spans whose sizes add up to
// Datalen. 150 KiB needs at least two of them (size > 2). A zero length leaves the header alone.
TEST(LinkParts, StreamSpansCarryHeaderAndDataOrFiller)
{
    uint8_t header[c_zvpHEADER_SIZE] = {};
    packet_desc_t request;
    request.Datalen = 0;
    EXPECT_EQ(PacketSpans(header, request).size(), 1u);

    request.Datalen = 150 * 1024;   // no data: 0xFF filler in pieces
    const auto spans = PacketSpans(header, request);
    ASSERT_GT(spans.size(), 2u);
    size_t total = 0;
    for (size_t i = 1; i < spans.size(); ++i) {
        total += spans[i].size;
        EXPECT_EQ(static_cast<const uint8_t*>(spans[i].data)[spans[i].size - 1], 0xFF);
    }
    EXPECT_EQ(total, request.Datalen);

    // PortNumber gives 0 both for a number past 65535 and for text that is not a number.
    EXPECT_EQ(PortNumber(QStringLiteral("10000")), 10000);
    EXPECT_EQ(PortNumber(QStringLiteral("65536")), 0);
    EXPECT_EQ(PortNumber(QStringLiteral("x1")), 0);
}
