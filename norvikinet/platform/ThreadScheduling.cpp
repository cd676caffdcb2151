// sched_setscheduler for the calling thread: Linux keeps the policy per thread (pid 0 is the
// caller). Moving between the normal and the batch class needs no privilege.
#include <norvikinet/platform/detail/ThreadScheduling.h>

#include <cerrno>

#include <sched.h>

namespace norvik::platform {

int MakeCurrentThreadBatch() noexcept
{
    sched_param param{};
    param.sched_priority = 0;
    return sched_setscheduler(0, SCHED_BATCH, &param) == 0 ? 0 : errno;
}

}  // namespace norvik::platform
