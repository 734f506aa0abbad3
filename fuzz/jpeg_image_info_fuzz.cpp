// Fuzz target of the JPEG inspection paths: the image information and the
// send-side orientation and format, on arbitrary bytes that end at a
// PROT_NONE page so that any read past the stream crashes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_input_scope.h"
#include "qo_vdec.h"
#include "qo_vdec_jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const kalo_fuzz::InputScope scope;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t span = (size + page - 1) / page * page + page;
    auto *base = static_cast<uint8_t *>(mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED) {
        __builtin_trap();
    }
    mprotect(base + span - page, page, PROT_NONE);
    uint8_t *bytes = base + span - page - size;
    if (size > 0) {
        std::memcpy(bytes, data, size);
    }
    qo_vdec_stream s{};
    s.len = static_cast<uint32_t>(size);
    s.addr = reinterpret_cast<uint64_t>(bytes);
    qoIMG_INFO_S info{};
    const uint32_t r = qo_mpi_kalo_get_image_info(26, &s, &info);
    if (r == 0 && (info.width < 32 || info.height < 32 || info.img_buf_size == 0)) {
        __builtin_trap();
    }
    uint8_t out = 0;
    qo_vdec_pic_info pic{};
    pic.pixel_format = 10000;
    pic.buffer_addr = reinterpret_cast<uint64_t>(&out);
    pic.buffer_size = 1;
    uint32_t orientation = 0;
    if (JpegdGetUnknownImageFormat(&s, &pic, &orientation) == 0 && orientation > 8) {
        __builtin_trap();
    }
    munmap(base, span);
    return 0;
}
