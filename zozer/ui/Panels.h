#pragma once
// The three tool panels the refresh thread places and refreshes: channels
// (ChannelPanel.h), timebase and trigger (TimebasePanel.h) and the recorder
// (Record.h). Each is an MDI child of fixed size bound to the parameter set shown.
#include "zozer/ZozerParam.h"
#include "zozer/ui/ChannelPanel.h"
#include "zozer/ui/Record.h"
#include "zozer/ui/TimebasePanel.h"
#include <QMdiSubWindow>
#include <atomic>
