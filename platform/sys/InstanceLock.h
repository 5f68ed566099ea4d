#pragma once
// One running copy of the program per data directory.
//
// The lock is an exclusive flock on a small file in the working directory,
// ".<name>.lock" (blanks and characters other than letters, digits, '-', '_'
// and '.' written as '_'). A second process in the same directory is refused
// while the first lives; programs in other directories run side by side. The
// system drops the lock when the process ends, also when it crashes.
namespace psys {

// Takes the lock for the rest of the process's life. True when it is ours
// (also when this process already holds it); false when another process holds
// it. When the lock file cannot be made at all (a read-only directory) the
// reason goes to standard error and true is returned without a lock: the
// program then starts unguarded rather than refusing silently.
bool AcquireInstanceLock(const char* name);
// Gives the lock back (nothing when not held).
void ReleaseInstanceLock();
bool HoldsInstanceLock();
// The file name the lock uses for `name` (".Dravik_2_Kaldwen.lock").
const char* InstanceLockFileName(const char* name, char* buffer, int bufferSize);

}  // namespace psys
