// Simulated /dev/vdec driver, written from the driver protocol: 22 requests
// of type 'D', kernel channel ids bound to descriptors, status codes as the
// ioctl's value.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <variant>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "sim/control/kalo_sim_channels.h"
#include "sim/control/kalo_sim_model.h"
#include "sim/control/kalo_sim_vdec.h"

namespace kalo_sim::vdec {
namespace {

using model::Call;
using model::Request;

// The status codes have the top bit set, so as int they are negative. Handlers return them as the
// result of the request itself instead of going through Call::fail().
constexpr int code(uint32_t c) { return static_cast<int>(c); }
constexpr int kIllegalParam = code(0xA0058003u);
constexpr int kExist = code(0xA0058004u);
constexpr int kUnexist = code(0xA0058005u);
constexpr int kNoFrame = 0x2711;
// Limits the copy, not the request: of a 1 MiB stream the first 65536 bytes are kept, while the
// stored record still shows the full length.
constexpr std::size_t kMaxStreamCopy = 64 * 1024;

// A job made from a send record and a job plan, or a raw scripted answer.
struct PlanJob {
    JobPlan params;
    vdec_send_stream_info rec{};
};
using Job = std::variant<FrameJob, PlanJob>;

// State of one open descriptor. send_stream() and the control functions add to jobs at the back,
// and get_frame() takes from the front, so frames come out in the order they were queued.
struct Desc {
    Channel ch;
    qo_vdec_chn_status status{};
    std::deque<Job> jobs;
    // Plan for one send_stream(), which uses it up. Later sends fall back to the default again.
    std::optional<JobPlan> next;
    uint32_t last_tag = 0;
    std::set<uint32_t> tags;  // frames handed out and not released
};

using ChipKey = std::tuple<uint64_t, uint64_t, uint32_t>;

// Fills chip buffers the library has no reason to write. free_chip_buf() reports a violation if a
// byte differs when the buffer comes back.
constexpr uint8_t kCanary = 0xCA;

// A chip-process buffer the model made for a job (empty: registered by a test).
struct ChipBuf {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
    bool canary = false;
};

// Inner-buffer picture: exactly n bytes that end where a PROT_NONE page begins.
struct InnerBuf {
    // base and span describe the whole mapping, guard page included, and are what munmap needs;
    // data is the address the library gets. The struct does not unmap anything itself.
    uint8_t *base = nullptr;
    std::size_t span = 0;
    uint8_t *data = nullptr;
};

// Everything the model keeps, under one lock: handlers run concurrently.
struct State : model::ChannelTable<Desc, kKernelIds> {
    // A multimap, because a test may register the same triple more than once. Each free request
    // then removes one entry.
    std::multimap<ChipKey, ChipBuf> chip_bufs;
    uint64_t chip_freed = 0;
    uint64_t chip_token = 0;
    std::map<uint64_t, InnerBuf> inner;  // by inner_addr
    uint64_t inner_freed = 0;
    // Counts over all descriptors, so two channels never share a tag. clear() leaves this and
    // chip_token running, which keeps tags and tokens from before a reset from matching new ones.
    uint32_t tag = 0;
    int empty_answer = kNoFrame;
    bool benchmark = false;  // plain chip buffers, sent streams not kept

    // The caller holds the lock, as on_reset() does. The inner mappings have to be unmapped by
    // hand before the map is emptied, or their addresses would be lost.
    void clear() {
        clear_channels();
        chip_bufs.clear();
        chip_freed = 0;
        for (auto &[addr, b] : inner) {
            munmap(b.base, b.span);
        }
        inner.clear();
        inner_freed = 0;
        empty_answer = kNoFrame;
        benchmark = false;
    }
};

State &state() {
    // Never destroyed: the library may issue requests from its destructors.
    static State *s = new State;
    return *s;
}

template <class T>
T load(std::span<const uint8_t> bytes, std::size_t off) {
    // Copies the bytes because a field in a record need not be aligned for T. The caller must
    // ensure that off plus the size of T lies within the span.
    T v{};
    std::memcpy(&v, bytes.data() + off, sizeof(T));
    return v;
}

void run_callback(Call &c) { state().run_callback(c); }

// Runs `body` on the calling descriptor's channel when it is bound; an
// unbound descriptor answers UNEXIST.
template <class F>
int on_bound(Call &c, F &&body) {
    return state().on_bound(c, kUnexist, std::forward<F>(body));
}

// --- channels ---------------------------------------------------------------------

int create_chn(Call &c) {
    // Runs before the lock and before the id is bound, so whatever the callback changes in the
    // state is what bind() below gets to see.
    run_callback(c);
    std::span<const uint8_t> rec = c.record();
    const uint32_t kid = load<uint32_t>(rec, 0x04);
    State &s = state();
    std::lock_guard lk(s.mu);
    int answer = 0;
    // A null result means that the bind was refused and answer holds the status to return. The
    // attributes are copied only on success.
    Desc *d = s.bind(c.fd(), kid, kIllegalParam, kExist, answer);
    if (d != nullptr) {
        // The attributes start at byte 12 of this record, but at byte 0 in set_chn_attr() and
        // get_chn_attr().
        std::memcpy(&d->ch.attr, rec.data() + 0x0c, sizeof(d->ch.attr));
    }
    return answer;
}

int destroy_chn(Call &c) {
    return on_bound(c, [&](Desc &d) {
        state().unbind(d);
        return 0;
    });
}

int set_chn_attr(Call &c) {
    return on_bound(c, [&](Desc &d) {
        std::memcpy(&d.ch.attr, c.record().data(), sizeof(d.ch.attr));
        return 0;
    });
}

int get_chn_attr(Call &c) {
    return on_bound(c, [&](Desc &d) {
        std::memcpy(c.record().data(), &d.ch.attr, sizeof(d.ch.attr));
        return 0;
    });
}

int query_status(Call &c) {
    return on_bound(c, [&](Desc &d) {
        std::memcpy(c.record().data(), &d.status, sizeof(d.status));
        return 0;
    });
}

int start_recv(Call &c) {
    return on_bound(c, [](Desc &d) {
        d.ch.started = true;
        return 0;
    });
}

int stop_recv(Call &c) {
    return on_bound(c, [](Desc &d) {
        d.ch.started = false;
        return 0;
    });
}

int reset_chn(Call &c) {
    return on_bound(c, [](Desc &d) {
        // A reset is just counted. Queued jobs, tags and the started flag stay as they were.
        ++d.ch.resets;
        return 0;
    });
}

// One handler for each plain field of Channel, picked by member pointer. The copy is as long as
// the field, so the size in the request table must match it: 28 bytes for chn_param, 20 for
// protocol_param.
template <auto Member>
int store_record(Call &c) {
    return on_bound(c, [&](Desc &d) {
        auto &field = d.ch.*Member;
        std::memcpy(&field, c.record().data(), sizeof(field));
        return 0;
    });
}

template <auto Member>
int echo_record(Call &c) {
    return on_bound(c, [&](Desc &d) {
        const auto &field = d.ch.*Member;
        std::memcpy(c.record().data(), &field, sizeof(field));
        return 0;
    });
}

int set_zcl(Call &c) {
    return on_bound(c, [&](Desc &d) {
        d.ch.zcl = c.record_as<zcl_ctrl_info>();
        return 0;
    });
}

int set_precision(Call &c) {
    return on_bound(c, [&](Desc &d) {
        // Soft jobs without a precision of their own report this mode, as it stands when the frame
        // is fetched and not when the stream was sent.
        d.ch.precision_mode = c.record_as<uint32_t>();
        d.ch.precision_set = d.ch.precision_mode;
        return 0;
    });
}

int create_flag(Call &c) {
    return on_bound(c, [&](Desc &d) {
        d.ch.create_flag = c.record_as<uint32_t>();
        return 0;
    });
}

// --- streams and frames ----------------------------------------------------------

int send_stream(Call &c) {
    return on_bound(c, [&](Desc &d) {
        SentStream sent;
        sent.record = c.record_as<vdec_send_stream_info>();
        const std::size_t n = std::min<std::size_t>(sent.record.stream.len, kMaxStreamCopy);
        if (n > 0 && sent.record.stream.addr != 0 && !state().benchmark) {
            sent.bytes.resize(n);
            if (!c.read_user(sent.record.stream.addr, sent.bytes.data(), n)) {
                // An unreadable stream does not fail the request. The record is kept without bytes
                // and the job is still queued.
                sent.bytes.clear();
            }
        }
        PlanJob job;
        job.rec = sent.record;
        if (d.next) {
            job.params = *d.next;
            // Cleared at once, so a plan applies to one stream and not to those after it.
            d.next.reset();
        } else {
            // Without a plan, the channel's attribute type decides: 26 gives a Soft job, anything
            // else a Done job.
            job.params.kind = d.ch.attr.type == 26 ? JobKind::Soft : JobKind::Done;
        }
        d.jobs.emplace_back(std::move(job));
        // Benchmark mode keeps the job, which get_frame() removes again, but not the stream
        // record, which would pile up with every send.
        if (!state().benchmark) {
            d.ch.streams.push_back(std::move(sent));
        }
        return 0;
    });
}

// Returns the buffer's real address and, through token, a second made-up one. Both together with
// the size form the key that free_chip_buf() needs to find it.
uint64_t make_chip_buf(State &s, uint32_t size, const uint8_t *contents, uint64_t &token) {
    ChipBuf b;
    b.size = size;
    // At least one byte is allocated, so a size of 0 still has an address of its own. In benchmark
    // mode a buffer without contents is neither filled nor checked later.
    b.bytes.reset(new uint8_t[std::max<uint32_t>(size, 1)]);
    if (contents != nullptr) {
        std::memcpy(b.bytes.get(), contents, size);
    } else if (!s.benchmark) {
        std::memset(b.bytes.get(), kCanary, size);
        b.canary = true;
    }
    // Has to be read before b is moved into the map, which leaves b.bytes null. The array itself
    // stays where it is.
    const auto phy = reinterpret_cast<uint64_t>(b.bytes.get());
    // The running number makes each token different, even when the allocator returns an address
    // that was used before. The first is 0xC41F000000001000. It is a plain number and must not be
    // dereferenced.
    token = 0xC41F000000000000ull + (++s.chip_token) * 0x1000;
    s.chip_bufs.emplace(ChipKey{token, phy, size}, std::move(b));
    return phy;
}

uint64_t make_inner(State &s, const std::vector<uint8_t> &bytes, std::size_t n) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    InnerBuf b;
    // Whole pages for n bytes plus one guard page: with pages of 4096, n of 5000 gives 8192 + 4096
    // = 12288.
    b.span = (n + page - 1) / page * page + page;
    b.base = static_cast<uint8_t *>(mmap(nullptr, b.span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (b.base == MAP_FAILED) {
        // The job still goes out in this case, with an inner_addr of 0 in the frame.
        return 0;
    }
    mprotect(b.base + b.span - page, page, PROT_NONE);
    // Places the end of the data right at the guard page, so reading one byte too many faults. In
    // the example data is base + 3192, and 3192 + 5000 = 8192 is where the guard begins. The start
    // is therefore not page-aligned in general.
    b.data = b.base + b.span - page - n;
    // Contents longer than n are cut. Shorter ones leave the rest at zero, as the fresh anonymous
    // mapping provides it.
    std::memcpy(b.data, bytes.data(), std::min(n, bytes.size()));
    const auto addr = reinterpret_cast<uint64_t>(b.data);
    s.inner.emplace(addr, b);
    return addr;
}

// Soft jobs get a chip buffer for orientations 2 to 8. In the subset 5 to 8 width and height
// change places, which HwRot uses for its default output size.
constexpr bool rotation_due(uint32_t o) { return o >= 2 && o <= 8; }
constexpr bool turned(uint32_t o) { return o >= 5 && o <= 8; }

// Fills the frame and ext records of one job; answers the GET_FRAME answer.
int build_job(State &s, Desc &d, const PlanJob &job, qo_video_frame_info &frame, qo_vdec_stream &stream,
              vdec_ext_image_info &ext, bool &write_ext, bool &write_frame) {
    const JobPlan &sp = job.params;
    const qo_vdec_pic_info &pic = job.rec.pic_info;
    // The template is only the base: the tag and the fields set for the job kind below are written
    // over it.
    if (sp.frame_template) {
        std::memcpy(&frame, sp.frame_template->data(), sizeof(frame));
    }
    d.last_tag = ++s.tag;
    // Written after the template, so that a template cannot replace it. tag_of() reads the same
    // four bytes when the frame is released. Raw FrameJobs do not pass through here and add no
    // tag.
    std::memcpy(reinterpret_cast<uint8_t *>(&frame) + 0x104, &d.last_tag, 4);
    d.tags.insert(d.last_tag);
    stream = job.rec.stream;
    if (sp.stream_len) {
        stream.len = *sp.stream_len;
    }
    // In this function an optional value of the plan wins over the value from the send record.
    // Tests use that to make the driver answer something the library did not ask for.
    const uint32_t out_buf = sp.out_buf_size.value_or(pic.buffer_size);
    const uint32_t orientation = sp.orientation.value_or(job.rec.orientation);
    // Both records are written unless the kind says otherwise: Done leaves ext alone, and Answer
    // leaves ext alone and writes the frame only if the plan asks for it.
    write_ext = true;
    write_frame = true;
    switch (sp.kind) {
    case JobKind::Done:
        write_ext = false;
        frame.user_work_flag = sp.flag;
        break;
    case JobKind::Soft:
        ext.done = 0;
        ext.out_buf_size = out_buf;
        ext.orientation = orientation;
        ext.precision_mode = sp.precision.value_or(d.ch.precision_mode);
        frame.vir_addr = sp.vir_addr.value_or(pic.buffer_addr);
        frame.pixel_format = sp.pixel_format.value_or(pic.pixel_format);
        frame.user_work_flag = 1;
        if (rotation_due(orientation) && !sp.no_chip_buffer) {
            const uint32_t b = sp.chip_size.value_or(out_buf);
            // Passing no contents gives the buffer its canary fill, so the library may hand this
            // buffer on and free it but not write to it.
            ext.chip_phy_addr = make_chip_buf(s, b, nullptr, ext.chip_vir_addr);
            ext.before_rotate_size = b;
        }
        break;
    case JobKind::HwRot: {
        ext.done = 0;
        const auto size = static_cast<uint32_t>(sp.picture.size());
        // This buffer holds the plan's picture, so it has no canary and is not checked when freed.
        ext.chip_phy_addr = make_chip_buf(s, size, sp.picture.data(), ext.chip_vir_addr);
        ext.before_rotate_size = size;
        ext.before_rotate_width = sp.before_w;
        ext.before_rotate_height = sp.before_h;
        ext.before_rotate_width_stride = sp.before_ws;
        ext.before_rotate_height_stride = sp.before_hs;
        const bool t = turned(orientation);
        // Example: a picture of 1920 by 1080 with strides 1920 and 1088 and orientation 6 gives an
        // output of 1080 by 1920 with strides 1088 and 1920. With orientation 3 all four stay as
        // they are.
        ext.out_width = sp.out_w.value_or(t ? sp.before_h : sp.before_w);
        ext.out_height = sp.out_h.value_or(t ? sp.before_w : sp.before_h);
        ext.out_width_stride = sp.out_ws.value_or(t ? sp.before_hs : sp.before_ws);
        ext.out_height_stride = sp.out_hs.value_or(t ? sp.before_ws : sp.before_hs);
        ext.out_buf_size = out_buf;
        ext.orientation = orientation;
        ext.raw_format = sp.raw_format;
        frame.vir_addr = sp.vir_addr.value_or(pic.buffer_addr);
        frame.pixel_format = sp.pixel_format.value_or(pic.pixel_format);
        // The frame follows ext, so an overridden output size shows up in both. The strides can be
        // set apart for the frame alone, to make the two records disagree.
        frame.width = ext.out_width;
        frame.height = ext.out_height;
        frame.width_stride = sp.frame_width_stride.value_or(ext.out_width_stride);
        frame.plane_stride[0] = frame.width_stride;
        frame.height_stride = sp.frame_height_stride.value_or(ext.out_height_stride);
        frame.user_work_flag = 0;
        break;
    }
    case JobKind::Inner: {
        ext.done = sp.done;
        // The cast comes first so that the product is computed in size_t and not in 32 bits. Q of
        // 1920 and R of 1088 give 3133440 bytes.
        const std::size_t n = static_cast<std::size_t>(sp.Q) * sp.R * 3 / 2;
        frame.inner_addr = make_inner(s, sp.inner, n);
        frame.plane_stride[0] = sp.P;
        frame.plane_stride[1] = sp.Q;
        frame.plane_stride[2] = sp.R;
        frame.height_stride = sp.H;
        frame.vir_addr = sp.vir_addr.value_or(pic.buffer_addr);
        frame.user_work_flag = 6;
        break;
    }
    case JobKind::Flag4:
        ext.done = 0;
        frame.user_work_flag = 4;
        // Here only an orientation in the plan leads to a buffer; the one in the send record does
        // not count, unlike for Soft jobs.
        if (sp.orientation && !sp.no_chip_buffer) {
            ext.orientation = *sp.orientation;
            const uint32_t b = sp.chip_size.value_or(out_buf);
            ext.chip_phy_addr = make_chip_buf(s, b, nullptr, ext.chip_vir_addr);
            ext.before_rotate_size = b;
        }
        break;
    case JobKind::Answer:
        write_ext = false;
        write_frame = sp.write_frame;
        break;
    }
    return sp.answer;
}

int get_frame(Call &c) {
    return on_bound(c, [&](Desc &d) {
        const auto rec = c.record_as<vdec_get_frame_info>();
        vdec_ext_image_info ext{};
        // ext is read before a job is taken, so a bad address does not cost a frame. Starting from
        // the caller's bytes also means that fields build_job() does not set go back unchanged.
        if (!c.read_user(rec.ext, &ext, sizeof(ext))) {
            c.violation("ext record at 0x%llx is unreadable", static_cast<unsigned long long>(rec.ext));
            return kIllegalParam;
        }
        // Recorded even when no frame is ready, so each poll with a readable ext record leaves an
        // entry.
        d.ch.ext_received.push_back(ext);
        if (d.jobs.empty()) {
            return state().empty_answer;
        }
        // Moved out before the pop, which destroys the queue's element.
        const Job job = std::move(d.jobs.front());
        d.jobs.pop_front();
        bool ok = true;
        int answer = 0;
        if (const auto *raw = std::get_if<FrameJob>(&job)) {
            // Each part of a raw job is optional, and one that is missing leaves the caller's
            // memory untouched.
            if (raw->frame) {
                // The write stands before "&& ok" so that it is always tried. The other way round,
                // one failed write would skip those after it.
                ok = c.write_user(rec.frame, raw->frame->data(), raw->frame->size()) && ok;
            }
            if (raw->stream) {
                ok = c.write_user(rec.stream, raw->stream->data(), raw->stream->size()) && ok;
            }
            if (raw->ext) {
                ok = c.write_user(rec.ext, raw->ext->data(), raw->ext->size()) && ok;
            }
            answer = raw->answer;
        } else {
            qo_video_frame_info frame{};
            qo_vdec_stream stream{};
            bool write_ext = false;
            bool write_frame = false;
            answer = build_job(state(), d, std::get<PlanJob>(job), frame, stream, ext, write_ext, write_frame);
            if (write_frame) {
                ok = c.write_user(rec.frame, &frame, sizeof(frame)) && ok;
                ok = c.write_user(rec.stream, &stream, sizeof(stream)) && ok;
            }
            if (write_ext) {
                ok = c.write_user(rec.ext, &ext, sizeof(ext)) && ok;
            }
        }
        if (!ok) {
            // Noted but not turned into an error: the job is already used up, and its answer is
            // returned as planned.
            c.violation("GET_FRAME addresses are not writable");
        }
        return answer;
    });
}

// Only the three fields that name the buffer may be set.
bool only_chip_triple(std::span<const uint8_t> rec) {
    for (std::size_t i = 0; i < rec.size(); ++i) {
        // Bytes 0x20 to 0x2f hold the token and the address, 0x50 to 0x53 the size.
        // free_chip_buf() loads its key from the same offsets.
        const bool named = (i >= 0x20 && i < 0x30) || (i >= 0x50 && i < 0x54);
        if (!named && rec[i] != 0) {
            return false;
        }
    }
    return true;
}

int free_chip_buf(Call &c) {
    return on_bound(c, [&](Desc &) {
        std::span<const uint8_t> rec = c.record();
        if (!only_chip_triple(rec)) {
            // Extra bytes are reported, but the free goes on and can still succeed.
            c.violation("FREE_CHIP_BUF carries bytes outside the buffer triple");
        }
        const ChipKey key{load<uint64_t>(rec, 0x20), load<uint64_t>(rec, 0x28), load<uint32_t>(rec, 0x50)};
        State &s = state();
        auto it = s.chip_bufs.find(key);
        // All three values must match one entry, so a right address with a wrong size is refused,
        // as is a second free of a buffer already returned.
        if (it == s.chip_bufs.end()) {
            return kIllegalParam;
        }
        const ChipBuf &b = it->second;
        // The flag is tested first because registered buffers have a size of 0 and no bytes behind
        // them. The check must also come before the erase, which frees the array that b refers to.
        if (b.canary && std::any_of(b.bytes.get(), b.bytes.get() + b.size, [](uint8_t v) { return v != kCanary; })) {
            c.violation("chip buffer of %u bytes was written by the library", b.size);
        }
        s.chip_bufs.erase(it);
        ++s.chip_freed;
        return 0;
    });
}

uint32_t tag_of(const qo_video_frame_info &f) {
    uint32_t t = 0;
    std::memcpy(&t, reinterpret_cast<const uint8_t *>(&f) + 0x104, 4);
    return t;
}

int release_frame(Call &c) {
    return on_bound(c, [&](Desc &d) {
        const auto &frame = c.record_as<qo_video_frame_info>();
        // Tags are kept per descriptor, so this refuses a second release, a frame with an altered
        // tag and a frame that came from another channel.
        if (d.tags.erase(tag_of(frame)) == 0) {
            return kIllegalParam;
        }
        d.ch.released_frames.push_back(frame);
        return 0;
    });
}

int release_inner(Call &c) {
    return on_bound(c, [&](Desc &d) {
        auto &frame = c.record_as<qo_video_frame_info>();
        State &s = state();
        // The address must be exactly the one handed out. The table is shared by all descriptors,
        // so any bound one can release the buffer.
        auto it = s.inner.find(frame.inner_addr);
        if (it == s.inner.end()) {
            return kIllegalParam;
        }
        // The pages are gone from here on, so a library that still reads the picture faults at
        // once. They must be unmapped before the entry with base and span is erased.
        munmap(it->second.base, it->second.span);
        s.inner.erase(it);
        ++s.inner_freed;
        // Has to be stored before the fill below, or the log would hold only 0xEE bytes.
        d.ch.released_inner.push_back(frame);
        // The driver may write into the copy; the library must not use it.
        std::memset(&frame, 0xEE, sizeof(frame));
        return 0;
    });
}

// Request numbers and sizes are the driver protocol's literals.
constexpr Request kRequests[] = {
    {0x40484400, 72, create_chn},
    {0x00004401, 0, destroy_chn},
    {0x40284402, 40, set_chn_attr},
    {0x80284403, 40, get_chn_attr},
    {0x80484404, 72, query_status},
    {0x40784405, 120, send_stream},
    {0x00004406, 0, start_recv},
    {0x00004407, 0, stop_recv},
    {0x00004408, 0, reset_chn},
    {0x401c4409, 28, store_record<&Channel::chn_param>},
    {0x801c440a, 28, echo_record<&Channel::chn_param>},
    {0x4014440b, 20, store_record<&Channel::protocol_param>},
    {0x8014440c, 20, echo_record<&Channel::protocol_param>},
    {0xc020440d, 32, get_frame},
    {0xc060440e, 96, free_chip_buf},
    {0x4160440f, 352, release_frame},
    {0x40104410, 16, set_zcl},
    {0x40044411, 4, set_precision},
    {0x40044412, 4, create_flag},
    {0xc1604413, 352, release_inner},
    {0x40044414, 4, store_record<&Channel::display_mode>},
    {0x80044415, 4, echo_record<&Channel::display_mode>},
};

void on_close(model::Open &open) { state().close(open.fd); }

int on_open(model::Open &open) {
    state().open(open.fd);
    return 0;
}

void on_reset() {
    State &s = state();
    // clear() does not lock by itself. Without this, a handler on another thread could use the
    // maps while they are being emptied.
    std::lock_guard lk(s.mu);
    s.clear();
}

constexpr model::Model kModel{
    .node = kNode,
    .requests = kRequests,
    .on_open = on_open,
    .on_close = on_close,
    .on_reset = on_reset,
};
KALO_SIM_REGISTER_MODEL(kModel);

}  // namespace

// --- control API ------------------------------------------------------------------

void occupy_kid(uint32_t kid) { state().occupy_kid(kid); }

void free_kid(uint32_t kid) { state().free_kid(kid); }

int32_t kid_of(int fd) { return state().kid_of(fd); }

Channel channel(int fd) { return state().channel(fd); }

void set_status(int fd, const qo_vdec_chn_status &status) {
    State &s = state();
    std::lock_guard lk(s.mu);
    s.descs[fd].status = status;
}

void on_request(uint32_t nr, std::function<void(int fd)> callback) {
    state().on_request(nr, std::move(callback));
}

// Raw jobs and plan jobs share one queue, so mixed calls keep their order. A raw job is written
// out as it is, without build_job().
void push_job(int fd, const FrameJob &job) {
    State &s = state();
    std::lock_guard lk(s.mu);
    s.descs[fd].jobs.emplace_back(job);
}

// Waits for the next send_stream() and takes the send record from there. A second call before that
// send replaces the first plan.
void set_next_job(int fd, const JobPlan &params) {
    State &s = state();
    std::lock_guard lk(s.mu);
    s.descs[fd].next = params;
}

// Queues a plan directly, without any send_stream(): rec takes the place of the record that a send
// would have supplied.
void push_plan(int fd, const JobPlan &params, const vdec_send_stream_info &rec) {
    State &s = state();
    std::lock_guard lk(s.mu);
    s.descs[fd].jobs.emplace_back(PlanJob{params, rec});
}

uint32_t last_tag(int fd) {
    State &s = state();
    std::lock_guard lk(s.mu);
    return s.descs[fd].last_tag;
}

// Counts release requests that succeeded. Buffers dropped by a reset are not counted, and the
// reset sets the number back to 0.
uint64_t inner_released() {
    State &s = state();
    std::lock_guard lk(s.mu);
    return s.inner_freed;
}

std::size_t inner_outstanding() {
    State &s = state();
    std::lock_guard lk(s.mu);
    return s.inner.size();
}

// Answer of get_frame() for an empty queue, on every descriptor. A reset restores kNoFrame.
void set_empty_answer(int answer) {
    State &s = state();
    std::lock_guard lk(s.mu);
    s.empty_answer = answer;
}

void register_chip_buf(uint64_t vir, uint64_t phy, uint32_t size) {
    State &s = state();
    std::lock_guard lk(s.mu);
    // The entry has no memory behind it and no canary, so a later free only has to name the same
    // triple.
    s.chip_bufs.emplace(ChipKey{vir, phy, size}, ChipBuf{});
}

void set_benchmark_mode(bool on) {
    State &s = state();
    std::lock_guard lk(s.mu);
    // Applies to buffers made from now on; those already filled with the canary are still checked
    // when they are freed.
    s.benchmark = on;
}

uint64_t chip_bufs_freed() {
    State &s = state();
    std::lock_guard lk(s.mu);
    return s.chip_freed;
}

std::size_t chip_bufs_outstanding() {
    State &s = state();
    std::lock_guard lk(s.mu);
    // Includes buffers registered by a test, not just those made for jobs. A test can compare it
    // with 0 to find out whether the library returned everything.
    return s.chip_bufs.size();
}

}  // namespace kalo_sim::vdec
