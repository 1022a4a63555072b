"""EFT histograms as inputs to fits: normalisation, per-bin parametrization
with its statistical covariance, and validity diagnostics.

    from pellix import eft
    scale = eft.yield_scale("vbf.root")          # expected events per pb^-1 per unit of the bins
    p = eft.parametrize("vbf.root", "eft/higgsPt", scale=scale.factor)
    p.reference, p.linear, p.quadratic           # y_ref, A_i, B_ij per bin
    p.covariance                                 # (bins, terms, terms), absolute
    eft.diagnose(p).lines()                      # what makes the parametrization unsafe

A bin's yield at coefficients c is

    y(c) = y_ref * (1 + sum_i A_i c_i + sum_{i<=j} B_ij c_i c_j)

and its fit terms f_k (the coefficients of sm*sm, sm*c_i, c_i*c_j) are sums
over the bin's events of the events' fit terms t_k. The error
parametrization stores E_ab = sum t_a^2 (a = b) and 2 sum t_a t_b (a < b),
so the covariance of the terms is C_aa = E_aa, C_ab = E_ab / 2, and the
variance of the yield at c is T(c)^T C T(c). The file keeps E in single
precision (float32), summed event by event in single precision: each
covariance element is good to about 1e-7 relative per event added, so to
~1e-5 relative for 10^4 events in a bin in the worst case, and a variance
where terms cancel loses what float32 cannot hold.
"""

import math

import numpy as np

from pellix import histograms

SM = "sm"
DEFAULT_STAT_THRESHOLD = 0.5


class EFTError(Exception):
    """A file, histogram or request this module cannot use, in one line."""


# --- Normalisation -----------------------------------------------------------

def run_counters(path):
    """The generator counters of the file's Runs tree summed over its runs:
    scalars as floats, vectors as float64 arrays; plus "LHEWeightNames", the
    LHEWeight column of each element of LHEWeightSumw. {} without them."""
    try:
        tree = histograms.tree(path, "Runs")
    except KeyError:
        return {}
    counters = {}
    for name, column in tree.items():
        if name == "run" or (name.startswith("n") and name[1:] in tree):
            continue
        entries = column["entries"]
        if not entries:
            continue
        if "n" + name in tree:  # an array column, behind its counter
            lengths = {len(e) for e in entries}
            if len(lengths) != 1:
                raise EFTError(f"{path}: the runs' {name} have different lengths {sorted(lengths)}")
            counters[name] = np.sum(entries, axis=0)
        else:
            counters[name] = float(sum(float(e[0]) for e in entries))
        if name == "LHEWeightSumw":
            title = column["title"]
            marker = "in column order: "
            names = title[title.find(marker) + len(marker):].split() if marker in title else []
            if len(names) == len(counters[name]):
                counters["LHEWeightNames"] = names
    return counters


class YieldScale:
    """The factor turning a histogram of a file into expected events per
    pb^-1, and the rule that gave it."""

    def __init__(self, factor, rule):
        self.factor = float(factor)
        self.rule = rule

    def __repr__(self):
        return f"YieldScale({self.factor!r}, {self.rule!r})"


def yield_scale(path, scale=None):
    """The factor for the histograms of `path`: 1/genEventCount when the run
    card normalised every event's weight to the cross section
    (event_norm = average), 1 when the weights sum to it (event_norm = sum),
    `scale` when given. Raises EFTError when the file cannot tell."""
    if scale is not None:
        return YieldScale(scale, "explicit scale")
    counters = run_counters(path)
    events = counters.get("genEventCount", 0)
    if not events:
        raise EFTError(f"{path}: cannot tell how its weights are normalised: its Runs tree has no generator "
                       "counters (genEventCount); give the scale explicitly")
    average = counters.get("LHEEventNormAverage", 0)
    summed = counters.get("LHEEventNormSum", 0)
    if average == events:
        return YieldScale(1.0 / events, f"event_norm = average: 1/genEventCount = 1/{events:.0f}")
    if summed == events:
        return YieldScale(1.0, "event_norm = sum: 1")
    raise EFTError(f"{path}: cannot tell how its weights are normalised: of {events:.0f} events, "
                   f"{average:.0f} have event_norm = average and {summed:.0f} event_norm = sum; "
                   "give the scale explicitly")


def point_cross_sections(path, scale=None):
    """Each reweighting point's cross section (pb), from the counters: the
    sum of its LHEWeight column times the file's yield scale."""
    counters = run_counters(path)
    names = counters.get("LHEWeightNames")
    if names is None:
        raise EFTError(f"{path}: its Runs tree has no named LHEWeightSumw")
    factor = yield_scale(path, scale).factor
    return dict(zip(names, (float(s) * factor for s in counters["LHEWeightSumw"])))


# --- Parametrization ---------------------------------------------------------

def _term_indices(terms, coefficients):
    """Each "a*b" term as (i, j) into mu = (1, c_1, ..., c_n), i <= j."""
    position = {SM: 0}
    position.update({c: k + 1 for k, c in enumerate(coefficients)})
    pairs = []
    for t in terms:
        a, b = t.split("*")
        i, j = sorted((position[a], position[b]))
        pairs.append((i, j))
    return pairs


class Parametrization:
    """Per-bin fit terms of an EFT histogram (bins flattened, x outer), times
    a yield scale, with their covariance.

    coefficients: names c_1..c_n; pairs[k] = (i, j) into mu = (1, c);
    fits: (bins, terms), absolute; covariance: (bins, terms, terms)."""

    def __init__(self, coefficients, pairs, fits, covariance, edges, shape, scale=1.0, key="", source="",
                 rule=""):
        self.coefficients = list(coefficients)
        self.pairs = [tuple(p) for p in pairs]
        self.fits = np.asarray(fits, dtype=float) * scale
        self.covariance = np.asarray(covariance, dtype=float) * scale * scale
        self.edges = [np.asarray(e, dtype=float) for e in edges]
        self.shape = tuple(shape)
        self.scale = float(scale)
        self.key = key
        self.source = source
        self.rule = rule
        n = len(self.coefficients) + 1
        if (0, 0) not in self.pairs:
            raise EFTError(f"{source} {key}: the fits have no sm*sm term, so no reference yield")
        self._ref = self.pairs.index((0, 0))
        # The symmetric matrix M of mu^T M mu for each bin, absolute.
        self.matrix = np.zeros((self.bins, n, n))
        for k, (i, j) in enumerate(self.pairs):
            half = 1.0 if i == j else 0.5
            self.matrix[:, i, j] += half * self.fits[:, k]
            if i != j:
                self.matrix[:, j, i] += half * self.fits[:, k]

    @property
    def bins(self):
        return self.fits.shape[0]

    @property
    def reference(self):
        """The yield at the reference point (every coefficient 0)."""
        return self.fits[:, self._ref].copy()

    def _relative(self, values):
        ref = self.reference
        with np.errstate(divide="ignore", invalid="ignore"):
            return np.where(ref[(...,) + (None,) * (values.ndim - 1)] != 0,
                            values / ref[(...,) + (None,) * (values.ndim - 1)], np.nan)

    @property
    def linear(self):
        """A_i, (bins, n): the sm*c_i terms over the reference yield."""
        n = len(self.coefficients)
        a = np.zeros((self.bins, n))
        for k, (i, j) in enumerate(self.pairs):
            if i == 0 and j > 0:
                a[:, j - 1] += self.fits[:, k]
        return self._relative(a)

    @property
    def quadratic(self):
        """B_ij, (bins, n, n), upper triangle (i <= j): c_i*c_j over the reference yield."""
        n = len(self.coefficients)
        b = np.zeros((self.bins, n, n))
        for k, (i, j) in enumerate(self.pairs):
            if i > 0:
                b[:, i - 1, j - 1] += self.fits[:, k]
        return self._relative(b)

    @property
    def relative_covariance(self):
        """The covariance of the terms over the reference yield squared:
        that of f_k / y_ref with y_ref taken as the normalisation."""
        ref = self.reference
        with np.errstate(divide="ignore", invalid="ignore"):
            return np.where((ref != 0)[:, None, None], self.covariance / (ref * ref)[:, None, None], np.nan)

    def term_names(self):
        names = [SM] + self.coefficients
        return [f"{names[i]}*{names[j]}" for i, j in self.pairs]

    def term_values(self, points):
        """T_k at N points: (N, terms). `points` maps names to 1-D arrays."""
        unknown = [name for name in points if name not in self.coefficients]
        if unknown:
            raise EFTError(f"{self.source} {self.key}: no fit uses the coefficient '{unknown[0]}'")
        lengths = {len(np.atleast_1d(v)) for v in points.values()}
        count = lengths.pop() if lengths else 1
        if lengths:
            raise EFTError("the coefficients' values have different lengths")
        mu = np.zeros((count, len(self.coefficients) + 1))
        mu[:, 0] = 1.0
        for name, values in points.items():
            mu[:, self.coefficients.index(name) + 1] = np.atleast_1d(np.asarray(values, dtype=float))
        i, j = np.array(self.pairs).T
        return mu[:, i] * mu[:, j]

    def evaluate(self, points):
        """(values, errors), each (N, bins): the yields and their statistical errors."""
        t = self.term_values(points)
        values = t @ self.fits.T
        variance = np.einsum("pa,bac,pc->pb", t, self.covariance, t, optimize=True)
        return values, np.sqrt(np.clip(variance, 0.0, None))


def covariance_from_error_terms(error_pairs, error_terms, term_count):
    """(bins, terms, terms) from the error parametrization: C_aa = E_aa,
    C_ab = C_ba = E_ab / 2 (the error term of a < b counts both orders)."""
    error_terms = np.asarray(error_terms, dtype=float)
    cov = np.zeros((error_terms.shape[0], term_count, term_count))
    for m, (a, b) in enumerate(error_pairs):
        if a == b:
            cov[:, a, a] += error_terms[:, m]
        else:
            cov[:, a, b] += 0.5 * error_terms[:, m]
            cov[:, b, a] += 0.5 * error_terms[:, m]
    return cov


def parametrize(path, key, scale=1.0, rule=""):
    """The Parametrization of the EFT histogram `key` of the file, its fits
    times `scale` (see yield_scale). A 2-D histogram's bins are flattened,
    x bin outer. Raises EFTError for what is not an EFT histogram."""
    try:
        h = histograms.read(path, key)
    except (KeyError, FileNotFoundError, ValueError, OSError) as e:
        raise EFTError(str(e.args[0]) if e.args else str(e)) from None
    if not h.is_eft:
        raise EFTError(f"{path}: key '{key}' is a {h.kind}, not an EFT histogram")
    coefficients = h.coefficients
    try:
        terms = h.terms
        fits = h.fits.reshape(-1, len(terms))
        error_pairs = h.error_pairs
        error_terms = h.error_terms.reshape(fits.shape[0], -1)
    except ValueError as e:
        raise EFTError(str(e)) from None
    edges = [h.edges] if h.dimension == 1 else [h.xedges, h.yedges]
    shape = h.values.shape
    return Parametrization(coefficients, _term_indices(terms, coefficients), fits,
                           covariance_from_error_terms(error_pairs, error_terms, len(terms)), edges, shape,
                           scale=scale, key=key, source=path, rule=rule)


def total_reference_yield(path, key):
    """The histogram's reference yield over all bins, underflow and overflow
    included (1-D), unscaled."""
    h = histograms.read(path, key)
    ref = h.terms.index("sm*sm")
    return float(h.fits[..., ref].sum() + h.flow_fits[:, ref].sum())


# --- Diagnostics -------------------------------------------------------------

class Diagnostics:
    """What makes a parametrization unsafe to fit with.

    negative: (bin, point, value): bins whose quadratic form is not positive
    semi-definite, with a point where the yield is below 0;
    imprecise: (bin, term, relative uncertainty) above the threshold;
    nonpositive_reference: bins whose reference yield is <= 0."""

    def __init__(self, parametrization, negative, imprecise, nonpositive_reference, threshold):
        self.parametrization = parametrization
        self.negative = negative
        self.imprecise = imprecise
        self.nonpositive_reference = nonpositive_reference
        self.threshold = threshold

    @property
    def ok(self):
        return not (self.negative or self.imprecise or self.nonpositive_reference)

    def lines(self):
        p = self.parametrization
        out = []
        for b, point, value in self.negative:
            where = ", ".join(f"{c}={v:.4g}" for c, v in point.items())
            out.append(f"bin {b}: the yield can be negative: {value:.4g} at {where}")
        for b, term, rel in self.imprecise:
            out.append(f"bin {b}: term {term} has a relative statistical uncertainty of {rel:.3g} "
                       f"(> {self.threshold:g})")
        for b in self.nonpositive_reference:
            out.append(f"bin {b}: the reference yield {p.reference[b]:.4g} is not positive")
        return out


def _negative_point(matrix, tolerance=1e-9):
    """A point c where mu^T M mu < 0 (mu = (1, c)), or None when M is
    positive semi-definite within `tolerance` of its largest eigenvalue."""
    eigenvalues, vectors = np.linalg.eigh(matrix)
    scale = max(np.max(np.abs(eigenvalues)), 1e-300)
    if eigenvalues[0] >= -tolerance * scale:
        return None
    v = vectors[:, 0]
    if abs(v[0]) > 1e-6:
        return v[1:] / v[0]
    # The negative direction leaves the constant alone: go far enough along it.
    c = v[1:] / np.linalg.norm(v[1:])
    t = 1.0
    for _ in range(200):
        mu = np.concatenate(([1.0], t * c))
        if mu @ matrix @ mu < 0:
            return t * c
        t *= 2.0
    return None


def diagnose(parametrization, threshold=DEFAULT_STAT_THRESHOLD):
    """The Diagnostics of a Parametrization; `threshold` bounds the terms'
    relative statistical uncertainty sqrt(C_kk) / |f_k|."""
    p = parametrization
    negative = []
    for b in range(p.bins):
        point = _negative_point(p.matrix[b])
        if point is not None:
            mu = np.concatenate(([1.0], point))
            negative.append((b, dict(zip(p.coefficients, point.tolist())), float(mu @ p.matrix[b] @ mu)))
    imprecise = []
    names = p.term_names()
    sigma = np.sqrt(np.clip(np.diagonal(p.covariance, axis1=1, axis2=2), 0.0, None))
    for b in range(p.bins):
        for k in range(len(names)):
            f = abs(p.fits[b, k])
            if f == 0 and sigma[b, k] == 0:
                continue
            rel = sigma[b, k] / f if f > 0 else math.inf
            if rel > threshold:
                imprecise.append((b, names[k], float(rel)))
    nonpositive = [int(b) for b in np.flatnonzero(p.reference <= 0)]
    return Diagnostics(p, negative, imprecise, nonpositive, threshold)
