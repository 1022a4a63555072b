"""Merging the chunks into the output file.

pellix-merge writes beside the output under a temporary name that is renamed
only once the merge succeeded, so a file at the output path is always a
complete one."""

import json
import os
import shlex
import subprocess
from pathlib import Path

from .plan import SubmitError, write_atomically


def is_merged(work, output):
    """True when an earlier run already merged every chunk into `output`."""
    marker = work.merged_marker
    if not (marker.is_file() and Path(output).is_file()):
        return False
    try:
        return json.loads(marker.read_text()).get("output") == str(Path(output).absolute())
    except ValueError:
        return False


def merge_chunks(tools, work, output, keep_chunks, log):
    """Merges every chunk into `output`, logging pellix-merge's output into
    `log` (an open file). Returns pellix-merge's exit code."""
    missing = [c.index for c in work.chunks if not c.is_done()]
    if missing:
        raise SubmitError(f"cannot merge the chunks in {work.path}: not done: chunk {', '.join(map(str, missing))}")
    output = Path(output).absolute()
    partial = output.with_name(output.name + ".partial")
    command = [tools.merge, str(partial), *(str(c.output) for c in work.chunks)]
    log.write(f"# {shlex.join(command)}\n")
    log.flush()
    code = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT).returncode
    if code != 0:
        if partial.is_file():
            partial.unlink()
        return code
    os.replace(partial, output)
    write_atomically(work.merged_marker, json.dumps({"output": str(output)}) + "\n")
    if not keep_chunks:
        for chunk in work.chunks:
            chunk.output.unlink(missing_ok=True)
    return 0
