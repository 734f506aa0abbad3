// Handlers of the bind, dump and CSC requests of the /dev/sys model.
#pragma once

#include "sim/control/kalo_sim_model.h"

namespace kalo_sim::sys::bind_csc {

int bind(kalo_sim::model::Call &c);
int unbind(kalo_sim::model::Call &c);
int dump_info(kalo_sim::model::Call &c);
int set_csc_matrix(kalo_sim::model::Call &c);
int get_csc_matrix(kalo_sim::model::Call &c);
void reset();

}  // namespace kalo_sim::sys::bind_csc
