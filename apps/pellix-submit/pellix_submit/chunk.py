"""Running one chunk: pellix-run on the chunk's range of events, its output
and job report in the work folder, and a marker once it succeeded."""

import json
import shlex
import socket
import subprocess
import sys
import time

from .plan import write_atomically


def chunk_command(tools, submission, chunk):
    command = [tools.run, "--no-progress", submission.job,
               "--skip-events", str(chunk.first), "-n", str(chunk.count),
               "-j", str(submission.threads),
               "-o", str(chunk.output), "--job-report", str(chunk.report)]
    if submission.job_arguments:
        command += ["--", *submission.job_arguments]
    return command


def run_chunk(tools, work, chunk, log=None, on_start=None):
    """Runs the chunk with its output into `log` (an open file; standard
    output and error when None) and returns pellix-run's exit code, negative
    for a signal. `on_start` receives the process, so that it can be stopped."""
    chunk.marker.unlink(missing_ok=True)
    command = chunk_command(tools, work.submission, chunk)
    out = log if log is not None else sys.stdout
    last = chunk.first + chunk.count - 1
    out.write(f"# chunk {chunk.index}: events {chunk.first}..{last} on {socket.gethostname()}\n"
              f"# {shlex.join(command)}\n")
    out.flush()
    started = time.time()
    process = subprocess.Popen(command, cwd=work.submission.directory, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=subprocess.STDOUT if log is not None else None)
    if on_start is not None:
        on_start(process)
    code = process.wait()
    finished = time.time()
    if code == 0:
        write_atomically(chunk.marker, json.dumps({
            "index": chunk.index, "first": chunk.first, "count": chunk.count,
            "host": socket.gethostname(), "started": started, "finished": finished}) + "\n")
    return code


def describe_exit(code):
    if code < 0:
        return f"was killed by signal {-code}"
    return f"exited with code {code}"


def events_written(chunks):
    """Events the chunks wrote into their files, from their job reports (a
    source with fewer events than asked for, or a filter, writes fewer);
    None when a report cannot tell."""
    total = 0
    for chunk in chunks:
        try:
            files = json.loads(chunk.report.read_text())["outputFiles"]
            total += sum(f["events"] for f in files if f["physicalFileName"] == str(chunk.output))
        except (OSError, ValueError, KeyError, TypeError):
            return None
    return total

