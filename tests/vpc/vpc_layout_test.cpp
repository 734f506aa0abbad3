// The exported VPC data and names, as a caller and the dynamic linker see them.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "vpc_test_util.h"

// The function is compiled as C, so it needs C linkage here to be found by the linker. It reports
// the size of vpc_chn_context as a C compiler lays it out.
extern "C" int vpc_headers_c99_context_size(void);

namespace {

using namespace vpc_test;

// Read before anything has run: the table is valid from load.
TEST(VpcLayout, ContextTableStartsUnset) {
    EXPECT_EQ(vpc_headers_c99_context_size(), 208);
    // Samples entries across the table, including the last one: the exported size 0x341A0 divided
    // by 208 bytes gives 1026 entries, so the highest index is 1025.
    for (const uint32_t i : {0u, 255u, 513u, 1025u}) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&g_chn_contex[i]);
        EXPECT_EQ(g_chn_contex[i].fd, -1);
        EXPECT_EQ(g_chn_contex[i].chn_type, VPC_CHN_TYPE_NONE);
        // The first 8 bytes hold fd and chn_type, which were compared by value above. fd starts at
        // -1, so the entry as a whole is not zero, but everything after those fields must be.
        for (std::size_t b = 8; b < sizeof(vpc_chn_context); ++b) {
            ASSERT_EQ(bytes[b], 0) << "entry " << i << " byte " << b;
        }
    }
}

// Returns what the command writes to standard output. If the pipe cannot be opened the result is
// empty, and the exit status is not examined, so callers notice trouble through missing text.
std::string run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    std::size_t n;
    // The length from fread is used because the buffer is not null-terminated.
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

// Names between the VPC markers of the version script.
std::set<std::string> vpc_section_of_map() {
    // A map that cannot be opened yields no lines and therefore an empty set, which then fails the
    // comparison with the expected names.
    std::ifstream in(KALO_EXPORT_MAP);
    std::set<std::string> names;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.find("==== vpc ====") != std::string::npos) {
            inside = true;
        } else if (line.find("==== end vpc ====") != std::string::npos) {
            inside = false;
        } else if (inside) {
            std::istringstream ls(line);
            std::string name;
            // Takes the first word of a line and keeps it if it ends in a semicolon, so
            // "vpc_check_open;" is stored as "vpc_check_open" and other lines are passed over.
            // back() is valid because a successful read gives at least one character.
            if (ls >> name && name.back() == ';') {
                names.insert(name.substr(0, name.size() - 1));
            }
        }
    }
    return names;
}

TEST(VpcLayout, ExportedNames) {
    // Lists the dynamic symbols that the library defines, together with their sizes, so hidden
    // functions do not appear.
    const std::string nm = run(std::string("nm -DS --defined-only ") + KALO_LIBRARY);
    std::map<std::string, std::pair<std::string, std::string>> syms;  // name -> (size, type)
    std::istringstream in(nm);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string addr, size, type, name;
        // A line needs all four fields to count. A symbol printed without a size has three, so the
        // last read fails and it is skipped.
        if (ls >> addr >> size >> type >> name) {
            syms[name] = {size, type};
        } 
    }
    const std::set<std::string> expected = {
        "QoMpiVpcCreateChn", "QoMpiVpcSysCreateChn", "QoMpiVpcCreateChnEx", "QoMpiVpcCreateChnEx2",
        "QoMpiVpcSysCreateChnEx2", "QoMpiVpcDestroyChn", "qo_mpi_vpc_create_chn_", "qo_mpi_vpc_create_sys_chn_",
        "qo_mpi_vpc_create_chn_ex", "qo_mpi_vpc_create_chn_ex2", "qo_mpi_vpc_create_sys_chn_ex2",
        "qo_mpi_vpc_destroy_chn_", "trans_user_chn_id", "vpc_check_open", "vpc_check_close", "vpc_reserve_chn",
        "vpc_set_chn_state", "vpc_alloc_user_chn", "vpc_check_chn_created", "vpc_alloc_kernel_chn",
        "vpc_report_chn_full", "QoMpiVpcGetProcessResult", "QoMpiVpcSetCmdBufReadOnly", "QoMpiVpcSetChnOptAttr",
        "qo_mpi_vpc_get_process_result_", "qo_mpi_vpc_set_cmdbuf_readonly", "qo_mpi_vpc_set_chn_opt_attr_",
        "check_vpc_return_value_and_update", "vpc_check_chip_for_roundview", "vpc_init_task_cmd",
        "vpc_is_semi_planar_420_422", "padding_last_col_data", "g_chn_contex",
        // checks, validator, crop and resize
        "input_max_size_constrain", "MAX_PYRAMID_WIDTH", "MAX_PYRAMID_HEIGHT", "MAX_CSC_ALPHA",
        "vpc_get_width_stride_align", "vpc_get_min_width_stride", "vpc_check_input_format",
        "vpc_check_output_format", "vpc_check_resize_interpolation", "vpc_check_resize_interpolation_pair",
        "vpc_check_input_max_size", "vpc_check_output_max_size", "vpc_check_pic_width_height",
        "vpc_check_pic_buffer", "vpc_check_pic_stride", "vpc_check_resize_info", "vpc_check_paste_border_info",
        "check_paste_resolution", "vpc_check_pyramid_src_resolution", "vpc_check_csc_para",
        "vpc_check_pre_crop_resize_resize_para", "vpc_check_crop_resize_resize_para", "vpc_check_resolution_limit",
        "vpc_check_lut_para", "vpc_check_warp_remap_pic_format", "vpc_check_warp_transform_config",
        "vpc_check_task_param", "QoMpiVpcCrop", "QoMpiVpcResize", "QoMpiVpcCropResize", "QoMpiVpcCropResizePaste",
        "QoMpiVpcCropResizeResizePaste", "qo_mpi_vpc_crop_", "qo_mpi_vpc_resize_", "qo_mpi_vpc_crop_resize_",
        "qo_mpi_vpc_crop_resize_paste_", "qo_mpi_vpc_crop_resize_resize_paste_",
    };
    // Data symbols with their exact sizes, D for writable and R for read-only. 0x341A0 is 1026
    // contexts of 208 bytes, and 0xE4 is 19 limits of 12 bytes. Names not listed here must be
    // code.
    const std::map<std::string, std::pair<uint64_t, std::string>> data = {
        {"g_chn_contex", {0x341A0, "D"}},     {"input_max_size_constrain", {0xE4, "D"}},
        {"MAX_PYRAMID_WIDTH", {4, "R"}},      {"MAX_PYRAMID_HEIGHT", {4, "R"}},
        {"MAX_CSC_ALPHA", {4, "R"}},
    };
    // Compares whole sets, so a name added to the map without being added here fails just like a
    // missing one.
    EXPECT_EQ(vpc_section_of_map(), expected);
    for (const std::string &name : expected) {
        // Must stop the test on a missing name, because the lookups with [] below would otherwise
        // insert an empty entry.
        ASSERT_TRUE(syms.count(name)) << name;
        const auto d = data.find(name);
        if (d == data.end()) {
            EXPECT_EQ(syms[name].second, "T") << name;
        } else {
            EXPECT_EQ(syms[name].second, d->second.second) << name;
            // nm prints sizes in hexadecimal without a prefix, hence the explicit base 16.
            EXPECT_EQ(std::stoull(syms[name].first, nullptr, 16), d->second.first) << name;
        }
    }
    // Nothing of the later operations is exported before it exists.
    for (const char *name : {"vpc_submit_task"}) {
        EXPECT_FALSE(syms.count(name)) << name;
    }
}



// The size limits are data a caller may change; the checks follow them.
TEST(VpcExports, InputSizeTable) {
    static_assert(sizeof(input_max_size_constrain) == 0xE4);
    for (uint32_t i = 0; i < 19; ++i) {
        // Types 0 to 3 and 12 to 14 allow 8192 in both directions, the rest 4096. The entries are
        // stored in type order, so the index equals func_type.
        const uint32_t max = (i <= 3 || (i >= 12 && i <= 14)) ? 8192 : 4096;
        EXPECT_EQ(input_max_size_constrain[i].func_type, i);
        EXPECT_EQ(input_max_size_constrain[i].max_width, max) << i;
        EXPECT_EQ(input_max_size_constrain[i].max_height, max) << i;
    }
    EXPECT_EQ(MAX_PYRAMID_WIDTH, 2048u);
    EXPECT_EQ(MAX_PYRAMID_HEIGHT, 2048u);
    EXPECT_EQ(MAX_CSC_ALPHA, 255u);
    EXPECT_EQ(vpc_check_input_max_size(101, 10, 1), 0u);
    // The table is shared by the whole process, so the old limit is put back at the end. The
    // checks in between use EXPECT, which carries on after a failure and still reaches the
    // restore.
    const uint32_t saved = input_max_size_constrain[1].max_width;
    input_max_size_constrain[1].max_width = 100;
    EXPECT_EQ(vpc_check_input_max_size(101, 10, 1), QO_ERR_VPC_ILLEGAL_PARAM);
    // The limit is inclusive: with a maximum of 100, width 100 passes and 101 does not.
    EXPECT_EQ(vpc_check_input_max_size(100, 10, 1), 0u);
    input_max_size_constrain[1].max_width = saved;
}

}  // namespace
