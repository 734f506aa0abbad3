/* The public VPC headers compile as C99, asserts included. */
#include "qo_vpc.h"
#include "qo_vpc_drv.h"
#include "qo_vpc_roundview.h"
#include "qo_vpc_warp.h"

int vpc_headers_c99_context_size(void);
int vpc_headers_c99_context_size(void) { return (int)sizeof(vpc_chn_context); }
