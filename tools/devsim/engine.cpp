/*
 * Builds reply bytes, reads numeric --set options, records received requests, and dispatches each
 * request packet to the handler registered for its command. Engine::handle looks the command up
 * and returns the handler's packets, or one unknown-command reply. RequestLog guards its entries
 * with one mutex and wakes waiters after each add, so another thread can block in waitForCount
 * until enough requests are logged.
 */
#include "tools/devsim/engine.h"
#include "common/byte_order.h"
#include <QDir>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace devsim {

// Resizes to exactly n bytes: shrinking drops the tail, and growing zero-fills the new bytes, so 3
// bytes cut or padded to 5 gain two zeros.
void CutOrPad(QByteArray& data, uint32_t n)
{
    const qsizetype old = data.size();
    data.resize(static_cast<qsizetype>(n));
    if (data.size() > old)
        std::memset(data.data() + old, 0, static_cast<size_t>(data.size() - old));
}

// Writes the value through velstra::PutU16 in the requested byte order, then appends exactly two
// bytes.
void AppendU16(QByteArray& out, uint16_t v, bool bigEndian)
{
    uint8_t b[2];
    velstra::PutU16(b, v, bigEndian);
    out.append(reinterpret_cast<const char*>(b), 2);
}

void AppendU32(QByteArray& out, uint32_t v, bool bigEndian)
{
    uint8_t b[4];
    velstra::PutU32(b, v, bigEndian);
    out.append(reinterpret_cast<const char*>(b), 4);
}

// An empty value returns nullopt without a message. Otherwise the value is parsed as decimal or 0x
// hex, and bad or too-large values print to stderr and are ignored; with maxValue 255, "0x100"
// prints the up-to-255 message.
std::optional<uint32_t> Options::number(const std::string& key, uint32_t maxValue) const
{
    const std::string v = value(key);
    if (v.empty())
        return std::nullopt;
    bool ok = false;
    const QString t = QString::fromStdString(v).trimmed();
    const qulonglong n = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16)
                                                                               : t.toULongLong(&ok, 10);
    if (!ok || n > maxValue) {
        if (maxValue == 0xFFFFFFFFu)
            std::fprintf(stderr, "devsim: --set %s: not a number, ignored\n", key.c_str());
        else
            std::fprintf(stderr, "devsim: --set %s: not a number up to %u, ignored\n", key.c_str(), maxValue);
        return std::nullopt;
    }
    return static_cast<uint32_t>(n);
}

void RequestLog::add(RequestRecord record)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(std::move(record));
    }
    // Notifying after the lock is released lets waitForCount callers take the mutex as soon as
    // they wake.
    m_cv.notify_all();
}

std::vector<RequestRecord> RequestLog::entries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // adding.
    return m_entries;
}

size_t RequestLog::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

size_t RequestLog::count(uint16_t command) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const auto& e : m_entries)
        n += e.command == command ? 1 : 0;
    return n;
}

void RequestLog::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

bool RequestLog::waitForCount(size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns true at once if n entries already exist, and false if the timeout passes first. The
    // predicate form re-checks after spurious wakeups.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_entries.size() >= n; });
}

void Engine::registerCommand(uint16_t command, Handler handler)
{
    // An empty handler removes the command, so hasCommand then returns false and handle answers
    // with unknown-command.
    if (handler)
        m_handlers[command] = std::move(handler);
    else
        m_handlers.erase(command);
}

bool Engine::hasCommand(uint16_t command) const
{
    return m_handlers.count(command) != 0;
}

std::vector<uint16_t> Engine::commands() const
{
    std::vector<uint16_t> out;
    for (const auto& [cmd, h] : m_handlers)
        out.push_back(cmd);
    return out;
}

// A registered handler may return any number of packets, and it gets the same session by
// reference. An unregistered command always gets exactly one reply, built by ReplyTo with
// kStatusUnknownCommand.
std::vector<Packet> Engine::handle(const Packet& request, Session& session) const
{
    auto it = m_handlers.find(request.command);
    if (it == m_handlers.end())
        return {ReplyTo(request, kStatusUnknownCommand)};
    return it->second(request, session);
}

} // namespace devsim
