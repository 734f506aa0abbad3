// The vector row kernels of the warp tables, built for SSE2.
#define KALO_WARP_ISA sse2
#define KALO_WARP_VBYTES 16
#include "vpc/vpc_warp_rows_body.h"
