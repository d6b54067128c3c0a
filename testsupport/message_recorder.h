#pragma once
// Stands in for a window on the thread-message bus: registers a handler for
// each listed message, records every message with what its object carried,
// and lets a test wait for messages while the main thread's events run.
#include "common/ThreadMessaging.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <any>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

// One message as the window received it. The common object classes are
// taken apart here; anything else goes through the recorder's capture.
struct RecordedMessage {
    QString name;
    bool hasObject = false;
    std::optional<QString> text;              // TSendObject<QString>
    std::optional<qint64> number;             // TSendObject of int, unsigned int, qint64
    std::optional<std::pair<int, int>> pair;  // TSendDoubleObject<int,int>
    std::optional<int> faultCode;             // velstra::TTaskFault
    QString faultText;
    std::any value;                           // what the capture took
};

class MessageRecorder : public QObject {
public:
    // Takes what a test needs out of an object the recorder does not know;
    // the object is gone once the handler returns.
    using Capture = std::function<void(velstra::TObject* object, RecordedMessage& into)>;

    explicit MessageRecorder(const QStringList& names = {}, Capture capture = {});
    template <class Range>
    explicit MessageRecorder(const Range& names, Capture capture = {}) : MessageRecorder(QStringList(), capture)
    {
        for (const auto& n : names)
            Listen(QString::fromLatin1(n));
    }
    ~MessageRecorder() override;   // removes its handlers
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void Listen(const QString& name);

    // Runs on the main thread after each message is recorded (a window's answer).
    std::function<void(const RecordedMessage&)> react;

    const std::vector<RecordedMessage>& messages() const { return m_messages; }
    QStringList names() const;
    int count(const QString& name) const;
    const RecordedMessage* last(const QString& name) const;
    std::vector<std::pair<int, int>> pairs(const QString& name) const;
    void clear() { m_messages.clear(); }

    // Pumps the main thread's events until `name` has arrived `times` times
    // (or the time is up: false).
    bool waitFor(const QString& name, int times = 1, int timeoutMs = 30000);

private:
    void Record(const QString& name, velstra::TObject* object);

    Capture m_capture;
    QStringList m_listened;
    std::vector<RecordedMessage> m_messages;
};

} // namespace testsupport
