#pragma once
// Core code never opens a message box itself: it hands the caption and the
// text to a sink, and the window layer shows them as a box with an OK button
// (tasks and workers route the sink through the thread-message bus).
#include <QString>
#include <functional>

namespace belvane {

using MessageSink = std::function<void(const QString& caption, const QString& text)>;

// Caption of the boxes of the update wizard's readers.
inline constexpr const char* WizardCaption = "Wizard";

} // namespace belvane
