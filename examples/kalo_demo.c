/* Walks the library's basic identity queries. */
#include <stdio.h>
#include <stdlib.h>

#include "qo_osal.h"

int main(void) {
    char *sys_path;

    printf("soc type: %u\n", drval_get_soc_type());
    printf("driver tgid: %d\n", drval_get_tgid());
    sys_path = osal_get_real_path("/dev/sys", NULL);
    printf("/dev/sys: %s\n", sys_path != NULL ? "present" : "absent");
    free(sys_path);
    return 0;
}
