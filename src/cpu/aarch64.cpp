/*
 * Asks for the base page size once and keeps the answer.
 */
#include "cpu/cpu.h"

#include <unistd.h>

namespace vornak {

std::size_t hugePageBytes() noexcept
{
    static const std::size_t bytes = sysconf(_SC_PAGESIZE) == 4096 ? std::size_t(2) << 20 : 0;
    return bytes;
}

} // namespace vornak
