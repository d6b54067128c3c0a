// The session's link with a record of what was asked of it, for Pivella's
// session window tests: ping switches and the commands of the tasks, in
// order, and how the worker looked at the task it started last.
#pragma once

#include "pivella/StarterLink.h"

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace pivella::test {

class RecordingLink : public IStarterLink {
public:
    explicit RecordingLink(std::unique_ptr<IStarterLink> inner) : m_inner(std::move(inner)) {}
    void SetRemoteHost(const QString& h, const QString& p) override { m_inner->SetRemoteHost(h, p); }
    void SetSendTimeout(int32_t t) override { m_inner->SetSendTimeout(t); }
    // A test may give the device more room than the program's receive
    // time-out (units of 10 ms; 0: the program's own).
    int32_t minRecvTimeout = 0;
    void SetRecvTimeout(int32_t t) override { m_inner->SetRecvTimeout(std::max(t, minRecvTimeout)); }
    void SetPingPeriod(uint32_t ms) override { m_inner->SetPingPeriod(ms); }
    void SetReconnect(bool e) override { m_inner->SetReconnect(e); }
    void SetPing(bool e) override
    {
        Note(e ? "ping on" : "ping off");
        m_inner->SetPing(e);
    }
    void StartIfSuspended() override { m_inner->StartIfSuspended(); }
    void Connect() override { m_inner->Connect(); }
    void Disconnect() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_letGo = true;
        }
        m_inner->Disconnect();
    }
    bool IsConnected() const override { return m_inner->IsConnected(); }
    int StartTask(packet_desc_t* request, packet_desc_t* reply) override
    {
        Note("task " + std::to_string(request->Command));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_looks.push_back(TaskLooks{});
            m_looks.back().command = request->Command;
            if (m_looks.size() > 1024)   // the idle poll starts one every 50 ms
                m_looks.pop_front();
            m_letGo = false;
        }
        return m_inner->StartTask(request, reply);
    }
    int32_t GetTaskState() const override
    {
        const int32_t state = m_inner->GetTaskState();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::this_thread::get_id() != m_testThread && !m_letGo && !m_looks.empty()) {
            ++m_looks.back().looks;
            m_looks.back().lastSeen = state;
        }
        return state;
    }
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

    // The session's looks at the state of a task it started, until it let
    // go of the link (the test's own looks do not count): how many, and the
    // state the last one saw.
    struct TaskLooks {
        uint16_t command = 0;
        int looks = 0;
        int32_t lastSeen = -1;
    };
    // Of the task started last.
    TaskLooks LastTaskLooks() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_looks.empty() ? TaskLooks{} : m_looks.back();
    }
    // Of the last task of that command.
    TaskLooks LastTaskLooks(uint16_t command) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_looks.rbegin(); it != m_looks.rend(); ++it)
            if (it->command == command)
                return *it;
        return TaskLooks{};
    }

private:
    void Note(std::string e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    std::unique_ptr<IStarterLink> m_inner;
    const std::thread::id m_testThread = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
    mutable std::deque<TaskLooks> m_looks;
    bool m_letGo = false;
};

inline uint32_t BE32(const QByteArray& d, int offset)
{
    const auto* p = reinterpret_cast<const uint8_t*>(d.constData()) + offset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace pivella::test
