/* The baseline for the many-tests bench: runs each PATH ROUNDS times over,
 * up to JOBS at once, each with standard input from /dev/null and its
 * output to /dev/null, and reaps them: what running the programs costs
 * with nothing judged, measured or kept.
 *
 *   spawn JOBS ROUNDS PATH...
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: spawn JOBS ROUNDS PATH...\n");
        return 2;
    }
    const long jobs = strtol(argv[1], NULL, 10);
    const long rounds = strtol(argv[2], NULL, 10);
    const int paths = argc - 3;
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    long running = 0;
    int failed = 0;
    for (long r = 0; r < rounds; ++r)
        for (int i = 0; i < paths; ++i) {
            if (running == jobs) {
                int status;
                if (wait(&status) > 0)
                    --running;
            }
            char *args[] = {argv[3 + i], NULL};
            pid_t pid;
            if (posix_spawn(&pid, argv[3 + i], &io, NULL, args, environ) == 0)
                ++running;
            else
                failed = 1;
        }
    while (running > 0) {
        int status;
        if (wait(&status) < 0)
            break;
        --running;
    }
    return failed;
}
