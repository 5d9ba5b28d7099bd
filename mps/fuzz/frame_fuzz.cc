// Fuzz target: the frame reader. The input is the byte stream a client
// sends; the connection's receive reads frames from it until it fails, as
// the server's loop does. Every frame handed out must be exactly as long as
// its header says, within the limit, and followed by the NUL the decoders
// rely on.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "msg.h"

namespace {
// Far below the stream's buffer, so that writing the whole input never
// blocks.
constexpr size_t kMaxInput = 64 * 1024;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) size = kMaxInput;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    int buf = 4 * int(kMaxInput);
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    if (size > 0 && write(sv[1], data, size) != ssize_t(size)) abort();
    close(sv[1]);

    Msg m;
    m.Attach(sv[0]);
    // Each frame takes at least its 12 header bytes, so the loop is bounded
    // by the input.
    for (;;) {
        char* payload = nullptr;
        int n = m.Recv(&payload);
        if (n < 0) {
            if (payload) abort();
            break;
        }
        if (n != m.GetLength() || n > YM_MAX_FRAME_LENGTH || !payload || payload[n] != '\0') abort();
        free(payload);
    }
    close(sv[0]);
    return 0;
}
