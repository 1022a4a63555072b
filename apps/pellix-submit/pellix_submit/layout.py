"""Where the job's source starts its luminosity blocks, asked of pellix-run
without running the job, and chunks cut at those starts: a block cut in two
would come out of the merge with its counters and beam conditions summed."""

import bisect
import json
import subprocess
from dataclasses import dataclass

from .plan import SubmitError, event_ranges


@dataclass(frozen=True)
class SourceLayout:
    events: int  # of the events asked for, those the source has
    events_per_block: int = None  # a block starts every this many events (0: one block); None: unknown


def survey_source(tools, job, first, events, job_arguments, directory):
    """What pellix-run --source-layout says of events first..first+events-1.
    Raises SubmitError with the first line of pellix-run's error when it
    fails: that line names the mistake, the lines after it give context."""
    command = [tools.run, "--no-progress", job, "--source-layout", "--skip-events", str(first),
               "-n", str(events)]
    if job_arguments:
        command += ["--", *job_arguments]
    result = subprocess.run(command, cwd=directory, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    lines = result.stdout.strip().splitlines()
    if result.returncode != 0 or not lines:
        problem = [line for line in result.stderr.splitlines() if line.strip()]
        if not problem:
            raise SubmitError(f"pellix-run exited with code {result.returncode}")
        first = problem[0]
        raise SubmitError(first[len("pellix-run: "):] if first.startswith("pellix-run: ") else first)
    try:
        answer = json.loads(lines[-1])
        return SourceLayout(int(answer["events"]), answer["eventsPerLuminosityBlock"])
    except (ValueError, KeyError, TypeError):
        raise SubmitError(f"pellix-run --source-layout printed '{lines[-1]}', not a layout")


def block_starts_inside(first, events, per_block):
    """The events after `first` and before first + events at which a block
    starts (blocks start every per_block events, counted from 0)."""
    if not per_block:
        return range(0)
    return range((first // per_block + 1) * per_block, first + events, per_block)


@dataclass(frozen=True)
class ChunkPlan:
    ranges: list  # (first event, number of events) of each chunk
    note: str  # how the events were cut, for the user
    warning: bool = False  # the cut may split blocks the user did not know of


def one_chunk(first, events):
    return ChunkPlan([(first, events)], "1 chunk: the events are not cut")


def plan_by_events(first, events, chunks):
    if chunks == 1:
        return one_chunk(first, events)
    return ChunkPlan(event_ranges(first, events, chunks),
                     f"{chunks} chunks of about {events // chunks} events (--split events)")


def plan_chunks(first, events, chunks, per_block):
    """Cuts events first..first+events-1 into at most `chunks` chunks, each
    as close to events / chunks as cuts at block starts allow. A range
    inside one block is cut between events; so is a source whose blocks are
    unknown (per_block None)."""
    def by_events(note, warning=False):
        return ChunkPlan(event_ranges(first, events, chunks), note, warning)

    if chunks == 1:
        return one_chunk(first, events)
    if per_block is None:
        return by_events(f"the source cannot say where its luminosity blocks start: {chunks} chunks cut between "
                         "events; pellix-merge sums the counters and conditions of a block that two chunks share",
                         warning=True)
    starts = block_starts_inside(first, events, per_block)
    if len(starts) == 0:
        return by_events(f"events {first}..{first + events - 1} are all in one luminosity block: {chunks} chunks cut "
                         "inside it; the merge sums the block's counters and conditions (right for a generator "
                         "job's counts and sums of weights)")
    cuts = set()
    for i in range(1, chunks):
        ideal = first + i * events / chunks
        at = bisect.bisect_left(starts, ideal)
        nearby = [starts[j] for j in (at - 1, at) if 0 <= j < len(starts)]
        cuts.add(min(nearby, key=lambda s: (abs(s - ideal), s)))
    bounds = [first, *sorted(cuts), first + events]
    ranges = [(a, b - a) for a, b in zip(bounds, bounds[1:])]
    if len(ranges) < chunks:
        note = (f"{len(ranges)} chunks instead of {chunks}: each holds whole luminosity blocks of {per_block} "
                f"events, longer than the {events / chunks:.0f} events a chunk would get")
    else:
        note = f"{len(ranges)} chunks of whole luminosity blocks of {per_block} events"
    return ChunkPlan(ranges, note)
