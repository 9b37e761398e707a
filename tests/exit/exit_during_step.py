"""A Python host whose daemon thread is inside a long RD when the
interpreter exits: the process must end with status 0, neither crashing
on memory freed under the call nor hanging on the library's threads.
The library is loaded with ctypes (dlopen), the way a Python package
loads it.  Status 3 means the call had ended before the exit, so the run
proved nothing.

    exit_during_step.py LIBRARY THREADS
"""
import ctypes
import sys
import threading
import time


class Species(ctypes.Structure):
    _fields_ = [(name, ctypes.c_double) for name in
                ("coefU", "coefV", "constant", "limit", "decay", "diffusion", "scale")] + [
        ("seedMin", ctypes.c_int32), ("seedMax", ctypes.c_int32),
        ("color", ctypes.c_int32), ("reserved", ctypes.c_uint8 * 4)]


class Params(ctypes.Structure):
    _fields_ = [("dt", ctypes.c_double), ("dx", ctypes.c_double),
                ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("steps", ctypes.c_int32), ("reserved", ctypes.c_uint8 * 12),
                ("u", Species), ("v", Species)]


def main():
    assert ctypes.sizeof(Params) == 184
    lib = ctypes.CDLL(sys.argv[1])
    lib.PatternaSetThreads.argtypes = [ctypes.c_int32]
    lib.PatternaGetSize.restype = ctypes.c_int32
    lib.PatternaGetSize.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    for name in ("Initialize", "SetInit", "RD"):
        getattr(lib, name).argtypes = [Params]
    p = Params(dt=0.05, dx=1.0, width=1024, height=1024, steps=200)
    p.u = Species(coefU=0.08, coefV=-0.08, constant=0.05, limit=0.2, decay=0.03,
                  diffusion=0.02, scale=1.0, seedMin=0, seedMax=100)
    p.v = p.u
    p.v.diffusion = 0.5
    lib.PatternaSetThreads(int(sys.argv[2]))
    lib.Initialize(p)
    if lib.PatternaGetSize(None, None) != 1:
        sys.exit("no model")
    lib.SetInit(p)

    inside = threading.Event()
    returned = threading.Event()

    def step():
        while True:
            inside.set()
            lib.RD(p)  # ctypes lets go of the interpreter lock here
            returned.set()

    threading.Thread(target=step, daemon=True).start()
    inside.wait()
    time.sleep(0.02)
    if returned.is_set():
        sys.exit(3)
    print("leaving while RD runs on a daemon thread", flush=True)


if __name__ == "__main__":
    main()
