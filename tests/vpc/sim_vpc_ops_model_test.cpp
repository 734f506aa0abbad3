// The simulated /dev/vpc driver's rules for the colour, border, histogram,
// pyramid, LUT and batch records, driven with raw records.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "vpc_ops_test_util.h"

namespace {

using namespace vpc_ops_test;

// Talks to the driver by raw ioctl calls. The records carry the addresses of task_id_, pic_ and
// block_, so these are fixture members that live through each test body.
class SimVpcOps : public kalo_test::KaloTest {
  protected:
    void SetUp() override {
        KaloTest::SetUp();
        fd_ = ::open(kVpc, O_RDWR);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        ::close(fd_);
        KaloTest::TearDown();
    }
    // The same 28 bytes go through both requests, so the second one sees whatever the first wrote
    // into them. Without this step a task request is answered with QO_ERR_VPC_UNEXIST.
    void bind() {
        uint8_t rec[28] = {};
        rec[0] = 3;
        ASSERT_EQ(::ioctl(fd_, kAlloc, rec), 0);
        ASSERT_EQ(::ioctl(fd_, kCreate, rec), 0);
    }
    template <class T>
    static void put(std::vector<uint8_t> &rec, std::size_t off, T v) {
        // The type of the value decides how many bytes are written: 1u fills four, a uint64_t
        // eight. The offset is not checked against the size of the record.
        std::memcpy(rec.data() + off, &v, sizeof(v));
    }
    // A one-output record of func_type `func`, with the flag its operation sets.
    std::vector<uint8_t> task_record(uint32_t func) {
        std::vector<uint8_t> rec(kTaskSize, 0);
        put(rec, 0x00, func);
        put(rec, 0x08, reinterpret_cast<uint64_t>(&task_id_));
        put(rec, 0x14, 1u);
        put(rec, 0x18, reinterpret_cast<uint64_t>(&pic_));
        // Operation 9 has its output slot left null, unlike the other operations.
        if (func != 9) {
            put(rec, 0x20, reinterpret_cast<uint64_t>(&pic_));
        }
        // The flag word sits at a different offset for operations 10, 11 and 12. The others have
        // none set here.
        if (func == 10) {
            put(rec, 0x3960, 1u);
        } else if (func == 11) {
            put(rec, 0x3970, 1u);
        } else if (func == 12) {
            put(rec, 0x3820, 1u);
        }
        return rec;
    }
    // A batch record of `total` regions over one picture, with its block.
    std::vector<uint8_t> batch_record(uint32_t func, uint32_t total) {
        std::vector<uint8_t> rec(0x1030, 0);
        put(rec, 0x00, func);
        put(rec, 0x08, reinterpret_cast<uint64_t>(&task_id_));
        put(rec, 0x14, total);
        // Source pointers start at 0x18 and output pointers at 0x818. The 0x800 bytes between them
        // hold 256 slots of 8 bytes.
        for (uint32_t k = 0; k < total; ++k) {
            put(rec, 0x18 + 8 * k, reinterpret_cast<uint64_t>(&pic_));
            put(rec, 0x818 + 8 * k, reinterpret_cast<uint64_t>(&pic_));
        }
        put(rec, 0x1018, func == 14 ? 1u : 0u);
        // Just the address is stored, so a test can change block_ after building the record, as
        // long as the vector is not resized.
        put(rec, 0x1020, reinterpret_cast<uint64_t>(block_.data()));
        return rec;
    }

    int fd_ = -1;
    uint32_t task_id_ = 0;
    qo_pic_info pic_{0x1000, 6000, 64, 64, 64, 64, 1};
    std::vector<uint8_t> block_ = std::vector<uint8_t>(0x2a00, 0);
};

TEST_F(SimVpcOps, TaskRecordBlocksByOperation) {
    bind();
    struct Row {
        const char *name;
        uint32_t request, func;
        std::size_t offset;  // byte set to 1, 0 for none
        std::size_t violations;
    };
    // The same byte can be allowed for one operation and refused for another: 0x3824 passes with
    // operation 7 and counts as a violation with 12. The second output is the pointer at 0x28,
    // while the record states one output.
    const Row rows[] = {
        {"csc_conf of convert_color", kConvertColor, 4, 0x3dd8, 1},
        {"csc_conf of convert_color_v2", kConvertColor, 6, 0x3dd8, 0},
        {"border sizes of copy-make-border", kCopyMakeBorder, 7, 0x3824, 0},
        {"border_enable of copy-make-border", kCopyMakeBorder, 7, 0x3820, 1},
        {"border_info of crop-resize-make-border", kCropResizeBorder, 12, 0x2c20, 0},
        {"border sizes of crop-resize-make-border", kCropResizeBorder, 12, 0x3824, 1},
        {"pyramid block", kPyramid, 9, 0x3844, 0},
        {"output crop of the pyramid", kPyramid, 9, 0x820, 1},
        {"lut of the histogram", kCalcHist, 10, 0x3974, 1},
        {"lut of the LUT remap", kLutRemap, 11, 0x3974, 0},
        {"lut_config of the LUT remap", kLutRemap, 11, 0x3c98, 1},
        {"second output", kConvertColor, 5, 0x20 + 8, 1},
        {"func_type on another request", kLutRemap, 10, 0, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> rec = task_record(row.func);
        if (row.offset != 0) {
            rec[row.offset] = 1;
        }
        // The request succeeds even when a rule is broken, so the violation count is what tells
        // the rows apart. Rows expecting 0 after a row expecting 1 rely on the count starting over
        // at each take.
        EXPECT_EQ(::ioctl(fd_, row.request, rec.data()), 0);
        EXPECT_EQ(kalo_sim::take_violations().size(), row.violations);
    }
    // The operation's own flag is required.
    std::vector<uint8_t> rec = task_record(10);
    rec[0x3960] = 0;
    EXPECT_EQ(::ioctl(fd_, kCalcHist, rec.data()), 0);
    EXPECT_EQ(kalo_sim::take_violations().size(), 1u);
}

TEST_F(SimVpcOps, BatchRecord) {
    std::vector<uint8_t> rec = batch_record(13, 2);
    EXPECT_EQ(::ioctl(fd_, kBatchPaste, rec.data()), static_cast<int>(QO_ERR_VPC_UNEXIST));
    bind();
    block_[16 * 1] = 5;  // region 1's crop
    ASSERT_EQ(::ioctl(fd_, kBatchPaste, rec.data()), 0);
    // The call refused before bind() did not use up an id, so the first accepted task gets 1.
    EXPECT_EQ(task_id_, 1u);
    const kalo_sim::Entry e = vpc_log(kBatchPaste).back();
    EXPECT_EQ(e.before.size(), 0x1030u);
    const std::vector<uint8_t> seen = attached(e, reinterpret_cast<uint64_t>(block_.data()));
    ASSERT_EQ(seen.size(), 0x2a00u);
    EXPECT_EQ(seen[16], 5u);
    EXPECT_EQ(attached(e, reinterpret_cast<uint64_t>(&pic_)).size(), 32u);
    struct Row {
        const char *name;
        uint32_t request, func, total;
        std::size_t record_byte, block_byte;  // set to 1, 0 for none
        std::size_t violations;
    };
    // Two regions use indices 0 and 1, so index 2 is the first one past them: resize entry 0x1000
    // + 12 and source pointer 0x18 + 16. The border row uses 0x1e00 + 12, which is region 1 and
    // therefore allowed.
    const Row rows[] = {
        {"border variant", kBatchBorder, 14, 2, 0, 0x1e00 + 12, 0},
        {"func_type on another request", kBatchBorder, 13, 2, 0, 0, 1},
        {"block entry past the regions", kBatchPaste, 13, 2, 0, 0x1000 + 6 * 2, 1},
        {"border_info without borders", kBatchPaste, 13, 2, 0, 0x1e00, 1},
        {"picture past the regions", kBatchPaste, 13, 2, 0x18 + 8 * 2, 0, 1},
        {"reserved word", kBatchPaste, 13, 2, 0x101c, 0, 1},
        {"no region", kBatchPaste, 13, 0, 0, 0, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The block is shared by the rows, so it is zeroed here; a byte left from the row before
        // would add its own violation.
        std::fill(block_.begin(), block_.end(), 0);
        rec = batch_record(row.func, row.total);
        if (row.record_byte != 0) {
            rec[row.record_byte] = 1;
        }
        if (row.block_byte != 0) {
            block_[row.block_byte] = 1;
        }
        EXPECT_EQ(::ioctl(fd_, row.request, rec.data()), 0);
        EXPECT_EQ(kalo_sim::take_violations().size(), row.violations);
    }
    // A region without its output.
    rec = batch_record(13, 2);
    // The explicit uint64_t clears the whole 8-byte pointer of region 1.
    put(rec, 0x818 + 8, uint64_t{0});
    EXPECT_EQ(::ioctl(fd_, kBatchPaste, rec.data()), 0);
    EXPECT_EQ(kalo_sim::take_violations().size(), 1u);
}

}  // namespace
