#include "rtl/fileio.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace rtl {

std::optional<QByteArray> readRegularFile(const QByteArray& hostPath, qint64 maxBytes)
{
    if (hostPath.isEmpty()) return std::nullopt;
    // O_NONBLOCK: opening a FIFO with no writer would otherwise wait forever.
    int fd = ::open(hostPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // The file may grow while it is read: never read past the size seen, plus
    // what fits in the buffer; a shrinking file just ends early.
    QByteArray data;
    data.resize(qsizetype(st.st_size));
    qint64 done = 0;
    while (done < st.st_size) {
        ssize_t n = ::read(fd, data.data() + done, size_t(st.st_size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        done += n;
    }
    ::close(fd);
    data.truncate(qsizetype(done));
    return data;
}

}  // namespace rtl
