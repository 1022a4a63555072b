"""The SLURM engine: one job array with a task per chunk and a merge job that
runs only if every task succeeded. Only standard commands and options are
used (sbatch, squeue, scontrol, scancel), so any cluster will do."""

import json
import shlex
import shutil
import subprocess
import time
from dataclasses import asdict, dataclass, field
from pathlib import Path

from .plan import SubmitError, write_atomically


def array_spec(indices):
    """Task indices as sbatch --array ranges: [0, 1, 2, 5, 7, 8] -> "0-2,5,7-8"."""
    parts = []
    indices = sorted(indices)
    start = previous = indices[0]
    for i in indices[1:] + [None]:
        if i is not None and i == previous + 1:
            previous = i
            continue
        parts.append(str(start) if start == previous else f"{start}-{previous}")
        if i is not None:
            start = previous = i
    return ",".join(parts)


def sbatch_path(path, what):
    """A path as sbatch's --output takes it: a file name pattern, in which %
    starts a replacement symbol (so it is doubled) and a backslash turns the
    symbols off. A backslash or a line break cannot be passed: refused,
    naming the path."""
    text = str(path)
    for character, name in (("\\", "a backslash"), ("\n", "a line break")):
        if character in text:
            raise SubmitError(f"the {what} {text!r} holds {name}, which SLURM cannot take in a file name: "
                              "use a folder whose path has none")
    return text.replace("%", "%%")


@dataclass
class SlurmOptions:
    partition: str = None
    time: str = None
    mem: str = None
    extra: tuple = ()  # further sbatch options, given as they are
    parallel: int = None  # at most this many tasks at once (array throttle)

    def sbatch_options(self):
        options = []
        if self.partition:
            options.append(f"--partition={self.partition}")
        if self.time:
            options.append(f"--time={self.time}")
        if self.mem:
            options.append(f"--mem={self.mem}")
        return options + list(self.extra)


@dataclass
class Stage:
    """One job of a submission: the chunk array, or the merges of a level."""

    kind: str  # "chunks" or "merges"
    level: int  # merge level, 0 for the chunks
    id: str
    indices: list = None  # array task indices; None for a single job


@dataclass
class Jobs:
    """What one submission sent to SLURM (kept in the work folder), in
    the order the stages run."""

    stages: list = field(default_factory=list)

    def ids(self):
        return [stage.id for stage in self.stages]


class Slurm:
    """The SLURM client commands."""

    def __init__(self):
        for command in ("sbatch", "squeue", "scontrol", "scancel"):
            if shutil.which(command) is None:
                raise SubmitError(f"{command} not found: --engine slurm needs the SLURM client commands on PATH")

    def sbatch(self, options, script, what):
        result = subprocess.run(["sbatch", "--parsable", *options, str(script)],
                                capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            raise SubmitError(f"sbatch refused the {what}: {result.stderr.strip() or result.stdout.strip()}")
        # --parsable prints "id" or "id;cluster"
        return result.stdout.strip().split(";")[0]

    def active(self, ids):
        """The ids that are still pending or running; None when the queue
        cannot be read now."""
        result = subprocess.run(["squeue", "-h", "-o", "%i", "-j", ",".join(ids)],
                                capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if result.returncode != 0:
            # Jobs that left the controller's memory are not an error here.
            return [] if "Invalid job id" in result.stderr else None
        return result.stdout.split()

    def cancel(self, ids):
        subprocess.run(["scancel", *ids], capture_output=True, stdin=subprocess.DEVNULL)

    def states(self, job_id):
        """{array task index or None: "STATE, exit code X:S"} from the
        controller's records, empty once it has forgotten the job."""
        result = subprocess.run(["scontrol", "-o", "show", "job", job_id],
                                capture_output=True, text=True, stdin=subprocess.DEVNULL)
        states = {}
        for line in result.stdout.splitlines():
            fields = dict(item.split("=", 1) for item in line.split() if "=" in item)
            task = fields.get("ArrayTaskId")
            index = int(task) if task is not None and task.isdigit() else None
            state = f"{fields.get('JobState', 'UNKNOWN')}, exit code {fields.get('ExitCode', '?')}"
            reason = fields.get("Reason", "None")
            states[index] = state if reason == "None" else f"{state} ({reason})"
        return states


class SlurmEngine:
    def __init__(self, tools, options, report, poll_seconds=(1, 15)):
        self.tools = tools
        self.options = options
        self.report = report
        self.slurm = Slurm()
        self.poll_seconds = poll_seconds

    def jobs_file(self, work):
        return work.path / "slurm" / "jobs.json"

    def check_not_running(self, work):
        """A rerun while the previous jobs still run would run chunks twice."""
        previous = load_jobs(self.jobs_file(work))
        if previous is None or not previous.ids():
            return
        active = self.slurm.active(previous.ids())
        if active:
            ids = " ".join(previous.ids())
            raise SubmitError(f"the jobs of the previous submission into {work.path} are still queued or running "
                              f"(squeue -j {ids.replace(' ', ',')}); wait for them or cancel them (scancel {ids})")

    def submit(self, work, pending, merges):
        """Submits the pending chunks as one array, then each merge level
        with steps to do, each depending on the stage before it."""
        folder = work.path / "slurm"
        folder.mkdir(exist_ok=True)
        name = f"pellix-{Path(work.submission.job).stem}"
        sbatch_path(work.submission.directory, "working folder")
        sbatch_path(merges.output, "output")
        logs = sbatch_path(work.path, "work folder")
        common = [f"--chdir={work.submission.directory}", *self.options.sbatch_options()]
        throttle = f"%{self.options.parallel}" if self.options.parallel else ""
        work_dir = shlex.quote(str(work.path))
        jobs = Jobs()

        def add(stage_kind, level, tasks, single, options, script, what):
            for task in tasks:
                task.marker.unlink(missing_ok=True)  # its success is to be seen afresh
            after = []
            if jobs.stages:
                after = [f"--dependency=afterok:{jobs.stages[-1].id}", "--kill-on-invalid-dep=yes"]
            indices = None if single else [t.index for t in tasks]
            array = [] if indices is None else [f"--array={array_spec(indices)}{throttle}"]
            try:
                job = self.slurm.sbatch([*array, *options, *after, *common], script, what)
            except SubmitError:
                self.slurm.cancel(jobs.ids())
                raise
            jobs.stages.append(Stage(stage_kind, level, job, indices))

        if pending:
            script = self._script(folder / "chunk.sh", "--run-chunk", '"$SLURM_ARRAY_TASK_ID"', "--work-dir", work_dir)
            add("chunks", 0, pending, False,
                [f"--job-name={name}", f"--output={logs}/chunk-%{work.index_width}a.log",
                 f"--cpus-per-task={work.submission.threads}"], script, "chunk array")
        merge_arguments = ["--work-dir", work_dir, "-o", shlex.quote(str(merges.output)),
                           "--merge-fan-in", str(merges.fan_in)]
        if merges.keep_chunks:
            merge_arguments.append("--keep-chunks")
        for steps in merges.levels:
            todo = [s for s in steps if not s.is_done()]
            if not todo:
                continue
            level = todo[0].level
            if todo[0].final:
                script = self._script(folder / "merge.sh", "--merge-step", str(level), "--index", "0",
                                      *merge_arguments)
                add("merges", level, todo, True,
                    [f"--job-name={name}-merge", f"--output={logs}/{work.merge_log.name}"], script,
                    "merge job")
            else:
                script = self._script(folder / f"merge-{level}.sh", "--merge-step", str(level),
                                      "--index", '"$SLURM_ARRAY_TASK_ID"', *merge_arguments)
                add("merges", level, todo, False,
                    [f"--job-name={name}-merge{level}", f"--output={logs}/merge-{level}-%4a.log"], script,
                    f"merge array of level {level}")
        write_atomically(self.jobs_file(work), json.dumps(asdict(jobs)) + "\n")
        return jobs

    def _script(self, path, *arguments):
        command = " ".join([shlex.quote(self.tools.python), shlex.quote(self.tools.submit), *arguments])
        path.write_text(f"#!/bin/sh\nexec {command}\n")
        return path

    def wait(self, jobs):
        """Returns once no job of the submission is queued or running. Once a
        stage ended with a task that failed, the stages after it are
        cancelled at once: the controller would do so only when it next looks
        at their dependencies, which can take minutes."""
        delay, longest = self.poll_seconds
        unreadable = 0
        watch = StageWatch(self.slurm, jobs)
        while True:
            active = self.slurm.active(jobs.ids())
            if active == []:
                return
            unreadable = unreadable + 1 if active is None else 0
            if unreadable >= 10:
                raise SubmitError(f"squeue cannot tell whether jobs {', '.join(jobs.ids())} still run; "
                                  "check with squeue, then run the same command again")
            if active and watch.cancel_after_failure(active):
                delay = self.poll_seconds[0]
            time.sleep(delay)
            delay = min(longest, delay * 2)

    def failures(self, work, merges, jobs):
        """(chunk or merge step, what happened) for each task of the first
        stage where some did not succeed; the later stages were cancelled."""
        for stage in jobs.stages:
            if stage.kind == "chunks":
                tasks = [work.chunks[i] for i in stage.indices]
            else:
                level = merges.levels[stage.level - 1]
                tasks = level if stage.indices is None else [level[i] for i in stage.indices]
            # Files may be gone already (merged); a marker alone says a task succeeded.
            failed = [t for t in tasks if not t.marker.is_file()]
            if failed:
                states = self.slurm.states(stage.id)
                return [(t, states.get(None if stage.indices is None else t.index, "did not run")) for t in failed]
        return []


class StageWatch:
    """Follows the stages of a submission as they end, by their states in
    the controller (markers written on another host may not show here yet)."""

    def __init__(self, slurm, jobs):
        self.slurm = slurm
        self.jobs = jobs
        self.succeeded = set()
        self.cancelled = set()

    def cancel_after_failure(self, active):
        """Cancels the stages still queued after the first ended stage with a
        failed task; True if it cancelled any."""
        queued = {job.split("_")[0] for job in active}
        for at, stage in enumerate(self.jobs.stages):
            if stage.id in queued:
                return False
            if stage.id in self.succeeded:
                continue
            states = self.slurm.states(stage.id).values()
            if not states:
                return False  # forgotten by the controller: leave it the dependencies
            if all(state.startswith("COMPLETED") for state in states):
                self.succeeded.add(stage.id)
                continue
            later = [s.id for s in self.jobs.stages[at + 1:] if s.id in queued and s.id not in self.cancelled]
            if later:
                self.slurm.cancel(later)
                self.cancelled.update(later)
            return bool(later)
        return False


def load_jobs(path):
    try:
        stages = json.loads(Path(path).read_text())["stages"]
        return Jobs([Stage(**stage) for stage in stages])
    except (OSError, ValueError, TypeError, KeyError):
        return None
