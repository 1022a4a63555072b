"""pellix-submit JOB --events N --chunks K --engine local|slurm -o OUT
[options] [-- job arguments]: runs a job as K chunks of its events, on this
machine or as a SLURM job array, and merges the chunks into OUT."""

import argparse
import os
import signal
import sys
from pathlib import Path

from .chunk import events_written, run_chunk
from .layout import ChunkPlan, plan_by_events, plan_chunks, survey_source
from .local import LocalEngine, available_cores
from .merge import MergePlan
from .plan import Chunk, Submission, SubmitError, WorkFolder, event_ranges, file_digest
from .slurm import SlurmEngine, SlurmOptions, array_spec
from .tools import Tools

SLURM_ONLY = ("partition", "time", "mem", "sbatch_option", "no_wait")


def at_least(smallest):
    """A whole number from `smallest` on."""
    def number(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"needs a whole number, not '{text}'")
        if value < smallest:
            raise argparse.ArgumentTypeError(f"needs a number >= {smallest}, not {value}")
        return value
    return number


whole = at_least(0)
positive = at_least(1)


def fan_in(text):
    value = whole(text)
    if value == 1:
        raise argparse.ArgumentTypeError("needs 0 (all at once) or at least 2")
    return value


def parser():
    p = argparse.ArgumentParser(
        prog="pellix-submit",
        usage="pellix-submit JOB --events N --chunks K --engine local|slurm -o OUT [options] [-- job arguments]",
        description="Runs N events of a job as K chunks of consecutive events, each a pellix-run, "
                    "then merges the chunks into OUT. Chunks hold whole luminosity blocks: with blocks "
                    "longer than N/K events there are fewer chunks than K. Chunk files, logs and job reports "
                    "are kept in a work folder; running the same command again redoes only the chunks that "
                    "failed.")
    p.add_argument("job", metavar="JOB", help="the job file (.py or .json)")
    p.add_argument("--events", type=positive, required=True, metavar="N", help="number of events to process")
    p.add_argument("--chunks", type=positive, required=True, metavar="K", help="number of chunks")
    p.add_argument("--skip-events", type=whole, default=0, metavar="S",
                   help="start at the source's event S: run events S..S+N-1 (default 0)")
    p.add_argument("--split", choices=("blocks", "events"), default="blocks",
                   help="blocks: chunks hold whole luminosity blocks, as many as fit the --chunks asked for; a "
                        "range inside one block is cut between events (default); events: chunks of N/K events "
                        "wherever the blocks start")
    p.add_argument("--engine", choices=("local", "slurm"), required=True,
                   help="local: processes on this machine; slurm: a SLURM job array and a merge job")
    p.add_argument("-o", "--output", required=True, metavar="OUT", help="the merged file")
    p.add_argument("-j", "--threads", type=positive, default=1, metavar="N",
                   help="threads of each chunk (default 1)")
    p.add_argument("--parallel", type=positive, metavar="N",
                   help="at most N chunks at once (local default: cores / threads; slurm default: no limit)")
    p.add_argument("--work-dir", metavar="DIR",
                   help="folder of the chunks, their logs and job reports (default: OUT without .root, "
                        "plus .chunks)")
    p.add_argument("--merge-fan-in", type=fan_in, default=100, metavar="F",
                   help="merge at most F files at once; more chunks merge in levels, groups of F into "
                        "intermediate files (default 100; 0: all at once)")
    p.add_argument("--keep-chunks", action="store_true", help="keep the chunk files after the merge")
    slurm = p.add_argument_group("slurm engine")
    slurm.add_argument("--partition", help="sbatch --partition")
    slurm.add_argument("--time", help="sbatch --time, for each task and for the merge job")
    slurm.add_argument("--mem", help="sbatch --mem, for each task and for the merge job")
    slurm.add_argument("--sbatch-option", action="append", default=[], metavar="OPTION",
                       help="a further sbatch option, e.g. --sbatch-option=--account=NAME (repeatable)")
    slurm.add_argument("--no-wait", action="store_true",
                       help="print the job ids and return; run the same command later to see the result")
    return p


def split_job_arguments(argv):
    if "--" in argv:
        at = argv.index("--")
        return argv[:at], argv[at + 1:]
    return argv, []


def report(text):
    print(f"pellix-submit: {text}", flush=True)


def log_tail(path, lines=5):
    try:
        with open(path, errors="replace") as f:
            text = [line.rstrip() for line in f if line.strip()]
    except OSError:
        return []
    return text[-lines:]


def default_work_dir(output):
    output = Path(output)
    stem = output.stem if output.suffix == ".root" else output.name
    return output.with_name(stem + ".chunks")


def check_output(output):
    output = Path(output).absolute()
    if output.is_dir():
        raise SubmitError(f"the output {output} is a folder")
    folder = output.parent
    if not folder.is_dir():
        raise SubmitError(f"cannot write the output {output}: the folder {folder} does not exist")
    if not os.access(folder, os.W_OK | os.X_OK):
        raise SubmitError(f"cannot write the output {output}: the folder {folder} is not writable")


def plan(args, job, job_arguments, tools, directory):
    """The chunks, from what pellix-run says of the job's source."""
    # Surveying configures the whole job once: a job that cannot configure
    # is refused here rather than failing in every chunk.
    try:
        layout = survey_source(tools, job, args.skip_events, args.events, job_arguments, directory)
    except SubmitError as e:
        raise SubmitError(f"the job {job} does not configure, so nothing was submitted: {e}")
    if layout.events < args.events:
        raise SubmitError(f"--events {args.events} from event {args.skip_events} runs past the end of the source "
                          f"of {job}: it has {args.skip_events + layout.events} events, so at most "
                          f"{layout.events} from event {args.skip_events}")
    if args.split == "events":
        return plan_by_events(args.skip_events, args.events, args.chunks)
    return plan_chunks(args.skip_events, args.events, args.chunks, layout.events_per_block)


def describe(args, job_arguments, tools):
    job = Path(args.job)
    if not job.is_file():
        raise SubmitError(f"the job file {job} does not exist")
    if args.chunks > args.events:
        raise SubmitError(f"--chunks {args.chunks} is more than --events {args.events}: "
                          "every chunk needs at least one event")
    directory = os.getcwd()
    chunks = plan(args, str(job.absolute()), job_arguments, tools, directory)
    report(("warning: " if chunks.warning else "") + chunks.note)
    return Submission(job=str(job.absolute()), job_digest=file_digest(job), events=args.events,
                      chunks=args.chunks, skip_events=args.skip_events, job_arguments=job_arguments,
                      threads=args.threads, directory=directory, split=args.split,
                      ranges=[list(r) for r in chunks.ranges])


def report_written(work, output):
    events = events_written(work.chunks)
    count = f"{events} events" if events is not None else "the events"
    report(f"wrote {output}: {count} from {len(work.chunks)} chunks")


def print_failures(work, failures):
    """Failed chunks, or failed merges (a merge runs only after every chunk
    succeeded)."""
    for task, what in failures:
        report(f"{task.name} failed: {what}; log: {task.log}")
        for line in log_tail(task.log):
            print(f"    | {line}")
    if isinstance(failures[0][0], Chunk):
        done = len(work.chunks) - len(work.pending())
        report(f"{len(failures)} of {len(work.chunks)} chunks failed; {done} finished chunks are kept in "
               f"{work.path}. Run the same command again to redo only the chunks that did not finish.")
    else:
        report(f"the chunks are kept in {work.path}; run the same command again to redo the merge.")


def submit(args, job_arguments, tools):
    check_output(args.output)
    missing = tools.missing()
    if missing:
        raise SubmitError(f"{' and '.join(missing)} not found beside pellix-submit")
    submission = describe(args, job_arguments, tools)
    work = WorkFolder(args.work_dir or default_work_dir(args.output), submission)
    merges = MergePlan(work, args.output, args.merge_fan_in, args.keep_chunks)
    slurm = None
    if args.engine == "slurm":
        options = SlurmOptions(args.partition, args.time, args.mem, tuple(args.sbatch_option), args.parallel)
        slurm = SlurmEngine(tools, options, report)
    work.prepare()
    if slurm is not None:
        slurm.check_not_running(work)
    if merges.is_complete():
        report(f"{args.output} is complete: its {len(work.chunks)} chunks were merged before; nothing to do")
        return 0
    pending = work.pending()
    merges.forget_merges_of(pending)
    if not pending:
        report(f"all {len(work.chunks)} chunks are done already")
    elif len(pending) < len(work.chunks):
        report(f"{len(work.chunks) - len(pending)} of {len(work.chunks)} chunks are done already; "
               f"running the other {len(pending)}")
    if slurm is not None:
        return submit_to_slurm(slurm, work, pending, merges, args)
    parallel = args.parallel or max(1, available_cores() // args.threads)
    if pending:
        report(f"running {len(pending)} chunks of {args.job}, at most {parallel} at once; logs in {work.path}")
    failures = LocalEngine(tools, parallel, report).run(work, pending, merges)
    if failures:
        print_failures(work, failures)
        return 1
    report_written(work, args.output)
    return 0


def submit_to_slurm(slurm, work, pending, merges, args):
    jobs = slurm.submit(work, pending, merges)
    for stage in jobs.stages:
        if stage.kind == "chunks":
            report(f"submitted job array {stage.id}: chunks {array_spec(stage.indices)}; logs in {work.path}")
        elif stage.indices is not None:
            report(f"submitted job array {stage.id}: merges {array_spec(stage.indices)} of level {stage.level}")
        else:
            report(f"submitted merge job {stage.id}; log: {work.merge_log}")
    if args.no_wait:
        for stage in jobs.stages:
            label = "chunk array job" if stage.kind == "chunks" else (
                "merge job" if stage.indices is None else f"merge array job, level {stage.level}")
            print(f"{label}: {stage.id}")
        return 0
    try:
        slurm.wait(jobs)
    except KeyboardInterrupt:
        print(f"pellix-submit: stopped waiting; jobs {' '.join(jobs.ids())} go on. Run the same command "
              "again once they ended to see the result.", file=sys.stderr)
        return 130
    failures = slurm.failures(work, merges, jobs)
    if not failures and not merges.is_complete():
        failures = [(merges.final, "did not finish")]
    if failures:
        print_failures(work, failures)
        return 1
    report_written(work, args.output)
    return 0


def batch_task(args, tools):
    """What a SLURM task runs, in the prepared work folder."""
    # At a time limit or scancel, SLURM signals every process of the task;
    # pellix-run then closes its file, which takes a while. This process
    # stays until it has (a handler, unlike ignoring, is not inherited).
    for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(stop, lambda signum, frame: None)
    work = WorkFolder.load(args.work_dir)
    if args.merge_step is None:
        code = run_chunk(tools, work, work.chunks[args.run_chunk])
    else:
        merges = MergePlan(work, args.output, args.merge_fan_in, args.keep_chunks)
        code = merges.run(tools, merges.levels[args.merge_step - 1][args.index], sys.stdout)
    return code if code >= 0 else 128 - code


def main(argv, launcher):
    options, job_arguments = split_job_arguments(argv)
    if "--run-chunk" in options or "--merge-step" in options:
        args = parser_for_tasks().parse_args(options)
        try:
            return batch_task(args, Tools.beside(launcher))
        except SubmitError as e:
            print(f"pellix-submit: {e}", file=sys.stderr)
            return 1
    p = parser()
    args = p.parse_args(options)
    if args.engine != "slurm":
        given = [f"--{name.replace('_', '-')}" for name in SLURM_ONLY if getattr(args, name)]
        if given:
            p.error(f"options only for --engine slurm: {', '.join(given)}")
    try:
        return submit(args, job_arguments, Tools.beside(launcher))
    except SubmitError as e:
        print(f"pellix-submit: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("pellix-submit: interrupted; finished chunks are kept for a rerun", file=sys.stderr)
        return 130


def parser_for_tasks():
    """The options of what batch tasks run; not for users."""
    p = argparse.ArgumentParser(prog="pellix-submit")
    p.add_argument("--work-dir", required=True)
    p.add_argument("--run-chunk", type=int)
    p.add_argument("--merge-step", type=int)
    p.add_argument("--index", type=int)
    p.add_argument("-o", "--output")
    p.add_argument("--merge-fan-in", type=int)
    p.add_argument("--keep-chunks", action="store_true")
    return p
