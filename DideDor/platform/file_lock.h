// Advisory locks by which processes on one machine keep off a file or folder another is working on.
#pragma once

namespace didedor {

// Takes the exclusive lock of the file open on fd without waiting. True when another open of the
// file holds it (another process's, or this one's through another descriptor). A file system
// without locks leaves the file unguarded against other processes only, and answers false.
bool lockedElsewhere(int fd);

}  // namespace didedor
