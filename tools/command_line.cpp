#include "command_line.h"

#include "option_number.h"

namespace vornaktools {

bool CommandLine::next()
{
    if (++i_ >= argc_)
        return false;
    arg_ = argv_[i_];
    attached_.reset();
    // Only an option carries "=value"; a file name may hold '=' itself.
    if (const size_t eq = arg_.find('='); arg_.starts_with("--") && eq != std::string::npos) {
        attached_ = arg_.substr(eq + 1);
        arg_.resize(eq);
    }
    return true;
}

std::string CommandLine::value()
{
    if (attached_)
        return *attached_;
    if (i_ + 1 >= argc_)
        throw UsageError(arg_ + " needs a value");
    return argv_[++i_];
}

} // namespace vornaktools
