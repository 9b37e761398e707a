"""The two process-wide locks of the one model the library holds.

OWNER is held for a model's whole life, from Model() to close(), so that a
second model is refused (or waits) however many threads make models at
once.  It is a plain Lock, not an RLock, because the thread that closes a
model, or the collector that drops it, need not be the one that made it.

CALLS is held around every call into the library and around the check
that the model is still live before such a call, so that close() in one
thread waits for a step() in another to finish its current call, and a
call never reaches a model that is being released.

A child made by fork starts without a model: one live in the parent at the
fork is closed in the child (the child's copy of the library's model is
released by its next Model()), and the locks start free, whatever threads
of the parent held them.  Code reads them as _lock.OWNER and _lock.CALLS,
never by a name imported before the fork.
"""
import os
import threading
import weakref

from ._checks import wait_seconds
from .errors import ModelError

OWNER = threading.Lock()
CALLS = threading.RLock()

# The live model (a weak reference), and whether the library's model is a
# copy inherited across fork, which the next Initialize may release.
LIVE = None
INHERITED = False


def _after_fork_in_child():
    global CALLS, OWNER, LIVE, INHERITED
    CALLS = threading.RLock()
    OWNER = threading.Lock()
    model = LIVE() if LIVE is not None else None
    LIVE = None
    if model is not None:
        model._forget()
        INHERITED = True


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_after_fork_in_child)


def set_live(model):
    """Records model (or None) as the live one."""
    global LIVE
    LIVE = None if model is None else weakref.ref(model)


def take_model(wait):
    """Takes OWNER for a new model, waiting as wait= says, or raises ModelError."""
    blocking, timeout = wait_seconds(wait)
    if OWNER.acquire(blocking, timeout):
        return
    if blocking:
        raise ModelError(f"another model stayed live in this process for {timeout:g} s "
                         "(the library holds one): close it first")
    raise ModelError("a model is already live in this process (the library holds one): "
                     "close it, or leave its 'with' block, first; or pass wait=True")
