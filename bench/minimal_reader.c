/* The least a program can do on the line: wait with poll() on the one
 * descriptor, read what came, and answer each request of a unit with that
 * unit's outputs all clear, as the panel answers when it starts. Nothing
 * is shown and nothing is kept. The cost benchmark measures the panel
 * against it.
 *
 *   orvix9_bench_minimal_reader TERMINAL
 *
 * It opens TERMINAL raw at 9600 baud, 8N1, prints "ready" once it is open,
 * and runs until the line hangs up or fails. */

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <termios.h>
#include <unistd.h>

enum { FrameSize = 3, Trailer = 0x69 };

/* Unit 0 has no address bit; units 1 to 4 each own one of the high nibble. */
static int isUnitAddress(unsigned char address)
{
    return address == 0x00 || address == 0x10 || address == 0x20 || address == 0x40 ||
           address == 0x80;
}

/* A status (function 1) or a request (function 0 with a data byte of 0): a
 * frame that means something, the only clue to where frames start. */
static int makesSense(const unsigned char *frame)
{
    const unsigned char function = frame[0] & 0x0F;
    if (function == 1)
        return isUnitAddress(frame[0] & 0xF0);
    return function == 0 && frame[1] == 0;
}

static int isRequest(const unsigned char *frame)
{
    return (frame[0] & 0x0F) == 0 && frame[1] == 0;
}

static int writeAll(int fd, const unsigned char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EAGAIN) {
            struct pollfd out = {fd, POLLOUT, 0};
            if (poll(&out, 1, 1000) <= 0)
                return 0;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        bytes += n;
        size -= (size_t)n;
    }
    return 1;
}

int main(int argc, char *argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s TERMINAL\n", argv[0]);
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct termios line;
    if (fd < 0 || tcgetattr(fd, &line) != 0) {
        perror(argv[1]);
        return 1;
    }
    cfmakeraw(&line);
    cfsetispeed(&line, B9600);
    cfsetospeed(&line, B9600);
    line.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        perror(argv[1]);
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    unsigned char frame[FrameSize];
    size_t have = 0;
    unsigned char buffer[4096];
    struct pollfd in = {fd, POLLIN, 0};
    for (;;) {
        if (poll(&in, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return 0;
        for (ssize_t i = 0; i < n; ++i) {
            frame[have++] = buffer[i];
            if (have < FrameSize)
                continue;
            if (!makesSense(frame)) {
                /* Out of step: a byte on, until frames make sense again. */
                frame[0] = frame[1];
                frame[1] = frame[2];
                have = FrameSize - 1;
                continue;
            }
            have = 0;
            if (isRequest(frame)) {
                const unsigned char answer[FrameSize] = {(unsigned char)((frame[0] & 0xF0) | 0x02),
                                                         0, Trailer};
                if (!writeAll(fd, answer, sizeof answer))
                    return 1;
            }
        }
    }
}
