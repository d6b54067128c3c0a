#pragma once
// Helpers shared by the TCP/IP link tests (raw-socket peers here, the
// simulator in tools/devsim/tests).
#include "common/comm_layer_TCPIP.h"
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace linktest {

// Polls a condition until it holds or the deadline passes. The default
// deadline is far beyond what a working link needs even on a loaded machine
// under a sanitizer: it only ends a test that would otherwise hang.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A started link for tests; a long ping period keeps the ping quiet. The
// default receive time-out (30 s) is never reached by a peer that answers,
// however loaded the machine: tests of the time-out itself pass a short one.
template <class Link = velstra::TCommLayerTCPIP>
std::unique_ptr<Link> MakeLink(const QString& port, uint32_t pingPeriodMs = 60000, uint32_t recvTimeout10ms = 3000)
{
    auto link = std::make_unique<Link>(true);
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), port);
    link->SetSendTimeout(200);
    link->SetRecvTimeout(recvTimeout10ms);
    link->SetPingPeriod(pingPeriodMs);
    link->SetReconnect(true);
    link->Start();
    link->Connect();
    return link;
}

// Waits until the running task has ended and returns its state.
inline uint32_t WaitTask(velstra::TCommLayerTCPIP& link, int timeoutMs = 60000)
{
    WaitUntil([&] { return link.GetTaskState() != velstra::TASK_BUSY; }, timeoutMs);
    return link.GetTaskState();
}

} // namespace linktest
