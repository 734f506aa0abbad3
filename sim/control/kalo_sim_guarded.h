// Real memory whose last byte touches an inaccessible page, so that a read or
// write one byte past the end faults at once. Used by the simulated drivers
// for the data they hand out, and by tests and fuzz targets for their own
// buffers.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace kalo_sim {

class Guarded {
  public:
    Guarded() = default;
    // n bytes (n may be 0) followed by a PROT_NONE page; aborts when the
    // mapping cannot be made.
    explicit Guarded(std::size_t n)
        : n_(n), page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        span_ = (n + page_ - 1) / page_ * page_ + page_;
        void *m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            std::abort();
        }
        base_ = static_cast<uint8_t *>(m);
        if (mprotect(base_ + span_ - page_, page_, PROT_NONE) != 0) {
            std::abort();
        }
    }
    ~Guarded() {
        if (base_ != nullptr) {
            munmap(base_, span_);
        }
    }
    Guarded(Guarded &&o) noexcept { *this = std::move(o); }
    Guarded &operator=(Guarded &&o) noexcept {
        std::swap(n_, o.n_);
        std::swap(page_, o.page_);
        std::swap(span_, o.span_);
        std::swap(base_, o.base_);
        return *this;
    }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;

    uint8_t *data() const noexcept { return base_ == nullptr ? nullptr : end() - n_; }
    uint8_t *end() const noexcept { return base_ + span_ - page_; }
    std::size_t size() const noexcept { return n_; }
    uint64_t addr() const noexcept { return reinterpret_cast<uintptr_t>(data()); }

  private:
    std::size_t n_ = 0;
    std::size_t page_ = 0;
    std::size_t span_ = 0;
    uint8_t *base_ = nullptr;
};

}  // namespace kalo_sim
