#include "pending_output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornaktools {

namespace {

// The signals whose default action ends the program and that come from outside it.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                                  SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT};
constexpr size_t SIGNAL_COUNT = std::size(ENDING_SIGNALS);

// The temporary file that a signal must not leave behind (one pending output at a time). The
// handler reads it, so it must be lock-free to be safe there.
std::atomic<const char*> pendingFile{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

struct sigaction previousActions[SIGNAL_COUNT];
bool watched[SIGNAL_COUNT];

// Async-signal-safe: unlink and raise only. SA_RESETHAND has restored the default action already,
// so the raised signal ends the program as the original one would have once the handler returns.
extern "C" void removePendingAndEnd(int signal)
{
    if (const char* path = pendingFile.load())
        unlink(path);
    raise(signal);
}

sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : ENDING_SIGNALS)
        sigaddset(&set, s);
    return set;
}

void watchSignals()
{
    struct sigaction action{};
    action.sa_handler = removePendingAndEnd;
    action.sa_flags = SA_RESETHAND;
    action.sa_mask = endingSignals(); // a second signal waits until the first has ended the program
    for (size_t i = 0; i < SIGNAL_COUNT; ++i) {
        struct sigaction& before = previousActions[i];
        // Only a signal that would end the program as things stand: an ignored one (nohup) stays
        // ignored, one that something else handles (a profiler's timer) stays with it.
        watched[i] = sigaction(ENDING_SIGNALS[i], nullptr, &before) == 0 && (before.sa_flags & SA_SIGINFO) == 0 &&
                     before.sa_handler == SIG_DFL && sigaction(ENDING_SIGNALS[i], &action, nullptr) == 0;
    }
}

void stopWatchingSignals()
{
    for (size_t i = 0; i < SIGNAL_COUNT; ++i)
        if (watched[i])
            sigaction(ENDING_SIGNALS[i], &previousActions[i], nullptr);
    pendingFile.store(nullptr);
}

// Holds the ending signals back from the calling thread for its lifetime.
class SignalsHeld {
public:
    SignalsHeld()
    {
        const sigset_t set = endingSignals();
        pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

const char* kindOf(mode_t mode)
{
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

} // namespace

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string outputPathProblem(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return path + " is a folder; give the output a file name";
    return path + " is " + kindOf(st.st_mode) + ", not a regular file; the output goes to regular files only";
}

namespace {

// The folder a path's file is in.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The permissions a plainly created file gets.
mode_t plainMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

bool PendingOutput::createUnnamed()
{
    const int fd = open(folderOf(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, plainMode());
    if (fd < 0)
        return false;
    // The writer opens it again through /proc; without /proc, today's way.
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    if (access(entry.c_str(), W_OK) != 0) {
        close(fd);
        return false;
    }
    unnamed_ = fd;
    temporary_ = entry;
    return true;
}

PendingOutput::PendingOutput(const std::string& path, bool replace)
    : path_(path), temporary_(path + ".XXXXXX"), replace_(replace)
{
    if (createUnnamed())
        return;
    // Held back, no signal can come between the file's creation and the handlers knowing its name.
    const SignalsHeld held;
    watchSignals();
    const int fd = mkstemp(temporary_.data());
    if (fd < 0) {
        const int error = errno;
        stopWatchingSignals();
        throw std::runtime_error("cannot create a file next to " + path + ": " + std::strerror(error));
    }
    pendingFile.store(temporary_.c_str());
    // mkstemp creates the file private; give it the permissions a plainly created file would get.
    fchmod(fd, plainMode());
    close(fd);
}

PendingOutput::~PendingOutput()
{
    if (unnamed_ >= 0) {
        close(unnamed_); // an unnamed file that was never linked is gone with it
        return;
    }
    if (pending_) {
        // Removed before the handlers go, so a signal in between cannot leave it.
        unlink(temporary_.c_str());
        stopWatchingSignals();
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

// A link to the unnamed file under a free temporary name next to `to`; empty when none was made.
std::string linkUnderTemporaryName(const std::string& entry, const std::string& to)
{
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = to + ".";
        for (int i = 0; i < 6; ++i)
            name += LETTERS[random() % (sizeof LETTERS - 1)];
        if (linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

} // namespace

void PendingOutput::placeUnnamed()
{
    if (linkat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
    if (errno != EEXIST || !replace_)
        throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(errno));
    // Replacing: a link can take no name that exists, so the file is linked under a temporary name
    // and renamed over the old one. An ending signal waits until that is done.
    const SignalsHeld held;
    const std::string named = linkUnderTemporaryName(temporary_, path_);
    if (named.empty())
        throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(errno));
    if (std::rename(named.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        unlink(named.c_str());
        throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(error));
    }
}

void PendingOutput::commit()
{
    if (unnamed_ >= 0) {
        pending_ = false;
        const int fd = unnamed_;
        unnamed_ = -1;
        const std::string problem = outputPathProblem(path_);
        try {
            if (!problem.empty())
                throw std::runtime_error(problem);
            placeUnnamed();
        } catch (...) {
            close(fd);
            throw;
        }
        close(fd);
        return;
    }

    // The destination may have changed since the tool looked at it: a rename would replace a device
    // node or a pipe as readily as a file.
    const std::string problem = outputPathProblem(path_);
    const bool placed = problem.empty() && (replace_ ? std::rename(temporary_.c_str(), path_.c_str()) == 0
                                                     : placeWithoutReplacing(temporary_, path_));
    const int error = errno;
    if (!placed)
        unlink(temporary_.c_str());
    stopWatchingSignals();
    pending_ = false;
    if (!problem.empty())
        throw std::runtime_error(problem);
    if (!placed)
        throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(error));
}

} // namespace vornaktools
