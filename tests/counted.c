/* A program that counts as many instructions as LOOPS makes it, almost all
 * of them in work(), and prints what lokett prints, so that suite can count
 * it in lokett's place: built at two sizes, 1% apart.  Built with SUBTRACT,
 * one instruction of its loop differs and nothing else. */
#include <stdio.h>

static volatile int sink;
static volatile int loops = LOOPS;

__attribute__((noinline)) void work(int n);

void work(int n)
{
    for (int i = 0; i < n; ++i)
#ifdef SUBTRACT
        sink -= i;
#else
        sink += i;
#endif
}

int main(void)
{
    work(loops);
    printf("10\n");
    return 0;
}
