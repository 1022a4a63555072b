"""Exports of an EFT parametrization (pellix.eft.Parametrization) for other
tools, and pellix's own JSON that pellix-fit reads.

- write_combine(p, folder, channel, process): the interferenceModel scaling
  file scaling.json (or .json.gz), the templates (TH1D per process, and
  data_obs = the reference templates) in templates.root, and datacard.txt;
- write_eft2obs(p, path): edges, reference yields, and per bin each term's
  parameters, value and uncertainty relative to the reference;
- write_json(p, path) / read_json(path): pellix's own format (docs/eft-limits.md).
"""

import gzip
import json
import os

import numpy as np

from pellix import histograms
from pellix.eft import EFTError, Parametrization, SM

JSON_FORMAT = "pellix-eft-parametrization"
JSON_VERSION = 1
# Range declared for each coefficient in the combine scaling file.
DEFAULT_RANGE = (-10.0, 10.0)


def _open_text(path, mode):
    return gzip.open(path, mode + "t") if str(path).endswith(".gz") else open(path, mode)


def _regular_1d(p, what):
    if len(p.edges) != 1:
        raise EFTError(f"{p.source} {p.key}: {what} takes 1-D histograms (this one is {len(p.edges)}-D)")
    return p.edges[0]


# --- combine -----------------------------------------------------------------

def combine_scaling(p):
    """Per bin the lower triangle of M / y_ref, row by row
    (for i in 0..n: for j in 0..i), with yield = y_ref * mu^T M mu and
    mu = (1, c_1, ..., c_n). Bins with a non-positive reference yield get zeros."""
    n = p.matrix.shape[1]
    rows, cols = np.tril_indices(n)
    ref = p.reference
    out = np.zeros((p.bins, len(rows)))
    good = ref > 0
    out[good] = p.matrix[good][:, rows, cols] / ref[good, None]
    return out


def write_combine(p, folder, channel="ch1", process="eft", ranges=None, gzipped=False):
    """Writes scaling.json[.gz], templates.root and datacard.txt into
    `folder`; the templates are the reference yields (times p's scale) with
    their statistical errors. Returns the three paths."""
    edges = _regular_1d(p, "the combine export")
    os.makedirs(folder, exist_ok=True)
    ranges = ranges or {}
    parameters = ["sm_norm[1]"]
    for c in p.coefficients:
        lo, hi = ranges.get(c, DEFAULT_RANGE)
        parameters.append(f"{c}[0,{lo!r},{hi!r}]")
    scaling = [{"channel": channel, "process": process, "parameters": parameters,
                "scaling": combine_scaling(p).tolist()}]
    scaling_path = os.path.join(folder, "scaling.json.gz" if gzipped else "scaling.json")
    with _open_text(scaling_path, "w") as f:
        json.dump(scaling, f)
    ref_error = np.sqrt(np.clip(p.covariance[:, p.pairs.index((0, 0)), p.pairs.index((0, 0))], 0, None))
    templates = os.path.join(folder, "templates.root")
    hist = {"edges": edges.tolist(), "values": p.reference.tolist(), "errors": ref_error.tolist()}
    histograms.write_th1d(templates, [dict(hist, name=process, title=f"{p.key} at the reference point"),
                                      dict(hist, name="data_obs", title="Asimov data at the reference point")])
    card = os.path.join(folder, "datacard.txt")
    with open(card, "w") as f:
        f.write("\n".join([
            f"# {p.key} of {p.source}: the reference templates, scaled by {scaling_path.split(os.sep)[-1]}",
            "imax 1", "jmax 0", "kmax 0", "-" * 40,
            "shapes * * templates.root $PROCESS", "-" * 40,
            f"bin {channel}", "observation -1", "-" * 40,
            f"bin {channel}", f"process {process}", "process 0", "rate -1", ""]))
    return scaling_path, templates, card


def read_combine(scaling_path, templates_path, channel="ch1", process="eft"):
    """(coefficients, reference yields, scaling rows) from written files."""
    with _open_text(scaling_path, "r") as f:
        entries = json.load(f)
    entry = next(e for e in entries if e["channel"] == channel and e["process"] == process)
    names = [par.split("[")[0] for par in entry["parameters"][1:]]
    ref = histograms.read(templates_path, process).values
    return names, ref, np.array(entry["scaling"])


def evaluate_combine(names, ref, scaling, points):
    """y_ref * mu^T M mu at N points from the lower-triangle rows."""
    count = len(next(iter(points.values())))
    mu = np.zeros((count, len(names) + 1))
    mu[:, 0] = 1
    for name, values in points.items():
        mu[:, names.index(name) + 1] = values
    rows, cols = np.tril_indices(len(names) + 1)
    factor = np.where(rows == cols, 1.0, 2.0)
    products = mu[:, rows] * mu[:, cols] * factor
    return (products @ scaling.T) * ref


# --- EFT2Obs-style -----------------------------------------------------------

def eft2obs(p):
    """The EFT2Obs-style dict: "edges" ([lo, hi] per bin), "areas" (reference
    yields), "parameters", and "bins": per bin [value, uncertainty, c_i] for
    A_i and [value, uncertainty, c_i, c_j] for B_ij, both relative to the
    reference yield (the uncertainty sqrt(C_kk) / y_ref)."""
    edges = _regular_1d(p, "the EFT2Obs export")
    names = [SM] + p.coefficients
    ref = p.reference
    bins = []
    for b in range(p.bins):
        terms = []
        for k, (i, j) in enumerate(p.pairs):
            if (i, j) == (0, 0) or ref[b] <= 0:
                continue
            value = p.fits[b, k] / ref[b]
            error = float(np.sqrt(max(p.covariance[b, k, k], 0.0))) / ref[b]
            terms.append([value, error] + [names[x] for x in (i, j) if x > 0])
        bins.append(terms)
    return {"edges": [[float(lo), float(hi)] for lo, hi in zip(edges[:-1], edges[1:])],
            "areas": ref.tolist(), "parameters": list(p.coefficients), "bins": bins}


def write_eft2obs(p, path):
    with _open_text(path, "w") as f:
        json.dump(eft2obs(p), f)
    return path


def evaluate_eft2obs(doc, points):
    """Yields at N points from an EFT2Obs-style dict."""
    count = len(next(iter(points.values())))
    values = np.zeros((count, len(doc["bins"])))
    for b, terms in enumerate(doc["bins"]):
        scale = np.ones(count)
        for term in terms:
            product = np.ones(count)
            for name in term[2:]:
                product = product * np.asarray(points.get(name, np.zeros(count)), dtype=float)
            scale = scale + term[0] * product
        values[:, b] = doc["areas"][b] * scale
    return values


# --- pellix's own JSON ---------------------------------------------------------

def to_json(p, diagnostics=None):
    n = p.fits.shape[1]
    rows, cols = np.tril_indices(n)
    doc = {
        "format": JSON_FORMAT, "version": JSON_VERSION,
        "source": {"file": p.source, "key": p.key},
        "normalisation": {"factor": p.scale, "rule": p.rule, "unit": "expected events per pb^-1"},
        "coefficients": list(p.coefficients),
        "terms": [list(pair) for pair in p.pairs],
        "edges": [e.tolist() for e in p.edges],
        "shape": list(p.shape),
        "fits": p.fits.tolist(),
        "covariance": p.covariance[:, rows, cols].tolist(),
    }
    if diagnostics is not None:
        doc["diagnostics"] = diagnostics.lines()
    return doc


def write_json(p, path, diagnostics=None):
    with _open_text(path, "w") as f:
        json.dump(to_json(p, diagnostics), f)
    return path


def read_json(path):
    """The Parametrization of a pellix JSON file (values already scaled)."""
    try:
        with _open_text(path, "r") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        raise EFTError(f"{path}: cannot be read as JSON: {e}") from None
    if doc.get("format") != JSON_FORMAT:
        raise EFTError(f"{path}: not a pellix EFT parametrization (format {doc.get('format')!r})")
    if doc.get("version") != JSON_VERSION:
        raise EFTError(f"{path}: version {doc.get('version')!r}; this pellix reads version {JSON_VERSION}")
    fits = np.array(doc["fits"], dtype=float)
    n = fits.shape[1]
    rows, cols = np.tril_indices(n)
    packed = np.array(doc["covariance"], dtype=float)
    cov = np.zeros((fits.shape[0], n, n))
    cov[:, rows, cols] = packed
    cov[:, cols, rows] = packed
    norm = doc.get("normalisation", {})
    p = Parametrization(doc["coefficients"], doc["terms"], fits, cov, doc["edges"], doc["shape"],
                        key=doc["source"]["key"], source=doc["source"]["file"], rule=norm.get("rule", ""))
    p.scale = float(norm.get("factor", 1.0))
    return p
