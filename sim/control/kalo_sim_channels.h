// Model API helper for channel drivers: kernel channel ids bound to open
// descriptors, as every such simulated driver keeps them.
//
// A model's State derives from ChannelTable<Desc, N>; Desc is the model's
// per-descriptor record and has `ch.kid` (int32_t, -1 while unbound). The
// table owns the model's one lock (`mu`); members marked "mu held" expect the
// caller to hold it, the others take it themselves. Answer codes stay the
// model's own and are passed in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "sim/control/kalo_sim_model.h"

#pragma GCC visibility push(default)

namespace kalo_sim::model {

template <class Desc, uint32_t Ids>
struct ChannelTable {
    static constexpr int32_t kFree = -1;
    static constexpr int32_t kForeign = -2;  // taken by another process

    std::mutex mu;
    std::array<int32_t, Ids> kid_owner{};  // kFree, kForeign or the fd
    std::map<int, Desc> descs;
    std::map<uint32_t, std::function<void(int)>> callbacks;  // by request number & 0xFF

    ChannelTable() { kid_owner.fill(kFree); }

    // Frees every id, unbinds every descriptor and drops the callbacks (mu held).
    void clear_channels() {
        kid_owner.fill(kFree);
        for (auto &[fd, d] : descs) {
            d = Desc{};
        }
        callbacks.clear();
    }

    // Runs the test's callback for this request, outside the lock.
    void run_callback(Call &c) {
        std::function<void(int)> cb;
        {
            std::lock_guard lk(mu);
            auto it = callbacks.find(c.request() & 0xFFu);
            if (it != callbacks.end()) {
                cb = it->second;
            }
        }
        if (cb) {
            cb(c.fd());
        }
    }

    // Runs `body` under the lock on the calling descriptor when it is bound;
    // an unbound descriptor answers `unexist`.
    template <class F>
    int on_bound(Call &c, int unexist, F &&body) {
        run_callback(c);
        std::lock_guard lk(mu);
        Desc &d = descs[c.fd()];
        if (d.ch.kid < 0) {
            return unexist;
        }
        return body(d);
    }

    // Binds `kid` to fd's descriptor, which starts over from Desc{}, and
    // answers it; null with `answer` set to `illegal` when kid is out of
    // range, to `exist` when the descriptor or the id is bound already (mu held).
    Desc *bind(int fd, uint32_t kid, int illegal, int exist, int &answer) {
        Desc &d = descs[fd];
        if (kid >= Ids) {
            answer = illegal;
            return nullptr;
        }
        if (d.ch.kid >= 0 || kid_owner[kid] != kFree) {
            answer = exist;
            return nullptr;
        }
        kid_owner[kid] = fd;
        d = Desc{};
        d.ch.kid = static_cast<int32_t>(kid);
        answer = 0;
        return &d;
    }

    // Gives a bound descriptor's id back (mu held).
    void unbind(Desc &d) {
        kid_owner[static_cast<uint32_t>(d.ch.kid)] = kFree;
        d.ch.kid = -1;
    }

    // --- hooks ----------------------------------------------------------------

    void open(int fd) {
        std::lock_guard lk(mu);
        descs[fd] = Desc{};
    }

    // A closed descriptor gives its id back.
    void close(int fd) {
        std::lock_guard lk(mu);
        auto it = descs.find(fd);
        if (it == descs.end()) {
            return;
        }
        if (it->second.ch.kid >= 0) {
            kid_owner[static_cast<uint32_t>(it->second.ch.kid)] = kFree;
        }
        descs.erase(it);
    }

    // --- control API ----------------------------------------------------------

    void occupy_kid(uint32_t kid) {
        std::lock_guard lk(mu);
        if (kid < Ids && kid_owner[kid] == kFree) {
            kid_owner[kid] = kForeign;
        }
    }

    void free_kid(uint32_t kid) {
        std::lock_guard lk(mu);
        if (kid >= Ids) {
            return;
        }
        const int32_t owner = kid_owner[kid];
        if (owner >= 0) {
            descs[owner].ch.kid = -1;
        }
        kid_owner[kid] = kFree;
    }

    int32_t kid_of(int fd) {
        std::lock_guard lk(mu);
        auto it = descs.find(fd);
        return it == descs.end() ? -1 : it->second.ch.kid;
    }

    // A copy of fd's channel, or a default one for an unknown descriptor.
    auto channel(int fd) {
        std::lock_guard lk(mu);
        auto it = descs.find(fd);
        return it == descs.end() ? decltype(it->second.ch){} : it->second.ch;
    }

    void on_request(uint32_t nr, std::function<void(int fd)> callback) {
        std::lock_guard lk(mu);
        callbacks[nr] = std::move(callback);
    }
};

}  // namespace kalo_sim::model

#pragma GCC visibility pop
