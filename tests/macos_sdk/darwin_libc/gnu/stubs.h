// See ../README.md: both Mac targets are 64-bit.
#include <gnu/stubs-64.h>
