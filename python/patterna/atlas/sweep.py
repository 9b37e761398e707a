"""Running a sweep: its tasks on an executor, a bounded window of them at
a time, each result into the store as it arrives, then the folder's
files made from the store."""
import concurrent.futures
import json
import math
import multiprocessing
import os
import statistics
import sys
import threading
import time
from pathlib import Path

import numpy as np

from . import outputs
from . import store as _store
from .cell import failure, run_batch, versions

# Batches in flight per worker thread: enough that a worker finds its
# next batch waiting, few enough that memory and a lost worker's share
# stay small.
WINDOW_PER_THREAD = 2
# A batch is made to take about this long (from the cells' measured
# time), so that what an executor costs per task (about 2 ms on Dask,
# less on the pool) stays a small part of it; and holds at most
# MAX_BATCH cells.
BATCH_SECONDS = {"dask": 0.25, "pool": 0.05, "other": 0.05}
MAX_BATCH = 64
# A cell whose worker is lost this many times is recorded as failed.
MAX_LOSSES = 2
# No result for this long (and for STALL_CELLS median batches) is
# reported as a stall.
STALL_SECONDS = 60.0
STALL_BATCHES = 30
# How often a Dask cluster is asked for workers that joined.
VET_SECONDS = 2.0
# How long the client may be cut off from its scheduler before the sweep
# ends with the scheduler lost.
SCHEDULER_GRACE = 10.0


class AtlasError(RuntimeError):
    """A sweep that cannot go on: no worker that can run it, a lost
    scheduler, a folder in use."""


class _Serial:
    """Stands for running the cells in this process, one after another."""

    def shutdown(self, wait=True, cancel_futures=False):
        pass


def _is_dask_client(executor):
    return hasattr(executor, "get_executor") and hasattr(executor, "scheduler_info")


def _describe(theirs):
    if not isinstance(theirs, dict):
        return "an unknown version of patterna"
    return f"patterna {theirs.get('package')} with library {theirs.get('library')}"


def check_dask_workers(client, wanted, workers=None):
    """The addresses of the cluster's workers (or of those among workers)
    that run this package and library version, and a line on each that
    does not. Refuses a cluster with none."""
    try:
        found = client.run(versions, workers=workers, on_error="return")
    except Exception as error:
        raise AtlasError(f"the cluster cannot run patterna.atlas: {error}") from None
    if not found and workers is None:
        raise AtlasError("the cluster has no workers")
    good = sorted(worker for worker, theirs in found.items() if theirs == wanted)
    others = []
    for worker, theirs in sorted(found.items()):
        if isinstance(theirs, BaseException):
            others.append(f"worker {worker} cannot run patterna.atlas (is the package installed "
                          f"in the Python it runs?): {type(theirs).__name__}: {theirs}")
        elif theirs != wanted:
            others.append(f"worker {worker} has {_describe(theirs)}; this sweep runs "
                          f"{_describe(wanted)}")
    if not good and workers is None:
        raise AtlasError(others[0])
    return good, others


def _progress(total, initial, show):
    if show is None:
        show = sys.stderr.isatty()
    if not show:
        return None
    try:
        from tqdm import tqdm
    except ImportError:  # the bar is a comfort, not a need
        return None

    return tqdm(total=total, initial=initial, unit="cell", file=sys.stderr, smoothing=0.1)


def _watch_parent(parent):
    """In a pool worker: ends the process once the command that started it
    is gone, however it ended (a SIGKILL runs no clean-up)."""
    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True, name="patterna-atlas-parent").start()


class Pool:
    """jobs spawned processes that end with the command; restart() makes a
    fresh pool after one of its processes died, kill() ends them now."""

    def __init__(self, jobs):
        self.jobs = jobs
        self._start()

    def _start(self):
        # A fork would copy a live model and the library's threads into
        # the child: workers start as fresh interpreters.
        self.executor = concurrent.futures.ProcessPoolExecutor(
            max_workers=self.jobs, mp_context=multiprocessing.get_context("spawn"),
            initializer=_watch_parent, initargs=(os.getpid(),))
        # Every process starts now, while this one reads the description
        # and makes the store, not as the first cells wait for them.
        for _ in range(self.jobs):
            self.executor.submit(os.getpid)

    def submit(self, function, *args):
        return self.executor.submit(function, *args)

    def restart(self):
        self.kill()
        self._start()

    def lost_a_process(self):
        """Whether a process of the pool has ended: one killed while it
        held the pool's queue may leave the pool waiting for good instead
        of reporting itself broken."""
        return any(process.exitcode is not None for process in self._processes().values())

    def _processes(self):
        """{pid: process} of the pool, a copy: the pool's manager thread
        changes its own as processes end."""
        return dict(getattr(self.executor, "_processes", None) or {})

    def pids(self):
        return sorted(self._processes())

    def kill(self):
        processes = list(self._processes().values())
        for process in processes:
            try:
                process.kill()
            except (OSError, AttributeError):
                pass
        # The thread that feeds the processes may be halfway through
        # writing a batch into their pipe: with none left to read it, it
        # waits there for good; the command must not wait for it at exit.
        executor = self.executor
        queue = getattr(executor, "_call_queue", None)
        if queue is not None:
            queue.cancel_join_thread()
            # A process killed while reading from the queue keeps its lock:
            # the others wait on it, the queue stays full, and the pool's
            # manager thread waits for room. Room lets it see the pool broken.
            for _ in range(self.jobs + 2):
                try:
                    queue._sem.release()
                except (ValueError, AttributeError):
                    break
        executor.shutdown(wait=False, cancel_futures=True)
        manager = getattr(executor, "_executor_manager_thread", None)
        if manager is not None:
            manager.join(5)
            if manager.is_alive():
                # Not to be waited for at exit: it waits on what no one will do.
                import concurrent.futures.process as process_module

                getattr(process_module, "_threads_wakeups", {}).pop(manager, None)
        feeder = getattr(queue, "_thread", None)
        if feeder is not None and feeder.ident is not None:  # started
            feeder.join(0.5)
            if feeder.is_alive():
                # Still writing to processes that are gone: its pipe closed,
                # the write fails and the thread ends. (Closed any sooner,
                # the close could race the thread's own at its end.)
                try:
                    queue._reader.close()
                except (OSError, AttributeError):
                    pass
        for process in processes:
            try:
                process.join(5)
            except (OSError, AssertionError, AttributeError):
                pass

    def shutdown(self, wait=True, cancel_futures=False):
        self.executor.shutdown(wait=wait, cancel_futures=cancel_futures)


def _scheduler_reachable(address):
    """Refuses at once an address where nothing listens, instead of the
    client's thirty seconds of retries."""
    import socket
    from urllib.parse import urlsplit

    parts = urlsplit(address if "://" in address else f"tcp://{address}")
    if parts.scheme not in ("tcp", "tls") or not parts.hostname:
        return
    try:
        port = parts.port or 8786
    except ValueError:
        raise AtlasError(f"--scheduler {address}: not an address tcp://HOST:PORT") from None
    try:
        socket.create_connection((parts.hostname, port), timeout=10).close()
    except OSError as error:
        reason = error.strerror or type(error).__name__
        raise AtlasError(f"no Dask scheduler at {address}: {reason}") from None


def make_executor(jobs=1, scheduler=None):
    """(executor, closer): a pool of jobs spawned processes, a Dask cluster's
    client, or running in this process. closer(fast) ends it; fast ends
    the pool's processes at once instead of letting them finish."""
    if scheduler is not None:
        try:
            from distributed import Client
        except ImportError:
            raise AtlasError("--scheduler needs Dask's distributed package "
                             "(Debian: python3-distributed)") from None
        _scheduler_reachable(scheduler)
        try:
            client = Client(scheduler, timeout="30s", set_as_default=False)
        except (OSError, TimeoutError) as error:
            raise AtlasError(f"cannot reach the Dask scheduler at {scheduler}: "
                             f"{error}") from None
        return client, lambda fast=False: client.close()
    if jobs > 1:
        pool = Pool(jobs)
        return pool, lambda fast=False: pool.kill() if fast else pool.shutdown(wait=True)
    return _Serial(), lambda fast=False: None


def run(sweep, out, executor=None, threads=1, resume=False, overwrite=False, progress=None,
        stall_seconds=None, notice=None, dataset=True):
    """Runs every cell of the sweep not yet in out/cells.zarr on executor
    (a Pool, any concurrent.futures.Executor or a distributed Client; None:
    this process), then writes the folder's other files from the store.
    Returns the store as an xarray Dataset (dataset=False: the count of
    each class, without loading xarray).

    notice(line) gets what the command tells as it goes (dropped kept
    cells, left-out workers, stalls); the default prints to stderr."""
    out = Path(out)
    notice = notice or (lambda line: print(f"patterna-atlas: {line}", file=sys.stderr,
                                           flush=True))
    try:
        outputs.make_folder(out)
        lock = outputs.FolderLock(out)
    except outputs.FolderError as error:
        raise AtlasError(str(error)) from None
    try:
        if outputs.holds_sweep(out) and not resume and not overwrite:
            raise AtlasError(f"{out} already holds a sweep: --resume finishes it, "
                             f"--overwrite starts it again")
        if overwrite:
            outputs.clear(out)
        _run(sweep, out, executor, threads, resume, progress, stall_seconds, notice, lock)
    finally:
        lock.release()
    if dataset:
        return open_dataset(out)
    return class_counts(out)


def class_counts(out):
    """{class: cells} of a folder's store."""
    group = _store.read(Path(out) / outputs.STORE)
    counts = {}
    for _, row in _store.rows(group, names=("class",)):
        kinds, found = np.unique(row["class"], return_counts=True)
        for kind, count in zip(kinds.tolist(), found.tolist()):
            counts[kind] = counts.get(kind, 0) + count
    return counts


def _run(sweep, out, executor, threads, resume, progress, stall_seconds, notice, lock):
    wanted = versions()
    document = sweep.document()
    document["versions"] = wanted
    outputs.replace(out / outputs.SWEEP,
                    (json.dumps(document, indent=2, allow_nan=False) + "\n").encode("utf-8"))
    try:
        store = _store.Store.open(out / outputs.STORE, sweep, resume, wanted)
    except _store.StoreError as error:
        raise AtlasError(str(error)) from None
    # The theory's boundaries for the class map take one core while the
    # cells run, instead of a serial tail after them.
    theory = _Background(_theory, sweep)
    total = len(sweep.x.values) * len(sweep.y.values) * len(sweep.seeds)
    pending = _pending(sweep, store, threads, wanted, notice)
    bar = None
    if isinstance(executor, _Serial):
        executor = None
    try:
        if executor is None:
            first = next(pending, None)
            bar = _progress(total, store.kept, progress)
            if first is not None:
                for task in _chained(first, pending):
                    if task["key"] == lock.previous:
                        result = _suspect(task, out, wanted, notice)
                    else:
                        lock.running(task["key"])
                        result, = run_batch([task])
                    store.put(result)
                    if bar is not None:
                        bar.update(1)
                lock.running(None)
        else:
            window = _Window(executor, wanted, notice, stall_seconds)
            # The first chunk is checked before the bar, so that it starts
            # from the cells kept.
            peek = next(pending, None)
            bar = _progress(total, store.kept, progress)
            if peek is not None:
                left = total - store.kept
                for result in window.results(_chained(peek, pending), left):
                    store.put(result)
                    if bar is not None:
                        bar.update(1)
    finally:
        store.close()
        if bar is not None:
            bar.close()
    finish(sweep, out, theory.result())


def _suspect(task, out, wanted, notice):
    """Runs, in a process of its own, a cell that was running when the
    last serial command on the folder died: if it crashes the process
    again, that is its failure, not the end of this command too."""
    notice(f"cell {task['index']} was running when the last command on {out} ended; it "
           f"runs in a separate process first, so that a crash is recorded as its failure")
    pool = Pool(1)
    try:
        result, = _Window(pool, wanted, notice, None).results([task], 1)
    finally:
        pool.kill()
    return result


def _chained(first, rest):
    yield first
    yield from rest


def _pending(sweep, store, threads, wanted, notice):
    """The tasks still to run, chunk by chunk in the store's order, made as
    they are needed; each chunk's kept cells are checked on the way."""
    for j, columns in store.chunks():
        tasks = list(sweep.iter_tasks(threads, rows=(j,), columns=columns))
        yield from store.begin(j, columns, tasks, wanted)
        if j == len(sweep.y.values) - 1 and columns.stop == len(sweep.x.values):
            line = store.report()
            if line is not None:
                notice(line)


def open_dataset(out):
    """cells.zarr of a folder as an xarray Dataset."""
    import xarray

    return xarray.open_zarr(str(Path(out) / outputs.STORE))


class _Background:
    def __init__(self, function, *args):
        self._value = self._error = None
        self._thread = threading.Thread(target=self._run, args=(function, *args), daemon=True)
        self._thread.start()

    def _run(self, function, *args):
        try:
            self._value = function(*args)
        except BaseException as error:  # handed to the caller of result()
            self._error = error

    def result(self):
        self._thread.join()
        if self._error is not None:
            raise self._error
        return self._value


def _theory(sweep):
    from . import pictures

    # The pictures' own imports take a few tenths of a second: here they
    # overlap the cells.
    pictures._pyplot()
    return pictures.theory(sweep)


class _Window:
    """Hands batches of tasks to an executor, at most a window of them in
    flight, and gives back each result as it arrives; a cell whose worker
    is lost is run again, alone, at most MAX_LOSSES times."""

    def __init__(self, executor, wanted, notice, stall_seconds):
        self.notice = notice
        self.wanted = wanted
        self.stall_seconds = stall_seconds
        self.kind = "other"
        self.client = None
        self.pool = None
        self.workers = []
        self.threads = getattr(executor, "_max_workers", None) or os.cpu_count() or 1
        self.left_out = set()
        if _is_dask_client(executor):
            self.kind = "dask"
            self.client = executor
            self.workers, others = check_dask_workers(executor, wanted)
            self._tell_left_out(others)
            self._dask_executor()
            self.last_vet = time.monotonic()
        elif isinstance(executor, Pool):
            self.kind = "pool"
            self.pool = executor
            self.threads = executor.jobs
            self.executor = executor
        else:
            self.executor = executor
        self.losses = {}
        self.restricted = {}
        self.cut_off = None
        self._give_up = []
        self.batch_seconds = []
        self.cell_seconds = []

    def _tell_left_out(self, others):
        for line in others:
            if line not in self.left_out:
                self.left_out.add(line)
                self.notice(f"{line}: it is left out")

    def _dask_executor(self):
        info = self.client.scheduler_info().get("workers", {})
        self.threads = max(1, sum(info.get(w, {}).get("nthreads", 1) for w in self.workers))
        # Only vetted workers take the cells: one of another version that
        # joins mid-sweep is left out instead of ending it.
        self.executor = self.client.get_executor(workers=list(self.workers),
                                                 allow_other_workers=False, pure=False)

    def _check_scheduler(self, now):
        """Ends the sweep once the client has been cut off from the
        scheduler for SCHEDULER_GRACE seconds (it keeps trying meanwhile)."""
        if self.client is None:
            return
        if self.client.status == "running":
            self.cut_off = None
            return
        if self.cut_off is None:
            self.cut_off = now
        elif now - self.cut_off > SCHEDULER_GRACE:
            raise AtlasError(_lost_scheduler(self.client, f"the client is {self.client.status}"))

    def _vet(self, flying):
        """Takes in workers that joined the cluster and run this version,
        and lets go of those that left; a batch in flight that only
        workers now gone could take is handed out again."""
        self.last_vet = time.monotonic()
        try:
            known = set(self.client.scheduler_info().get("workers", {}))
        except Exception:
            return
        gone = set(self.workers) - known
        new = sorted(known - set(self.workers) - {line.split()[1] for line in self.left_out})
        good = []
        if new:
            good, others = check_dask_workers(self.client, self.wanted, workers=new)
            self._tell_left_out(others)
        if not (gone or good):
            return
        self.workers = [w for w in self.workers if w in known] + good
        if not self.workers:
            return  # none to take the cells: the stall report tells it
        self._dask_executor()
        for future, batch in list(flying.items()):
            if self.restricted.get(future, set()) <= gone:
                future.cancel()
                del flying[future]
                flying[self._submit(batch)] = batch

    def batch_size(self, left):
        if not self.cell_seconds:
            return 1
        cell = max(statistics.median(self.cell_seconds[-256:]), 1e-4)
        size = math.ceil(BATCH_SECONDS[self.kind] / cell)
        # The last batches spread over every worker.
        share = math.ceil(left / (self.threads * WINDOW_PER_THREAD)) if left else 1
        return max(1, min(MAX_BATCH, size, share))

    def results(self, tasks, count):
        """The results of tasks (an iterator of count tasks, about)."""
        tasks = iter(tasks)
        window = WINDOW_PER_THREAD * self.threads
        flying = {}             # future -> list of tasks
        again = []              # tasks to run alone: their worker was lost
        alone = False           # a lost pool process: run the suspects one by one
        last = time.monotonic()
        told = last
        exhausted = False
        estimate = count        # tasks not yet handed out, for the batch size
        while True:
            while not exhausted or again:
                limit = 1 if alone else window
                if len(flying) >= limit:
                    break
                if again:
                    batch = [again.pop(0)]
                else:
                    batch = []
                    size = self.batch_size(estimate)
                    for task in tasks:
                        batch.append(task)
                        if len(batch) >= size:
                            break
                    else:
                        exhausted = True
                    if not batch:
                        break
                    estimate = max(0, estimate - len(batch))
                try:
                    flying[self._submit(batch)] = batch
                except concurrent.futures.BrokenExecutor:
                    if self.pool is None:
                        raise AtlasError("the executor can take no more cells: it is broken; "
                                         "--resume runs the rest") from None
                    # The pool broke before its futures said so.
                    again.extend(batch)
                    alone = self._pool_lost(flying, again, alone)
            if not flying:
                return
            done, _ = concurrent.futures.wait(flying, timeout=1.0,
                                              return_when=concurrent.futures.FIRST_COMPLETED)
            now = time.monotonic()
            if self.client is not None and now - self.last_vet > VET_SECONDS:
                self._vet(flying)
                done = {future for future in done if future in flying}
            if not done and self.pool is not None and flying and self.pool.lost_a_process():
                alone = self._pool_lost(flying, again, alone)
                continue
            if not done:
                told = self._maybe_stall(flying, last, told, now)
                self._check_scheduler(now)
                continue
            last = told = now
            for future in done:
                self.restricted.pop(future, None)
                batch = flying.pop(future, None)
                if batch is None:  # lost with a broken pool, already queued again
                    continue
                outcome = self._outcome(future, batch)
                if outcome is _LOST:
                    again.extend(self._lost(batch, future, alone))
                    if self.pool is not None:
                        alone = self._pool_lost(flying, again, False)
                    continue
                if alone and not again and not flying:
                    alone = False
                seconds = sum(r.get("seconds") or 0.0 for r in outcome)
                self.batch_seconds.append(seconds)
                self.cell_seconds.extend(r.get("seconds") or 0.0 for r in outcome)
                yield from outcome
            if self._give_up:
                given_up, self._give_up = self._give_up, []
                yield from given_up
            if alone and not again and not flying:
                alone = False

    def _pool_lost(self, flying, again, alone):
        """Every process of a broken pool is gone: the batches in flight
        were lost with it, and which cell broke it is found by running
        them alone in a fresh pool. Returns whether to run alone."""
        for future, tasks_of in list(flying.items()):
            again.extend(self._lost(tasks_of, future, alone))
        flying.clear()
        self.pool.restart()
        return bool(again)

    def _submit(self, batch):
        future = self.executor.submit(run_batch, batch)
        if self.client is not None:
            # The workers it may run on, to hand it out again should they
            # all leave.
            self.restricted[future] = set(self.workers)
        return future

    def _outcome(self, future, batch):
        """The batch's results, _LOST when its worker was lost; raises
        AtlasError when the scheduler is."""
        if future.cancelled():
            if self.client is not None:
                raise AtlasError(_lost_scheduler(self.client, "the cells were cancelled"))
            return [failure(task, "cancelled by the executor") for task in batch]
        error = future.exception()
        if error is None:
            results = future.result()
            # Not this sweep's: a worker of another version slipped in.
            return [r if r.get("versions") == self.wanted else failure(
                task, f"it ran on {_describe(r.get('versions'))}, not {_describe(self.wanted)}")
                for task, r in zip(batch, results)]
        name = type(error).__name__
        if name == "BrokenProcessPool" or name == "KilledWorker":
            return _LOST
        if self.client is not None and (isinstance(error, (OSError, concurrent.futures.CancelledError,
                                                           TimeoutError))
                                        or name in ("CommClosedError", "CancelledError")):
            raise AtlasError(_lost_scheduler(self.client, f"{name}: {error}"))
        # The executor could not run the batch at all: every cell of it failed.
        return [failure(task, f"the executor failed: {name}: {error}") for task in batch]

    def _lost(self, batch, future, alone=True):
        """The tasks of a lost batch to run again; a cell lost MAX_LOSSES
        times alone is given up as failed."""
        again = []
        for task in batch:
            key = task["key"]
            # A lost pool takes every batch in flight with it: only a cell
            # that ran alone is to blame.
            if len(batch) == 1 and (self.pool is None or alone):
                self.losses[key] = self.losses.get(key, 0) + 1
            if self.losses.get(key, 0) >= MAX_LOSSES:
                what = "process" if self.pool is not None else "worker"
                self._give_up.append(failure(
                    task, f"its {what} was lost each of the {MAX_LOSSES} times it ran "
                    f"(the cell crashes it, or the {what} was killed)"))
            else:
                again.append(task)
        return again

    def _maybe_stall(self, flying, last, told, now):
        typical = statistics.median(self.batch_seconds[-64:]) if self.batch_seconds else 0.0
        limit = self.stall_seconds or max(STALL_SECONDS, STALL_BATCHES * typical)
        if now - last < limit or now - told < limit:
            return told
        held = self._holders()
        self.notice(f"no cell has finished for {now - last:.0f} s (a batch takes about "
                    f"{typical:.2g} s); {len(flying)} batches are out{held}. A stopped or hung "
                    f"worker keeps its cells until it is dropped: a Dask scheduler drops a silent "
                    f"worker after distributed.scheduler.worker-ttl (5 minutes by default)")
        return now

    def _holders(self):
        try:
            if self.client is not None:
                busy = {w: len(keys) for w, keys in self.client.processing().items() if keys}
                return ", held by " + ", ".join(f"{w} ({n})" for w, n in sorted(busy.items()))
            if self.pool is not None:
                return ", held by processes " + ", ".join(str(p) for p in self.pool.pids())
        except Exception:  # what the holders are is a help, not a need
            pass
        return ""


_LOST = object()


def _lost_scheduler(client, what):
    address = getattr(getattr(client, "scheduler", None), "address", None) or "the scheduler"
    return (f"the Dask scheduler at {address} was lost ({what}); the finished cells are "
            f"kept, and --resume runs the rest")


def finish(sweep, out, theory=None):
    """Writes the files made from the store: the table and the two pictures."""
    from . import pictures

    group = _store.read(out / outputs.STORE)
    outputs.replace(out / outputs.TABLE, outputs.table_rows(sweep, group))
    outputs.replace(out / outputs.SHEET, pictures.sheet(sweep, group))
    outputs.replace(out / outputs.CLASSES, pictures.class_map(sweep, group, theory))
