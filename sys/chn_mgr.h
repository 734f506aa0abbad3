// The state contract that every channel module shares on its manager
// entries. Each helper is one short critical section under the entry's
// mutex; none returns holding it, so none is held across a driver request.
#pragma once

#include <cstdint>

#include "qo_chn_mgr.h"

// FREE -> RESERVED; false (entry untouched) when the entry is not free.
bool chn_mgr_reserve(chn_mgr_entry *e) noexcept;

// Stores the kernel channel id, then the state: (CREATED, id) marks the
// channel created, (FREE, CHN_MGR_INVALID_KERNEL_ID) frees it.
void chn_mgr_set_state(chn_mgr_entry *e, uint32_t state, uint32_t kernel_chn_id) noexcept;

// True, with the kernel id in *kernel_chn_id (may be null), only when the
// entry is CREATED.
bool chn_mgr_get_created(chn_mgr_entry *e, uint32_t *kernel_chn_id) noexcept;

// Settles a created entry after the driver's answer to its destroy request.
// 0 frees it; so does `unexist`, the module's "channel does not exist" code:
// the driver has no such channel any more (say a destroy it carried out but
// answered with a failure, tried again), and an entry kept created would
// hold the number for the rest of the process. Any other answer leaves the
// entry created. True when it freed the entry.
bool chn_mgr_settle_destroy(chn_mgr_entry *e, uint32_t answer, uint32_t unexist) noexcept;

// Reserves the lowest FREE entry among table[first .. first + count - 1] and
// writes its index (relative to table) to *index; false when none is free.
bool chn_mgr_pick_free(chn_mgr_entry *table, uint32_t first, uint32_t count,
                       uint32_t *index) noexcept;
