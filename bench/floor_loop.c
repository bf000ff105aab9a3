/* The floor of the poll benchmark: a bare loop doing what a tick of the
 * programs does on the line and in the log, and nothing else. Every
 * 500 ms the fifteen live requests (purge, write, 10 ms, read one byte
 * within 500 ms), then one CSV row of the bytes.
 *
 * floor_loop DEVICE SECONDS CSV */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static const unsigned char requests[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 17};

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static void sleep_until(long long ms)
{
    struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) != 0) {
    }
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: floor_loop DEVICE SECONDS CSV\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_NOCTTY);
    FILE* csv = fopen(argv[3], "w");
    if (fd < 0 || !csv) {
        perror("floor_loop");
        return 1;
    }
    struct termios tio;
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);

    unsigned char reply[15] = {0};
    long long start = now_ms(), end = start + atol(argv[2]) * 1000;
    for (long long slot = start + 500; slot <= end; slot += 500) {
        sleep_until(slot);
        for (int i = 0; i < 15; ++i) {
            tcflush(fd, TCIFLUSH);
            if (write(fd, &requests[i], 1) != 1)
                return 1;
            struct timespec pause = {0, 10000000L};
            nanosleep(&pause, NULL);
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 500) > 0 && read(fd, &reply[i], 1) != 1)
                return 1;
        }
        for (int i = 0; i < 15; ++i)
            fprintf(csv, i ? ", %u" : "%u", reply[i]);
        fputs("\r\n", csv);
        fflush(csv);
    }
    fclose(csv);
    close(fd);
    return 0;
}
