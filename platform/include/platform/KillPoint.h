// Kill points for the tests of what a kill at the worst moment leaves behind. A step that
// must survive a kill (a rename, a flush of a file that replaces another) calls
// KillPoint("rename") or KillPoint("fsync") just before it. In test builds
// (MORLUNE_TEST_HOOKS), the variable MORLUNE_TEST_KILL_AT="PROGRAM:STEP:N" makes the
// program whose name is PROGRAM kill itself with SIGKILL at its Nth step of that kind
// (counted from 1 over the whole process); other programs started with the same
// environment, and other kinds of step, count nothing. Other builds never read it.
#pragma once

namespace platform {

#ifdef MORLUNE_TEST_HOOKS
void KillPoint(const char* step);
#else
inline void KillPoint(const char*) {}
#endif

}  // namespace platform
