#pragma once
// The arithmetic of the parameter page's small tools: the text size steps,
// the search filter's match and the dictionary load's progress.
#include <QString>

namespace pivella {

// The text size index after a step (the step is held within -1..+1, the
// index within 0..3).
int StepParamFontIndex(int index, int step);

// Whether the search hides a row: the search text is not empty and the name
// does not contain it, in any letter case.
bool SearchHidesRow(const QString& name, const QString& find);

// The whole load's percent of n module dictionaries while the one being
// fetched is at p percent. `attempted` counts the dictionaries started so
// far, the running one included, so attempted - 1 are done. At most 100;
// -1 when there are no dictionaries to load.
int DictLoadPercent(int p, int n, int attempted);

} // namespace pivella
