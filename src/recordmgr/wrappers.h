// The lock wrappers of the public operations (internal).
//
// Reading operations on an unlocked Fileblock run under a short read lock
// after a refresh from the station table (under a lock, lock window
// included, nobody else can change the files); changing operations need the
// caller's Fileblock lock. A 10140 (lock violation) met by either is reported as the
// operation's own conflict number.
#pragma once

#include "recordmgr/internal.h"

namespace keyrental::recordmgr {

template <class Op>
Status RunReading(Fileblock* fb, int conflict, Op op) {
  Begin();
  if (!IsOpen(fb)) return Finish(kErrNotOpen);
  bool locked = fb->lock->locked;
  if (!locked) {
    if (int error = Refresh(*fb, false)) return Finish(Conflict(error, conflict));
  }
  int error = Conflict(op(), conflict);
  if (!locked && ReleaseReadLock(*fb) != 0) error = kErrReadUnlockFailed;
  return Finish(error);
}

template <class Op>
Status RunChanging(Fileblock* fb, int must_lock, int conflict, Op op) {
  Begin();
  if (!IsOpen(fb)) return Finish(kErrNotOpen);
  // An open lock window holds the lock for the batch, not for this caller.
  if (!fb->lock->locked || fb->lock->window) return Finish(must_lock);
  return Finish(Conflict(op(), conflict));
}

}  // namespace keyrental::recordmgr
