#include <gmock/gmock.h>
#include <sched.h>
#include <sys/stat.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);

    // A test without a scratch root gets one in which nothing can be made, never the machine's own.
    setenv("NBTAV_ROOT", "/dev/null/no-scratch-root", 1);
    for (const char* name :
         {"http_proxy", "https_proxy", "no_proxy", "HTTPS_PROXY", "NO_PROXY", "SSL_CERT_FILE"}) {
        unsetenv(name);
    }
    // Semaphore keys keep only 16 bits of an inode, so the locks of two scratch roots could coincide. Where
    // the system allows it, this process gets semaphores of its own.
    unshare(CLONE_NEWIPC);
    umask(022);
    return RUN_ALL_TESTS();
}
