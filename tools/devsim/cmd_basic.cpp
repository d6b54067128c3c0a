#include "tools/devsim/commands.h"
#include "common/byte_order.h"
#include <algorithm>
#include <cstring>

namespace devsim {

namespace {

// 0, 1, ... 255, 0, ... over the largest payload, built once per process.
const char* TransferPattern()
{
    static const QByteArray pattern = [] {
        QByteArray p(static_cast<qsizetype>(kMaxData), Qt::Uninitialized);
        for (qsizetype i = 0; i < 256; ++i)
            p[i] = static_cast<char>(i);
        for (qsizetype done = 256; done < p.size(); done *= 2)
            std::memcpy(p.data() + done, p.constData(), static_cast<size_t>(std::min(done, p.size() - done)));
        return p;
    }();
    return pattern.constData();
}

} // namespace

void RegisterBasicCommands(Engine& engine, const Options& /*options*/)
{
    // The transfer test's bytes (10 MiB) are made with the simulator, not
    // inside the first exchange that asks for them, whose time a test or a
    // benchmark measures.
    TransferPattern();

    // Ping: an empty reply.
    engine.registerCommand(kCmdPing, [](const Packet& request, Session&) {
        return std::vector<Packet>{ReplyTo(request)};
    });

    // Hello: an empty reply, status 0.
    engine.registerCommand(kCmdHello, [](const Packet& request, Session&) {
        return std::vector<Packet>{ReplyTo(request)};
    });

    // Test transfer: as many bytes as asked, or the request's data back.
    engine.registerCommand(kCmdTestTransfer, [](const Packet& request, Session&) {
        Packet reply = ReplyTo(request);
        if (request.data.size() < 4) {
            reply.data = request.data;
            return std::vector<Packet>{reply};
        }
        const uint32_t asked =
            velstra::GetU32BE(reinterpret_cast<const uint8_t*>(request.data.constData()));
        if (asked > kMaxData) {
            reply.status = 2;   // refused: more than one packet holds
            return std::vector<Packet>{reply};
        }
        // The bytes point into one pattern built once (never freed).
        reply.data = QByteArray::fromRawData(TransferPattern(), static_cast<qsizetype>(asked));
        return std::vector<Packet>{reply};
    });
}

} // namespace devsim
