#pragma once
#include "tools/devsim/engine.h"
#include <atomic>
#include <list>
#include <thread>

namespace devsim {

// The simulator's TCP server: listens on the options' address (127.0.0.1
// unless --listen says otherwise), serves each connection on a thread of its
// own with the engine's handlers and applies the fault switches. Usable
// in-process (tests, benchmarks) and by the devsim program.
class Server {
public:
    using Registrar = void (*)(Engine&, const Options&);
    // Registers every command file's handlers (RegisterAllCommands), or
    // those of `registrar` (the module update server: RegisterUpdateCommands).
    explicit Server(Options options = {}, Registrar registrar = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The handler table; change it only while the server is stopped.
    Engine& engine() { return m_engine; }
    const Options& options() const { return m_options; }

    // Starts listening on port (-1: the options' port; 0: a free port).
    // False with errorText() when the address cannot be used.
    bool start(int port = -1);
    // The port listened on (0 while stopped).
    uint16_t port() const { return m_port.load(); }
    bool running() const { return m_listenFd >= 0; }
    // Closes every connection and stops listening; waits for all threads.
    void stop();
    QString errorText() const;

    RequestLog& requestLog() { return m_log; }
    DeviceState& deviceState() { return m_device; }

    // Faults may be changed at any time; they apply from the next request.
    void setFaults(const Faults& faults);
    Faults faults() const;
    // With a fault count (--fault-times): the requests the faults have been
    // applied to since they were set, counted as each request arrives (a
    // delayed request counts from the start of its delay).
    int faultUses() const;
    // The byte-rate throttle (--rate, --rate-cmd) may be changed at any time
    // too: a reply starts to trickle when the throttle covers it as it
    // begins, and a trickling reply follows the throttle's changes from its
    // next slice (no longer covered: its rest goes out at once).
    void setRate(int bytesPerS, int command = -1);
    // Replies that have begun to trickle under the throttle since the start.
    uint64_t throttledReplies() const { return m_throttled.load(); }

    // Closes every open connection and keeps listening (the device restarts).
    void dropConnections();
    size_t openConnections() const;
    // Connections accepted since start.
    uint64_t acceptedConnections() const { return m_nextId.load(); }

private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection* conn);
    void reapFinished(bool all);
    bool waitInterruptible(int ms, const Connection* conn);

    Options m_options;
    Engine m_engine;
    RequestLog m_log;
    DeviceState m_device;

    mutable std::mutex m_faultMutex;
    Faults m_faults;
    std::atomic<int> m_rateBytesPerS{0};
    std::atomic<int> m_rateCommand{-1};
    std::atomic<uint64_t> m_throttled{0};
    int m_faultUses = 0;

    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::atomic<uint16_t> m_port{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_nextId{0};
    std::thread m_acceptThread;
    mutable std::mutex m_connMutex;
    std::list<std::unique_ptr<Connection>> m_connections;
    QString m_error;
};

} // namespace devsim
