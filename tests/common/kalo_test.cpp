/*
 * Resets the simulated world before each test, checks it for violations afterwards, and searches
 * the captured log records. The search helpers exist only when the platform library is built in,
 * and they read the capture as it stands, so a test that needs exact counts clears it first.
 */
#include "tests/common/kalo_test.h"

namespace kalo_test {

void reset_platform() {
    kalo_sim::reset();
#if defined(KALO_TEST_HAVE_PLATFORM)
    kalo_platform::reset_all();
#endif
}

void KaloTest::SetUp() { reset_platform(); }

void KaloTest::TearDown() {
    // Taken once, so the check and the failure text speak of the same list.
    const std::vector<std::string> v = kalo_sim::violations();
    std::string text;
    for (const std::string &s : v) {
        text += "\n  " + s;
    }
    EXPECT_TRUE(v.empty()) << "simulated-driver violations:" << text;
}

#if defined(KALO_TEST_HAVE_PLATFORM)
std::vector<Record> records_matching(std::string_view needle) {
    std::vector<Record> out;
    for (Record &r : kalo_platform::slog::records()) {
        if (r.text.find(needle) != std::string::npos) {
            out.push_back(std::move(r));
        }
    }
    return out;
}

std::size_t count_matching(std::string_view needle, int level) {
    std::size_t n = 0;
    for (const Record &r : kalo_platform::slog::records()) {
        // A negative level switches the level test off. An empty needle is found in every text.
        if (r.text.find(needle) != std::string::npos && (level < 0 || r.level == level)) {
            ++n;
        }
    }
    return n;
}

std::size_t count_level(int level) {
    std::size_t n = 0;
    for (const Record &r : kalo_platform::slog::records()) {
        n += r.level == level ? 1 : 0;
    }
    return n;
}

std::string dump_records() {
    std::string out;
    for (const Record &r : kalo_platform::slog::records()) {
        out += "[" + std::to_string(r.level) + "] " + r.text + "\n";
    }
    return out;
}
#endif

}  // namespace kalo_test
