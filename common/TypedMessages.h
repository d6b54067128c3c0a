#pragma once
// Typed use of the thread-message bus (ThreadMessaging stays the bus):
//
//   a message constant carries the type of what it brings,
//       inline constexpr velstra::TMessage<QString> TTask_caption{"TTask_caption"};
//       inline constexpr velstra::TMessage<> TTask_done{"TTask_done"};   // no object
//   a worker posts it with a value of that type,
//       velstra::Post(TTask_caption, caption);
//   a window subscribes once, in its constructor, one line per message,
//       velstra::Subscribe(this, TTask_caption, &TfrmMain::msg_caption);
//   and its handler gets the value (void msg_caption(const QString&)), never a
//   null: a message that arrives without an object or with one of another
//   class is logged and dropped.
//
// A value type that is itself a TObject (a fault class) travels as it is;
// any other type travels in a TSendObject<T>. Answers to a worker go through
// the mailbox with a typed key (TMailKey<int>), put by the window's handler
// and taken by the worker.
#include "common/Common_utils.h"
#include "common/ThreadMessaging.h"
#include <QLatin1String>
#include <QString>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace velstra {

// A message name with the type of its value (void: the message has none).
// Converts to the plain name, so the bus's string calls keep working.
template <class T = void>
struct TMessage {
    const char* name;
    constexpr operator const char*() const { return name; }
    QString Name() const { return QLatin1String(name); }
};

// A mailbox key with the type of its value.
template <class T>
struct TMailKey {
    const char* name;
    constexpr operator const char*() const { return name; }
    QString Name() const { return QLatin1String(name); }
};

namespace detail {

template <class T>
using Carrier = std::conditional_t<std::is_base_of_v<TObject, T>, T, TSendObject<T>>;

template <class T>
const T& ValueOf(const Carrier<T>& c)
{
    if constexpr (std::is_base_of_v<TObject, T>)
        return c;
    else
        return c.Value;
}

template <class T>
std::unique_ptr<TObject> Wrap(T value)
{
    if constexpr (std::is_base_of_v<TObject, T>)
        return std::make_unique<T>(std::move(value));
    else
        return std::make_unique<TSendObject<T>>(std::move(value));
}

inline void LogWrongObject(const QString& what, const QString& name, bool hadObject)
{
    VLOG(LOG_ERROR, QStringLiteral("Messaging"), "ThreadMessaging::Subscribe",
         QStringLiteral("%1 %2 arrived %3; dropped")
             .arg(what, name, hadObject ? QStringLiteral("with an object of another class")
                                        : QStringLiteral("without an object")));
}

} // namespace detail

// ---- worker side ----

// Posts the message with its value; false when nobody handles it.
template <class T, class V>
bool Post(const TMessage<T>& message, V&& value)
{
    static_assert(!std::is_void_v<T>, "this message carries no value");
    return ThreadMessaging::PostMessage(message.Name(), detail::Wrap<T>(T(std::forward<V>(value))));
}
inline bool Post(const TMessage<void>& message)
{
    return ThreadMessaging::PostMessage(message.Name());
}

// Takes the oldest answer under the key, waiting like
// ThreadMessaging::WaitAndTake; nothing when stopped, when the bus closed, or
// when the entry is not of the key's type (logged).
template <class T>
std::optional<T> WaitAndTake(TMailboxOwner owner, const TMailKey<T>& key, const std::atomic<bool>* abortFlag)
{
    std::unique_ptr<TObject> o;
    if (!ThreadMessaging::WaitAndTake(owner, key.Name(), &o, abortFlag))
        return std::nullopt;
    if (auto* c = ObjectAs<detail::Carrier<T>>(o.get()))
        return detail::ValueOf<T>(*c);
    detail::LogWrongObject(QStringLiteral("Answer"), key.Name(), o != nullptr);
    return std::nullopt;
}

// ---- window side ----

// Registers the window's handler for the message (once, in the constructor).
template <class Window, class T>
void Subscribe(Window* window, const TMessage<T>& message, void (Window::*handler)(const T&))
{
    const QString name = message.Name();
    ThreadMessaging::RegisterHandler(name, static_cast<QObject*>(window),
                                     [window, handler, name](const QString&, TObject* o) {
                                         if (auto* c = ObjectAs<detail::Carrier<T>>(o))
                                             (window->*handler)(detail::ValueOf<T>(*c));
                                         else
                                             detail::LogWrongObject(QStringLiteral("Message"), name, o != nullptr);
                                     });
}
template <class Window>
void Subscribe(Window* window, const TMessage<void>& message, void (Window::*handler)())
{
    ThreadMessaging::RegisterHandler(message.Name(), static_cast<QObject*>(window),
                                     [window, handler](const QString&, TObject*) { (window->*handler)(); });
}

// Puts an answer for the worker (main thread, from a handler).
template <class T, class V>
void Put(TMailboxOwner owner, const TMailKey<T>& key, V&& value)
{
    ThreadMessaging::Put(owner, key.Name(), detail::Wrap<T>(T(std::forward<V>(value))));
}

} // namespace velstra
