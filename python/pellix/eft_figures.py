"""Pictures of pellix-fit's results (matplotlib): the 1-D curve of
Delta(-2 ln L) with its confidence-level lines, and 2-D contours with the
reference (SM) and best-fit markers. Each takes the result document that
pellix.eft_fit.scan_result makes and returns the Figure."""

import numpy as np
from matplotlib.figure import Figure

from pellix.eft_fit import LEVELS_1D, LEVELS_2D
from pellix.plot import root_text


def _how(doc):
    if doc["profiled"]:
        how = "others profiled"
    else:
        how = "others fixed at 0" if doc["fixed_at_zero"] else "no other coefficients"
    stat = "with MC statistics" if doc["mcstat"] else "without MC statistics"
    return f"{how}, {stat}"


def _channels(doc):
    return " + ".join(f"{c['key']} at {c['lumi'] / 1000:g} fb\u207b\u00b9" for c in doc["channels"])


def curve_figure(doc):
    name = doc["scanned"][0]
    grid = np.asarray(doc["grid"][name])
    delta = np.asarray(doc["delta_minus2lnL"])
    fig = Figure(figsize=(6.4, 4.8))
    ax = fig.add_subplot()
    ax.plot(grid, delta, color="black", label=r"$\Delta(-2\ln L)$")
    for (cl, level), style in zip(LEVELS_1D.items(), ("--", ":")):
        ax.axhline(level, color="tab:red", linestyle=style, label=f"{cl}% CL ({level:g})")
        for seg in doc["intervals"][cl]["segments"]:
            for edge, open_ in ((seg["low"], seg["open_low"]), (seg["high"], seg["open_high"])):
                if not open_:
                    ax.axvline(edge, color="tab:red", linestyle=style, linewidth=0.6)
    best = doc["best_fit"]["point"][name]
    ax.plot([best], [0.0], marker="o", color="tab:blue", linestyle="none", label=f"best fit {round(best, 3) + 0.0:.3f}")
    ax.set_xlabel(name)
    ax.set_ylabel(r"$\Delta(-2\ln L)$")
    ax.set_ylim(0, max(5.0, min(float(np.max(delta)), 4 * LEVELS_1D["95"])))
    ax.set_title(root_text(f"{name}: {_channels(doc)} ({_how(doc)})"), fontsize=10)
    ax.legend(loc="upper center", fontsize=8)
    return fig


def contour_figure(doc):
    x, y = doc["scanned"]
    gx, gy = np.asarray(doc["grid"][x]), np.asarray(doc["grid"][y])
    delta = np.asarray(doc["delta_minus2lnL"])
    fig = Figure(figsize=(6.4, 5.4))
    ax = fig.add_subplot()
    levels = sorted(LEVELS_2D.values())
    cs = ax.contour(gx, gy, delta.T, levels=levels, colors=["tab:red", "tab:orange"], linestyles=["-", "--"])
    ax.clabel(cs, fmt={LEVELS_2D["68"]: "68%", LEVELS_2D["95"]: "95%"}, fontsize=8)
    ax.plot([0], [0], marker="P", color="black", linestyle="none", markersize=9, label="SM (all 0)")
    best = doc["best_fit"]["point"]
    ax.plot([best[x]], [best[y]], marker="*", color="tab:blue", linestyle="none", markersize=11,
            label=f"best fit ({best[x]:.3f}, {best[y]:.3f})")
    ax.set_xlabel(x)
    ax.set_ylabel(y)
    ax.set_xlim(gx[0], gx[-1])
    ax.set_ylim(gy[0], gy[-1])
    ax.set_title(root_text(f"68% and 95% CL regions: {_channels(doc)} ({_how(doc)})"), fontsize=10)
    ax.legend(loc="upper right", fontsize=8)
    return fig


def result_figure(doc):
    return curve_figure(doc) if len(doc["scanned"]) == 1 else contour_figure(doc)
