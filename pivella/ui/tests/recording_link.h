// The session's link with a record of what was asked of it, for Pivella's
// session window tests: ping switches and the commands of the tasks, in order.
#pragma once

#include "pivella/StarterLink.h"

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pivella::test {

class RecordingLink : public IStarterLink {
public:
    explicit RecordingLink(std::unique_ptr<IStarterLink> inner) : m_inner(std::move(inner)) {}
    void SetRemoteHost(const QString& h, const QString& p) override { m_inner->SetRemoteHost(h, p); }
    void SetSendTimeout(int32_t t) override { m_inner->SetSendTimeout(t); }
    void SetRecvTimeout(int32_t t) override { m_inner->SetRecvTimeout(t); }
    void SetPingPeriod(uint32_t ms) override { m_inner->SetPingPeriod(ms); }
    void SetReconnect(bool e) override { m_inner->SetReconnect(e); }
    void SetPing(bool e) override
    {
        Note(e ? "ping on" : "ping off");
        m_inner->SetPing(e);
    }
    void StartIfSuspended() override { m_inner->StartIfSuspended(); }
    void Connect() override { m_inner->Connect(); }
    void Disconnect() override { m_inner->Disconnect(); }
    bool IsConnected() const override { return m_inner->IsConnected(); }
    int StartTask(packet_desc_t* request, packet_desc_t* reply) override
    {
        Note("task " + std::to_string(request->Command));
        return m_inner->StartTask(request, reply);
    }
    int32_t GetTaskState() const override { return m_inner->GetTaskState(); }
    int32_t GetProgress() const override { return m_inner->GetProgress(); }
    int32_t GetTransferredBytes() const override { return m_inner->GetTransferredBytes(); }
    bool Finished() const override { return m_inner->Finished(); }
    QString GetLastError() const override { return m_inner->GetLastError(); }
    void Shutdown() override { m_inner->Shutdown(); }
    bool WaitFor(int ms) override { return m_inner->WaitFor(ms); }

    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void Note(std::string e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    std::unique_ptr<IStarterLink> m_inner;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

inline uint32_t BE32(const QByteArray& d, int offset)
{
    const auto* p = reinterpret_cast<const uint8_t*>(d.constData()) + offset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace pivella::test
