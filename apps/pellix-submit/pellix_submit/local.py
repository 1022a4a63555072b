"""The local engine: chunks as processes on this machine, a bounded number
at once, then the merge."""

import os
import signal
import threading
from concurrent.futures import ThreadPoolExecutor, as_completed

from .chunk import describe_exit, run_chunk
from .merge import merge_chunks


def available_cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class RunningProcesses:
    """The chunk processes alive now, so that an interrupted submission stops
    them instead of leaving them behind."""

    def __init__(self):
        self._lock = threading.Lock()
        self._processes = set()
        self.stopping = False

    def add(self, process):
        with self._lock:
            self._processes.add(process)
            if self.stopping:
                process.terminate()

    def discard(self, process):
        with self._lock:
            self._processes.discard(process)

    def terminate_all(self):
        with self._lock:
            self.stopping = True
            for process in self._processes:
                process.terminate()


class LocalEngine:
    def __init__(self, tools, parallel, report):
        self.tools = tools
        self.parallel = parallel
        self.report = report  # prints one line for the user

    def run(self, work, pending, output, keep_chunks):
        """Runs the pending chunks, then merges if all succeeded. Returns the
        failures as (chunk, description) pairs, or the merge's exit code."""
        failures = self._run_chunks(work, pending)
        if failures:
            return failures, None
        self.report(f"merging {len(work.chunks)} chunks into {output}")
        with open(work.merge_log, "w") as log:
            return [], merge_chunks(self.tools, work, output, keep_chunks, log)

    def _run_chunks(self, work, pending):
        running = RunningProcesses()
        failures = []

        def one(chunk):
            process = None

            def started(p):
                nonlocal process
                process = p
                running.add(p)

            try:
                with open(chunk.log, "w") as log:
                    return run_chunk(self.tools, work, chunk, log, on_start=started)
            finally:
                if process is not None:
                    running.discard(process)

        previous = signal.signal(signal.SIGTERM, _raise_interrupt)
        try:
            with ThreadPoolExecutor(max_workers=max(1, min(self.parallel, len(pending)))) as pool:
                futures = {pool.submit(one, chunk): chunk for chunk in pending}
                try:
                    for done, future in enumerate(as_completed(futures), 1):
                        chunk = futures[future]
                        code = future.result()
                        state = "done" if code == 0 else f"FAILED ({describe_exit(code)})"
                        self.report(f"[{done}/{len(pending)}] chunk {chunk.index} {state}")
                        if code != 0:
                            failures.append((chunk, describe_exit(code)))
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
