#pragma once
// Shared fixture of the session tests: a QCoreApplication on the main thread
// (the bus delivers there), an isolated home, the simulator in-process with
// its request log, and a recorder of the messages the window would receive.
#include "pivotra/Lang.h"
#include "common/ThreadMessaging.h"
#include "common/byte_order.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "pivotra/CommThread.h"
#include "pivotra/InitCommTask.h"
#include "pivotra/Ovira.h"
#include "testsupport/message_recorder.h"
#include "testsupport/testsupport.h"
#include "tools/devsim/content.h"
#include "tools/devsim/server.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <any>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sessiontest {

class QtEnvironment : public testsupport::CoreApplicationEnvironment {
public:
    QtEnvironment() : CoreApplicationEnvironment("session_test") {}
    void SetUp() override
    {
        CoreApplicationEnvironment::SetUp();
        velstra::ThreadMessaging::Init();
        pivotra::LangSelect(2);
    }
    void TearDown() override
    {
        velstra::ThreadMessaging::Done();
        CoreApplicationEnvironment::TearDown();
    }
};

inline ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// One message as the window would receive it. The status screens' payload
// stands in `pair` (screen, status); a display record or the main record in
// `value` (see Record and MainRecord).
using Msg = testsupport::RecordedMessage;

// Takes the session's own payloads apart for the recorder.
inline void CaptureSessionObject(velstra::TObject* o, Msg& m)
{
    if (auto* s = velstra::ObjectAs<velstra::TSendObject<pivotra::init_status_t>>(o))
        m.pair = std::make_pair(s->Value.screen, s->Value.status);
    else if (auto* r = velstra::ObjectAs<velstra::TSendObject<pivotra::te_TA>>(o))
        m.value = std::make_shared<pivotra::te_TA>(r->Value);
    else if (auto* mr = velstra::ObjectAs<velstra::TSendObject<pivotra::tOVIRA_main>>(o))
        m.value = mr->Value;
}

// The status word of a status screen message (0 for any other message).
inline int Status(const Msg& m) { return m.pair ? m.pair->second : 0; }
// The display record a message carried; nullptr for any other message.
inline std::shared_ptr<pivotra::te_TA> Record(const Msg& m)
{
    const auto* r = std::any_cast<std::shared_ptr<pivotra::te_TA>>(&m.value);
    return r ? *r : nullptr;
}
// The main record of TInitCommTask_initCommTaskDone (empty for any other message).
inline pivotra::tOVIRA_main MainRecord(const Msg& m)
{
    const auto* r = std::any_cast<pivotra::tOVIRA_main>(&m.value);
    return r ? *r : pivotra::tOVIRA_main();
}

inline QString ContentDir() { return testsupport::SourceDir() + QStringLiteral("/tools/devsim/content"); }

class SessionFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        m_recorder.reset();
        comm.reset();
        if (server)
            server->stop();
    }

    // Starts the simulator with session switches ("restart" -> session.restart).
    void StartDevice(const std::map<std::string, std::string>& switches = {}, bool bigEndian = true)
    {
        devsim::Options o;
        o.contentDir = contentDir.isEmpty() ? ContentDir() : contentDir;
        o.port = 0;
        o.bigEndian = bigEndian;
        o.settings["session.refresh-ms"] = "20";
        for (const auto& [k, v] : switches)
            o.settings["session." + k] = v;
        server = std::make_unique<devsim::Server>(o);
        ASSERT_TRUE(server->start(0)) << server->errorText().toStdString();
        MakeComm(QString::number(server->port()));
    }

    void MakeComm(const QString& port)
    {
        config = std::make_unique<velstra::TDConfiguration>();
        config->IP = QStringLiteral("127.0.0.1");
        config->connection = QStringLiteral("TCPIP");
        config->Manuf123 = 0x0102;
        config->Car123 = 0x00030405;
        config->ECU123 = 0x00ABCDEF;
        config->Type123 = 0x0700;
        config->Mserial = 0x1234;
        config->Dict->LangExt = QStringLiteral("den");
        config->Dict->FallbackExt = QStringLiteral("den");
        config->SetTextLookup(pivotra::GetLangText);
        comm = std::make_unique<velstra::TDCommunication>(config.get());
        comm->createTCPIP();
        comm->SetTcpPort(port);
    }

    // Records every message of the names (from now on, beside what was
    // recorded before); `react` runs on the main thread after recording.
    void Listen(const std::vector<const char*>& names)
    {
        if (!m_recorder) {
            m_recorder = std::make_unique<testsupport::MessageRecorder>(QStringList(), CaptureSessionObject);
            m_recorder->react = [this](const Msg& m) {
                if (react)
                    react(m);
            };
        }
        for (const char* n : names)
            m_recorder->Listen(QLatin1String(n));
    }

    // Runs the main thread's event loop until pred() or the time-out.
    bool PumpUntil(const std::function<bool()>& pred, int timeoutMs)
    {
        return testsupport::PumpUntil(pred, timeoutMs);
    }

    const std::vector<Msg>& Messages() const
    {
        static const std::vector<Msg> none;
        return m_recorder ? m_recorder->messages() : none;
    }
    void ClearMessages()
    {
        if (m_recorder)
            m_recorder->clear();
    }
    int Count(const char* name) const { return m_recorder ? m_recorder->count(QLatin1String(name)) : 0; }
    const Msg* Last(const char* name) const { return m_recorder ? m_recorder->last(QLatin1String(name)) : nullptr; }
    std::vector<std::pair<int, int>> Pairs(const char* name) const
    {
        return m_recorder ? m_recorder->pairs(QLatin1String(name)) : std::vector<std::pair<int, int>>();
    }

    std::vector<devsim::RequestRecord> Requests(int command = -1) const
    {
        std::vector<devsim::RequestRecord> out;
        for (const auto& r : server->requestLog().entries())
            if (command < 0 || r.command == command)
                out.push_back(r);
        return out;
    }
    std::vector<uint16_t> CommandSequence() const
    {
        std::vector<uint16_t> out;
        for (const auto& r : server->requestLog().entries())
            out.push_back(r.command);
        return out;
    }
    static uint32_t U32(const QByteArray& a, int offset, bool bigEndian = true)
    {
        if (a.size() < offset + 4)
            return 0xFFFFFFFFu;
        return velstra::GetU32(reinterpret_cast<const uint8_t*>(a.constData()) + offset, bigEndian);
    }

    testsupport::IsolatedHome home;
    testsupport::LogCapture log;
    std::unique_ptr<devsim::Server> server;
    std::unique_ptr<velstra::TDConfiguration> config;
    std::unique_ptr<velstra::TDCommunication> comm;
    std::function<void(const Msg&)> react;
    QString contentDir;   // empty: the source tree's content set

private:
    std::unique_ptr<testsupport::MessageRecorder> m_recorder;
};

} // namespace sessiontest
