#pragma once
// An output file that appears under its final name only when it is complete: it is written under a
// temporary name in the destination's folder and moved into place by commit(); a pending file that is
// never committed is removed, also when an interrupt or termination signal ends the program (the
// signals' handlers are the default ones again afterwards). Main-thread helper of the command-line
// tools; one pending output at a time.

#include <string>

namespace vornaktools {

// True when both paths name the same existing file (same device and inode, whatever the names).
bool sameFile(const std::string& a, const std::string& b);

class PendingOutput {
public:
    // Creates the temporary file next to `path`; throws std::runtime_error when it cannot.
    PendingOutput(const std::string& path, bool replace);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::string& temporaryPath() const { return temporary_; }
    // Moves the file to its final name. Without `replace` a file that appeared there meanwhile is kept
    // and this throws. Throws std::runtime_error on failure; the temporary file is removed either way.
    void commit();

private:
    std::string path_;
    std::string temporary_;
    bool replace_;
    bool pending_ = true;
};

} // namespace vornaktools
