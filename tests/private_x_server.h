#pragma once
// An Xvfb of a test's own, with a screen of the size the test needs and a resource database the
// test may change, without disturbing the X server that other tests share. While it lives, the
// process's DISPLAY names it, so the plug-in's own connections go there too.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class PrivateXServer {
public:
    PrivateXServer(int width, int height)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            if (std::freopen("/dev/null", "w", stderr) == nullptr)
                _exit(127);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number and a newline once it accepts connections.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return;
        name_ = ":" + number;
        if (const char* old = std::getenv("DISPLAY"))
            oldDisplay_ = old;
        setenv("DISPLAY", name_.c_str(), 1);
        display_ = XOpenDisplay(name_.c_str());
    }

    ~PrivateXServer()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
        if (!name_.empty()) {
            if (oldDisplay_.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", oldDisplay_.c_str(), 1);
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // The test's own connection; null when the server could not be started.
    Display* display() const { return display_; }

    // The root window's resource database, as xrdb would leave it; empty removes it.
    void setResources(const std::string& text) const
    {
        const Window root = DefaultRootWindow(display_);
        if (text.empty())
            XDeleteProperty(display_, root, XA_RESOURCE_MANAGER);
        else
            XChangeProperty(display_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XSync(display_, False);
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string oldDisplay_;
    Display* display_ = nullptr;
};
