// The vector row kernels of the warp tables, built for NEON.
#define KALO_WARP_ISA neon
#define KALO_WARP_VBYTES 16
#include "vpc/vpc_warp_rows_body.h"
