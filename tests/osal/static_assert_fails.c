/* Must not compile: proves the assertion macro fires in C99 and C++. */
#include "qo_common.h"

QO_STATIC_ASSERT(0, "this assertion must fail");
