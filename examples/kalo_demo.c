/* Starts the system module, walks its identity queries, runs one VPC job
 * (a 1920 x 1080 NV12 picture scaled to 640 x 360) and stops. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qo_osal.h"
#include "qo_sys.h"
#include "qo_vpc.h"

#define SRC_W 1920u
#define SRC_H 1080u
#define DST_W 640u
#define DST_H 360u
/* A full-size luma plane plus interleaved chroma at half its size: 1920 x 1080 gives 3,110,400
   bytes and 640 x 360 gives 345,600. Multiplying before dividing keeps the half exact. */
#define NV12_SIZE(w, h) ((w) * (h) * 3u / 2u)
/* Device-memory flags of a VPC picture, ORed with the physical device id. */
#define VPC_MEM_FLAGS 0x720C00u

/* Passes ret through so that a caller can branch on it while logging. The flag is only ever set,
   so a later success cannot hide an earlier failure. */
static uint32_t report(const char *step, uint32_t ret, uint32_t *failed) {
    printf("%s: 0x%08x\n", step, ret);
    if (ret != 0) {
        *failed = 1;
    }
    return ret;
}

/* Creates channel 0, scales one NV12 picture into another, waits for the
 * task and releases everything; answers 1 when any step failed. */
static uint32_t vpc_main_job(void) {
    uint32_t failed = 0;
    uint32_t phy = 0;
    uint32_t task_id = 0;
    uint32_t i;
    void *src_buf = NULL;
    void *dst_buf = NULL;
    qo_vpc_chn_attr attr;
    qo_pic_info src;
    qo_vpc_crop_resize_info region;
    const uint32_t chn = 0;

    /* Fields not assigned below, in the channel attributes as well as in the pictures and the
       region, go to the library as zero. */
    memset(&attr, 0, sizeof(attr));
    memset(&src, 0, sizeof(src));
    memset(&region, 0, sizeof(region));
    (void)QO_MPI_SYS_GetPhyDeviceId(&phy);

    /* A failed step does not return early; it is recorded and the run goes on, so there is a
       single path through the cleanup at the end. */
    report("vpc create channel", QoMpiVpcCreateChn(chn, &attr), &failed);
    report("alloc source", (uint32_t)drval_hal_mem_alloc(&src_buf, NV12_SIZE(SRC_W, SRC_H), VPC_MEM_FLAGS | phy),
           &failed);
    report("alloc output", (uint32_t)drval_hal_mem_alloc(&dst_buf, NV12_SIZE(DST_W, DST_H), VPC_MEM_FLAGS | phy),
           &failed);
    /* The allocation above may have failed without ending the job, hence the test. The pattern
       repeats every 256 bytes, for example i = 37 stores 259 mod 256 = 3. */
    if (src_buf != NULL) {
        for (i = 0; i < NV12_SIZE(SRC_W, SRC_H); ++i) {
            ((uint8_t *)src_buf)[i] = (uint8_t)(i * 7u);
        }
    }

    /* Strides equal to width and height mean no padding in either picture, which is what makes
       NV12_SIZE the right buffer size. A wider stride would need a larger allocation. */
    src.picture_address = (uint64_t)(uintptr_t)src_buf;
    src.picture_buf_size = NV12_SIZE(SRC_W, SRC_H);
    src.picture_width = SRC_W;
    src.picture_height = SRC_H;
    src.picture_width_stride = SRC_W;
    src.picture_height_stride = SRC_H;
    src.picture_format = QO_PIXEL_FORMAT_YUV420SP;
    region.dest_pic_info.picture_address = (uint64_t)(uintptr_t)dst_buf;
    region.dest_pic_info.picture_buf_size = NV12_SIZE(DST_W, DST_H);
    region.dest_pic_info.picture_width = DST_W;
    region.dest_pic_info.picture_height = DST_H;
    region.dest_pic_info.picture_width_stride = DST_W;
    region.dest_pic_info.picture_height_stride = DST_H;
    region.dest_pic_info.picture_format = QO_PIXEL_FORMAT_YUV420SP;
    /* The crop covers the whole source, and both directions shrink by the same factor, 1920 / 640
       = 1080 / 360 = 3, so the aspect ratio is kept. */
    region.crop_region.crop_width = SRC_W;
    region.crop_region.crop_height = SRC_H;
    region.resize_info.resize_width = DST_W;
    region.resize_info.resize_height = DST_H;
    region.resize_info.interpolation = OPENCV_BILINEAR;

    /* The wait needs the task id handed back here, so it runs only when the submission returned 0. */
    if (report("vpc crop resize", QoMpiVpcCropResize(chn, &src, &region, 1, &task_id, -1), &failed) == 0) {
        printf("vpc task id: %u\n", task_id);
        report("vpc wait", QoMpiVpcGetProcessResult(chn, task_id, -1), &failed);
    }
    /* The channel goes before the buffers its task reads and writes. Both pointers started as
       NULL, so a buffer that was never obtained is skipped. */
    report("vpc destroy channel", QoMpiVpcDestroyChn(chn), &failed);
    if (src_buf != NULL) {
        report("free source", (uint32_t)drval_hal_mem_free(src_buf), &failed);
    }
    if (dst_buf != NULL) {
        report("free output", (uint32_t)drval_hal_mem_free(dst_buf), &failed);
    }
    return failed;
}

int main(void) {
    char *sys_path;
    char version[QO_SYS_VERSION_LEN];
    uint32_t init_ret;
    uint32_t exit_ret;
    uint32_t device_id = 0;
    uint32_t phy_device_id = 0;
    uint32_t chip_type = 0;
    uint32_t job_failed;

    printf("soc type: %u\n", drval_get_soc_type());
    printf("driver tgid: %d\n", drval_get_tgid());
    /* The returned path is used only as a presence test and is released here; free accepts the
       NULL of an absent device. */
    sys_path = osal_get_real_path("/dev/sys", NULL);
    printf("/dev/sys: %s\n", sys_path != NULL ? "present" : "absent");
    free(sys_path);

    init_ret = QoMpiSysInit();
    printf("sys init: 0x%08x\n", init_ret);
    if (QO_MPI_SYS_GetVersion(version) == 0) {
        printf("version: %s\n", version);
    }
    printf("soc version: %d\n", GetVersion());
    /* Both ids must be read for the line to appear. A failed query merely drops its line and does
       not change the exit status. */
    if (QoMpiSysGetDeviceId(&device_id) == 0 && QO_MPI_SYS_GetPhyDeviceId(&phy_device_id) == 0) {
        printf("device id: %u, physical device id: %u\n", device_id, phy_device_id);
    }
    if (QoMpiSysGetChipType(&chip_type) == 0) {
        printf("chip type: %u\n", chip_type);
    }
    printf("tgid: %u\n", qo_mpi_sys_get_tgid());
    job_failed = vpc_main_job();
    exit_ret = QoMpiSysExit();
    printf("sys exit: 0x%08x\n", exit_ret);
    /* Success needs the start, the stop and the VPC job to have all returned 0. */
    return init_ret == 0 && exit_ret == 0 && job_failed == 0 ? 0 : 1;
}
