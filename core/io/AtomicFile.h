// The one writer that replaces a file atomically: the model export and the plot's pictures.
#pragma once

#include <string>

namespace kardel {

// Writes `contents` under `fileName`, never leaving a partial file or a temporary behind:
// - a new name, or an existing regular file, is replaced atomically (a temporary file beside it,
//   then a rename); a replaced file keeps its permission bits, a new one gets the usual ones;
// - a name that is a symbolic link replaces the file it points to and leaves the link in place;
//   a link that leads nowhere, or a loop of links, is an error (ELOOP);
// - an existing regular file that the user may not write is refused: the process's own write
//   permission decides, and a process of the superuser, who may write anything, still refuses a
//   file whose permission bits give write permission to nobody;
// - a name that exists and is not a regular file (a device such as /dev/null, a FIFO, a terminal)
//   or that is the process's own standard output or error is written in place, never replaced;
// - a file-size limit makes the write fail with "File too large" instead of ending the process.
// Throws InputOutputError with the system's message; an earlier file then stays intact.
void ReplaceFileAtomically(const std::string& fileName, const std::string& contents);

// The system's text for an errno value ("No space left on device").
[[nodiscard]] std::string ErrnoText(int error);

} // namespace kardel
