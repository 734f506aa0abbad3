// Model of /dev/svm0: binds the process's address space for the chip types
// that need it. Its one request carries the address of an all-zero record.
#include <cerrno>
#include <cstdint>

#include "sim/control/kalo_sim_model.h"
#include "sim/control/kalo_sim_sys.h"

namespace kalo_sim::svm {
namespace {

using namespace kalo_sim::model;

int bind(Call &c) {
    const uint8_t *rec = c.attach(c.arg(), kBindRecordSize);
    if (rec == nullptr) {
        return c.fail(EFAULT);
    }
    for (uint32_t i = 0; i < kBindRecordSize; ++i) {
        if (rec[i] != 0) {
            c.violation("bind record byte %u is 0x%02x, the record must be zero", i, rec[i]);
            break;
        }
    }
    return 0;
}

constexpr Request kRequests[] = {
    {kBind, 0, bind, Arg::address},
};

constexpr Model kModel{.node = kNode, .requests = kRequests};
KALO_SIM_REGISTER_MODEL(kModel);

}  // namespace
}  // namespace kalo_sim::svm
