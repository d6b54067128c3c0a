#pragma once
// TDCommunication: the one object through which the starter's tasks talk to
// the device. It owns the link thread (TCP/IP, USB or Bluetooth), opens and
// closes the connection with the settings of TDConfiguration, runs one
// request/reply exchange at a time by handing a task to the link and polling
// it, tells the main window when an exchange is slow (message
// "TDCommunication_slowCommunication", no object) and offers one operation per
// device command. One caller thread at a time; no lock.
#include "common/comm_layer.h"
#include "common/TypedMessages.h"
#include "common/device_packet.h"
#include "device/ZV_Dict.h"
#include <QByteArray>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace velstra {

class TDConfiguration;

inline constexpr TMessage<> TDCommunication_slowCommunication{"TDCommunication_slowCommunication"};

class TDCommunication : public DictLink {
public:
    // Reply of the menu state update: a 34-byte head and room for 640 records.
    static constexpr uint32_t UpdateHeadSize = 34;
    static constexpr uint32_t UpdateMaxRecords = 640;
    static constexpr uint32_t UpdateRecordSize = 128;
    static constexpr uint32_t UpdateBufferSize = UpdateHeadSize + UpdateMaxRecords * UpdateRecordSize;   // 81954
    static constexpr uint32_t MenuHeaderCapacity = 10000;
    static constexpr uint32_t MenuSlack = 20000;   // the menu buffer is Menu_real_size + this
    static constexpr uint32_t HWDescSize = 156;
    static constexpr uint32_t HandshakeChallengeSize = 4;
    static constexpr uint32_t HandshakeAnswerSize = 256;

    // Polling: commBegin gives up after 202 sleeps, commRequest after 2000;
    // the slow message goes out once per request after more than 100 polls
    // that moved fewer than 1000 bytes per poll on average. A device that
    // takes a second or so for every reply never makes one request that
    // long, so the polls of a run of slow requests (each waited for at least
    // SlowExchangeMs and moving fewer bytes per poll) count together as well:
    // the message goes out once per such run, when it passes 100 polls. A
    // request answered sooner, a failed one or a new connection ends the run.
    static constexpr int DefaultPollMs = 50;
    static constexpr int ConnectPollLimit = 202;
    static constexpr int RequestPollLimit = 2000;
    static constexpr int SlowAfterPolls = 100;
    static constexpr uint32_t SlowBytesPerPoll = 1000;
    static constexpr int SlowExchangeMs = 500;

    explicit TDCommunication(TDConfiguration* config);
    ~TDCommunication() override;
    TDCommunication(const TDCommunication&) = delete;
    TDCommunication& operator=(const TDCommunication&) = delete;

    // Link := a new link of that carrier, created suspended (a previous link
    // is stopped and freed first). createUSB, createBT and createLink live in
    // velstra_device_links: only a program that links that library pulls the
    // USB and Bluetooth code in.
    void createUSB();
    void createTCPIP();
    void createBT();
    // The create operation for the configuration's connection kind: "USB" ->
    // createUSB, "BT" -> createBT, anything else -> createTCPIP.
    void createLink();
    // Takes a link made elsewhere (created suspended), e.g. a test carrier.
    void setLink(std::unique_ptr<TCommLayer> link);
    TCommLayer* Link() const { return m_link.get(); }
    TDConfiguration* Config() const { return m_config; }

    // Sets up and starts the link and waits until it is connected: 0, or -1
    // (no link, the connect failed, or no connection after 202 polls).
    int commBegin();
    // Asks the link to disconnect (does not wait): 0, or -1 without a link.
    int commEnd();
    // A link exists and its link state is 2.
    bool isConnected() override;
    // One exchange: 0 done, -1 failed (no link, link busy, send or receive
    // failed, or no answer within 2000 polls). A failed exchange ends the
    // connection. When -1 is returned the link no longer holds the
    // descriptors: the caller may free them and their buffers.
    int commRequest(packet_desc_t* request, packet_desc_t* reply) override;
    // One exchange polled as the caller asks: the first look after
    // firstWaitMs, then up to pollLimit looks 50 ms apart; no slow notice.
    // 0 done; -1 the link refused the task (the connection stays); -2 the
    // exchange failed, timed out or was aborted (the connection is ended).
    // Like commRequest it returns only once the link has let go of the
    // descriptors.
    int commExchange(packet_desc_t* request, packet_desc_t* reply, int firstWaitMs, int pollLimit);

    // While set, every exchange asks `abort` at each poll; when it answers
    // true the exchange is given up at once (the connection is ended and the
    // call returns -1 once the link has let go of the buffers). Set by a task
    // for its run (AbortScope); empty: nothing aborts.
    void SetAbortCheck(std::function<bool()> abort);
    bool AbortRequested() const { return m_abort && m_abort(); }
    class AbortScope {
    public:
        AbortScope(TDCommunication* comm, std::function<bool()> abort) : m_comm(comm)
        {
            if (m_comm)
                m_comm->SetAbortCheck(std::move(abort));
        }
        ~AbortScope()
        {
            if (m_comm)
                m_comm->SetAbortCheck(nullptr);
        }
        AbortScope(const AbortScope&) = delete;
        AbortScope& operator=(const AbortScope&) = delete;

    private:
        TDCommunication* m_comm;
    };
    // Reply.Status is 0.
    bool isReplyOk() const { return Reply.Status == 0; }

    // ---- command operations (0 success, -1 exchange failed) ----
    int cmdNull();                                  // 0, keep-alive
    int cmdHello();                                 // 1
    // 8 without data: the 4-byte challenge into `challenge`; then isReplyOk.
    int readSeed(uint8_t challenge[HandshakeChallengeSize]);
    // 8 with the 256-byte answer.
    int sendKey(const uint8_t answer[HandshakeAnswerSize]);
    // 9: parses the configuration's hardware descriptor; -2 when the reply
    // is not a valid descriptor.
    int readHWDesc();
    // 10: sets the configuration's byte order; always 0.
    int testLittleEndian();
    // 64: the "ME" header into the caller's buffer (capacity 10000, or less
    // when the buffer is smaller); the caller checks Reply.Datalen.
    int readMenuHeader(uint8_t* buffer, uint32_t bufferSize);
    // 65: the menu image into the caller's buffer; capacity Menu_real_size +
    // 20000 of the configuration's menu header, never more than bufferSize.
    int readMenu(uint8_t* buffer, uint32_t bufferSize);
    // 80: sends the 4 bytes the previous update held at 14 (zeros at first)
    // and receives the update into UpdateBuffer; on failure the buffer is
    // zeroed and the result is -1.
    int readMenuDataUpdate();

    // ---- steps the tasks share ----
    // Where such a step logs: the calling task's category, source and function.
    struct LogPlace {
        QString category;
        const char* source;
        const char* function;
    };
    enum StepResult { STEP_DONE = 0, STEP_OLD_HARDWARE = 1, STEP_ABORTED = 2 };
    // Command 9: with a descriptor logs its name and type (STEP_DONE). A
    // failed exchange is the old hardware, logged, with the configuration's
    // device type set to the old hardware's (STEP_OLD_HARDWARE), unless
    // `aborted` is set by then (STEP_ABORTED, nothing changed).
    StepResult identifyHardware(const LogPlace& log, const std::atomic<bool>* aborted = nullptr);
    // The device handshake: the challenge (command 8), then the answer made
    // with the settings' key (STEP_DONE). Old hardware gives no challenge or
    // a bad status: logged, no failure (STEP_OLD_HARDWARE); a failed
    // challenge exchange with `aborted` set gives STEP_ABORTED.
    StepResult handshake(const LogPlace& log, const std::atomic<bool>* aborted = nullptr);

    // ---- menu state update as received ----
    // Bytes of the last update reply (0 before one and after a failure).
    uint32_t UpdateReceived() const { return m_updateReceived; }
    // The record count the head claims (u32 at 6, device byte order).
    uint32_t UpdateClaimedCount() const;
    // The records the reply really carries: the claimed count, cut to the
    // whole records received and to the buffer's 640.
    uint32_t UpdateRecordCount() const;
    // The vehicle key of the update (u32 at 10, device byte order).
    uint32_t UpdateVehicleKey() const;
    // Start of the records (UpdateBuffer + 34); UpdateRecordCount() of them.
    const uint8_t* UpdateRecords() const { return UpdateBuffer.data() + UpdateHeadSize; }

    // The handshake key from the settings (Belvane.ini [Zarvo] HandshakeKey,
    // else the built-in default), read afresh on each call.
    QByteArray HandshakeKey() const;

    // TCP port of the device (default "10000"); the simulator on another port.
    void SetTcpPort(const QString& port) { m_tcpPort = port; }

    // Poll interval in ms (default 50). Tests shorten it; the poll limits stay.
    void SetPollInterval(int ms) { m_pollMs = ms > 0 ? ms : 1; }
    // Polls (sleeps) of the last commBegin or commRequest.
    int LastPollCount() const { return m_lastPolls; }

    // What an exchange's polls are timed by: the time now in ms, and the wait
    // before each poll. The steady clock and a real sleep unless a test puts
    // a clock of its own here: then an exchange takes the polls and the time
    // the test gives it, however busy the machine (commBegin and the wait for
    // the link to let go of a task keep the real clock).
    struct PollClock {
        std::function<int64_t()> nowMs;
        std::function<void(int ms)> wait;
    };
    void SetPollClockForTests(PollClock clock);

    packet_desc_t Request;
    packet_desc_t Reply;

private:
    friend struct TDCommunicationTestAccess;
    // Reply of the menu state update, read only through the Update...
    // accessors, which keep to what the reply really carried.
    std::array<uint8_t, UpdateBufferSize> UpdateBuffer{};

    // Polls the running task; 0 done, -2 failed, -3 aborted, -4 out of polls.
    int pollTask(int firstWaitMs, int pollLimit, bool slowNotice);
    // Ends the connection and waits until the link has let go of the task.
    void giveUpTask();
    int simpleRequest(uint32_t command, uint8_t* requestData, uint32_t requestLen, uint8_t* replyData,
                      uint32_t capacity);
    bool dataLittleEndian() const;

    TDConfiguration* m_config = nullptr;
    std::unique_ptr<TCommLayer> m_link;
    std::array<uint8_t, HWDescSize> m_hwdesc{};
    std::array<uint8_t, HandshakeAnswerSize> m_key{};
    std::array<uint8_t, 4> m_updateToken{};
    uint8_t m_endianByte = 0;
    uint32_t m_updateReceived = 0;
    QString m_tcpPort = QStringLiteral("10000");
    int m_pollMs = DefaultPollMs;
    int m_lastPolls = 0;
    PollClock m_clock;
    // The run of slow requests so far (see SlowExchangeMs).
    struct SlowRun {
        int polls = 0;
        uint64_t bytes = 0;
        bool posted = false;
    } m_slowRun;
    std::function<bool()> m_abort;
};

} // namespace velstra
