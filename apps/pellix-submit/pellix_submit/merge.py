"""Merging the chunks into the output file, at most `fan_in` files per
pellix-merge: with more chunks than that, groups of chunks merge into
intermediate files, level by level, and the last level into the output.

Each pellix-merge writes under a temporary name that it renames only once the
merge succeeded, so a file at the output path is always complete.
Inputs stay until the output is complete, so that a rerun after a failed
merge finds them; then the intermediate files go, and the chunk files unless
they are to be kept."""

import json
import shlex
import subprocess
from dataclasses import dataclass
from pathlib import Path

from .plan import SubmitError, chunk_ranges, write_atomically


@dataclass(frozen=True)
class MergeStep:
    level: int  # 1 merges chunks
    index: int
    inputs: tuple  # paths
    output: Path
    log: Path
    marker: Path
    chunk_range: tuple  # (first, last) chunk index merged
    final: bool

    @property
    def name(self):
        first, last = self.chunk_range
        if self.final:
            return f"the merge into {self.output}"
        return f"merge {self.level}.{self.index} (chunks {first}..{last})"

    def record(self):
        return {"output": str(self.output), "inputs": [str(i) for i in self.inputs]}

    def is_done(self):
        if not (self.marker.is_file() and self.output.is_file()):
            return False
        try:
            return json.loads(self.marker.read_text()) == self.record()
        except ValueError:
            return False


class MergePlan:
    def __init__(self, work, output, fan_in, keep_chunks):
        """fan_in 0 merges every chunk at once."""
        self.work = work
        self.output = Path(output).absolute()
        self.fan_in = fan_in
        self.keep_chunks = keep_chunks
        self.levels = []
        files = [(c.output, (c.index, c.index)) for c in work.chunks]
        level = 1
        while fan_in and len(files) > fan_in:
            # As few groups as the fan-in allows, of sizes one apart; a file
            # alone in its group moves up a level as it is.
            groups = [files[first:first + count]
                      for first, count in chunk_ranges(len(files), -(-len(files) // fan_in))]
            steps, files = [], []
            for group in groups:
                if len(group) == 1:
                    files.append(group[0])
                    continue
                steps.append(self._step(level, len(steps), group, False))
                files.append((steps[-1].output, steps[-1].chunk_range))
            self.levels.append(steps)
            level += 1
        self.levels.append([self._step(level, 0, files, True)])

    def _step(self, level, index, files, final):
        chunk_range = (files[0][1][0], files[-1][1][1])
        inputs = tuple(path for path, _ in files)
        if final:
            return MergeStep(level, index, inputs, self.output, self.work.merge_log, self.work.merged_marker,
                             chunk_range, True)
        stem = self.work.path / f"merge-{level}-{index:04d}"
        return MergeStep(level, index, inputs, stem.with_suffix(".root"), stem.with_suffix(".log"),
                         stem.with_suffix(".done"), chunk_range, False)

    @property
    def final(self):
        return self.levels[-1][0]

    def forget_merges_of(self, chunks):
        """Merges that hold any of these chunks (which are to run again) are
        to be redone."""
        indices = {c.index for c in chunks}
        for level in self.levels:
            for step in level:
                first, last = step.chunk_range
                if any(first <= i <= last for i in indices):
                    step.marker.unlink(missing_ok=True)

    def is_complete(self):
        return self.final.is_done()

    def run(self, tools, step, log, on_start=None):
        """Runs one merge step, logging into `log` (an open file); returns
        pellix-merge's exit code."""
        missing = [str(p) for p in step.inputs if not Path(p).is_file()]
        if missing:
            raise SubmitError(f"cannot run {step.name}: missing input {', '.join(missing)}")
        step.marker.unlink(missing_ok=True)
        # pellix-merge writes aside (OUT.partial) and renames only on success.
        command = [tools.merge, str(step.output), *map(str, step.inputs)]
        log.write(f"# {shlex.join(command)}\n")
        log.flush()
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        if on_start is not None:
            on_start(process)
        code = process.wait()
        if code != 0:
            return code
        write_atomically(step.marker, json.dumps(step.record()) + "\n")
        if step.final:
            self._remove_inputs()
        return 0

    def _remove_inputs(self):
        for level in self.levels[:-1]:
            for step in level:
                step.output.unlink(missing_ok=True)
        if not self.keep_chunks:
            for chunk in self.work.chunks:
                chunk.output.unlink(missing_ok=True)
