"""The command line of jobs that turn one input file into one ROOT file:
`-- INPUT [OUTPUT.root]`, the output named after the input by default."""
import os
import sys


def input_and_output(usage, endings):
    """(absolute input path, output name) from sys.argv, leaving the job with
    `usage` when they do not fit. The default output is the input's file name,
    in the current folder, with the first of `endings` it ends with replaced
    by .root."""
    if len(sys.argv) not in (2, 3):
        sys.exit(usage)
    input_file = os.path.abspath(sys.argv[1])
    if len(sys.argv) == 3:
        return input_file, sys.argv[2]
    name = os.path.basename(input_file)
    for ending in endings:
        if name.endswith(ending):
            return input_file, name[: -len(ending)] + ".root"
    return input_file, name + ".root"
