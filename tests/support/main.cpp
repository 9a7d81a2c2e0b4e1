#include <gmock/gmock.h>

#include "tests/support/scratch_root.h"

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    test::isolateProcess();
    return RUN_ALL_TESTS();
}
