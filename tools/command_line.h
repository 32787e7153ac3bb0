#pragma once
// One pass over a tool's command line. An option's value is either attached to its name
// ("--out=x.wav") or the argument after it ("--out x.wav").

#include <optional>
#include <string>

namespace vornaktools {

class CommandLine {
public:
    CommandLine(int argc, char** argv) noexcept : argc_(argc), argv_(argv) {}

    // Moves to the next argument; false after the last.
    bool next();
    // The current argument, without an attached "=value".
    const std::string& arg() const noexcept { return arg_; }
    // The current option's value; throws UsageError when none is given.
    std::string value();

private:
    int argc_;
    char** argv_;
    int i_ = 0;
    std::string arg_;
    std::optional<std::string> attached_;
};

} // namespace vornaktools
