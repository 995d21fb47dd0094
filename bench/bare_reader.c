/* The smallest program that does the driver's job on the line: the yardstick bench_compare
 * measures corvane against. It opens the port raw at 1200 baud, blocks in read() until a byte
 * comes (VMIN = 1, VTIME = 0), and decodes a frame whenever it holds four bytes, with the
 * driver's frame check, dead zone and default key map. Each key event goes to standard output
 * as the driver's print sink writes it ("key-down 0x27"), one write() a line.
 *
 *   bench_bare_reader PATH
 *
 * No probe, no re-synchronisation beyond dropping a bad frame, no settings: whatever corvane
 * spends beyond this is the cost of being the driver. Ends on a hang-up or a failed read. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#define DEAD_ZONE 32
#define FIRST_HARDWARE_KEY 0x80
#define VK_LWIN 0x5B

/* Up, Down, Left, Right, then Buttons 1 to 10. */
static const unsigned char key_map[14] = {0x26, 0x28, 0x25, 0x27, 0x86, 0xC1, 0xC2,
                                          0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9};

static int x_state, y_state;
static unsigned buttons_state;

static void send_key(unsigned code, int down) {
    static const char hex[] = "0123456789abcdef";
    char line[32];
    size_t n = 0;
    const char* word = down ? "key-down 0x" : "key-up 0x";
    while (*word)
        line[n++] = *word++;
    line[n++] = hex[(code >> 4) & 0xF];
    line[n++] = hex[code & 0xF];
    line[n++] = '\n';
    while (write(1, line, n) < 0 && errno == EINTR) {
    }
}

static int direction(int position) {
    if (position > DEAD_ZONE) return 1;
    if (position < -DEAD_ZONE) return -1;
    return 0;
}

/* One axis: the key of the direction left goes up before the key of the new one goes down. */
static void axis(int* state, int now, int negative, int positive) {
    if (now == *state) return;
    if (*state != 0) send_key(key_map[*state < 0 ? negative : positive], 0);
    if (now != 0) send_key(key_map[now < 0 ? negative : positive], 1);
    *state = now;
}

static void frame(const unsigned char* b) {
    unsigned mark =
        (b[0] & 0xC0u) | ((b[1] & 0xC0u) >> 2) | ((b[2] & 0xC0u) >> 4) | ((b[3] & 0xC0u) >> 6);
    if (mark != 0xEA) return; /* not a frame: dropped */
    int x = (b[1] & 0x3F) | ((b[0] & 0x01) << 6);
    if (x > 63) x -= 128;
    int y = (b[2] & 0x3F) | ((b[0] & 0x02) << 5);
    if (y > 63) y -= 128;
    unsigned buttons = (b[3] & 0x3Fu) | ((b[0] & 0x3Cu) << 4);

    axis(&x_state, direction(x), 2, 3);
    axis(&y_state, -direction(y), 0, 1); /* positive Y is up, and Up comes first */
    for (int i = 0; i < 10; i++) {
        unsigned bit = 1u << i;
        if ((buttons & bit) == (buttons_state & bit)) continue;
        unsigned code = key_map[4 + i];
        if ((buttons & bit) && code >= FIRST_HARDWARE_KEY) send_key(VK_LWIN, 1);
        send_key(code, (buttons & bit) != 0);
    }
    buttons_state = buttons;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bench_bare_reader PATH\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_NOCTTY);
    struct termios t;
    if (fd < 0 || tcgetattr(fd, &t) != 0) {
        fprintf(stderr, "bench_bare_reader: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    cfmakeraw(&t);
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        fprintf(stderr, "bench_bare_reader: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    unsigned char buf[4];
    size_t have = 0;
    for (;;) {
        ssize_t n = read(fd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fprintf(stderr, "bench_bare_reader: read: %s\n", strerror(errno));
            return 1;
        }
        if (n == 0) return 0; /* hung up */
        have += (size_t)n;
        if (have == sizeof buf) {
            frame(buf);
            have = 0;
        }
    }
}
