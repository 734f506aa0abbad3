// main() for test executables that do not bring their own: a separate
// archive member, so a test's own main() wins without a clash.
#include <gmock/gmock.h>

int main(int argc, char **argv) {
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
