// Simulated /dev/venc driver, written from the driver protocol: 44 requests
// of type 'E', kernel channel ids bound to descriptors, status codes as the
// ioctl's value. Records are read and written at their protocol offsets.
#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>

#include "sim/control/kalo_sim_channels.h"
#include "sim/control/kalo_sim_guarded.h"
#include "sim/control/kalo_sim_model.h"
#include "sim/control/kalo_sim_venc.h"

namespace kalo_sim::venc {
namespace {

using model::Call;
using model::Request;

// The same 116 bytes reach the model in two ways: create_chn reads them through a pointer, and
// requests 23 and 24 carry them as their whole record.
constexpr std::size_t kAttrSize = 116;
constexpr std::size_t kPackSize = 144;
// Upper bound release_stream puts on the caller's count before it sizes a copy with it: at most 64
// x 144 = 9,216 bytes are read.
constexpr uint32_t kMaxPacks = 64;

// What the model knows about one descriptor. The control API fills jobs and status, the request
// handlers fill the rest, and both sides work under State::mu.
struct Desc {
    Channel ch;
    std::array<uint8_t, 96> status{};
    std::deque<StreamJob> jobs;
    // release_pack checks against this copy, so a later set_buf_info does not change what a
    // channel that has already asked must give back.
    BufInfo buf;                       // as GET_BUF_INFO answered it
    // get_stream appends and release_pack erases one entry per accepted pack. An address handed
    // out twice therefore has to be released twice.
    std::vector<uint64_t> handed_out;  // drv_addr of packs not released yet
};

// Everything the model keeps, under one lock: handlers run concurrently.
struct State : model::ChannelTable<Desc, kKernelIds> {
    // Keyed by kernel channel id and not by descriptor, so an answer can be prepared before a
    // channel is bound to that id.
    std::map<uint32_t, BufInfo> buf_info;
    // The map owns the mappings: erasing an entry destroys its Guarded, which is how a released
    // pack's data goes away.
    std::map<uint64_t, kalo_sim::Guarded> placed;  // pack data in real memory, by address
    std::vector<ModParamCall> mod_calls;
    // One module parameter shared by all descriptors. Request 27 and set_mod_param write it,
    // request 28 reads it.
    std::array<uint8_t, kModParamSize> mod_param{};
    // get_stream gives this answer and empty_err together when a channel has no job queued.
    int empty_answer = -1;
    int empty_err = ETIMEDOUT;

    // Takes no lock itself, so the caller must hold mu, as on_reset does. The last two lines
    // repeat the member initialisers; keep both in step.
    void clear() {
        clear_channels();
        buf_info.clear();
        placed.clear();
        mod_calls.clear();
        mod_param.fill(0);
        empty_answer = -1;
        empty_err = ETIMEDOUT;
    }
};

State &state() {
    // Never destroyed: the library may issue requests from its destructors.
    static State *s = new State;
    return *s;
}

// Copies through memcpy because record offsets need not be aligned for T. There is no bounds
// check: off + sizeof(T) must lie within bytes.
template <class T>
T load(std::span<const uint8_t> bytes, std::size_t off) {
    T v{};
    std::memcpy(&v, bytes.data() + off, sizeof(T));
    return v;
}

// The counterpart of load, with the same precondition. The width written is that of T, so the type
// of the argument decides how many record bytes change.
template <class T>
void put(std::span<uint8_t> bytes, std::size_t off, T v) {
    std::memcpy(bytes.data() + off, &v, sizeof(T));
}

// Bytes [from, to) of the record must be zero.
void expect_zero(Call &c, std::size_t from, std::size_t to, const char *what) {
    std::span<const uint8_t> rec = c.record();
    // The range is cut at the end of the record. Only the first nonzero byte is reported, so one
    // bad range gives one violation, and the calling handler carries on afterwards.
    for (std::size_t i = from; i < to && i < rec.size(); ++i) {
        if (rec[i] != 0) {
            c.violation("%s: byte 0x%zx is 0x%02x, expected 0", what, i, rec[i]);
            return;
        }
    }
}

// create_chn and mod_param call this themselves because they do not go through on_bound, and they
// do so before taking mu.
void run_callback(Call &c) {
    state().run_callback(c);
}

// Runs `body` on the calling descriptor's channel when it is bound; an
// unbound descriptor answers UNEXIST.
template <class F>
int on_bound(Call &c, F &&body) {
    // The body runs with mu held, which place and release_pack rely on. A body must therefore not
    // lock mu again, and it can touch State directly.
    return state().on_bound(c, kUnexist, std::forward<F>(body));
}

// --- channels -----------------------------------------------------------------------

int create_chn(Call &c) {
    run_callback(c);
    std::span<const uint8_t> rec = c.record();
    // 0x74 is 116, the end of the record, so everything after the last field read below has to be
    // zero.
    expect_zero(c, 0x20, 0x74, "CREATE_CHN unset tail");
    const uint64_t attr_addr = load<uint64_t>(rec, 0x00);
    const uint64_t ex_addr = load<uint64_t>(rec, 0x08);
    const uint32_t tgid = load<uint32_t>(rec, 0x10);
    const uint32_t kid = load<uint32_t>(rec, 0x14);
    // An ex_addr of zero marks a plain create, which has no use for a tgid. The mismatch is
    // reported, yet the create still goes ahead.
    if (ex_addr == 0 && tgid != 0) {
        c.violation("CREATE_CHN: plain create carries tgid %u", tgid);
    }
    // Caller memory is copied into locals before mu is taken. If either pointer cannot be read,
    // the request ends here with nothing bound.
    std::array<uint8_t, kAttrSize> attr{};
    const uint8_t *a = c.attach(attr_addr, attr.size());
    if (a == nullptr) {
        return kIllegalParam;
    }
    std::memcpy(attr.data(), a, attr.size());
    // Stays empty for a plain create, so a reader of the channel can tell "no extended parameter"
    // from one that is all zeros.
    std::optional<std::array<uint8_t, 16>> ex;
    if (ex_addr != 0) {
        const uint8_t *e = c.attach(ex_addr, 16);
        if (e == nullptr) {
            return kIllegalParam;
        }
        ex.emplace();
        std::memcpy(ex->data(), e, 16);
    }
    State &s = state();
    std::lock_guard lk(s.mu);
    int answer = 0;
    // bind decides whether this descriptor gets the kernel id and sets answer. On a null result
    // the channel fields are left alone and answer goes back as bind set it.
    Desc *d = s.bind(c.fd(), kid, kIllegalParam, kExist, answer);
    if (d != nullptr) {
        d->ch.attr = attr;
        d->ch.ex_param = ex;
        d->ch.tgid = tgid;
        d->ch.chn = load<uint32_t>(rec, 0x18);
        d->ch.device_id = load<uint32_t>(rec, 0x1c);
    }
    return answer;
}

int destroy_chn(Call &c) {
    return on_bound(c, [&](Desc &d) {
        state().unbind(d);
        return 0;
    });
}

int get_buf_info(Call &c) {
    return on_bound(c, [&](Desc &d) {
        const auto kid = static_cast<uint32_t>(d.ch.kid);
        State &s = state();
        // An entry from set_buf_info wins. Otherwise the answer is computed from the kernel id and
        // the first word of the attributes, so a later request 23 can change the payload type
        // reported here.
        auto it = s.buf_info.find(kid);
        const BufInfo info = it != s.buf_info.end()
                                 ? it->second
                                 : default_buf_info(kid, load<uint32_t>(d.ch.attr, 0));
        std::span<uint8_t> rec = c.record();
        // Three parallel arrays: addresses at 0x00, 0x08, 0x10, process addresses at 0x18, 0x20,
        // 0x28 and sizes at 0x30, 0x34, 0x38. Record bytes not written here keep what the caller
        // sent.
        for (std::size_t i = 0; i < 3; ++i) {
            put(rec, 0x00 + 8 * i, info.phys[i]);
            put(rec, 0x18 + 8 * i, info.user[i]);
            put(rec, 0x30 + 4 * i, info.size[i]);
        }
        put(rec, 0x3c, info.payload_type);
        put(rec, 0x48, info.copy_mode);
        d.buf = info;
        return 0;
    });
}

int start_recv(Call &c) {
    return on_bound(c, [&](Desc &d) {
        d.ch.started = true;
        // Each start overwrites the previous parameter. stop_recv clears only the started flag, so
        // the last value can still be read after a stop.
        d.ch.recv_param = load<uint32_t>(c.record(), 0);
        return 0;
    });
}

int stop_recv(Call &c) {
    return on_bound(c, [](Desc &d) {
        d.ch.started = false;
        return 0;
    });
}

int query_status(Call &c) {
    return on_bound(c, [&](Desc &d) {
        std::memcpy(c.record().data(), d.status.data(), d.status.size());
        return 0;
    });
}

int request_idr(Call &c) {
    return on_bound(c, [&](Desc &d) {
        // Appended and not overwritten, so both the number and the order of the requests can be
        // checked afterwards.
        d.ch.idr.push_back(load<uint32_t>(c.record(), 0));
        return 0;
    });
}

// --- frames and streams --------------------------------------------------------------

int send_frame(Call &c) {
    // The low byte of an ioctl code is its request number: 0x41d04514 gives 0x14 = 20, the other
    // code routed here gives 19.
    const bool ex = (c.request() & 0xFFu) == 20;
    expect_zero(c, 0x004, 0x008, "SEND_FRAME pad");
    expect_zero(c, 0x184, 0x188, "SEND_FRAME pad");
    expect_zero(c, 0x1a4, 0x1a8, "SEND_FRAME pad");
    expect_zero(c, 0x1b4, 0x1b8, "SEND_FRAME pad");
    expect_zero(c, 0x1bc, 0x1c0, "SEND_FRAME pad");
    if (ex) {
        // This range includes the pad at 0x1bc checked above, so a nonzero byte there is reported
        // twice for request 20. Request 19 has no check on 0x1b8 to 0x1bb.
        expect_zero(c, 0x1b8, 0x1c8, "SEND_FRAME_EX output buffer");
    }
    return on_bound(c, [&](Desc &d) {
        SentFrame f;
        f.request = c.request();
        std::memcpy(f.record.data(), c.record().data(), f.record.size());
        d.ch.frames.push_back(f);
        return 0;
    });
}

// Copies bytes into a fresh mapping that ends against a guard page (mu held).
uint64_t place(const std::vector<uint8_t> &bytes) {
    kalo_sim::Guarded m(bytes.size());
    std::memcpy(m.data(), bytes.data(), bytes.size());
    // The address is read before the move, because m no longer owns the mapping afterwards. The
    // caller writes it into the pack's first word.
    const uint64_t a = m.addr();
    state().placed[a] = std::move(m);
    return a;
}

// Process address of driver address a in the channel's buffers, each matched
// over twice its size; 0 outside them.
uint64_t process_addr(const BufInfo &b, uint64_t a) {
    // With the default buffers of kernel id 0, 0x10009000 is 0x9000 into the first window of 2 x
    // 0x8000 bytes and gives 0x7e0000009000. Testing a >= phys first keeps the subtraction from
    // wrapping, and doubling in 64 bits keeps large sizes from overflowing.
    for (int i = 0; i < 3; ++i) {
        if (a >= b.phys[i] && a - b.phys[i] < 2 * uint64_t{b.size[i]}) {
            return b.user[i] + (a - b.phys[i]);
        }
    }
    return 0;
}

// A pack given back: drv_addr must be an address handed out, data_addr its
// process address (the address itself on a zero-copy channel) (mu held).
bool release_pack(Call &c, Desc &d, uint32_t k, uint64_t drv, uint64_t data) {
    auto it = std::find(d.handed_out.begin(), d.handed_out.end(), drv);
    if (it == d.handed_out.end()) {
        // Only the message differs here; the pack is refused either way. It singles out a caller
        // that passed the process address where the driver address belongs. drv must be nonzero
        // because process_addr answers 0 for addresses outside the buffers, which a null drv would
        // match.
        for (uint64_t h : d.handed_out) {
            if (drv != 0 && process_addr(d.buf, h) == drv) {
                c.violation(
                    "RELEASE_STREAM: pack %u drv_addr 0x%llx is the process address of 0x%llx", k,
                    static_cast<unsigned long long>(drv), static_cast<unsigned long long>(h));
                return false;
            }
        }
        c.violation("RELEASE_STREAM: pack %u drv_addr 0x%llx was never handed out", k,
                    static_cast<unsigned long long>(drv));
        return false;
    }
    // With copy_mode 0 both addresses must be equal. Otherwise the process address is worked out
    // from the buffers last answered to this descriptor.
    const uint64_t want = d.buf.copy_mode == 0 ? drv : process_addr(d.buf, drv);
    if (data != want) {
        c.violation("RELEASE_STREAM: pack %u data_addr 0x%llx, expected 0x%llx", k,
                    static_cast<unsigned long long>(data), static_cast<unsigned long long>(want));
        return false;
    }
    // Reached only when both addresses match, so a refused pack stays outstanding and can be given
    // back again. The erase below does nothing for an address that place did not create.
    d.handed_out.erase(it);
    state().placed.erase(drv);
    return true;
}

int get_stream(Call &c) {
    expect_zero(c, 0x004, 0x008, "GET_STREAM pad");
    expect_zero(c, 0x188, 0x1a0, "GET_STREAM driver fields");
    return on_bound(c, [&](Desc &d) {
        // Does not wait for a job: an empty queue is answered at once with the configured errno
        // and value.
        if (d.jobs.empty()) {
            c.set_errno(state().empty_err);
            return state().empty_answer;
        }
        // The job leaves the queue before its answer is looked at, so a queued error is delivered
        // once and the next call gets the next job. On such an error the record stays untouched.
        const StreamJob job = d.jobs.front();
        d.jobs.pop_front();
        if (job.answer != 0) {
            return job.answer;
        }
        std::span<uint8_t> rec = c.record();
        // The stream structure starts at 0x08 in this record, hence the "0x08 +" in the offsets
        // below. In RELEASE_STREAM it starts at 0x00.
        const uint64_t packs = load<uint64_t>(rec, 0x08);
        for (std::size_t k = 0; k < job.packs.size(); ++k) {
            std::array<uint8_t, kPackSize> pack = job.packs[k];
            // Pack data is optional per pack. Without it the pack keeps the address the job gave
            // it; with it, that address is replaced by one of real memory.
            if (k < job.pack_data.size() && !job.pack_data[k].empty()) {
                put(std::span<uint8_t>(pack), 0x00, place(job.pack_data[k]));
            }
            if (!c.write_user(packs + k * kPackSize, pack.data(), kPackSize)) {
                c.violation("GET_STREAM: pack %zu at 0x%llx is not writable", k,
                            static_cast<unsigned long long>(packs + k * kPackSize));
                return kIllegalParam;
            }
            // A job may write more packs than it announces. With 3 packs and a pack_count of 2,
            // all three are written but only the first two count as outstanding.
            if (k < job.pack_count) {
                d.handed_out.push_back(load<uint64_t>(pack, 0x00));
            }
        }
        put(rec, 0x08 + 0x08, job.pack_count);
        if (job.psnr) {
            put(rec, 0x08 + 0x58, *job.psnr);
        }
        put(rec, 0x08 + 0x60, job.psnr_num);
        put(rec, 0x08 + 0x64, job.psnr_den);
        put(rec, 0x188, job.input_addr);
        put(rec, 0x190, job.sample_enable);
        put(rec, 0x198, job.sample_type);
        return 0;
    });
}

int release_stream(Call &c) {
    std::span<const uint8_t> rec = c.record();
    const uint64_t packs = load<uint64_t>(rec, 0x00);
    const uint32_t count = load<uint32_t>(rec, 0x08);
    ReleasedStream r;
    std::memcpy(r.stream.data(), rec.data(), r.stream.size());
    // Checked before count is multiplied into a length. Such a release is refused without being
    // recorded.
    if (count > kMaxPacks) {
        c.violation("RELEASE_STREAM: %u packs", count);
        return kIllegalParam;
    }
    // A count of zero reads nothing through the pointer, and on a bound channel it is recorded and
    // answered with 0.
    if (count > 0) {
        const uint8_t *p = c.attach(packs, std::size_t{count} * kPackSize);
        if (p == nullptr) {
            return kIllegalParam;
        }
        for (uint32_t k = 0; k < count; ++k) {
            std::array<uint8_t, kPackSize> one{};
            std::memcpy(one.data(), p + k * kPackSize, kPackSize);
            r.packs.push_back(one);
        }
    }
    return on_bound(c, [&](Desc &d) {
        bool ok = true;
        // Stops at the first bad pack: those before it are already released, while it and those
        // after it stay outstanding. The whole request is recorded even when it is refused.
        for (uint32_t k = 0; ok && k < r.packs.size(); ++k) {
            ok = release_pack(c, d, k, load<uint64_t>(r.packs[k], 0x00),
                              load<uint64_t>(r.packs[k], 0x08));
        }
        d.ch.released.push_back(std::move(r));
        return ok ? 0 : kIllegalParam;
    });
}

// --- parameters ------------------------------------------------------------------------

// Set requests store the record under their own number; each get request
// answers what its set request stored (zeros before).
int store_param(Call &c) {
    return on_bound(c, [&](Desc &d) {
        const uint32_t nr = c.request() & 0xFFu;
        std::span<const uint8_t> rec = c.record();
        // The attributes live in ch.attr as well, so request 24 can return what create_chn stored
        // if request 23 was never sent.
        if (nr == 23) {
            std::memcpy(d.ch.attr.data(), rec.data(), d.ch.attr.size());
        }
        d.ch.params[nr].assign(rec.begin(), rec.end());
        return 0;
    });
}

// SetNr is the number of the set request, not of the get being served: request 3 runs
// echo_param<2>. The copy below takes rec.size() bytes from the stored record, so both requests of
// a pair need the same size in kRequests.
template <uint32_t SetNr>
int echo_param(Call &c) {
    return on_bound(c, [&](Desc &d) {
        std::span<uint8_t> rec = c.record();
        if (SetNr == 23) {
            std::memcpy(rec.data(), d.ch.attr.data(), d.ch.attr.size());
            return 0;
        }
        auto it = d.ch.params.find(SetNr);
        if (it == d.ch.params.end()) {
            std::memset(rec.data(), 0, rec.size());
        } else {
            std::memcpy(rec.data(), it->second.data(), rec.size());
        }
        return 0;
    });
}

int set_roi(Call &c) {
    return on_bound(c, [&](Desc &d) {
        std::array<uint8_t, 32> a{};
        std::memcpy(a.data(), c.record().data(), a.size());
        // The first word is the index, so setting one index twice keeps the later record and
        // leaves the others alone.
        d.ch.roi[load<uint32_t>(c.record(), 0)] = a;
        return 0;
    });
}

int get_roi(Call &c) {
    return on_bound(c, [&](Desc &d) {
        std::span<uint8_t> rec = c.record();
        const uint32_t index = load<uint32_t>(rec, 0);
        auto it = d.ch.roi.find(index);
        if (it == d.ch.roi.end()) {
            // For an index never set, the caller's index word stays and the 28 bytes after it are
            // cleared.
            std::memset(rec.data() + 4, 0, rec.size() - 4);
        } else {
            std::memcpy(rec.data(), it->second.data(), rec.size());
        }
        return 0;
    });
}

int set_compact(Call &c) {
    return on_bound(c, [&](Desc &d) {
        d.ch.compact =
            std::array<uint32_t, 2>{load<uint32_t>(c.record(), 0), load<uint32_t>(c.record(), 4)};
        return 0;
    });
}

// Module parameters: no channel; the record points at the caller's module
// parameter.
int mod_param(Call &c) {
    run_callback(c);
    // Request 27 sets and request 28 gets.
    const bool set = (c.request() & 0xFFu) == 27;
    expect_zero(c, 0x0c, 0x10, "MOD_PARAM tail");
    std::span<uint8_t> rec = c.record();
    const uint64_t addr = load<uint64_t>(rec, 0x00);
    ModParamCall call;
    call.set = set;
    call.device_id = load<uint32_t>(rec, 0x08);
    State &s = state();
    if (set) {
        const uint8_t *p = c.attach(addr, kModParamSize);
        if (p == nullptr) {
            return kIllegalParam;
        }
        std::memcpy(call.bytes.data(), p, kModParamSize);
        std::lock_guard lk(s.mu);
        s.mod_param = call.bytes;
        s.mod_calls.push_back(call);
        return 0;
    }
    {
        // The scope ends the lock before write_user touches caller memory. A get is therefore
        // logged even if that write fails, whereas a set is logged only once its bytes were read.
        std::lock_guard lk(s.mu);
        call.bytes = s.mod_param;
        s.mod_calls.push_back(call);
    }
    if (!c.write_user(addr, call.bytes.data(), kModParamSize)) {
        c.violation("GET_MOD_PARAM: parameter at 0x%llx is not writable",
                    static_cast<unsigned long long>(addr));
        return kIllegalParam;
    }
    return 0;
}

// Request numbers and sizes are the driver protocol's literals.
constexpr Request kRequests[] = {
    {0x40744500, 116, create_chn},     {0x00004501, 0, destroy_chn},
    {0x41104502, 272, store_param},    {0xc1104503, 272, echo_param<2>},
    {0x40044504, 4, start_recv},       {0x00004505, 0, stop_recv},
    {0xc1a04506, 416, get_stream},     {0x41804507, 384, release_stream},
    {0x80604508, 96, query_status},    {0x80504509, 80, get_buf_info},
    {0x4004450a, 4, request_idr},      {0xc020450b, 32, get_roi},
    {0x4020450c, 32, set_roi},         {0x401c450d, 28, store_param},
    {0x801c450e, 28, echo_param<13>},  {0x40c8450f, 200, store_param},
    {0x80c84510, 200, echo_param<15>}, {0x400c4511, 12, store_param},
    {0x800c4512, 12, echo_param<17>},  {0x41d04513, 464, send_frame},
    {0x41d04514, 464, send_frame},     {0x40204515, 32, store_param},
    {0x80204516, 32, echo_param<21>},  {0x40744517, 116, store_param},
    {0xc0744518, 116, echo_param<23>}, {0x40104519, 16, store_param},
    {0xc010451a, 16, echo_param<25>},  {0x4010451b, 16, mod_param},
    {0xc010451c, 16, mod_param},       {0x4004451d, 4, store_param},
    {0x8004451e, 4, echo_param<29>},   {0x402c451f, 44, store_param},
    {0xc02c4520, 44, echo_param<31>},  {0x40244521, 36, store_param},
    {0xc0244522, 36, echo_param<33>},  {0x40184523, 24, store_param},
    {0x80184524, 24, echo_param<35>},  {0x40084525, 8, store_param},
    {0x80084526, 8, echo_param<37>},   {0x42744527, 628, store_param},
    {0x82744528, 628, echo_param<39>}, {0x40084529, 8, set_compact},
    {0x400c452a, 12, store_param},     {0x800c452b, 12, echo_param<42>},
};

void on_close(model::Open &open) {
    state().close(open.fd);
}

int on_open(model::Open &open) {
    state().open(open.fd);
    return 0;
}

void on_reset() {
    State &s = state();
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

// --- control API ------------------------------------------------------------------------

void occupy_kid(uint32_t kid) {
    state().occupy_kid(kid);
}

void free_kid(uint32_t kid) {
    state().free_kid(kid);
}

int32_t kid_of(int fd) {
    return state().kid_of(fd);
}

BufInfo default_buf_info(uint32_t kid, uint32_t payload_type) {
    BufInfo b;
    for (uint32_t i = 0; i < 3; ++i) {
        // Kernel id 2, buffer 1 gives 0x210000, so phys is 0x10210000. Buffers lie 0x10000 apart,
        // exactly twice their size, so the doubled windows in process_addr touch but do not
        // overlap. These are plain numbers; no memory is mapped for them.
        const uint64_t off = uint64_t{kid} * 0x100000 + uint64_t{i} * 0x10000;
        b.phys[i] = 0x10000000 + off;
        b.user[i] = 0x7e0000000000 + off;
        b.size[i] = 0x8000;
    }
    b.payload_type = payload_type;
    b.copy_mode = 1;
    return b;
}

void set_buf_info(uint32_t kid, const BufInfo &info) {
    State &s = state();
    std::lock_guard lk(s.mu);
    // Takes effect at the next GET_BUF_INFO on this kernel id.
    s.buf_info[kid] = info;
}

Channel channel(int fd) {
    return state().channel(fd);
}

void set_status(int fd, const std::array<uint8_t, 96> &status) {
    State &s = state();
    std::lock_guard lk(s.mu);
    s.descs[fd].status = status;
}

void on_request(uint32_t nr, std::function<void(int fd)> callback) {
    state().on_request(nr, std::move(callback));
}

void push_stream(int fd, const StreamJob &job) {
    State &s = state();
    std::lock_guard lk(s.mu);
    // Jobs are served first in, first out, one per GET_STREAM.
    s.descs[fd].jobs.push_back(job);
}

void set_empty_answer(int answer, int err) {
    State &s = state();
    // Both values change under one lock, so get_stream cannot pair a new answer with an old errno.
    std::lock_guard lk(s.mu);
    s.empty_answer = answer;
    s.empty_err = err;
}

std::vector<uint64_t> outstanding(int fd) {
    State &s = state();
    std::lock_guard lk(s.mu);
    // Looks up with find so that asking about an unknown descriptor adds no entry; it gets an
    // empty list.
    auto it = s.descs.find(fd);
    return it == s.descs.end() ? std::vector<uint64_t>{} : it->second.handed_out;
}

std::vector<ModParamCall> mod_param_calls() {
    State &s = state();
    std::lock_guard lk(s.mu);
    return s.mod_calls;
}

void set_mod_param(const std::array<uint8_t, kModParamSize> &bytes) {
    State &s = state();
    std::lock_guard lk(s.mu);
    // Changes what the next get answers without adding an entry to mod_calls.
    s.mod_param = bytes;
}

}  // namespace kalo_sim::venc
