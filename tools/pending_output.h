#pragma once
// An output file that appears under its final name only when it is complete. Where the file system
// allows it, the file is written without any name (O_TMPFILE in the destination's folder) and linked
// into place by commit(), so that nothing is left behind however the program ends, SIGKILL and power
// loss included. Elsewhere it is written under a temporary name in that folder and moved into place by
// commit(); a pending file that is never committed is removed, also when a signal from outside ends
// the program (interrupt, quit, termination, hang-up, broken pipe, alarms, CPU or file-size limits,
// user signals): while a file is pending those signals run a handler that removes it and ends the
// program by the same signal, and afterwards their default action is back. (Replacing a file, the
// unnamed one gets a temporary name for the instant between its link and the rename over the old
// one, with the ending signals held back: only SIGKILL there could leave it.) A signal that is ignored (nohup) or handled by something
// else when the file is created is left as it is.
// Faults of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) are left alone: memory
// that cannot be trusted must not pick the file to remove. Only regular files are written or replaced,
// never a folder, device, pipe or socket. Main-thread helper of the command-line tools; one pending
// output at a time, best created before the program starts threads of its own.

#include <string>

namespace vornaktools {

// True when both paths name the same existing file (same device and inode, whatever the names).
bool sameFile(const std::string& a, const std::string& b);

// Why an output cannot go to `path` ("x is a folder", "x is a character device, not a regular
// file"), or empty when it can: the path is free or names a regular file.
std::string outputPathProblem(const std::string& path);

class PendingOutput {
public:
    // Creates the temporary file next to `path`; throws std::runtime_error when it cannot.
    PendingOutput(const std::string& path, bool replace);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Where the writer opens the pending file: its temporary name, or the unnamed file's entry in
    // /proc/self/fd.
    const std::string& temporaryPath() const { return temporary_; }
    // Moves the file to its final name. Without `replace` a file that appeared there meanwhile is kept
    // and this throws; with it, only a regular file is replaced. Throws std::runtime_error on failure;
    // the temporary file is removed either way.
    void commit();

private:
    // The unnamed file in the destination's folder; false where the file system or /proc has none.
    bool createUnnamed();
    void placeUnnamed();

    std::string path_;
    std::string temporary_;
    bool replace_;
    bool pending_ = true;
    int unnamed_ = -1; // the unnamed file's descriptor, -1 when it has a temporary name
};

} // namespace vornaktools
