#include "common/classic/comm_layer_TCPIP.h"
#include "common/link_parts.h"

namespace velstra::classic {

TCommLayerTCPIP::TCommLayerTCPIP(bool createSuspended)
    : TTcpPacketLink(createSuspended, 0)
{
    // The end of the thread, or the owner's Disconnect, ends a wait for the
    // peer at once: Shutdown, the destructor and an owner that gives a task
    // up never wait out a long receive time-out (a module start waits up to
    // 100 s for a device that does not answer).
    Client->setStopCheck([this] { return !TransferGoesOn(); });
    AfterConstruction();   // a link created running starts here
}

TCommLayerTCPIP::~TCommLayerTCPIP()
{
    Shutdown();
    WaitFor();
}

void TCommLayerTCPIP::Execute()
{
    NameThreadForDebugging("ClassicTCPIP");
    while (!Terminated()) {
        PollPingTimer();
        uint64_t connectReq = ConnectReq.load();
        const uint64_t disconnectReq = DisconnectReq.load();
        if (connectReq != 0 && disconnectReq > connectReq) {
            // The owner asked for the disconnection after the connection: it wins.
            ClearRequest(ConnectReq, connectReq);
            connectReq = 0;
        }

        if (connectReq != 0) {
            ClearRequestOlderThan(DisconnectReq, connectReq);
            ConnectProc();
            ArmPingTimer();
            ClearRequest(ConnectReq, connectReq);
        } else if (disconnectReq != 0) {
            Client->disconnect();
            Connected = false;
            ClearRequestOlderThan(ConnectReq, disconnectReq);
            DisarmPingTimer();
            PingDue = false;
            ClearRequest(DisconnectReq, disconnectReq);
        } else if (HostChanged.exchange(false)) {
            FollowAddress();
        } else if (PingDue.load()) {
            if (PingEnb.load()) {
                if (PingProc() == 0)
                    Connected = true;
                else
                    DropAndReconnect();
            }
            ArmPingTimer();
            PingDue = false;
        } else if (TaskPending.exchange(false)) {
            if (!Connected.load()) {
                // Not run: the caller may release its buffers once it reads state 2.
                SetLastError(QStringLiteral("TCP19: SendPacket: Connection failed"));
                TaskState = TASK_SEND_FAILED;
            } else if (ProcessTask() != 0) {
                DropAndReconnect();
            }
        }
        LoopPause();
    }
    Client->disconnect();
    Connected = false;
    DisarmPingTimer();
}

void TCommLayerTCPIP::DropAndReconnect()
{
    Client->disconnect();
    Connected = false;
    // A transfer that the owner's Disconnect cut short fails too; the link's
    // own reconnection must not undo that request. (A Connect the owner
    // raises after it is newer and still wins.)
    if (ReconnectEnb.load() && DisconnectReq.load() == 0)
        RaiseConnect();
}

} // namespace velstra::classic
