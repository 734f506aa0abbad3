/* The public VENC headers compile as plain C99. */
#include "qo_venc.h"
#include "qo_venc_types.h"

int venc_headers_c99_probe(void);
int venc_headers_c99_probe(void) {
    qo_venc_stream s;
    s.pack = 0;
    return (int)sizeof(s) + (int)sizeof(venc_create_chn_info);
}
