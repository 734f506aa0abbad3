// The exported VPC data and names, as a caller and the dynamic linker see them.
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "vpc_test_util.h"

extern "C" int vpc_headers_c99_context_size(void);

namespace {

using namespace vpc_test;

// Read before anything has run: the table is valid from load.
TEST(VpcLayout, ContextTableStartsUnset) {
    EXPECT_EQ(vpc_headers_c99_context_size(), 208);
    for (const uint32_t i : {0u, 255u, 513u, 1025u}) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&g_chn_contex[i]);
        EXPECT_EQ(g_chn_contex[i].fd, -1);
        EXPECT_EQ(g_chn_contex[i].chn_type, VPC_CHN_TYPE_NONE);
        for (std::size_t b = 8; b < sizeof(vpc_chn_context); ++b) {
            ASSERT_EQ(bytes[b], 0) << "entry " << i << " byte " << b;
        }
    }
}

std::string run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    pclose(p);
    return out;
}

// Names between the VPC markers of the version script.
std::set<std::string> vpc_section_of_map() {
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
            if (ls >> name && name.back() == ';') {
                names.insert(name.substr(0, name.size() - 1));
            }
        }
    }
    return names;
}

TEST(VpcLayout, ExportedNames) {
    const std::string nm = run(std::string("nm -DS --defined-only ") + KALO_LIBRARY);
    std::map<std::string, std::pair<std::string, std::string>> syms;  // name -> (size, type)
    std::istringstream in(nm);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string addr, size, type, name;
        if (ls >> addr >> size >> type >> name) {
            syms[name] = {size, type};
        } 
    }
    ASSERT_TRUE(syms.count("g_chn_contex"));
    EXPECT_EQ(syms["g_chn_contex"].second, "D");
    EXPECT_EQ(std::stoull(syms["g_chn_contex"].first, nullptr, 16), 0x341A0u);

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
    };
    EXPECT_EQ(vpc_section_of_map(), expected);
    for (const std::string &name : expected) {
        EXPECT_TRUE(syms.count(name)) << name;
        if (syms.count(name) && name != "g_chn_contex") {
            EXPECT_EQ(syms[name].second, "T") << name;
        }
    }
    // Nothing of the later operations is exported before it exists.
    for (const char *name : {"qo_mpi_release_roundview_stitching_resource", "QoMpiVpcLutRemap",
                             "QoMpiVpcRoundviewStitching", "QoMpiVpcConvertColor"}) {
        EXPECT_FALSE(syms.count(name)) << name;
    }
}

}  // namespace
