#pragma once
// Test seam of the suite-folder routine (GetSuiteDir, GetDefaultSuiteDir and
// SetSuiteDir are declared in common/Common_utils.h).
#include <QString>

namespace velstra {

// The folder in which GetSuiteDir looks for "Belvane.ini" beside the program.
// The running program's own folder unless a test has set another; an empty
// text restores the program's folder.
QString SuiteDirProgramFolder();
void SetSuiteDirProgramFolder(const QString& folder);

// Registry key and value of the suite folder.
inline constexpr const char* kSuiteRegistryKey = "Software\\Morvek";
inline constexpr const char* kSuiteDirValue = "VelstraDir";

} // namespace velstra
