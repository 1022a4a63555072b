"""Binned likelihood fits of Wilson coefficients to EFT histograms.

Each channel is one parametrization (pellix.eft) with a yield scale: its
expected events in bin b at coefficients c are

    nu_b(c) = s * sigma_b(c) * gamma_b * prod_k kappa_k^theta_k + bkg_b

with s = the file's yield scale times the luminosity (pb^-1), gamma_b the
Barlow-Beeston-lite factor of the bin's MC statistics (a Gaussian
constraint of relative width sigma_stat,b(c) / sigma_b(c), from the error
parametrization, so point-dependent; gamma_b is profiled in closed form at
every evaluation) and theta_k log-normal normalisation nuisances. Channels
add their -2 ln L. A bin whose nu_b(c) is negative (or 0 with events) has
no Poisson probability: it gets a finite wall, WALL per bin plus its
depth in units of the reference yield, so that minimisers climb out and it
never passes for a good fit; such points are counted and reported.
"""

import math

import numpy as np
from iminuit import Minuit
from scipy.optimize import brentq

from pellix.eft import EFTError

WALL = 1.0e4
LEVELS_1D = {"68": 1.0, "95": 3.84}
LEVELS_2D = {"68": 2.30, "95": 5.99}


class Channel:
    """One EFT parametrization with its data.

    scale: the parametrization's values times scale are expected events;
    backgrounds: list of (name, yields, relative log-normal uncertainty or None);
    signal_uncertainty: relative log-normal normalisation uncertainty or None."""

    def __init__(self, parametrization, scale, name="", backgrounds=(), signal_uncertainty=None):
        self.p = parametrization
        self.scale = float(scale)
        self.name = name or parametrization.key
        self.backgrounds = [(n, np.asarray(y, dtype=float), u) for n, y, u in backgrounds]
        for n, y, _ in self.backgrounds:
            if y.shape != (self.p.bins,):
                raise EFTError(f"channel {self.name}: background {n} has {y.size} bins, the histogram "
                               f"{self.p.bins}")
        self.signal_uncertainty = signal_uncertainty
        self.data = None
        terms = self.p.fits.shape[1]
        self._fits = self.p.fits * self.scale
        # Stacked (bins * terms, terms): C t for all bins is one matrix-vector product.
        self._cov = np.ascontiguousarray((self.p.covariance * self.scale ** 2).reshape(self.p.bins * terms, terms))
        self._i, self._j = (np.array(x) for x in zip(*self.p.pairs))
        self._reference = np.abs(self._fits[:, self.p.pairs.index((0, 0))])

    def set_data(self, counts):
        counts = np.asarray(counts, dtype=float).ravel()
        if counts.shape != (self.p.bins,):
            raise EFTError(f"channel {self.name}: the data have {counts.size} bins, the histogram {self.p.bins}")
        if np.any(counts < 0) or not np.all(np.isfinite(counts)):
            raise EFTError(f"channel {self.name}: the data have negative or non-finite counts")
        self.data = counts
        self._log_data = np.where(counts > 0, counts * np.log(np.where(counts > 0, counts, 1.0)), 0.0)

    def signal(self, mu):
        """s * sigma_b and the variance of it, at mu = (1, c...) of this channel."""
        t = mu[self._i] * mu[self._j]
        return self._fits @ t, (self._cov @ t).reshape(self.p.bins, t.size) @ t

    def expected(self, mu, theta):
        """nu_b with gamma = 1 at nuisances theta (dict name -> value)."""
        sig, _ = self.signal(mu)
        return sig * self._signal_factor(theta) + sum(y for _, y, _ in self._backgrounds(theta))

    def _signal_factor(self, theta):
        if self.signal_uncertainty is None:
            return 1.0
        return (1.0 + self.signal_uncertainty) ** theta[self.nuisance_name(None)]

    def _backgrounds(self, theta):
        """(nuisance name or None, scaled yields, d yields / d theta) per background."""
        out = []
        for n, y, u in self.backgrounds:
            if u is None:
                out.append((None, y, None))
            else:
                scaled = y * (1.0 + u) ** theta[self.nuisance_name(n)]
                out.append((self.nuisance_name(n), scaled, scaled * np.log1p(u)))
        return out

    def nuisance_name(self, background):
        return f"norm_{self.name}" if background is None else f"norm_{self.name}_{background}"

    def nuisances(self):
        names = [self.nuisance_name(None)] if self.signal_uncertainty is not None else []
        return names + [self.nuisance_name(n) for n, _, u in self.backgrounds if u is not None]

    def nll(self, mu, theta, mcstat):
        """-2 ln L over the bins (the saturated model's subtracted), its
        gradient in mu and in the nuisances (gamma at its minimum, so its
        own derivative drops out), and the number of bins without a Poisson
        probability."""
        t = mu[self._i] * mu[self._j]
        u = self._fits @ t                                   # signal, before normalisation
        ct = (self._cov @ t).reshape(self.p.bins, t.size)
        v = ct @ t                                           # its variance
        k = self._signal_factor(theta)
        backgrounds = self._backgrounds(theta)
        b = sum((y for _, y, _ in backgrounds), np.zeros(self.p.bins))
        s = u * k
        n = self.data
        gamma = np.ones_like(s)
        inv_tau2 = np.zeros_like(s)
        if mcstat:
            ok = (u > 0) & (v > 0)
            tau2 = np.where(ok, v / np.where(ok, u * u, 1.0), 0.0)
            a = np.where(ok, s, 1.0)
            bq = a * a * tau2 + b - a
            c = a * tau2 * (b - n) - b
            root = (-bq + np.sqrt(np.maximum(bq * bq - 4.0 * a * c, 0.0))) / (2.0 * a)
            gamma = np.where(ok, np.maximum(root, 0.0), 1.0)
            inv_tau2 = np.where(ok, u * u / np.where(ok, v, 1.0), 0.0)
        nu = s * gamma + b
        bad = (nu < 0) | ((nu == 0) & (n > 0))
        good = nu > 0
        safe = np.where(good, nu, 1.0)
        poisson = np.where(good, 2.0 * (nu - n) - 2.0 * np.where(n > 0, n * np.log(safe), 0.0)
                           + 2.0 * self._log_data, 0.0)
        constraint = (gamma - 1.0) ** 2 * inv_tau2
        depth_unit = np.maximum(self._reference * self.scale, 1e-300)
        wall = WALL * (1.0 - np.minimum(nu, 0.0) / depth_unit)
        value = float(np.sum(np.where(bad, wall, poisson + constraint)))
        # d/d nu of each bin's term; the wall slopes down towards nu > 0.
        dnu = np.where(bad, -WALL / depth_unit, np.where(good, 2.0 * (1.0 - n / safe), 0.0))
        du = dnu * k * gamma + np.where(bad | ~mcstat_mask(mcstat, u, v), 0.0,
                                        2.0 * (gamma - 1.0) ** 2 * u / np.where(v > 0, v, 1.0))
        dv = np.where(bad | ~mcstat_mask(mcstat, u, v), 0.0,
                      -((gamma - 1.0) ** 2) * u * u / np.where(v > 0, v * v, 1.0))
        # dT_k/dmu_m = delta_im mu_j + delta_jm mu_i.
        gt = self._fits.T @ du + 2.0 * (ct.T @ dv)           # d value / d T_k
        grad_mu = (np.bincount(self._i, gt * mu[self._j], mu.size) + np.bincount(self._j, gt * mu[self._i], mu.size))
        grad_theta = {}
        if self.signal_uncertainty is not None:
            grad_theta[self.nuisance_name(None)] = float(np.sum(dnu * gamma * s) * np.log1p(self.signal_uncertainty))
        for name, _, dy in backgrounds:
            if name is not None:
                grad_theta[name] = float(np.sum(dnu * dy))
        return value, grad_mu, grad_theta, int(np.count_nonzero(bad))


def mcstat_mask(mcstat, u, v):
    """The bins whose MC-statistics factor gamma is profiled."""
    return (u > 0) & (v > 0) if mcstat else np.zeros(u.shape, dtype=bool)


class Model:
    """Channels combined; parameters are the coefficients (union, in order)
    and the channels' normalisation nuisances."""

    def __init__(self, channels, mcstat=True):
        self.channels = list(channels)
        self.mcstat = mcstat
        self.coefficients = []
        for ch in self.channels:
            for c in ch.p.coefficients:
                if c not in self.coefficients:
                    self.coefficients.append(c)
        self.nuisances = [n for ch in self.channels for n in ch.nuisances()]
        self._maps = [np.array([self.coefficients.index(c) for c in ch.p.coefficients], dtype=int)
                      for ch in self.channels]
        self.nonpositive_points = 0
        self.nonpositive_examples = []

    def _mu(self, k, c):
        mu = np.empty(len(self._maps[k]) + 1)
        mu[0] = 1.0
        mu[1:] = c[self._maps[k]]
        return mu

    def nll(self, c, theta_values=()):
        """-2 ln L at coefficients c (array over self.coefficients) and the
        nuisances' values (in self.nuisances order)."""
        return self.nll_and_gradient(c, theta_values)[0]

    def nll_and_gradient(self, c, theta_values=()):
        """-2 ln L and its gradient in (c, theta)."""
        c = np.asarray(c, dtype=float)
        theta_values = np.asarray(theta_values, dtype=float)
        theta = dict(zip(self.nuisances, theta_values))
        total = float(np.sum(theta_values ** 2))
        grad_c = np.zeros(c.size)
        grad_theta = 2.0 * theta_values
        bad = 0
        for k, ch in enumerate(self.channels):
            value, g_mu, g_theta, b = ch.nll(self._mu(k, c), theta, self.mcstat)
            total += value
            grad_c[self._maps[k]] += g_mu[1:]  # a channel names each coefficient once
            for name, g in g_theta.items():
                grad_theta[self.nuisances.index(name)] += g
            bad += b
        if bad:
            self.nonpositive_points += 1
            if len(self.nonpositive_examples) < 5:
                self.nonpositive_examples.append(dict(zip(self.coefficients, map(float, c))))
        return total, np.concatenate((grad_c, grad_theta))

    def asimov(self, point):
        unknown = [n for n in point if n not in self.coefficients]
        if unknown:
            raise EFTError(f"--asimov: no channel's histogram has the coefficient '{unknown[0]}' "
                           f"(they have {', '.join(self.coefficients)})")
        c = np.array([point.get(n, 0.0) for n in self.coefficients])
        theta = {n: 0.0 for n in self.nuisances}
        for k, ch in enumerate(self.channels):
            ch.set_data(ch.expected(self._mu(k, c), theta))


class Profiler:
    """-2 ln L minimised over the free parameters with the others held."""

    def __init__(self, model, fixed_names, profile_coefficients):
        self.model = model
        self.fixed = [model.coefficients.index(n) for n in fixed_names]
        self.free = [i for i in range(len(model.coefficients)) if i not in self.fixed] if profile_coefficients \
            else []
        self.held = [i for i in range(len(model.coefficients)) if i not in self.fixed and i not in self.free]
        self.size = len(self.free) + len(model.nuisances)
        self._last = (None, None)  # the last point evaluated, whose gradient MIGRAD asks for next

    def _split(self, fixed_values, x):
        c = np.zeros(len(self.model.coefficients))
        c[self.fixed] = fixed_values
        c[self.free] = x[:len(self.free)]
        return c, x[len(self.free):]

    def _value(self, fixed_values, x):
        self._last = (np.array(x), self.model.nll_and_gradient(*self._split(fixed_values, np.asarray(x))))
        return self._last[1][0]

    def _gradient(self, fixed_values, x):
        if not np.array_equal(self._last[0], x):
            self._value(fixed_values, x)
        g = self._last[1][1]
        n = len(self.model.coefficients)
        return np.concatenate((g[:n][self.free], g[n:]))

    def minimise(self, fixed_values, starts):
        """(min -2 ln L, the free parameters there) over several starts."""
        if self.size == 0:
            return self.model.nll(self._split(fixed_values, np.zeros(0))[0]), np.zeros(0)
        best = (math.inf, None)
        seen = []
        for start in starts:
            start = np.asarray(start, dtype=float)
            # Starts this close end in the same minimum.
            if any(np.max(np.abs(start - s), initial=0.0) < 1e-3 for s in seen):
                continue
            seen.append(start)
            m = Minuit(lambda x: self._value(fixed_values, x), start, grad=lambda x: self._gradient(fixed_values, x))
            m.errordef = 1.0
            m.strategy = 0
            # EDM below 1e-3: -2 ln L to about 1e-3, far below the confidence levels' spacing.
            m.tol = 0.5
            m.migrad()
            if m.fval < best[0]:
                best = (float(m.fval), np.array(m.values))
        return best


def intervals_1d(grid, delta, level, refine=None):
    """The segments where delta <= level, as {"kind", "segments"}: kind is
    "closed" (one segment inside the range), "open" (a segment reaches the
    range's end) or "disjoint" (several). `refine(lo, hi)` returns the
    crossing between two grid points when given."""
    inside = delta <= level
    segments = []
    i = 0
    n = len(grid)
    while i < n:
        if not inside[i]:
            i += 1
            continue
        j = i
        while j + 1 < n and inside[j + 1]:
            j += 1

        def crossing(a, b):
            if refine is not None:
                return refine(grid[a], grid[b])
            t = (level - delta[a]) / (delta[b] - delta[a])
            return float(grid[a] + t * (grid[b] - grid[a]))
        lo = float(grid[0]) if i == 0 else crossing(i - 1, i)
        hi = float(grid[-1]) if j == n - 1 else crossing(j, j + 1)
        segments.append({"low": lo, "high": hi, "open_low": i == 0, "open_high": j == n - 1})
        i = j + 1
    if not segments:
        kind = "empty"
    elif len(segments) > 1:
        kind = "disjoint"
    elif segments[0]["open_low"] or segments[0]["open_high"]:
        kind = "open"
    else:
        kind = "closed"
    return {"level": level, "kind": kind, "segments": segments}


def regions_2d(delta, level):
    """How the region delta <= level lies on the grid: its kind ("closed",
    "open" when it touches the grid's edge, "disjoint" when in several
    pieces, "empty") and the number of pieces."""
    from scipy.ndimage import label
    inside = delta <= level
    labels, count = label(inside)
    touches = bool(inside[0, :].any() or inside[-1, :].any() or inside[:, 0].any() or inside[:, -1].any())
    kind = "empty" if count == 0 else "disjoint" if count > 1 else "open" if touches else "closed"
    return {"level": level, "kind": kind, "pieces": int(count)}


class Scan:
    """A 1-D or 2-D scan of -2 ln L with the others profiled or fixed at 0."""

    def __init__(self, model, scans, fix_others=False, seed=1):
        self.model = model
        self.scans = scans  # [(name, values)]
        for name, _ in scans:
            if name not in model.coefficients:
                raise EFTError(f"--scan: no channel's histogram has the coefficient '{name}' "
                               f"(they have {', '.join(model.coefficients)})")
        self.names = [n for n, _ in scans]
        self.profiler = Profiler(model, self.names, not fix_others)
        self.fix_others = fix_others
        self.rng = np.random.default_rng(seed)

    def best_fit(self):
        """The global minimum over the scanned and profiled parameters, by
        MIGRAD from the origin and from points spread over the scan ranges."""
        # With --fix-others only the scanned coefficients (and nuisances) move.
        held = [c for c in self.model.coefficients if c not in self.names] if self.fix_others else []
        everything = Profiler(self.model, held, True)
        size = everything.size
        starts = [np.zeros(size)]
        for _ in range(4):
            start = np.zeros(size)
            for name, values in self.scans:
                k = everything.free.index(self.model.coefficients.index(name))
                start[k] = self.rng.uniform(values[0], values[-1])
            starts.append(start)
        fixed_values = np.zeros(len(everything.fixed))
        value, x = everything.minimise(fixed_values, starts)
        c = np.zeros(len(self.model.coefficients))
        c[everything.free] = x[:len(everything.free)]
        return value, c, x[len(everything.free):]

    def run(self):
        best_value, best_c, best_theta = self.best_fit()
        best_profile = np.concatenate((best_c[self.profiler.free], best_theta))
        origin = np.zeros(self.profiler.size)
        shape = tuple(len(v) for _, v in self.scans)
        nll = np.zeros(shape)
        profiles = {}
        order = list(np.ndindex(*shape))
        for index in order:
            fixed_values = np.array([self.scans[d][1][index[d]] for d in range(len(shape))])
            starts = [origin, best_profile]
            for d in range(len(shape)):
                neighbour = tuple(index[e] - (1 if e == d else 0) for e in range(len(shape)))
                if neighbour[d] >= 0 and neighbour in profiles:
                    starts.append(profiles[neighbour])
            value, x = self.profiler.minimise(fixed_values, starts)
            nll[index] = value
            profiles[index] = x
        # Back over the grid from the other side: a minimum reached from one
        # neighbour is a start for the point before it.
        if self.profiler.size:
            for index in reversed(order):
                fixed_values = np.array([self.scans[d][1][index[d]] for d in range(len(shape))])
                starts = []
                for d in range(len(shape)):
                    neighbour = tuple(index[e] + (1 if e == d else 0) for e in range(len(shape)))
                    if neighbour[d] < shape[d]:
                        starts.append(profiles[neighbour])
                starts = [x for x in starts if np.max(np.abs(x - profiles[index]), initial=0.0) >= 1e-3]
                if not starts:
                    continue
                value, x = self.profiler.minimise(fixed_values, starts)
                if value < nll[index]:
                    nll[index], profiles[index] = value, x
        self.profiles = profiles
        minimum = min(best_value, float(nll.min()))
        if nll.min() < best_value:
            index = np.unravel_index(np.argmin(nll), shape)
            best_c = np.zeros(len(self.model.coefficients))
            best_c[self.profiler.fixed] = [self.scans[d][1][index[d]] for d in range(len(shape))]
            x = profiles[index]
            best_c[self.profiler.free] = x[:len(self.profiler.free)]
            best_theta = x[len(self.profiler.free):]
        self.minimum = minimum
        self.best = (best_c, best_theta)
        return nll - minimum

    def profile_delta(self, value, start):
        v, _ = self.profiler.minimise(np.array([value]), [start, np.zeros(self.profiler.size)])
        return v - self.minimum


def scan_result(scan, delta, channels_info):
    """The output document of a finished scan."""
    model = scan.model
    best_c, best_theta = scan.best
    doc = {
        "format": "pellix-fit-result", "version": 1,
        "channels": channels_info,
        "coefficients": model.coefficients,
        "mcstat": model.mcstat,
        "scanned": scan.names,
        "profiled": [] if scan.fix_others else [c for c in model.coefficients if c not in scan.names],
        "fixed_at_zero": [c for c in model.coefficients if c not in scan.names] if scan.fix_others else [],
        "best_fit": {"minus2lnL": scan.minimum, "point": dict(zip(model.coefficients, best_c.tolist())),
                     "nuisances": dict(zip(model.nuisances, list(map(float, best_theta))))},
        "grid": {name: list(map(float, values)) for name, values in scan.scans},
        "delta_minus2lnL": delta.tolist(),
    }
    if len(scan.scans) == 1:
        grid = np.asarray(scan.scans[0][1], dtype=float)

        def refine(level):
            def at(lo, hi):
                i = int(np.argmin(np.abs(grid - lo)))
                start = scan.profiles[(i,)]
                f = lambda v: scan.profile_delta(v, start) - level  # noqa: E731
                try:
                    return float(brentq(f, lo, hi, xtol=1e-6 * (grid[-1] - grid[0])))
                except ValueError:
                    t = (level - delta[i]) / (delta[i + 1] - delta[i])
                    return float(lo + t * (hi - lo))
            return at
        doc["intervals"] = {cl: intervals_1d(grid, delta, level, refine(level)) for cl, level in LEVELS_1D.items()}
    else:
        doc["regions"] = {cl: regions_2d(delta, level) for cl, level in LEVELS_2D.items()}
    doc["nonpositive_yields"] = {"evaluations": model.nonpositive_points, "examples": model.nonpositive_examples}
    return doc
