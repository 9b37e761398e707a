// Writing the demo's output files safely.
//
// Every picture and animation is written to a temporary file next to its
// target and renamed into place once complete, so that a failed write
// leaves the old file (or nothing) behind.  The rename replaces whatever
// has the target's name, so the target is checked first: the demo writes
// regular files only.
//
//   - A name that does not exist yet becomes a new file, with the mode a
//     new file gets from the umask (0666 less the umask).
//   - An existing regular file is replaced by a file with its permission
//     bits (0777; set-id and sticky bits are not carried over) and, where
//     the process may give them, its owner and group.  Where the group
//     cannot be kept, the group's permission bits are cleared, so that the
//     demo's own group gains nothing the old group had.
//   - A file with other names (hard links) is replaced at this name only:
//     the other names keep the old contents, as with any replacement by
//     rename.
//   - A symbolic link is followed, as cp follows it: the file it points
//     to is replaced and the link stays.  The temporary file is made
//     beside that file, on its file system.  A link to nothing (or a loop
//     of links) is refused, since there is no file to replace.
//   - A directory, FIFO, socket or device is refused, whether named
//     directly or through a link.
//
// The temporary file is created exclusively (never through a name that
// already exists, a planted link included) and removed when the write
// fails or the demo is ended by SIGINT (Ctrl-C), SIGTERM, SIGHUP, SIGQUIT
// or SIGXFSZ (the file size limit) while it exists; the demo then ends by
// that signal as it would have.
#ifndef PATTERNA_DEMO_OUTPUT_FILE_H
#define PATTERNA_DEMO_OUTPUT_FILE_H

#include <cstdio>
#include <functional>
#include <string>

namespace demo {

// Checks that path may be written.  On success *target is the file to
// replace (the end of the link when path is a symbolic link, else path
// itself).  Otherwise returns false with a one-line reason, naming path,
// in *error.
bool ResolveOutput(const std::string& path, std::string* target, std::string* error);

// The name of the temporary file for target on the given attempt: in the
// target's folder, hidden, marked with the process id.  Attempts go up
// while a name is taken.
std::string TemporaryName(const std::string& target, unsigned attempt);

// Writes a file through fill, which gets the open temporary file and
// returns false with a reason on failure.  Checks path with ResolveOutput
// first; returns false with a one-line reason naming path otherwise.
using FileFiller = std::function<bool(FILE* file, std::string* fault)>;
bool WriteOutputFile(const std::string& path, const FileFiller& fill, std::string* error);

}  // namespace demo

#endif
