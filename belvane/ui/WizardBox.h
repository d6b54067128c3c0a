#pragma once
// The message box of the module-update readers: caption "Wizard", the text
// as plain text and an OK button. Core code reaches it through a MessageSink.
#include "belvane/MessageSink.h"

#include <QString>

class QMessageBox;
class QWidget;

namespace belvane {

// A box that closes and frees itself when OK is pressed; not shown yet.
QMessageBox* CreateWizardBox(QWidget* parent, const QString& caption, const QString& text);

// A sink that shows each message as such a box, modal to `parent` (to the
// application without one), without a nested event loop: from the window
// thread at once, from any other thread queued onto it.
MessageSink WizardBoxSink(QWidget* parent = nullptr);

} // namespace belvane
