/* A program without the launch marker: the launcher cannot tell whether it started, so it
 * runs it once, whatever happens. Exits with the status given as its argument, silently. */
#include <stdlib.h>

int main(int argc, char** argv) { return argc > 1 ? atoi(argv[1]) : 0; }
