#include "platform/disk_space.h"

#include <fcntl.h>
#include <sys/quota.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/handles.h"
#include "platform/io.h"

namespace platform {

bool setLengthAndReserve(int fd, uint64_t length) {
    const auto size = static_cast<off_t>(length);
    if (retryOnInterrupt([&] { return ftruncate(fd, size); }) != 0) return false;
    return size == 0 || retryOnInterrupt([&] { return fallocate(fd, 0, 0, size); }) == 0 ||
           errno == EOPNOTSUPP || errno == ENOSYS;
}

bool readUserQuota(const std::string& path, Quota& quota) {
    quota = {};
    const UniqueFd item(open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!item) return false;

    dqblk record{};
    const unsigned command = QCMD(static_cast<unsigned>(Q_GETQUOTA), USRQUOTA);
    if (syscall(SYS_quotactl_fd, item.get(), command, geteuid(), &record) != 0) {
        // Switched off, unknown to the file system or the kernel, or out of a container's reach.
        return errno == ESRCH || errno == ENOENT || errno == ENOSYS || errno == EOPNOTSUPP ||
               errno == EINVAL || errno == EPERM;
    }
    quota = {true, record.dqb_bsoftlimit * QIF_DQBLKSIZE, record.dqb_bhardlimit * QIF_DQBLKSIZE,
             record.dqb_curspace};
    return true;
}

}  // namespace platform
