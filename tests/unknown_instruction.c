/* A program that valgrind cannot run: it prints what lokett prints, but
 * only on a processor with AVX-512, whose instructions valgrind does not
 * decode.  Counted, it must be said not to be measured, not to have
 * failed.  (Run natively where there is no AVX-512, it dies of SIGILL.) */
#include <stdio.h>

int main(void)
{
    __asm__ volatile("vpxord %%zmm1, %%zmm1, %%zmm1" ::: "xmm1");
    printf("10\n");
    return 0;
}
