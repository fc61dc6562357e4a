#!/usr/bin/python3
"""Draws the logs of a taluvo-host run in one figure.

    python3 scripts/plot-run.py RUNDIR [--out FILE]

RUNDIR is the output directory of a run (taluvo-host --out RUNDIR): the five
MAT-file logs of the model and, when the run wrote it there, the probe file
probes.csv. The figure goes to RUNDIR/run.png, or to FILE (.png or .svg).

Panels: the plan view (the path's set-point, the tracked body when the
motion capture saw it, the simulated vessel when probes.csv holds the
simulator's pose), the heading, the seven actuator channels with their
limits, the path parameter theta with the speed assignment, and in a DP run
the regulation errors and the observer's wave-motion estimate. A panel
whose logs hold no steps is left out, and the figure says so.

Each log is drawn as far as it goes; logs of different lengths (a run that
stopped early) are named in the figure. A log that its run never finished
(a host that was killed, a machine that lost power) still says 0 steps in
its header: the whole steps written after the header are drawn, and the
figure names the log as unfinished.

Exit status: 0 drawn; 2 bad command line or bad input (one line on standard
error); 1 SciPy or Matplotlib missing (Debian: python3-scipy,
python3-matplotlib, installed by scripts/deps.sh). A Python that lacks them
hands the run to the distribution's, /usr/bin/python3.
"""

import argparse
import csv
import importlib.util
import io
import os
import struct
import sys

try:
    import numpy
    from scipy.io import loadmat
except ImportError as missing:
    MISSING = missing.name
else:
    MISSING = None if importlib.util.find_spec("matplotlib") else "matplotlib"

PROG = "plot-run"
SYSTEM_PYTHON = "/usr/bin/python3"  # the Python of the distribution's packages

# The five logs of a run: file, variable, rows (row 1 the time in seconds,
# then the signals; one column per recorded step).
LOGS = {
    "eta_w": ("Vimra_data_eta_w.mat", "vimra_data", 4),
    "reg_error": ("Vimra_data_reg_error.mat", "vimra_data_reg_error", 4),
    "main": ("Vimra_data.mat", "vimra_data", 23),
    "theta": ("theta.mat", "theta_saved", 2),
    "guidance": ("guidance_saved.mat", "guidance_vars", 13),
}

# Rows of the main log, 0-based (row 0 the time): the tracked body's pose
# (x north, y east, z in metres, then roll, pitch, yaw in radians), the
# seven saturated channels of the control switch, the DP set-point.
MAIN_NORTH, MAIN_EAST, MAIN_YAW = 1, 2, 6
MAIN_POSE = slice(1, 7)
MAIN_CHANNELS = range(7, 14)
MAIN_DP_NORTH, MAIN_DP_EAST, MAIN_DP_HEADING = 20, 21, 22
CHANNELS = (
    "u_1 port propeller",
    "u_2 port propeller",
    "u_3 starboard propeller",
    "u_4 starboard propeller",
    "u_5 bow thruster",
    "bow thruster power limit",
    "propeller speed",
)
# The limits of that saturation with the default parameters ("Control
# Systems/Saturation", UpperLimit and LowerLimit); the logs do not hold them.
CHANNEL_LIMITS = (-1.0, 1.0)

# Rows of the guidance log: the desired pose N_d, E_d (m), psi_d (rad); the
# speed assignment v_s.
GUIDE_NORTH, GUIDE_EAST, GUIDE_HEADING, GUIDE_SPEED = 1, 2, 3, 10

# The probe file of a run, and the simulator's pose in it as taluvo-host
# names the columns (the probes of the README's example).
PROBE_FILE = "probes.csv"
SIM_NORTH = "taluvo/Plants/Linear Simulator/eta_surge_hil:1"
SIM_EAST = "taluvo/Plants/Linear Simulator/eta_sway_hil:1"
SIM_YAW = "taluvo/Plants/Linear Simulator/eta_yaw_hil:1"

# The level-4 header: type, rows, columns, imaginary flag, name length.
MAT4_HEADER = struct.Struct("5i")
MAT4_DOUBLE_MATRIX = {"<": 0, ">": 1000}  # little- and big-endian


class BadInput(Exception):
    """Input that cannot be drawn: one line for the user."""


def shown(path):
    return os.path.normpath(path)


def read_bytes(path, what):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        raise BadInput(f"{shown(path)}: no such file ({what} of the run is missing)")
    except IsADirectoryError:
        raise BadInput(f"{shown(path)}: a directory, not {what}")
    except OSError as e:
        raise BadInput(f"{shown(path)}: cannot read: {e.strerror}")


class Log:
    """One log: its matrix (rows x steps), and whether its run finished it."""

    def __init__(self, key, data, unfinished):
        self.file = LOGS[key][0]
        self.data = data
        self.unfinished = unfinished

    @property
    def steps(self):
        return self.data.shape[1]

    @property
    def time(self):
        return self.data[0]

    def row(self, r):
        return self.data[r]


def mat4_header(raw, path):
    """The byte order, variable name, rows, columns and data offset of a
    level-4 MAT-file of one real double matrix, as the model writes a log."""
    if len(raw) < MAT4_HEADER.size:
        raise BadInput(f"{shown(path)}: not a level-4 MAT-file (too short for a header)")
    for order, type_code in MAT4_DOUBLE_MATRIX.items():
        kind, rows, cols, imag, namelen = struct.unpack(order + MAT4_HEADER.format, raw[: MAT4_HEADER.size])
        if kind == type_code:
            break
    else:
        raise BadInput(f"{shown(path)}: not a level-4 MAT-file of a double matrix")
    end = MAT4_HEADER.size + namelen
    name = raw[MAT4_HEADER.size : end - 1]
    # The name: printable characters, then one NUL that ends the header.
    named = namelen >= 1 and end <= len(raw) and raw[end - 1] == 0 and all(32 < b < 127 for b in name)
    if rows < 0 or cols < 0 or imag != 0 or not named:
        raise BadInput(f"{shown(path)}: not a level-4 MAT-file of a log (its header is damaged)")
    return order, name.decode("ascii"), rows, cols, end


def read_log(rundir, key):
    """A log as SciPy reads it; an unfinished one as far as its data go."""
    file, variable, rows = LOGS[key]
    path = os.path.join(rundir, file)
    raw = read_bytes(path, "a log")
    order, name, file_rows, cols, offset = mat4_header(raw, path)
    if name != variable:
        raise BadInput(f"{shown(path)}: holds the variable '{name}', not '{variable}'")
    if file_rows != rows:
        raise BadInput(f"{shown(path)}: '{variable}' has {file_rows} rows, not {rows}")
    record = 8 * rows
    follow = len(raw) - offset
    unfinished = cols == 0 and follow > 0
    if unfinished:
        # The model writes the step count into the header when the run ends
        # normally; before, the header says 0 and the steps follow it. The
        # whole ones are read, with the count they make in the header.
        cols = follow // record
        header = struct.pack(order + MAT4_HEADER.format, MAT4_DOUBLE_MATRIX[order], rows, cols, 0, len(name) + 1)
        raw = header + raw[MAT4_HEADER.size : offset + cols * record]
    elif follow != cols * record:
        raise BadInput(f"{shown(path)}: its header says {cols} steps ({cols * record} bytes), {follow} bytes follow")
    try:
        matrix = loadmat(io.BytesIO(raw))[variable]
    except Exception as e:  # SciPy reports a damaged file in many ways
        raise BadInput(f"{shown(path)}: not a readable level-4 MAT-file ({e})")
    return Log(key, numpy.asarray(matrix, dtype=float).reshape(rows, cols), unfinished)


class Probes:
    """The probe file: a header (the time, then one column per probed
    element) and one row per step."""

    def __init__(self, header, rows):
        self.header = header
        self.values = numpy.array(rows, dtype=float).reshape(len(rows), len(header))

    @property
    def steps(self):
        return self.values.shape[0]

    def column(self, name):
        return self.values[:, self.header.index(name)] if name in self.header else None


def read_probes(rundir):
    """The run's probe file, or None when it has none."""
    path = os.path.join(rundir, PROBE_FILE)
    if not os.path.lexists(path):
        return None
    raw = read_bytes(path, "the probe file")
    try:
        lines = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline="")))
    except (UnicodeDecodeError, csv.Error):
        raise BadInput(f"{shown(path)}: not a probe file of taluvo-host (not CSV text)")
    if not lines or not lines[0] or lines[0][0] != "time":
        raise BadInput(f"{shown(path)}: not a probe file of taluvo-host (its header does not begin with 'time')")
    header = lines[0]
    rows = []
    for number, fields in enumerate(lines[1:], start=2):
        if len(fields) != len(header):
            raise BadInput(f"{shown(path)} line {number}: {len(fields)} values, its header names {len(header)}")
        try:
            rows.append([float(v) for v in fields])
        except ValueError:
            raise BadInput(f"{shown(path)} line {number}: a value that is not a number")
    return Probes(header, rows)


def heading_curve(time, radians):
    """Time and heading in degrees, wrapped to [-180, 180), the line broken
    where it wraps."""
    deg = (numpy.degrees(radians) + 180.0) % 360.0 - 180.0
    wraps = numpy.nonzero(numpy.abs(numpy.diff(deg)) > 300.0)[0] + 1
    return numpy.insert(time, wraps, numpy.nan), numpy.insert(deg, wraps, numpy.nan)


def plural(n, word):
    return f"{n} {word}" if n == 1 else f"{n} {word}s"


def names(*keys):
    files = [LOGS[k][0] for k in keys]
    return files[0] if len(files) == 1 else ", ".join(files[:-1]) + " and " + files[-1]


class Run:
    """What a run's logs and probe file give the figure."""

    def __init__(self, rundir, logs, probes):
        self.dir = rundir
        self.logs = logs
        self.main, self.guidance, self.theta = logs["main"], logs["guidance"], logs["theta"]
        self.eta_w, self.reg_error = logs["eta_w"], logs["reg_error"]
        self.dp = self.eta_w.steps > 0 or self.reg_error.steps > 0
        self.not_drawn = []  # curves and panels left out, with the reason
        self.sim = None  # time, north, east, yaw (None when not probed)
        self.probe_steps = probes.steps if probes is not None else 0
        if probes is not None:
            north, east = probes.column(SIM_NORTH), probes.column(SIM_EAST)
            if north is None or east is None:
                pass  # probes of other signals: no simulated vessel to draw
            elif probes.steps == 0:
                self.not_drawn.append(f"the simulated vessel ({PROBE_FILE} holds no steps)")
            else:
                self.sim = (probes.column("time"), north, east, probes.column(SIM_YAW))
        self.tracked = self.main.steps > 0 and bool(self.main.data[MAIN_POSE].any())
        if self.main.steps > 0 and not self.tracked:
            self.not_drawn.append(f"the tracked body (the motion capture in {names('main')} is all zero)")

        # The panels of each column: the plan view over the DP panels on
        # the left; heading, theta and the actuator channels on the right.
        plan = self.guidance.steps > 0 or self.tracked or self.sim is not None
        sim_heading = self.sim is not None and self.sim[3] is not None
        heading = self.guidance.steps > 0 or self.tracked or sim_heading or (self.dp and self.main.steps > 0)
        theta = self.theta.steps > 0 or self.guidance.steps > 0
        channels = self.main.steps > 0
        left = (("plan", plan), ("reg_error", self.reg_error.steps), ("eta_w", self.eta_w.steps))
        right = (("heading", heading), ("theta", theta), ("channels", channels))
        self.left = [panel for panel, on in left if on]
        self.right = [panel for panel, on in right if on]
        if not plan:
            self.not_drawn.append(f"the plan view ({names('guidance', 'main')} empty, no simulator pose probed)")
        if not heading:
            self.not_drawn.append(f"the heading ({names('guidance', 'main')} empty, no simulator heading probed)")
        if not theta:
            self.not_drawn.append(f"the path parameter and speed assignment ({names('theta', 'guidance')} empty)")
        if not channels:
            self.not_drawn.append(f"the actuator channels ({names('main')} empty)")
        dp_empty = [k for k in ("reg_error", "eta_w") if not self.logs[k].steps]
        if dp_empty:
            panels = {"reg_error": "regulation errors", "eta_w": "wave-motion estimate"}
            what = " and ".join(panels[k] for k in dp_empty)
            why = "" if self.dp else ": not a DP run"
            self.not_drawn.append(f"the DP {what} ({names(*dp_empty)} empty{why})")


# Relative heights of the panels in their column.
PANEL_HEIGHT = {"plan": 3.4, "reg_error": 1.0, "eta_w": 1.0, "heading": 1.1, "theta": 1.0, "channels": 3.4}
PANEL_ROWS = {"channels": len(CHANNELS)}
COLOUR = {"set": "tab:blue", "sim": "tab:orange", "tracked": "tab:green", "dp": "tab:red"}


class Figure:
    """The figure of a run, panel by panel."""

    def __init__(self, run):
        import matplotlib

        matplotlib.use("Agg")
        matplotlib.rcParams.update(
            {
                "svg.fonttype": "none",  # titles and labels stay text in an SVG
                "svg.hashsalt": "taluvo-run",  # the same SVG from the same logs
                "agg.path.chunksize": 10000,  # lines of millions of steps
                "font.size": 9,
                "axes.titlesize": 10,
                "axes.titleweight": "bold",
                "legend.fontsize": 8,
                "axes.grid": True,
                "grid.alpha": 0.3,
            }
        )
        from matplotlib.figure import Figure as MplFigure

        self.run = run
        self.fig = MplFigure(figsize=(15, 10.5), layout="constrained")
        self.time_axes = []
        columns = [c for c in (run.left, run.right) if c]
        ratios = [1.0, 1.3] if len(columns) == 2 else [1.0]
        grid = self.fig.add_gridspec(1, len(columns), width_ratios=ratios)
        for spec, panels in zip(grid, columns):
            # One row of the column per axis (the actuator panel has a strip
            # per channel), so that all the time axes of a column line up.
            heights = [PANEL_HEIGHT[p] / PANEL_ROWS.get(p, 1) for p in panels for _ in range(PANEL_ROWS.get(p, 1))]
            cells = spec.subgridspec(len(heights), 1, height_ratios=heights)
            row = 0
            for panel in panels:
                rows = PANEL_ROWS.get(panel, 1)
                getattr(self, "draw_" + panel)(cells[row] if rows == 1 else [cells[row + k] for k in range(rows)])
                row += rows

    def time_axis(self, cell, last=True):
        """An axis of time in seconds, shared by every such axis."""
        ax = self.fig.add_subplot(cell, sharex=self.time_axes[0] if self.time_axes else None)
        self.time_axes.append(ax)
        if last:
            ax.set_xlabel("time (s)")
        else:
            ax.tick_params(labelbottom=False)
        return ax

    @staticmethod
    def legend(ax, lines, **kw):
        ax.legend(lines, [line.get_label() for line in lines], **kw)

    @staticmethod
    def start_end(ax, x, y, colour):
        ok = numpy.isfinite(x) & numpy.isfinite(y)
        if ok.any():
            ax.plot(x[ok][0], y[ok][0], "o", color=colour, ms=7, mfc="white", mew=2)
            ax.plot(x[ok][-1], y[ok][-1], "s", color=colour, ms=7)

    def draw_plan(self, cell):
        from matplotlib.lines import Line2D

        run = self.run
        ax = self.fig.add_subplot(cell)
        curves = []
        if run.guidance.steps:
            curves.append(("path set-point N_d, E_d (guidance_saved.mat)", run.guidance.row(GUIDE_EAST),
                           run.guidance.row(GUIDE_NORTH), COLOUR["set"]))
        if run.sim is not None:
            curves.append((f"simulated vessel ({PROBE_FILE})", run.sim[2], run.sim[1], COLOUR["sim"]))
        if run.tracked:
            curves.append(("tracked body (Vimra_data.mat, motion capture)", run.main.row(MAIN_EAST),
                           run.main.row(MAIN_NORTH), COLOUR["tracked"]))
        lines = []
        for label, east, north, colour in curves:
            lines += ax.plot(east, north, color=colour, lw=1.6, label=label)
            self.start_end(ax, east, north, colour)
        if run.dp and run.main.steps:
            lines += ax.plot(run.main.row(MAIN_DP_EAST), run.main.row(MAIN_DP_NORTH), "+", color=COLOUR["dp"],
                             ms=14, mew=2, label="DP set-point x_d, y_d (Vimra_data.mat)")
        lines.append(Line2D([], [], ls="", marker="o", color="grey", mfc="white", mew=2, ms=7, label="start"))
        lines.append(Line2D([], [], ls="", marker="s", color="grey", ms=7, label="end"))
        self.legend(ax, lines, loc="best")
        ax.set_aspect("equal", adjustable="datalim")
        ax.set_xlabel("east (m)")
        ax.set_ylabel("north (m)")
        ax.set_title("Plan view (north up)")

    def draw_heading(self, cell):
        run = self.run
        ax = self.time_axis(cell)
        lines = []
        if run.guidance.steps:
            lines += ax.plot(*heading_curve(run.guidance.time, run.guidance.row(GUIDE_HEADING)), ".",
                             color=COLOUR["set"], ms=2.5, label="desired psi_d (guidance_saved.mat)")
        if run.dp and run.main.steps:
            lines += ax.plot(*heading_curve(run.main.time, run.main.row(MAIN_DP_HEADING)), "--",
                             color=COLOUR["dp"], label="DP heading set-point (Vimra_data.mat)")
        if run.sim is not None and run.sim[3] is not None:  # the yaw probed too
            lines += ax.plot(*heading_curve(run.sim[0], run.sim[3]), color=COLOUR["sim"], lw=1.6,
                             label=f"simulated vessel ({PROBE_FILE})")
        if run.tracked:
            lines += ax.plot(*heading_curve(run.main.time, run.main.row(MAIN_YAW)), color=COLOUR["tracked"],
                             lw=1.6, label="tracked body (Vimra_data.mat)")
        # Below -180 a band that no heading reaches, for the legend.
        ax.set_ylim(-290, 195)
        ax.set_yticks([-180, -90, 0, 90, 180])
        ax.set_ylabel("heading (deg)")
        ax.set_title("Heading, wrapped to ±180°")
        self.legend(ax, lines, loc="lower center", ncol=len(lines), markerscale=4, borderaxespad=0.2)

    def draw_theta(self, cell):
        run = self.run
        ax = self.time_axis(cell)
        lines = []
        if run.theta.steps:
            lines += ax.plot(run.theta.time, run.theta.row(1), color="tab:purple", label="theta (theta.mat)")
        ax.set_ylabel("theta")
        if run.guidance.steps:
            speed = ax.twinx()
            speed.grid(False)
            lines += speed.plot(run.guidance.time, run.guidance.row(GUIDE_SPEED), color="tab:brown", lw=0.9,
                                label="speed assignment v_s (guidance_saved.mat)")
            speed.set_ylabel("v_s (1/s)")
        self.legend(ax, lines, loc="center right")
        ax.set_title("Path parameter theta and speed assignment")

    def draw_channels(self, strips):
        main = self.run.main
        low, high = CHANNEL_LIMITS
        margin = 0.2 * (high - low)
        for k, name in enumerate(CHANNELS):
            ax = self.time_axis(strips[k], last=k == len(CHANNELS) - 1)
            limits = ax.axhline(high, color="grey", ls="--", lw=0.8, label="limits ±1")
            ax.axhline(low, color="grey", ls="--", lw=0.8)
            (line,) = ax.plot(main.time, main.row(MAIN_CHANNELS[k]), color=f"C{k}", lw=1.0, label=name)
            ax.set_ylim(low - margin, high + margin)
            ax.set_yticks([low, 0.0, high])
            # Each strip's channel in a legend above it, at the left.
            self.legend(ax, [line] if k else [line, limits], loc="lower left", bbox_to_anchor=(0.0, 1.0),
                        ncol=2, frameon=False, borderpad=0.0, borderaxespad=0.1, handlelength=1.5)
            if k == 0:
                ax.set_title("Actuator channels (Vimra_data.mat rows 8-14)", pad=16)
            if k == len(CHANNELS) // 2:
                ax.set_ylabel("command (normalised)")

    def draw_pose_triple(self, cell, log, quantity, labels):
        """North and east in metres on the left, the heading in degrees on
        the right."""
        ax = self.time_axis(cell)
        lines = []
        for row, label, colour in zip((1, 2), labels, ("tab:blue", "tab:orange")):
            lines += ax.plot(log.time, log.row(row), color=colour, label=f"{label} (m)")
        heading = ax.twinx()
        heading.grid(False)
        lines += heading.plot(log.time, numpy.degrees(log.row(3)), color="tab:green", label=f"{labels[2]} (deg)")
        ax.set_ylabel(f"{quantity} (m)")
        heading.set_ylabel("heading (deg)")
        self.legend(ax, lines, loc="upper right", ncol=3)
        return ax

    def draw_reg_error(self, cell):
        ax = self.draw_pose_triple(cell, self.run.reg_error, "error", ("north error", "east error", "heading error"))
        ax.set_title(f"DP regulation errors ({names('reg_error')})")

    def draw_eta_w(self, cell):
        ax = self.draw_pose_triple(cell, self.run.eta_w, "eta_w", ("north", "east", "heading"))
        ax.set_title(f"DP wave-frequency motion estimate eta_w ({names('eta_w')})")

    def finish(self):
        run = self.run
        times = [log.time for log in run.logs.values() if log.steps]
        if run.sim is not None:
            times.append(run.sim[0])
        steps = max(len(t) for t in times)
        end = max(t[-1] for t in times)
        self.fig.suptitle(f"Run {shown(run.dir)}: {plural(steps, 'step')}, model time 0 to {end:.1f} s",
                          fontsize=12, fontweight="bold")
        notes = []
        lengths = {log.file: log.steps for log in run.logs.values() if log.steps}
        if run.probe_steps:
            lengths[PROBE_FILE] = run.probe_steps
        if len(set(lengths.values())) > 1:
            notes.append("Logs of different lengths (the run stopped early), each drawn as far as it goes: "
                         + ", ".join(f"{file} {plural(n, 'step')}" for file, n in lengths.items()))
        unfinished = [f"{log.file} ({plural(log.steps, 'whole step')})" for log in run.logs.values() if log.unfinished]
        if unfinished:
            notes.append("Unfinished logs (the run did not end normally), drawn as far as they go: "
                         + ", ".join(unfinished))
        notes += ["Not drawn: " + what for what in run.not_drawn]
        if notes:
            self.fig.text(0.01, 0.008, "\n".join(notes), ha="left", va="bottom", fontsize=8.5, color="dimgrey")
            reserved = 0.016 * len(notes) + 0.01
            self.fig.get_layout_engine().set(rect=(0, reserved, 1, 1 - reserved))

    def save(self, out):
        self.finish()
        svg = out.lower().endswith(".svg")
        try:
            self.fig.savefig(out, dpi=100, metadata={"Date": None} if svg else None)
        except OSError as e:
            raise BadInput(f"{shown(out)}: cannot write the figure: {e.strerror}")


class Arguments(argparse.ArgumentParser):
    def error(self, message):
        sys.stderr.write(f"{PROG}: {message} (plot-run.py --help explains)\n")
        sys.exit(2)


def main(argv):
    parser = Arguments(
        prog="plot-run.py",
        description="Draws the logs of a taluvo-host run (its output directory) in one figure.",
        epilog="Exit status: 0 drawn, 2 bad command line or input, 1 SciPy or Matplotlib missing.",
    )
    parser.add_argument("rundir", metavar="RUNDIR", help="the run's output directory (taluvo-host --out)")
    parser.add_argument("--out", metavar="FILE", help="the figure, .png or .svg (default: RUNDIR/run.png)")
    args = parser.parse_args(argv)
    out = args.out if args.out is not None else os.path.join(args.rundir, "run.png")
    if os.path.splitext(out)[1].lower() not in (".png", ".svg"):
        parser.error(f"--out {out}: the name must end in .png or .svg")
    if MISSING:
        # A python3 of a version manager ahead of the distribution's on the
        # search path may lack the distribution's packages: run with that.
        if os.path.exists(SYSTEM_PYTHON) and not os.path.samefile(sys.executable or SYSTEM_PYTHON, SYSTEM_PYTHON):
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(__file__)] + argv)
        sys.stderr.write(
            f"{PROG}: {sys.executable} lacks {MISSING}: install python3-scipy and python3-matplotlib "
            "(sh scripts/deps.sh build)\n"
        )
        return 1
    try:
        if not os.path.isdir(args.rundir):
            what = "not a directory" if os.path.exists(args.rundir) else "no such directory"
            raise BadInput(f"{shown(args.rundir)}: {what}")
        logs = {key: read_log(args.rundir, key) for key in LOGS}
        run = Run(args.rundir, logs, read_probes(args.rundir))
        if not run.left and not run.right:
            raise BadInput(f"{shown(args.rundir)}: every log is empty, nothing to draw")
        Figure(run).save(out)
    except BadInput as e:
        sys.stderr.write(f"{PROG}: {e}\n")
        return 2
    print(f"{PROG}: wrote {shown(out)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
