"""What a submission runs: the job, how its events split into chunks, and
where each chunk's files live in the work folder.

The work folder is the submission's memory between runs: its description
(submission.json) says what the chunks are, and a chunk counts as done only
while both its marker (chunk-NNNN.done) and its file exist. A rerun with the
same description therefore redoes exactly the chunks that are not done.
"""

import hashlib
import json
import os
from dataclasses import asdict, dataclass, field
from pathlib import Path


class SubmitError(Exception):
    """A problem the user can fix; the message says which file or option."""


def chunk_ranges(events, chunks):
    """(first event, number of events) of each chunk: consecutive ranges
    covering 0..events-1 whose sizes differ by at most one."""
    base, extra = divmod(events, chunks)
    ranges = []
    first = 0
    for index in range(chunks):
        count = base + (1 if index < extra else 0)
        ranges.append((first, count))
        first += count
    return ranges


def event_ranges(first, events, chunks):
    """chunk_ranges of events first..first+events-1."""
    return [(first + start, count) for start, count in chunk_ranges(events, chunks)]


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


@dataclass
class Submission:
    """The fields that decide what each chunk contains. Two runs with equal
    descriptions make interchangeable chunks."""

    job: str  # absolute path
    job_digest: str
    events: int
    chunks: int
    skip_events: int = 0  # the first event's position in the source
    job_arguments: list = field(default_factory=list)
    threads: int = 1
    directory: str = ""  # where the chunks run (relative paths in job arguments)
    split: str = "blocks"  # "blocks": chunks hold whole luminosity blocks where the source says where they start
    # (first event, number of events) of each chunk, as planned from the
    # source's blocks; None: consecutive ranges of sizes one apart.
    ranges: list = None

    # Follow from the fields before them; named only when those are equal.
    derived = ("ranges",)

    def differences(self, other):
        mine, theirs = asdict(self), asdict(other)
        changed = [name for name in mine if mine[name] != theirs[name]]
        causes = [name for name in changed if name not in self.derived]
        return causes or changed

    def chunk_ranges(self):
        if self.ranges is not None:
            return [tuple(r) for r in self.ranges]
        return event_ranges(self.skip_events, self.events, self.chunks)


@dataclass(frozen=True)
class Chunk:
    index: int
    first: int
    count: int
    output: Path
    log: Path
    report: Path
    marker: Path

    @property
    def name(self):
        return f"chunk {self.index} (events {self.first}..{self.first + self.count - 1})"

    def is_done(self):
        return self.marker.is_file() and self.output.is_file()


class WorkFolder:
    """The files of one submission: chunks, their logs and job reports,
    markers, and the engines' own files."""

    description_name = "submission.json"

    def __init__(self, path, submission):
        self.path = Path(path).absolute()
        self.submission = submission
        ranges = submission.chunk_ranges()
        width = max(4, len(str(len(ranges) - 1)))
        self.index_width = width
        self.chunks = [self._chunk(i, first, count, width) for i, (first, count) in enumerate(ranges)]

    def _chunk(self, index, first, count, width):
        stem = self.path / f"chunk-{index:0{width}d}"
        return Chunk(index, first, count, stem.with_suffix(".root"), stem.with_suffix(".log"),
                     stem.with_suffix(".json"), stem.with_suffix(".done"))

    @property
    def merge_log(self):
        return self.path / "merge.log"

    @property
    def merged_marker(self):
        return self.path / "merged.json"

    def pending(self):
        return [c for c in self.chunks if not c.is_done()]

    def prepare(self):
        """Creates the folder, or checks that the chunks already in it belong
        to this submission."""
        description = self.path / self.description_name
        if description.exists():
            try:
                stored = Submission(**json.loads(description.read_text()))
            except (ValueError, TypeError) as e:
                raise SubmitError(f"{description} is not a submission description ({e}); "
                                  "remove the work folder or choose another with --work-dir")
            changed = self.submission.differences(stored)
            if changed:
                raise SubmitError(
                    f"the work folder {self.path} holds chunks of another submission "
                    f"(it differs in: {', '.join(changed)}); remove it or choose another with --work-dir")
            return
        try:
            self.path.mkdir(parents=True, exist_ok=True)
            write_atomically(description, json.dumps(asdict(self.submission), indent=2) + "\n")
        except OSError as e:
            raise SubmitError(f"cannot create the work folder {self.path}: {e.strerror}")

    @classmethod
    def load(cls, path):
        """The work folder of a submission prepared earlier (batch tasks)."""
        description = Path(path) / cls.description_name
        return cls(path, Submission(**json.loads(description.read_text())))


def write_atomically(path, text):
    """Readers never see a half-written marker."""
    path = Path(path)
    partial = path.with_name(path.name + ".partial")
    partial.write_text(text)
    os.replace(partial, path)
