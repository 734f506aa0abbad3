// The vector row kernels of the warp tables, built for AVX2.
#define KALO_WARP_ISA avx2
#define KALO_WARP_VBYTES 32
#include "vpc/vpc_warp_rows_body.h"
