// Writing the demo's output files safely.
//
// Every picture and animation is written to a temporary file next to its
// target and renamed into place once complete, so that a failed write
// leaves the old file (or nothing) behind.  The rename replaces whatever
// has the target's name, so the target is checked first: the demo writes
// regular files only.
//
//   - A name that does not exist yet becomes a new file.
//   - An existing regular file is replaced.
//   - A symbolic link is followed, as cp follows it: the file it points
//     to is replaced and the link stays.  A link to nothing (or a loop of
//     links) is refused, since there is no file to replace.
//   - A directory, FIFO, socket or device is refused, whether named
//     directly or through a link.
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

// Writes a file through fill, which gets the open temporary file and
// returns false with a reason on failure.  Checks path with ResolveOutput
// first; returns false with a one-line reason naming path otherwise.
using FileFiller = std::function<bool(FILE* file, std::string* fault)>;
bool WriteOutputFile(const std::string& path, const FileFiller& fill, std::string* error);

}  // namespace demo

#endif
