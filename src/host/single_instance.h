// One copy of Dozlet per proxy. A proxy that finds the module in two folders loads both, and two
// copies would each answer every whisper and undo each other's descriptions. The first copy to load
// holds a mutex named after the process; a copy that finds it held stays off while it is loaded.
// A mutex goes with its process, so a proxy that crashed leaves nothing behind to keep the next
// one off.
#pragma once

// False when another copy of the module in this process holds the lock; otherwise true, and the
// lock is this copy's until releaseInstanceLock. A lock that cannot be made at all keeps no copy
// off: the module then runs as it would alone.
bool claimInstanceLock();
// Lets the lock go when this copy holds it. Only a handle is closed, so it may be called more than
// once and from the DLL's entry point.
void releaseInstanceLock();
