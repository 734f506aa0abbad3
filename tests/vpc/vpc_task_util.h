// White-box helpers: tasks submitted through the library's submit helper,
// before any picture operation exists to send them.
#pragma once

#include <time.h>

#include <memory>

#include "vpc/vpc_internal.h"
#include "vpc_test_util.h"

namespace vpc_test {

// A task on a created channel: one crop-resize output, submitted through the
// library's submit helper.
struct Task {
    qo_pic_info src{0x1000, 1920 * 1080 * 3 / 2, 1920, 1080, 1920, 1080, 1};
    qo_pic_info dst[3] = {};
    uint32_t id = 0;
    std::unique_ptr<vpc_task_cmd> cmd = std::make_unique<vpc_task_cmd>();

    uint32_t submit(uint32_t index, uint32_t outputs = 1) {
        *cmd = vpc_task_cmd{};
        cmd->func_type = VPC_FUNC_CROP_RESIZE;
        cmd->task_id = reinterpret_cast<uint64_t>(&id);
        cmd->output_count = outputs;
        cmd->source_pic = reinterpret_cast<uint64_t>(&src);
        vpc_init_task_cmd(cmd.get(), src.picture_width, src.picture_height, outputs);
        for (uint32_t i = 0; i < outputs; ++i) {
            cmd->dest_pic[i] = reinterpret_cast<uint64_t>(&dst[i]);
        }
        return vpc_submit_task(index, VPC_IOC_CROP_RESIZE, cmd.get());
    }
};

inline uint64_t raw_now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return vpc_timespec_to_us(ts.tv_sec, ts.tv_nsec);
}

}  // namespace vpc_test
