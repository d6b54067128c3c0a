#pragma once
// Marks a window puts on a control that is meant to break the usual rules of
// a form: a text that may be shortened ("Dlouhý ná…", the whole text in the
// tool tip, say) or a control that lies over its neighbours on purpose (a busy
// strip over a list, a floating panel). The window tests' check of what a
// user sees (testsupport::CheckWindow) reads these marks; everything not
// marked must show its whole text and keep clear of its neighbours.
#include <QWidget>

namespace velstra {

// Property names; a mark is the property set to true.
inline constexpr const char kMarkMayElide[] = "velstraMayElide";
inline constexpr const char kMarkLiesOver[] = "velstraLiesOver";

// The control shows as much of its text as fits (labels, buttons, tabs, the
// sections of a header: on a QTabBar or QHeaderView the mark covers them all).
inline void MarkMayElide(QWidget* w, bool on = true)
{
    w->setProperty(kMarkMayElide, on);
}

// The control lies over (or under) its sibling controls on purpose.
inline void MarkLiesOver(QWidget* w, bool on = true)
{
    w->setProperty(kMarkLiesOver, on);
}

inline bool MayElide(const QWidget* w)
{
    return w && w->property(kMarkMayElide).toBool();
}

inline bool LiesOver(const QWidget* w)
{
    return w && w->property(kMarkLiesOver).toBool();
}

} // namespace velstra
