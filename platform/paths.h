#pragma once
#include <QString>

namespace platform {

// Full path of the running program's file.
QString ProgramFilePath();
// Folder of the running program, with a trailing "/".
QString ProgramDir();
// The common application-data folder ($XDG_DATA_HOME, else ~/.local/share),
// with a trailing "/".
QString CommonAppDataDir();
// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), with a trailing "/".
QString UserConfigDir();
// The documents folder as Qt reports it, else the home folder, with a trailing "/".
QString DocumentsDir();
// Folder for lock files standing in for named mutexes ($XDG_RUNTIME_DIR, else the temp folder).
QString RuntimeDir();

// Appends "/" when the path does not end with one.
QString WithTrailingSlash(const QString& path);

// True when the name is one plain file-name component: not empty, not "." or
// "..", and without "/", "\" or control characters.
bool IsPlainFileName(const QString& name);
// IsPlainFileName, and without ":" either. Names that come from the device,
// a file or the network must pass this before a path is built, unless the
// caller takes a colon, which is harmless here, for the sake of names that
// other systems wrote (the archive's record names).
bool IsSafeFileName(const QString& name);

} // namespace platform
