/* Optional log-suppression service, bound only when present. */
#ifndef KALO_PLATFORM_LOG_SUPPRESSION_H
#define KALO_PLATFORM_LOG_SUPPRESSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int mpi_kalo_log_suppression_init(uint64_t *handle, uint32_t mod, uint32_t index);
int mpi_kalo_log_suppression_update(uint64_t handle, uint32_t msg, uint64_t value, uint32_t *count);
void mpi_kalo_log_suppression_exit(uint64_t handle);

#ifdef __cplusplus
}
#endif

#endif
