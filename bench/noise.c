/* Interference for the bench: busy for a few milliseconds, idle for a few,
 * over and again until it is killed, so that a part of the runs beside it
 * take longer, and which part changes from one run to the next. */
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    uint64_t state = argc > 1 ? strtoull(argv[1], NULL, 10) : 1;
    for (;;) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double busy = 2 + (double)((state >> 33) % 9); /* 2 to 10 ms */
        const double idle = 2 + (double)((state >> 45) % 9);
        const double end = now() + busy / 1000;
        volatile unsigned long n = 0;
        while (now() < end)
            n = n + 1;
        struct timespec pause = {0, (long)(idle * 1e6)};
        nanosleep(&pause, NULL);
    }
}
