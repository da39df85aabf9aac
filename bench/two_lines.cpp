// The trivial test of the many-tests bench: two lines, built and linked as
// the nine programs are.
#include "io.h"

int main()
{
    output(1);
    output(2);
}
