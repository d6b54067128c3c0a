#pragma once
// Live values of the simulated vehicle: a small model of a car standing in the
// workshop with its engine running. The engine idles, is revved up by the
// mechanic every so often and falls back to idle, while it warms up from the
// workshop's temperature. Every value is a function of the time since the
// module was started, so that a screen refreshed at the device's pace shows
// values that move as on a real vehicle (and a test can predict their range).
#include <QString>
#include <QStringList>

namespace devsim {

// The value of the named signal t seconds after the module start; false for
// an unknown name.
bool LiveSignal(const QString& name, double t, double* value);

// The names LiveSignal knows, for messages and the content check.
QStringList LiveSignalNames();

} // namespace devsim
