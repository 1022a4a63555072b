"""The local engine: chunks as processes on this machine, a bounded number
at once, then the merges, level by level."""

import os
import signal
import threading
from concurrent.futures import ThreadPoolExecutor, as_completed

from .chunk import describe_exit, run_chunk


def available_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class RunningProcesses:
    """The processes alive now, so that an interrupted submission stops them
    instead of leaving them behind."""

    def __init__(self):
        self._lock = threading.Lock()
        self._processes = set()
        self._stopping = False

    def add(self, process):
        with self._lock:
            self._processes.add(process)
            if self._stopping:
                process.terminate()

    def discard(self, process):
        with self._lock:
            self._processes.discard(process)

    def terminate_all(self):
        with self._lock:
            self._stopping = True
            for process in self._processes:
                process.terminate()


class LocalEngine:
    def __init__(self, tools, parallel, report):
        self.tools = tools
        self.parallel = parallel
        self.report = report  # prints one line for the user

    def run(self, work, pending, merges):
        """Runs the pending chunks, then the merges that are not done, level
        by level. Returns the failures as (chunk or merge step, what
        happened); the first level with a failure is the last one run."""
        failures = self._run_all(pending, lambda chunk, log, started: run_chunk(
            self.tools, work, chunk, log, started))
        for level in merges.levels:
            if failures:
                break
            steps = [s for s in level if not s.is_done()]
            if steps and steps[0].final:
                self.report(f"merging into {steps[0].output}")
            failures = self._run_all(steps, lambda step, log, started: merges.run(self.tools, step, log, started))
        return failures

    def _run_all(self, tasks, run_one):
        """Runs `run_one(task, log, on_start)` for each task, at most
        `parallel` at once, each with its log open."""
        running = RunningProcesses()
        failures = []

        def one(task):
            processes = []

            def started(process):
                processes.append(process)
                running.add(process)

            try:
                with open(task.log, "w") as log:
                    return run_one(task, log, started)
            finally:
                for process in processes:
                    running.discard(process)

        previous = signal.signal(signal.SIGTERM, _raise_interrupt)
        try:
            with ThreadPoolExecutor(max_workers=max(1, min(self.parallel, len(tasks)))) as pool:
                futures = {pool.submit(one, task): task for task in tasks}
                try:
                    for done, future in enumerate(as_completed(futures), 1):
                        task = futures[future]
                        code = future.result()
                        state = "done" if code == 0 else f"FAILED ({describe_exit(code)})"
                        self.report(f"[{done}/{len(tasks)}] {task.name} {state}")
                        if code != 0:
                            failures.append((task, describe_exit(code)))
                except KeyboardInterrupt:
                    for future in futures:
                        future.cancel()
                    running.terminate_all()
                    raise
        finally:
            signal.signal(signal.SIGTERM, previous)
        return sorted(failures, key=lambda f: f[0].index)


def _raise_interrupt(signum, frame):
    raise KeyboardInterrupt
