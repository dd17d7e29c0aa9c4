/* A program without the launch marker: the launcher cannot tell whether it started, so it
 * runs it once, whatever happens. Exits with the status given as its argument, silently,
 * or writes through a null pointer when the argument is "crash". */
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "crash") == 0) {
        volatile int* volatile nowhere = NULL; /* not known to be null here */
        *nowhere = 1;
    }
    return argc > 1 ? atoi(argv[1]) : 0;
}
