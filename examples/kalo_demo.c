/* Starts the system module, walks its identity queries and stops it. */
#include <stdio.h>
#include <stdlib.h>

#include "qo_osal.h"
#include "qo_sys.h"

int main(void) {
    char *sys_path;
    char version[QO_SYS_VERSION_LEN];
    uint32_t init_ret;
    uint32_t exit_ret;
    uint32_t device_id = 0;
    uint32_t phy_device_id = 0;
    uint32_t chip_type = 0;

    printf("soc type: %u\n", drval_get_soc_type());
    printf("driver tgid: %d\n", drval_get_tgid());
    sys_path = osal_get_real_path("/dev/sys", NULL);
    printf("/dev/sys: %s\n", sys_path != NULL ? "present" : "absent");
    free(sys_path);

    init_ret = QoMpiSysInit();
    printf("sys init: 0x%x\n", init_ret);
    if (QO_MPI_SYS_GetVersion(version) == 0) {
        printf("version: %s\n", version);
    }
    printf("soc version: %d\n", GetVersion());
    if (QoMpiSysGetDeviceId(&device_id) == 0 && QO_MPI_SYS_GetPhyDeviceId(&phy_device_id) == 0) {
        printf("device id: %u, physical device id: %u\n", device_id, phy_device_id);
    }
    if (QoMpiSysGetChipType(&chip_type) == 0) {
        printf("chip type: %u\n", chip_type);
    }
    printf("tgid: %u\n", qo_mpi_sys_get_tgid());
    exit_ret = QoMpiSysExit();
    printf("sys exit: 0x%x\n", exit_ret);
    return init_ret == 0 && exit_ret == 0 ? 0 : 1;
}
