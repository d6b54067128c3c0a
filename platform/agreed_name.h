#pragma once
// Storing a file under a name the user chose some time before the file is
// ready: a download that takes minutes, an export written screen after
// screen, a save whose question stayed open. What the user agreed to when
// the name was looked at is all that may happen when the file takes it:
//
// - the name was free: the file takes it only while it is still free, so a
//   file another program (another archive, a second starter) put there in
//   the meantime is never replaced (RenameNoReplace);
// - the user agreed to replace the file that stood there: the new file
//   replaces only that very file, and only while it is unchanged (the same
//   file of the folder, with the size and the times it had when it was
//   looked at). A file put in its place, or the same file written to since,
//   is left alone. One that has gone leaves a free name, which is taken as
//   above.
//
// Either way EEXIST means "another file stands under the name now": nothing
// has moved, the finished file is still where it was, and the caller asks
// the user again, as its own question about an existing file asks.
//
// A regular file agreed on is held while it is compared and replaced (an
// exclusive flock, as platform::HeldFile takes it), so that another program
// of the suite that holds it to change it cannot act in between. The
// replacement itself takes only that file (platform::ReplaceExpectedFile:
// the names are exchanged, and what comes out must be the agreed file,
// else it goes back), so a program that moves another file onto the name,
// or moves or removes the agreed one, without holding it, loses nothing at
// whatever moment it acts. Where the file system refuses that exchange
// (some FUSE and network file systems), the file is renamed over the name
// after a last look, and such a program can still lose its file in the
// moment between that look and the rename; no call of the system closes
// that moment there.
#include "platform/safefile.h"
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// Which file stood under a name, and in what state.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0;        // type and permissions
    int64_t size = 0;
    int64_t modifiedNs = 0;   // last change of the content
    int64_t changedNs = 0;    // last change of the content or the file's own data (renames, links, permissions)

    bool operator==(const FileStamp&) const = default;
};

// What stands under `path` (a link itself, not followed): its stamp; none
// when the name is free or holds a folder.
std::optional<FileStamp> StampOf(const QString& path);

// What a question about `path` agrees to when it is answered with "replace"
// now: what stands there (none when the name is free or holds a folder:
// then only a free name may be taken).
inline std::optional<FileStamp> AgreeToReplace(const QString& path)
{
    return StampOf(path);
}

// The permissions of a file that takes a name: those of the regular file it
// replaces, else 0644.
uint32_t PermissionsFor(const std::optional<FileStamp>& replace);

// Gives the finished file `from` the name `to` under the agreement
// `replace` (none: only a free name). 0; EEXIST when another file stands
// under the name (nothing has moved, `from` is as it was); else the errno
// of the failure (`from` is then as it was too).
int MoveToAgreedName(const QString& from, const QString& to, const std::optional<FileStamp>& replace);

// Writes `data` under `path` under the agreement `replace`: on a free name
// as CreateNewFile does (never over a file that appeared meanwhile, on
// every file system); over an agreed file through a hidden temporary file
// beside it (platform/temp_files.h) that takes the name as
// MoveToAgreedName gives it. Created; Taken (another file stands
// under the name: nothing was written there); Failed (*error: the path and
// the system's reason in English, for the log; *err the errno). Nothing is
// left behind unless Created. A replaced file's permissions are kept.
NewFile StoreAgreed(const QString& path, const QByteArray& data, const std::optional<FileStamp>& replace,
                    QString* error = nullptr, int* err = nullptr);

// The file of a log that grows under its own name, under the agreement
// `replace`: with none, `path` itself, created exclusively (O_EXCL, never
// through a link); with a file to replace, a hidden temporary file beside
// it, which the caller gives the name with MoveToAgreedName once it holds
// its head, before it grows further. Opened for reading and writing,
// close-on-exec. The descriptor, with the path made in *createdAt (encoded
// for the file system); -1 with errno (EEXIST: the free name has been
// taken).
int CreateGrowingFile(const QString& path, const std::optional<FileStamp>& replace, QByteArray* createdAt);

// Test seam: `hook` runs with the target's path just before a file takes
// its name through the calls above (the moment at which another program
// may make a file of that name). None removes it; not for use while other
// threads store files.
void SetBeforeNameTakenForTest(std::function<void(const QString& path)> hook);

// ---- Adding to the file agreed on ----
//
// A file the user agreed to add to (the answer "append" to the question
// about an existing file, or the append to the last file saved) is
// rewritten from its own content, and only that very file, as it stood when
// the user agreed: RewriteAgreed holds it (an exclusive flock, as HeldFile
// takes it), checks that the name still names the file of the agreement,
// unchanged (device, inode, type and permissions, size, times), reads it
// whole, and lets `merge` make the new content from what it read. Still
// holding it, the new content takes the place of that file only, unchanged
// (ReplaceExpectedFile: the names exchanged in one call, and exchanged back
// when what came out is not that file), so a file put in its place, written
// to, moved away or removed between the read and the store, also by a
// program that takes no lock, is left alone, and nothing is made again under
// a name whose file has gone.
enum class Rewrite {
    Stored,    // the new content stands under the name
    Changed,   // another file or a folder stands under the name, or the file agreed on was
               // changed since or is being changed by another program: nothing was written
    Gone,      // nothing stands under the name any more: nothing to add to, nothing written
    Refused,   // the name holds the link or special file agreed on: never followed, nothing written
    Failed,    // *error (the path and the reason), *err the errno; nothing written
};
// `agreed` none (the name was free or a folder when looked at) never
// rewrites anything. A file larger than `maxBytes` fails with EFBIG.
Rewrite RewriteAgreed(const QString& path, const std::optional<FileStamp>& agreed, qint64 maxBytes,
                      const std::function<QByteArray(const QByteArray& content)>& merge, QString* error = nullptr,
                      int* err = nullptr);

} // namespace platform
