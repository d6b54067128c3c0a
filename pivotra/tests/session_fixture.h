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
#include "testsupport/testsupport.h"
#include "tools/devsim/content.h"
#include "tools/devsim/server.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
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

// One message as the window would receive it.
struct Msg {
    QString name;
    bool pair = false;
    int v1 = 0, v2 = 0;                // TSendDoubleObject<int,int>
    bool hasInt = false;
    unsigned int u = 0;                // TSendObject<unsigned int>
    int faultCode = -1;                // TInitCommTaskFault
    QString faultText;
    bool hasRecord = false;
    std::shared_ptr<pivotra::te_TA> record;   // TSendObject<te_TA>
    bool hasMain = false;
    pivotra::tOVIRA_main main;         // TSendObject<tOVIRA_main>
};

inline QString ContentDir() { return QStringLiteral(VELSTRA_SOURCE_DIR) + QStringLiteral("/tools/devsim/content"); }

class SessionFixture : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const QString& n : m_registered)
            velstra::ThreadMessaging::RemoveHandler(n);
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

    // Records every message of the names; `react` runs on the main thread after recording.
    void Listen(const std::vector<const char*>& names)
    {
        for (const char* n : names) {
            const QString name = QLatin1String(n);
            m_registered << name;
            velstra::ThreadMessaging::RegisterHandler(name, &m_context, [this](const QString& nm, velstra::TObject* o) {
                Msg m;
                m.name = nm;
                if (auto* p = velstra::ObjectAs<velstra::TSendDoubleObject<int, int>>(o)) {
                    m.pair = true;
                    m.v1 = p->Value1;
                    m.v2 = p->Value2;
                } else if (auto* u = velstra::ObjectAs<velstra::TSendObject<unsigned int>>(o)) {
                    m.hasInt = true;
                    m.u = u->Value;
                } else if (auto* f = velstra::ObjectAs<pivotra::TInitCommTaskFault>(o)) {
                    m.faultCode = f->GetCode();
                    m.faultText = f->GetText();
                } else if (auto* r = velstra::ObjectAs<velstra::TSendObject<pivotra::te_TA>>(o)) {
                    m.hasRecord = true;
                    m.record = std::make_shared<pivotra::te_TA>(r->Value);
                } else if (auto* mr = velstra::ObjectAs<velstra::TSendObject<pivotra::tOVIRA_main>>(o)) {
                    m.hasMain = true;
                    m.main = mr->Value;
                }
                msgs.push_back(m);
                if (react)
                    react(msgs.back());
            });
        }
    }

    // Runs the main thread's event loop until pred() or the time-out.
    bool PumpUntil(const std::function<bool()>& pred, int timeoutMs)
    {
        return testsupport::PumpUntil(pred, timeoutMs);
    }

    int Count(const char* name) const
    {
        int n = 0;
        for (const Msg& m : msgs)
            n += m.name == QLatin1String(name) ? 1 : 0;
        return n;
    }
    const Msg* Last(const char* name) const
    {
        for (auto it = msgs.rbegin(); it != msgs.rend(); ++it)
            if (it->name == QLatin1String(name))
                return &*it;
        return nullptr;
    }
    std::vector<std::pair<int, int>> Pairs(const char* name) const
    {
        std::vector<std::pair<int, int>> out;
        for (const Msg& m : msgs)
            if (m.name == QLatin1String(name) && m.pair)
                out.emplace_back(m.v1, m.v2);
        return out;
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
    std::vector<Msg> msgs;
    std::function<void(const Msg&)> react;
    QString contentDir;   // empty: the source tree's content set

private:
    QObject m_context;
    QStringList m_registered;
};

} // namespace sessiontest
