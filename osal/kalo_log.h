// Log records of the library.
//
// Every record is one DlogRecord call with module 6 whose format starts with
// "[%s:%d][QoKalo][A%d] " (file base name, line, 631); tagged records go on
// with "<tag>:%s [Line]:%d " (function, line) and then the message. Errors
// are always written; debug, info and warning only when CheckLogLevel answers
// exactly 1, and nothing is evaluated before that answer.
#pragma once

#include "slog.h"

#define KALO_LOG_MODULE 6
#define KALO_LOG_DEBUG 0
#define KALO_LOG_INFO 1
#define KALO_LOG_WARN 2
#define KALO_LOG_ERROR 3

#define KALO_TAG_SYS "[Sys]"
#define KALO_TAG_FUNC "[Func]"
#define KALO_TAG_VB "[Vb]"
#define KALO_TAG_OSAL "[osal]"
#define KALO_TAG_VENC "[Venc]"
#define KALO_TAG_JPEGD "[JPEGD]"

#define KALO_LOG_ENABLED_(level) \
    ((level) == KALO_LOG_ERROR || CheckLogLevel(KALO_LOG_MODULE, (level)) == 1)

#define KALO_LOG_(level, fmt, ...)                                                             \
    do {                                                                                       \
        if (KALO_LOG_ENABLED_(level)) {                                                        \
            (void)DlogRecord(KALO_LOG_MODULE, (level), "[%s:%d][QoKalo][A%d] " fmt,            \
                             __FILE_NAME__, __LINE__, 631 __VA_OPT__(, ) __VA_ARGS__);         \
        }                                                                                      \
    } while (0)

#define KALO_LOG_T_(level, tag, fmt, ...) \
    KALO_LOG_(level, tag ":%s [Line]:%d " fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Untagged records (VPC, VDEC channel layer, JPEG decoder core, PNGD).
#define KALO_LOGE(fmt, ...) KALO_LOG_(KALO_LOG_ERROR, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KALO_LOGW(fmt, ...) KALO_LOG_(KALO_LOG_WARN, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KALO_LOGI(fmt, ...) KALO_LOG_(KALO_LOG_INFO, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KALO_LOGD(fmt, ...) KALO_LOG_(KALO_LOG_DEBUG, fmt __VA_OPT__(, ) __VA_ARGS__)

// Tagged records: tag is one of the KALO_TAG_* literals.
#define KALO_LOGE_T(tag, fmt, ...) KALO_LOG_T_(KALO_LOG_ERROR, tag, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KALO_LOGW_T(tag, fmt, ...) KALO_LOG_T_(KALO_LOG_WARN, tag, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KALO_LOGI_T(tag, fmt, ...) KALO_LOG_T_(KALO_LOG_INFO, tag, fmt __VA_OPT__(, ) __VA_ARGS__)
#define KALO_LOGD_T(tag, fmt, ...) KALO_LOG_T_(KALO_LOG_DEBUG, tag, fmt __VA_OPT__(, ) __VA_ARGS__)

// Timing record of an operation: "<name>_start = %llu, <name>_end = %llu",
// both raw-monotonic nanosecond readings shown in microseconds.
#define KALO_LOG_TIMING_FMT_(name) name "_start = %llu, " name "_end = %llu"
#define KALO_LOG_TIMING(name, t0_ns, t1_ns)                                     \
    KALO_LOGI(KALO_LOG_TIMING_FMT_(name), (unsigned long long)((t0_ns) / 1000), \
              (unsigned long long)((t1_ns) / 1000))
#define KALO_LOG_TIMING_T(tag, name, t0_ns, t1_ns)                                     \
    KALO_LOGI_T(tag, KALO_LOG_TIMING_FMT_(name), (unsigned long long)((t0_ns) / 1000), \
                (unsigned long long)((t1_ns) / 1000))
