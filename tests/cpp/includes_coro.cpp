/* Includes the C++20 add-on alone: compiled at C++20 and, to see it refused, at C++17. */
#include "ausrvc_coro.hpp"

int main(void) { return 0; }
