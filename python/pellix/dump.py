"""python3 -m pellix.dump JOB.py [ARGS...] > job.json

Runs a job file and writes its process as JSON on standard output. The job
sees ARGS in sys.argv[1:]. The process is the global named `process`, or the
only Process the file creates. What the job file itself prints goes to
standard error, so that standard output holds only the JSON.

With PELLIX_JOB_DESCRIPTION=PATH in the environment (as pellix-run runs it)
the JSON goes into the file PATH instead, and the job file's own output
stays on standard output.
"""

import contextlib
import os
import runpy
import sys
import traceback

from pellix.config import ConfigurationError, Process


def find_process(namespace, path):
    if isinstance(namespace.get("process"), Process):
        return namespace["process"]
    found = [v for v in namespace.values() if isinstance(v, Process)]
    if len(found) == 1:
        return found[0]
    if not found:
        raise ConfigurationError(f"{path} defines no Process (expected e.g. process = px.Process(\"PELLIX\"))")
    raise ConfigurationError(f"{path} defines several Process objects; name the one to run `process`")


def print_user_traceback(error):
    """The traceback of an error in a job file without the frames of this
    runner (this file and runpy), which only say how the job was started."""
    runner_files = {os.path.abspath(__file__), os.path.abspath(runpy.__file__)}
    report = traceback.TracebackException.from_exception(error)
    kept = [f for f in report.stack
            if os.path.abspath(f.filename) not in runner_files and not f.filename.startswith("<frozen runpy")]
    report.stack = traceback.StackSummary.from_list(kept)
    where = f"{kept[-1].filename}, line {kept[-1].lineno}: " if kept else ""
    sys.stderr.write(f"{where}{''.join(report.format_exception_only()).strip()}\n")
    sys.stderr.write("".join(report.format()))


def main(argv):
    if len(argv) < 1:
        print("usage: python3 -m pellix.dump JOB.py [ARGS...]", file=sys.stderr)
        return 2
    path = argv[0]
    sys.argv = [path] + argv[1:]
    # As for a script run by python: files beside the job can be imported.
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    target = os.environ.pop("PELLIX_JOB_DESCRIPTION", None)
    own_output = contextlib.nullcontext() if target else contextlib.redirect_stdout(sys.stderr)
    try:
        with own_output:
            namespace = runpy.run_path(path, run_name="__pellix_job__")
            text = find_process(namespace, path).dumps()
    except ConfigurationError as e:
        print(f"{path}: configuration error: {e}", file=sys.stderr)
        return 1
    except SystemExit as e:
        # sys.exit() in the job: it never got to define its process.
        status = e.code if isinstance(e.code, int) else (0 if e.code is None else 1)
        if e.code is not None and not isinstance(e.code, int):
            print(e.code, file=sys.stderr)
        print(f"{path}: the job exited with status {status} (sys.exit) before its process was complete",
              file=sys.stderr)
        return status or 1
    except BaseException as e:  # the job file's own error: show where it happened
        print_user_traceback(e)
        return 1
    if target:
        with open(target, "w") as out:
            out.write(text + "\n")
    else:
        sys.stdout.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
