"""pellix-fit: limits on Wilson coefficients from EFT histograms.

    pellix-fit FILE KEY [--channel FILE KEY]... --scan C=LO:HI:N [--scan C2=LO:HI:N]
               --lumi L [--scale S] [--fix-others] [--no-mcstat] [--asimov NAME=V,...]
               [--data FILE KEY] [--background [FILE:]KEY[@UNC]]... [--signal-uncertainty UNC]
               [--threshold T] -o OUT.json [--plot OUT.png]
    pellix-fit export FILE KEY --format combine|eft2obs|json -o OUT [--lumi L] [--scale S] [--gzip]

FILE is a ROOT file of pellix's (its yield scale from its generator
counters, or --scale) or a pellix JSON parametrization (already scaled).
--data, --background, --scale and --signal-uncertainty belong to the
channel named last (FILE KEY, then each --channel). Without --data a
channel's data are the Asimov data at --asimov (default: all 0). The
combine export writes into the folder OUT (--gzip: scaling.json.gz).
"""

import json
import os
import sys

import numpy as np

from pellix import eft, eft_export, histograms
from pellix.eft import EFTError
from pellix.plot import parse_point, parse_scan, PlotError

USAGE = ("usage: pellix-fit FILE KEY [--channel FILE KEY]... --scan C=LO:HI:N [--scan C2=LO:HI:N] --lumi L "
         "[--fix-others] [--no-mcstat] [--asimov NAME=V,...] [--data FILE KEY] -o OUT.json [--plot OUT.png]\n"
         "       pellix-fit export FILE KEY --format combine|eft2obs|json -o OUT [--lumi L] [--scale S]")


class UsageError(EFTError):
    pass


class _ChannelSpec:
    def __init__(self, path, key):
        self.path, self.key = path, key
        self.scale = None
        self.data = None
        self.backgrounds = []
        self.signal_uncertainty = None


def _number(option, text, positive=False):
    try:
        value = float(text)
    except ValueError:
        raise UsageError(f"{option} needs a number, not '{text}'") from None
    if not np.isfinite(value) or (positive and value <= 0):
        raise UsageError(f"{option} needs a {'positive ' if positive else ''}finite number, not '{text}'")
    return value


def _parse(argv):
    args = {"channels": [], "scans": [], "lumi": None, "fix_others": False, "mcstat": True, "asimov": {},
            "output": None, "plot": None, "threshold": eft.DEFAULT_STAT_THRESHOLD, "format": None, "gzip": False}
    it = list(argv)
    i = 0

    def value(n=1):
        nonlocal i
        if i + n >= len(it):
            raise UsageError(f"{it[i]} needs {n} value{'s' if n > 1 else ''}")
        out = it[i + 1:i + 1 + n]
        i += n
        return out
    positional = []
    while i < len(it):
        a = it[i]
        current = args["channels"][-1] if args["channels"] else None
        if a in ("-h", "--help"):
            raise UsageError("help")
        if a == "--channel":
            args["channels"].append(_ChannelSpec(*value(2)))
        elif a == "--scan":
            try:
                args["scans"].append(parse_scan(value()[0]))
            except PlotError as e:
                raise UsageError(str(e)) from None
        elif a == "--lumi":
            args["lumi"] = _number(a, value()[0], positive=True)
        elif a == "--scale":
            _require(current, a).scale = _number(a, value()[0], positive=True)
        elif a == "--fix-others":
            args["fix_others"] = True
        elif a == "--no-mcstat":
            args["mcstat"] = False
        elif a == "--asimov":
            try:
                args["asimov"] = parse_point(value()[0])
            except PlotError as e:
                raise UsageError(str(e)) from None
        elif a == "--data":
            _require(current, a).data = tuple(value(2))
        elif a == "--background":
            text = value()[0]
            location, _, unc = text.partition("@")
            path, _, key = location.rpartition(":")
            _require(current, a).backgrounds.append((path or None, key, _number(a, unc, True) if unc else None))
        elif a == "--signal-uncertainty":
            _require(current, a).signal_uncertainty = _number(a, value()[0], positive=True)
        elif a == "--threshold":
            args["threshold"] = _number(a, value()[0], positive=True)
        elif a == "--gzip":
            args["gzip"] = True
        elif a == "--format":
            args["format"] = value()[0]
        elif a in ("-o", "--output"):
            args["output"] = value()[0]
        elif a == "--plot":
            args["plot"] = value()[0]
        elif a.startswith("-") and len(a) > 1 and not _is_number(a):
            raise UsageError(f"unknown option {a}")
        else:
            positional.append(a)
            if len(positional) == 2 and not args["channels"]:
                args["channels"].append(_ChannelSpec(*positional))
        i += 1
    if len(positional) != 2:
        raise UsageError("give one FILE and one KEY first (more channels with --channel FILE KEY)")
    if not args["output"]:
        raise UsageError("-o OUT is missing")
    return args


def _is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def _require(channel, option):
    if channel is None:
        raise UsageError(f"{option} comes after the channel it belongs to (FILE KEY or --channel FILE KEY)")
    return channel


def load_parametrization(path, key, scale=None):
    """(Parametrization, rule): a pellix JSON as it is, a ROOT file's
    histogram times its yield scale."""
    if not os.path.exists(path):
        raise EFTError(f"{path}: no such file")
    if path.endswith((".json", ".json.gz")):
        p = eft_export.read_json(path)
        if key not in ("-", p.key):
            raise EFTError(f"{path}: holds the parametrization of '{p.key}', not '{key}'")
        return p
    ys = eft.yield_scale(path, scale)
    return eft.parametrize(path, key, scale=ys.factor, rule=ys.rule)


def _plain_histogram(path, key, what, bins):
    try:
        h = histograms.read(path, key)
    except (KeyError, FileNotFoundError, ValueError, OSError) as e:
        raise EFTError(f"{what}: {e.args[0] if e.args else e}") from None
    values = h.values.ravel()
    if values.size != bins:
        raise EFTError(f"{what}: {path} key '{key}' has {values.size} bins where the channel's histogram has {bins}")
    return h, values


def build_model(args):
    from pellix.eft_fit import Channel, Model
    channels, info = [], []
    lumi = args["lumi"]
    if lumi is None:
        raise UsageError("--lumi L (pb^-1) is missing")
    for given in args["channels"]:
        p = load_parametrization(given.path, given.key, given.scale)
        backgrounds = []
        for path, key, unc in given.backgrounds:
            h, values = _plain_histogram(path or given.path, key, f"background {key}", p.bins)
            backgrounds.append((key, values, unc))
        ch = Channel(p, lumi, name=given.key, backgrounds=backgrounds, signal_uncertainty=given.signal_uncertainty)
        if given.data:
            h, values = _plain_histogram(given.data[0], given.data[1], "--data", p.bins)
            if len(p.edges) == 1 and (h.dimension != 1 or not np.allclose(h.edges, p.edges[0])):
                raise EFTError(f"--data: {given.data[0]} key '{given.data[1]}' has other bin edges than "
                               f"{given.path} key '{given.key}'")
            ch.set_data(values)
        channels.append(ch)
        info.append({"file": given.path, "key": given.key, "yield_scale": p.scale, "rule": p.rule, "lumi": lumi,
                     "data": f"{given.data[0]} {given.data[1]}" if given.data else "asimov",
                     "diagnostics": eft.diagnose(p, args["threshold"]).lines()})
    model = Model(channels, mcstat=args["mcstat"])
    if any(ch.data is None for ch in channels):
        asimov_data = [ch.data for ch in channels]
        model.asimov(args["asimov"])
        for ch, data in zip(channels, asimov_data):
            if data is not None:
                ch.set_data(data)
    for ch, i in zip(channels, info):
        if i["data"] == "asimov":
            i["data"] = "asimov at " + (", ".join(f"{k}={v:g}" for k, v in args["asimov"].items()) or "all 0")
    return model, info


def fit(argv, out=sys.stdout):
    from pellix.eft_fit import Scan, scan_result
    args = _parse(argv)
    if not args["scans"] or len(args["scans"]) > 2:
        raise UsageError("give one or two --scan C=LO:HI:N")
    for name, values in args["scans"]:
        if len(values) < 2:
            raise UsageError(f"--scan {name}: a scan needs at least 2 points")
    if len({n for n, _ in args["scans"]}) != len(args["scans"]):
        raise UsageError("the two --scan name the same coefficient")
    model, info = build_model(args)
    for i in info:
        for line in i["diagnostics"][:10]:
            print(f"pellix-fit: {i['key']}: {line}", file=out)
        if len(i["diagnostics"]) > 10:
            print(f"pellix-fit: {i['key']}: ... and {len(i['diagnostics']) - 10} more diagnostics in the output",
                  file=out)
    scan = Scan(model, [(n, np.asarray(v, dtype=float)) for n, v in args["scans"]], args["fix_others"])
    delta = scan.run()
    doc = scan_result(scan, delta, info)
    with open(args["output"], "w") as f:
        json.dump(doc, f, indent=1)
    if doc["nonpositive_yields"]["evaluations"]:
        print(f"pellix-fit: warning: {doc['nonpositive_yields']['evaluations']} evaluations met bins with "
              "expected yields <= 0 (see nonpositive_yields in the output)", file=out)
    if "intervals" in doc:
        for cl, iv in doc["intervals"].items():
            text = " U ".join(f"[{s['low']:.4g}, {s['high']:.4g}]" for s in iv["segments"]) or "none"
            print(f"{scan.names[0]} {cl}% CL: {text} ({iv['kind']})", file=out)
    if args["plot"]:
        from pellix.eft_figures import result_figure
        result_figure(doc).savefig(args["plot"], dpi=110)
    return doc


def export(argv):
    args = _parse(argv)
    given = args["channels"][0]
    p = load_parametrization(given.path, given.key, given.scale)
    if args["lumi"] is not None:
        p.fits *= args["lumi"]
        p.covariance *= args["lumi"] ** 2
        p.matrix *= args["lumi"]
        p.rule += f", times {args['lumi']:g} pb^-1"
    fmt = args["format"]
    if fmt == "combine":
        return eft_export.write_combine(p, args["output"], gzipped=args["gzip"])
    if fmt == "eft2obs":
        return eft_export.write_eft2obs(p, args["output"])
    if fmt == "json":
        return eft_export.write_json(p, args["output"], eft.diagnose(p, args["threshold"]))
    raise UsageError(f"--format must be combine, eft2obs or json, not {fmt!r}")


def main(argv=None):
    argv = sys.argv[1:] if argv is None else list(argv)
    try:
        if argv and argv[0] == "export":
            for path in np.atleast_1d(export(argv[1:])):
                print(f"pellix-fit: wrote {path}")
        else:
            fit(argv)
    except UsageError as e:
        if str(e) == "help":
            print(__doc__.strip())
            return 0
        print(f"pellix-fit: {e} (pellix-fit --help shows the usage)", file=sys.stderr)
        return 1
    except (EFTError, OSError) as e:
        print(f"pellix-fit: {e}", file=sys.stderr)
        return 1
    return 0
