#include "platform/BackgroundCall.h"

namespace background {

namespace {
thread_local std::shared_ptr<std::atomic_bool> tCancelFlag;
std::atomic_int gRunning{0};
} // namespace

bool cancelRequested()
{
    return tCancelFlag && tCancelFlag->load();
}

int running()
{
    return gRunning.load();
}

namespace detail {
void setCurrentCancelFlag(std::shared_ptr<std::atomic_bool> flag)
{
    tCancelFlag = std::move(flag);
}

void countRunning(int delta)
{
    gRunning.fetch_add(delta);
}
} // namespace detail

} // namespace background
