// Fuzz target: the lock-owner readers: the lock-info file's answer, and the
// kernel's lock table in which a flock holder is looked up. The input is
// taken as either.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "YmLockInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The answer buffer of the server (120 bytes), filled as read() would.
    char out[120];
    size_t n = size < sizeof out - 1 ? size : sizeof out - 1;
    memcpy(out, data, n);
    if (ymLockAnswerLine(out, long(n), sizeof out) && !memchr(out, '\0', sizeof out)) __builtin_trap();

    if (size == 0) return 0;
    std::vector<char> copy(data, data + size);
    FILE* table = fmemopen(copy.data(), copy.size(), "r");
    if (!table) return 0;
    // The device and inode of the seeds' lines (08:01:1234).
    ymLockTableHolder(table, (8UL << 8) | 1UL, 1234);
    fclose(table);
    return 0;
}
