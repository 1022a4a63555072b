"""The main job (full_job.py) on as many synthetic events as its argument
says, for runs larger than the main job's own 5000, e.g.

    pellix-submit examples/many_events_job.py --events 1000000 --chunks 100 \
        --engine slurm -o out.root -- 1000000
"""
import sys

import pellix.config as px

from full_job import process

if len(sys.argv) != 2 or not sys.argv[1].isdigit():
    raise px.ConfigurationError("many_events_job.py needs the number of events as its argument (-- N)")
process.source.numberOfEvents = px.untracked.uint64(int(sys.argv[1]))
