/* Control record that registers the calling process with a zcl-mode decoder
 * channel; the video and PNG decoder drivers both take it. */
#ifndef QO_ZCL_H
#define QO_ZCL_H

#include "qo_common.h"

QO_EXTERN_C_BEGIN

typedef struct zcl_ctrl_info {
    uint32_t tgid;  /* process identity the driver knows this process by */
    uint32_t flag;  /* 1: the caller chose the channel number, 0: the library did */
    uint64_t value; /* 0, or the caller's value from the extended attribute */
} zcl_ctrl_info;

QO_STATIC_ASSERT(sizeof(zcl_ctrl_info) == 16, "zcl_ctrl_info size");
QO_STATIC_ASSERT(offsetof(zcl_ctrl_info, tgid) == 0x00, "zcl_ctrl_info.tgid");
QO_STATIC_ASSERT(offsetof(zcl_ctrl_info, flag) == 0x04, "zcl_ctrl_info.flag");
QO_STATIC_ASSERT(offsetof(zcl_ctrl_info, value) == 0x08, "zcl_ctrl_info.value");

QO_EXTERN_C_END

#endif /* QO_ZCL_H */
