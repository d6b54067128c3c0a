/*
 * Records every message of the registered names from the thread-message bus. The constructor or
 * Listen registers a handler per name, each call lands in Record, and the destructor removes every
 * listened name's handler. Record fills one RecordedMessage and runs the capture and the react
 * hook. The queries then scan the stored list, matching names without regard to case.
 */
#include "testsupport/message_recorder.h"
#include "common/AbortableTask.h"
#include "testsupport/testsupport.h"

namespace testsupport {

using velstra::ObjectAs;

MessageRecorder::MessageRecorder(const QStringList& names, Capture capture)
    : m_capture(std::move(capture))
{
    for (const QString& n : names)
        Listen(n);
}

MessageRecorder::~MessageRecorder()
{
    for (const QString& n : m_listened)
        velstra::ThreadMessaging::RemoveHandler(n);
}

void MessageRecorder::Listen(const QString& name)
{
    m_listened << name;
    velstra::ThreadMessaging::RegisterHandler(name, this,
                                              [this](const QString& n, velstra::TObject* o) { Record(n, o); });
}

void MessageRecorder::Record(const QString& name, velstra::TObject* o)
{
    RecordedMessage m;
    m.name = name;
    m.hasObject = o != nullptr;
    // The object is tried against the known types in this order, and only the first match is kept.
    // Unsigned and int values are widened into the qint64 number.
    if (auto* s = ObjectAs<velstra::TSendObject<QString>>(o))
        m.text = s->Value;
    else if (auto* u = ObjectAs<velstra::TSendObject<unsigned int>>(o))
        m.number = u->Value;
    else if (auto* i = ObjectAs<velstra::TSendObject<int>>(o))
        m.number = i->Value;
    else if (auto* l = ObjectAs<velstra::TSendObject<qint64>>(o))
        m.number = l->Value;
    else if (auto* p = ObjectAs<velstra::TSendDoubleObject<int, int>>(o))
        m.pair = std::make_pair(p->Value1, p->Value2);
    else if (auto* f = ObjectAs<velstra::TTaskFault>(o)) {
        m.faultCode = f->GetCode();
        m.faultText = f->GetText();
    }
    // The capture runs before the message is stored, and only when an object came with it.
    if (m_capture && o)
        m_capture(o, m);
    m_messages.push_back(std::move(m));
    // react gets the stored element, so whatever the capture wrote is visible to it.
    if (react)
        react(m_messages.back());
}

QStringList MessageRecorder::names() const
{
    QStringList out;
    for (const RecordedMessage& m : m_messages)
        out << m.name;
    return out;
}

int MessageRecorder::count(const QString& name) const
{
    int n = 0;
    for (const RecordedMessage& m : m_messages)
        n += m.name.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return n;
}

const RecordedMessage* MessageRecorder::last(const QString& name) const
{
    for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it)
        if (it->name.compare(name, Qt::CaseInsensitive) == 0)
            return &*it;
    return nullptr;
}

std::vector<std::pair<int, int>> MessageRecorder::pairs(const QString& name) const
{
    std::vector<std::pair<int, int>> out;
    for (const RecordedMessage& m : m_messages)
        if (m.pair && m.name.compare(name, Qt::CaseInsensitive) == 0)
            out.push_back(*m.pair);
    return out;
}

bool MessageRecorder::waitFor(const QString& name, int times, int timeoutMs)
{
    // Events are pumped until the case-insensitive count reaches times. Messages recorded before
    // the call count too, so clear() first to wait only for new ones.
    return PumpUntil([&] { return count(name) >= times; }, timeoutMs);
}

} // namespace testsupport
