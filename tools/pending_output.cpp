#include "pending_output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace vornaktools {

namespace {

constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file that an interrupt must not leave behind (one pending output at a time).
std::atomic<const char*> interruptedFile{nullptr};

extern "C" void removeAndDie(int signal)
{
    if (const char* path = interruptedFile.load())
        unlink(path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void watchInterrupts(const char* path)
{
    interruptedFile.store(path);
    for (int s : INTERRUPTS)
        std::signal(s, removeAndDie);
}

void stopWatchingInterrupts()
{
    for (int s : INTERRUPTS)
        std::signal(s, SIG_DFL);
    interruptedFile.store(nullptr);
}

} // namespace

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

PendingOutput::PendingOutput(const std::string& path, bool replace)
    : path_(path), temporary_(path + ".XXXXXX"), replace_(replace)
{
    const int fd = mkstemp(temporary_.data());
    if (fd < 0)
        throw std::runtime_error("cannot create a file next to " + path + ": " + std::strerror(errno));
    // mkstemp creates the file private; give it the permissions a plainly created file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    watchInterrupts(temporary_.c_str());
}

PendingOutput::~PendingOutput()
{
    if (pending_) {
        stopWatchingInterrupts();
        unlink(temporary_.c_str());
    }
}

namespace {

// A hard link refuses to replace a file that appeared meanwhile. Folders without hard links (FAT,
// some network mounts) fall back to a rename after a last look.
bool placeWithoutReplacing(const std::string& from, const std::string& to)
{
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return false;
    if (access(to.c_str(), F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

void PendingOutput::commit()
{
    const bool placed = replace_ ? std::rename(temporary_.c_str(), path_.c_str()) == 0
                                 : placeWithoutReplacing(temporary_, path_);
    const int error = errno;
    stopWatchingInterrupts();
    if (!placed)
        unlink(temporary_.c_str());
    pending_ = false;
    if (!placed)
        throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(error));
}

} // namespace vornaktools
