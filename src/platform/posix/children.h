// The processes this program started itself, told apart from the orphans it adopts as a
// child subreaper: those are reaped by the launcher's watch, these only by their starters.
#pragma once
#include <sys/types.h>

#include <functional>

namespace platform::posix {

// Runs start (a fork or spawn that returns the new pid, or -1) while no adopted child is
// looked at, and counts the pid as one of this program's own.
pid_t startOwnChild(const std::function<pid_t()>& start);
// After its starter has reaped it.
void forgetOwnChild(pid_t pid);

}  // namespace platform::posix
