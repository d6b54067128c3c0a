#pragma once
// The packet transfer of a link over a TCP stream, the same for the current
// and the classic TCP/IP link: the stream client and its connection, one
// packet out in one write, the header search bounded by the receive
// time-out, the data read straight into the caller's buffer (the rest into
// the link's own), and the transfer counters. Each link keeps its own loop
// (Execute) and stops its thread in its own destructor.
//
// `Base` is the link thread base of the family (velstra::TCommLayer or
// velstra::classic::TCommLayer).
#include "common/device_packet.h"
#include "common/link_parts.h"
#include "common/tcp_client.h"
#include <QString>
#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <vector>

namespace velstra {

template <class Base>
class TTcpPacketLink : public Base {
public:
    static constexpr int c_ConnectTimeoutMs = 4000;

protected:
    // A transfer of at most `progressFrom - 1` bytes leaves the progress alone.
    TTcpPacketLink(bool createSuspended, uint32_t progressFrom)
        : Base(createSuspended)
        , Client(std::make_unique<TcpClient>())
        , RxBuffer(new uint8_t[c_zvpRX_BUFFER_SIZE])
        , m_progressFrom(progressFrom)
    {
        Client->setConnectTimeout(c_ConnectTimeoutMs);
        Client->setWorkHandler([this](int64_t count) { OnWork(count); });
    }

    int SendPacket(packet_desc_t* request) override;
    int RecvPacket(packet_desc_t* reply) override;

    // Connects to the address of now and pings: 0, -2 (no connection) or -3.
    int ConnectProc();
    int FindPacketHeader(packet_desc_t* header);
    // Reads exactly count bytes into buffer: count or a negative code.
    int RecvBytes(uint8_t* buffer, uint32_t count);
    // The client's work event: cuts the transfer when it may not go on and
    // keeps Progress and Transferred.
    void OnWork(int64_t count);
    // Takes a changed address over; a connection to another one is dropped.
    void FollowAddress();

    // Told of each packet sent and each header found (for a link that logs).
    virtual void PacketSent(const packet_desc_t& request) { (void)request; }
    virtual void HeaderFound(const packet_desc_t& header) { (void)header; }
    // Decodes 14 bytes of the stream; false when they are not a header.
    virtual bool AcceptHeader(const uint8_t* raw, packet_desc_t& decoded) { return DecodePacketHeader(raw, decoded); }

    std::unique_ptr<TcpClient> Client;
    std::unique_ptr<uint8_t[]> RxBuffer;   // c_zvpRX_BUFFER_SIZE bytes
    packet_desc_t RxHeader;                // the header of the packet being received

private:
    // RecvBytes over two destinations: the first firstCount bytes go to
    // first, the rest to rest (the caller's buffer, then RxBuffer).
    int RecvInto(uint8_t* first, uint32_t firstCount, uint8_t* rest, uint32_t restCount);
    void StartTransfer(uint32_t bytes) { m_transferSize = bytes >= m_progressFrom ? int64_t(bytes) : -1; }

    const uint32_t m_progressFrom;
    int64_t m_transferSize = -1;   // bytes the running transfer moves; -1: none is counted
};

template <class Base>
int TTcpPacketLink<Base>::ConnectProc()
{
    this->Connected = false;
    Client->setHost(this->GetHost());
    Client->setPort(PortNumber(this->GetPort()));
    Client->disconnect();
    if (!Client->connect()) {
        this->SetLastError(QStringLiteral("TCP16: ConnectProc: Unable to connect"));
        return -2;
    }
    if (this->PingProc() != 0) {
        this->Connected = false;
        return -3;
    }
    this->Connected = true;
    return 0;
}

template <class Base>
void TTcpPacketLink<Base>::FollowAddress()
{
    const QString host = this->GetHost();
    const uint16_t port = PortNumber(this->GetPort());
    if (Client->host() != host || Client->port() != port) {
        Client->disconnect();
        this->Connected = false;
        Client->setHost(host);
        Client->setPort(port);
    }
}

template <class Base>
int TTcpPacketLink<Base>::SendPacket(packet_desc_t* request)
{
    if (!Client || !request || Client->socketHandle() < 0) {
        this->SetLastError(QStringLiteral("TCP04: SendPacket: Sanity check failed"));
        return -1;
    }
    const uint32_t datalen = request->Datalen;
    if (datalen > c_zvpMAX_DATA) {
        this->SetLastError(QStringLiteral("TCP05: SendPacket: Requested packet length (") + QString::number(datalen) +
                           QStringLiteral("B) exceeds maximal value"));
        return -2;
    }
    if (!Client->setSendTimeout(this->SendTimeoutMs())) {
        this->SetLastError(QStringLiteral("TCP17: SendPacket: Unable to prepare transfer"));
        return -3;
    }
    PacketSent(*request);

    // The header and the data go out as one stream, in one write, without
    // copying the data; the work events count the header too.
    uint8_t header[c_zvpHEADER_SIZE];
    EncodePacketHeader(header, request->Command, request->ModuleSerial, request->Status, datalen);
    const std::vector<TcpClient::Span> spans = PacketSpans(header, *request);
    StartTransfer(datalen + c_zvpHEADER_SIZE);
    const bool written = Client->write(spans.data(), spans.size());
    m_transferSize = -1;
    if (!written) {
        this->SetLastError(QStringLiteral("TCP18: SendPacket: Unable to write output stream"));
        return -5;
    }
    // Every byte went out. An owner's disconnection that cut the connection
    // after the last of them leaves the request with the device: the wait
    // for its reply is what fails, at once.
    if (!Client->connected() && this->TransferGoesOn()) {
        this->SetLastError(QStringLiteral("TCP19: SendPacket: Connection failed"));
        return -6;
    }
    return 0;
}

template <class Base>
int TTcpPacketLink<Base>::RecvPacket(packet_desc_t* reply)
{
    if (!Client || !RxBuffer || !reply) {
        this->SetLastError(QStringLiteral("TCP07: RecvPacket: Sanity check failed"));
        return -1;
    }
    Client->setReadTimeout(this->RecvTimeoutMs());
    RxHeader.Command = 0xFFFF;
    if (FindPacketHeader(&RxHeader) != 0)
        return -2;
    const uint32_t datalen = RxHeader.Datalen;
    if (datalen > c_zvpMAX_DATA) {
        // More than a packet can hold: nothing of it is read (it would not
        // fit RxBuffer) and the stream is given up.
        this->SetLastError(QStringLiteral("TCP22: RecvPacket: Announced packet length (") + QString::number(datalen) +
                           QStringLiteral("B) exceeds maximal value"));
        return -3;
    }
    reply->Command = RxHeader.Command;
    reply->ModuleSerial = RxHeader.ModuleSerial;
    reply->Status = RxHeader.Status;
    reply->Datalen = datalen;
    if (datalen == 0)
        return 1;

    // The data go straight into the caller's buffer as far as it holds them,
    // the rest (or everything, without a buffer) into RxBuffer.
    uint8_t* direct = reply->Data;
    const uint32_t directCount = direct ? std::min(reply->Capacity, datalen) : 0;
    StartTransfer(datalen);
    const int n = direct ? RecvInto(direct, directCount, RxBuffer.get(), datalen - directCount)
                         : RecvBytes(RxBuffer.get(), datalen);
    m_transferSize = -1;
    if (n <= 0)
        return -4;
    if (static_cast<uint32_t>(n) != datalen) {
        this->SetLastError(QStringLiteral("TCP08: RecvPacket: Received bytes count does not match header value"));
        return -5;
    }
    if (direct)
        reply->Datalen = directCount;
    return 1;
}

template <class Base>
int TTcpPacketLink<Base>::FindPacketHeader(packet_desc_t* header)
{
    if (!header || !Client || Client->socketHandle() < 0) {
        this->SetLastError(QStringLiteral("TCP13: FindPacketHeader: Sanity check failed"));
        return -1;
    }
    // The whole search is bounded by the receive time-out, so that a peer
    // that keeps sending something else cannot hold the link; it also ends
    // when the thread ends or a disconnection is asked for.
    using namespace std::chrono;
    const int waitMs = Client->readTimeout();
    const steady_clock::time_point deadline = steady_clock::now() + milliseconds(waitMs);
    auto read = [&](uint8_t* p, size_t n) {
        const int64_t left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0 || !this->TransferGoesOn())
            return false;
        Client->setReadTimeout(static_cast<int>(std::min<int64_t>(left, waitMs)));
        return Client->readExact(p, n);
    };
    const int found = SearchPacketHeader(read, [this](const uint8_t* raw, packet_desc_t& decoded) {
        return AcceptHeader(raw, decoded);
    }, *header);
    Client->setReadTimeout(waitMs);
    if (found == -1)
        this->SetLastError(QStringLiteral("TCP20: FindPacketHeader: Timeout during waiting for header sync bytes"));
    else if (found == -2)
        this->SetLastError(QStringLiteral("TCP20: FindPacketHeader: Timeout during waiting for header content"));
    else
        HeaderFound(*header);
    return found;
}

template <class Base>
int TTcpPacketLink<Base>::RecvBytes(uint8_t* buffer, uint32_t count)
{
    return RecvInto(buffer, count, nullptr, 0);
}

template <class Base>
int TTcpPacketLink<Base>::RecvInto(uint8_t* first, uint32_t firstCount, uint8_t* rest, uint32_t restCount)
{
    QString error;
    const int n = ReadInto(Client.get(), first, firstCount, rest, restCount, error);
    if (n < 0)
        this->SetLastError(error);
    return n;
}

template <class Base>
void TTcpPacketLink<Base>::OnWork(int64_t count)
{
    if (!this->TransferGoesOn())
        Client->disconnect();   // the running read or write fails at once
    if (m_transferSize <= 0)
        return;
    const int64_t percent = std::min<int64_t>(count * 100 / m_transferSize, 100);
    this->Progress = static_cast<decltype(this->GetProgress())>(percent);
    this->Transferred = static_cast<decltype(this->GetProgress())>(std::min<int64_t>(count, INT32_MAX));
}

} // namespace velstra
