/* The C++ runtime that the shipped binaries carry asks the C library for arc4random, which glibc
 * only has since 2.36; answering it here from getrandom (glibc 2.25) keeps the binaries running on
 * older distributions. Hidden: nothing outside the binary sees or takes this definition. */
#include <errno.h>
#include <stdint.h>
#include <sys/random.h>
#include <time.h>

__attribute__((visibility("hidden"))) uint32_t arc4random(void)
{
    uint32_t value;
    for (;;) {
        const ssize_t got = getrandom(&value, sizeof value, 0);
        if (got == (ssize_t)sizeof value)
            return value;
        if (got < 0 && errno != EINTR)
            break;
    }
    /* No entropy source at all: the clock is a poor one, but the runtime only seeds with it. */
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)now.tv_nsec ^ (uint32_t)now.tv_sec * 2654435761u;
}
