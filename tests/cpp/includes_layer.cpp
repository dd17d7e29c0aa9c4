/* Includes the C++ layer alone: compiled at several language levels, and as C. */
#include "ausrvc.hpp"

int main(void) { return 0; }
