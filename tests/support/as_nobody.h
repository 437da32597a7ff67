#pragma once
// Root walks through mode bits: while an AsNobody lives, this thread's
// file-system checks run as nobody (the viewer runs on this thread too), so
// permission-denied cases can be tested as root.
#include <sys/fsuid.h>
#include <unistd.h>

inline bool runningAsRoot() { return ::geteuid() == 0; }

class AsNobody {
public:
    AsNobody()
    {
        if (!runningAsRoot()) return;
        ::setfsuid(65534);
        ::setfsgid(65534);
        active_ = ::setfsuid(uid_t(-1)) == 65534;
    }
    ~AsNobody()
    {
        if (!runningAsRoot()) return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;
    bool works() const { return !runningAsRoot() || active_; }

private:
    bool active_ = false;
};
