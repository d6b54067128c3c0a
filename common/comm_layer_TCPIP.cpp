/*
 * Runs the TCP link's worker thread as one loop. On each pass it handles at most one item, in this
 * order of priority: a connect or disconnect request, an address change, a due ping or a pending
 * task; it then sleeps. A failed ping or task disconnects the client, clears Connected and hands
 * ReconnectEnb to RequestReconnect. The overrides below log sent and found headers and accept a
 * header only when GetPacketHeader decodes it.
 */
#include "common/comm_layer_TCPIP.h"
#include "common/Common_utils.h"
#include "platform/tick.h"

namespace velstra {

static const QString kTcpipCat = QStringLiteral("TCPIP");

TCommLayerTCPIP::TCommLayerTCPIP(bool createSuspended)
    : TTcpPacketLink(createSuspended, 129)
{
    // A wait for the device ends early when the thread ends or a
    // disconnection is asked for.
    Client->setStopCheck([this] { return !TransferGoesOn(); });
    AfterConstruction();
}

TCommLayerTCPIP::~TCommLayerTCPIP()
{
    Shutdown();
    WaitFor();
}

void TCommLayerTCPIP::Execute()
{
    NameThreadForDebugging("TCommLayerTCPIP");
    VLOG(LOG_DEBUG, kTcpipCat, "TCommLayerTCPIP::Execute", QStringLiteral("TCPIP thread start"));

    while (!Terminated()) {
        // One request is taken per pass, and the else-if chain means a pending connect or
        // disconnect holds back pings and tasks until it has been handled.
        const LinkRequest request = TakeLinkRequest();
        if (request == LinkRequest::Connect) {
            if (ConnectProc() == 0)
                LinkOpen = true;
            // m_connecting is cleared whether or not the connect succeeded, while LinkOpen is set
            // only on success.
            m_connecting = false;
        } else if (request == LinkRequest::Disconnect) {
            Client->disconnect();
            Connected = false;
            LinkOpen = false;
        } else if (HostChanged.load()) {
            HostChanged = false;   // first, so that a change made meanwhile is seen on the next pass
            FollowAddress();
        } else if (PingDue()) {
            // The ping is skipped while pings are off or the link is not open, but PingStamp below
            // is still renewed.
            if (PingEnb.load() && LinkOpen.load()) {
                VLOG(LOG_INFO, kTcpipCat, "TCommLayerTCPIP::Execute", QStringLiteral("Ping"));
                if (PingProc() == 0) {
                    Connected = true;
                    VLOG(LOG_INFO, kTcpipCat, "TCommLayerTCPIP::Execute", QStringLiteral("Ping OK"));
                } else {
                    Client->disconnect();
                    Connected = false;
                    RequestReconnect(ReconnectEnb.load());
                    VLOG(LOG_DEBUG, kTcpipCat, "TCommLayerTCPIP::Execute", QStringLiteral("Ping ERR"));
                }
            }
            // Stamped when the ping has ended: a slow device still leaves the
            // loop time for a pending task before the next ping is due.
            PingStamp = platform::GetTickCount();
        } else if (TaskPending.load()) {
            TaskPending = false;
            // A task on a link that is not connected fails at once with TASK_SEND_FAILED and never
            // reaches the client.
            if (!Connected.load()) {
                TaskState = TASK_SEND_FAILED;
                VLOG(LOG_ERROR, kTcpipCat, "TCommLayerTCPIP::Execute", QStringLiteral("ERR: TaskReq when not connected"));
            } else {
                const int r = ProcessTask();
                // Any non-zero result from ProcessTask is treated like a failed ping: the client
                // is dropped and a reconnect is requested according to ReconnectEnb.
                if (r != 0) {
                    Client->disconnect();
                    Connected = false;
                    RequestReconnect(ReconnectEnb.load());
                    VLOG(LOG_ERROR, kTcpipCat, "TCommLayerTCPIP::Execute",
                         QString::asprintf("ERR: ProcessTask ERR = %d", r));
                }
            }
        }
        LoopSleep(10);
    }

    // When the thread ends, the client is disconnected whatever state the link is in.
    Client->disconnect();
    Connected = false;
    VLOG(LOG_DEBUG, kTcpipCat, "TCommLayerTCPIP::Execute", QStringLiteral("TCPIP thread close"));
}

void TCommLayerTCPIP::PacketSent(const packet_desc_t& request)
{
    VLOG(LOG_DEBUG, kTcpipCat, "TCommLayerTCPIP::SendPacket",
         QString::asprintf("TCPIP: TX cmd: CMD 0x%04X, STAT 0x%X LEN %d", request.Command, request.Status,
                           static_cast<int>(request.Datalen)));
}

void TCommLayerTCPIP::HeaderFound(const packet_desc_t& header)
{
    VLOG(LOG_DEBUG, kTcpipCat, "TCommLayerTCPIP::FindPacketHeader",
         QString::asprintf("TCPIP: RX cmd: CMD 0x%04X, STAT 0x%X LEN %d", header.Command, header.Status,
                           static_cast<int>(header.Datalen)));
}

// The header is accepted only when GetPacketHeader returns 0, having decoded it into decoded.
bool TCommLayerTCPIP::AcceptHeader(const uint8_t* raw, packet_desc_t& decoded)
{
    return GetPacketHeader(raw, &decoded) == 0;
}

} // namespace velstra
