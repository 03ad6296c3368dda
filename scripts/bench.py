#!/usr/bin/env python3
"""Benchmarks of picture loading and of the program, against reference tools from the same run.

    python3 scripts/bench.py [--only F1,F6,...] [--pairs N] [--results FILE]

Builds a Release build in build-bench/, makes the pictures the chosen figures need once (into
$ORV14_BENCH_DATA, by default build-bench/pictures-v2; never into the sources), runs every
benchmark on a display of its own (app/tests/x_session.py, without a window manager: the start-up
figure watches the root window for the program's own window), prints the table of figures with
their gates and writes it to bench/RESULTS.md. The exit status is 1 when a gate fails.

  F1  fitted 24 MP JPEG load, instructions (callgrind) over djpeg -scale 1/8 of the same file
  F2  natural-size 24 MP JPEG load over djpeg -crop to the main window's picture panel
  F3  peak memory of the program on six 24 MP pictures, all prepared, minus six 16 x 16 ones
  F4  answer click to the next picture painted, worker's picture ready, over a pixmap swap
  F5  fitted 72 MB bitmap load over cat of the file (page cache warm)
  F6  answers by real key presses (XTEST) to the next picture on the X server, from the first
      showing of the window (the worker not waited for), at two paces, on fifty distinct 24 MP and
      fifty distinct 100 MP camera photos, each run quiet and with both cores busy (two busy
      loops at normal priority); the fast pace beside its decode floor (the distinct photos the
      answers brought, checked against the run's log of pictures shown); at one answer a second
      the waits over a frame split into not ready (gated) and ready but late (beside the X
      server's own share of a core); the program's peak memory with fifty 100 MP progressive
      photos at their own size, with two and with four workers, against 256 MiB and the memory
      budget in picture/picture.h (each answer checked to show its picture at its own size);
      each run notes the load and the processor time the hypervisor gave other guests (steal)
  F7  memory bounded by the screen: fitted progressive over baseline of the same content (4:2:0
      and 4:2:2), a 160 MP progressive photo, a tiny file declaring a huge progressive picture,
      the program's peak with fifty camera photos prepared, natural size of a turned photo over
      upright
  F8  hostile help pages, each as large as the viewer's limits let through, laid out and painted
      in the real viewer (processor time), and the shipped help page's margin under the limit
  F9  a close's save of the settings beside 10,000 leftover temporary files, over one without
  F10 a tagged 24 MP photo (Adobe RGB) over the same photo untagged, fitted and at natural size
  F11 natural size of a 100 MP progressive photo: memory added, and instructions over libjpeg's
      own reading of the file's coefficients (jpeg_read_coefficients)
  Start-up to the first question, a 24 MP camera photo, over a bare Qt window of the main
      window's size from the same build (checked to have no children) and one fitted decode of
      such a photo, quiet and with both cores busy

Camera photos are noisy 8 MB-class files as cameras and phones write them: half 4:2:2, half 4:2:0,
a quarter of each progressive, about half without restart markers, a quarter turned by their Exif
orientation.

--only runs some figures (names as above, "start-up" for the last); such a partial run writes its
table only where --results says. --pairs sets the wall-clock pairs (default $ORV14_BENCH_PAIRS or
15).

Reference tools' figures are their process's time (or instructions) less the same tool's on a tiny
input, so that both sides count the work on the picture alone; ours are the load itself, after an
untimed load of a tiny picture in the same process.
"""
import argparse
import contextlib
import datetime
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build-bench"
BENCH = BUILD / "bench"
# The end-to-end runs' session: Xvfb, from this process.
sys.path.insert(0, str(ROOT / "app" / "tests"))
import x_session  # noqa: E402
FIGURES = ["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "start-up"]
TARGETS = ["orv14", "orv14_bench_pictures", "orv14_bench_load", "orv14_bench_wall",
           "orv14_bench_empty_window", "orv14_bench_startup", "orv14_bench_click",
           "orv14_bench_pace", "orv14_bench_budget", "orv14_form_places", "orv14_bench_help",
           "orv14_bench_settings_close", "orv14_bench_coefficients"]
TINY = "tiny16.jpg"
# The picture groups each figure needs (tiny ones always).
PICTURES = {"F1": ["loads"], "F2": ["loads"], "F3": ["set6"], "F4": ["set50"], "F5": ["bitmap"],
            "F6": ["camera50", "camera100", "prog100"],
            "F7": ["memory", "camera50", "camera50tiny"],
            "F8": [], "F9": [], "F10": ["colour"], "F11": ["natural100"], "start-up": ["startup"]}
BUSY_LOOPS = 2
FAST_PACE_MS = 30
# What fifty 100 MP progressive photos at their own size may take at a quick pace.
NATURAL_PEAK_MIB = 256
STARTUP_RUNS = 9
MIB = 1024 * 1024


class BenchError(Exception):
    pass


def fixed(x):
    """Three decimals, as every computed figure is shown."""
    return f"{x:.3f}"


def plain(x):
    """A figure as measured: whole numbers without a fraction, others to six significant digits."""
    return str(int(x)) if float(x).is_integer() else f"{x:.6g}"


def mega(x):
    return fixed(x / 1e6)


def field(name, text):
    """The value of `name=value` in a tool's output (the last one when there are more)."""
    found = re.findall(rf"(?<![\w]){re.escape(name)}=(\S*)", text)
    if not found:
        raise BenchError(f"no {name}= in: {text.strip()[:300]}")
    return found[-1]


def num(name, text):
    return float(field(name, text))


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def machine_ticks():
    """The machine's processor time so far, all cores: the whole, and what the hypervisor gave
    other guests (steal), which no load average shows."""
    with open("/proc/stat") as f:
        ticks = [int(v) for v in f.readline().split()[1:9]]
    return sum(ticks), ticks[7] if len(ticks) > 7 else 0


def steal_since(before):
    total, steal = machine_ticks()
    spent = total - before[0]
    return f"{100 * (steal - before[1]) / spent:.1f} %" if spent > 0 else "0.0 %"


def run(args, what=None):
    """Runs a tool and returns what it printed; its error output is shown when it fails."""
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr)
        raise BenchError(f"{what or Path(str(args[0])).name} failed (exit {done.returncode})")
    return done.stdout


def instructions(args, toggle=None):
    """Instructions of a whole process, or of the load only when `toggle` names its function."""
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
    if toggle:
        cmd.append(f"--toggle-collect={toggle}")
    done = subprocess.run(cmd + [str(a) for a in args], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    counts = re.findall(r"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not counts:
        sys.stderr.write(done.stderr[-2000:])
        raise BenchError(f"callgrind of {' '.join(map(str, args))} failed")
    return int(counts[-1])


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        after_name = f.read().rsplit(")", 1)[1].split()
    # utime and stime, the 14th and 15th fields; the list starts at the 3rd.
    return int(after_name[11]) + int(after_name[12])


def vm_hwm_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise BenchError(f"no VmHWM for process {pid}")


def memory_budget():
    """The program's memory budget, (name, bytes), as the program itself has it, so that the gate
    follows the code."""
    out = run([BENCH / "orv14_bench_budget"])
    return "kMemoryBudget", int(field("kMemoryBudget", out))


def main_form_bounds():
    """(left, top, width, height) of the main window, as its Designer file makes it."""
    facts = json.loads(run([BUILD / "tests" / "orv14_form_places"]))
    try:
        left, top, width, height = facts["orv14f1"]["bounds"]
    except (KeyError, ValueError) as e:
        raise BenchError("orv14_form_places gave no bounds of the main window") from e
    return left, top, width, height


def main_form_size(control):
    """(width, height) of a control of the main window, as its Designer file makes it."""
    facts = json.loads(run([BUILD / "tests" / "orv14_form_places"]))
    try:
        _, _, width, height = facts["orv14f1"]["controls"][control]["place"]
    except (KeyError, ValueError) as e:
        raise BenchError(f"orv14_form_places gave no place of {control}") from e
    return width, height


class BusyCores:
    """Busy loops at normal priority, as other programs keep the cores busy; ended on leaving."""

    def __enter__(self):
        self.loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                      for _ in range(BUSY_LOOPS)]
        return self

    def __exit__(self, *_):
        for loop in self.loops:
            loop.kill()
            loop.wait()


def run_with_peak(args):
    """Runs a tool; returns what it printed, its peak resident size (KiB) and, when it failed, why
    (else None)."""
    with tempfile.TemporaryFile(mode="w+") as errors:
        proc = subprocess.Popen([str(a) for a in args], stdout=subprocess.PIPE, stderr=errors,
                                text=True)
        out = proc.stdout.read()
        proc.stdout.close()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        failure = None
        if proc.returncode != 0:
            errors.seek(0)
            text = errors.read()
            sys.stderr.write(text)
            # The tool's own word on why it stopped, not the text of a box it reported.
            name = Path(str(args[0])).name + ": "
            lines = [line for line in text.splitlines()
                     if line.startswith(name) and "boxes were shown" not in line]
            failure = lines[0][len(name):] if lines else f"exit {proc.returncode}"
    return out, usage.ru_maxrss, failure


class Bench:
    def __init__(self, data, work, pairs, xserver=None):
        self.data = data
        self.work = work
        self.pairs = pairs
        self.xserver = xserver  # the X server's pid, for its share of the processor
        self.rows = []
        self.failed = False
        self.load = BENCH / "orv14_bench_load"

    def row(self, figure, what, ours, ref, ratio, gate, result):
        self.rows.append(f"| {figure} | {what} | {ours} | {ref} | {ratio} | {gate} | {result} |")
        self.failed |= result == "FAIL"
        print(f"{figure:<9} {what:<44} {ours:<22} {ref:<22} {ratio:<9} {gate:<18} {result}",
              flush=True)

    @staticmethod
    def verdict(holds):
        return "PASS" if holds else "FAIL"

    def wall(self, ours, ref, base):
        return run([BENCH / "orv14_bench_wall", self.pairs, "--ours", *ours, "--ref", *ref,
                    "--base", *base])

    def program_on(self, name, folder):
        """A copy of the program in a folder of its own, its settings file naming the question set;
        the window opens at its default bounds, the form's."""
        d = self.work / f"prog-{name}"
        d.mkdir(parents=True, exist_ok=True)
        shutil.copy2(BUILD / "bin" / "orv14", d / "orv14")
        (d / "orv14ini.txt").write_text(f"[Images]\nStretch=Yes\n[Questions]\nWhere={folder}/\n")
        return d / "orv14"

    @staticmethod
    def peak_kib(program):
        """Runs the program until it has been idle for 1.5 s (the worker done), then reads its peak
        resident size (KiB) and ends it."""
        proc = subprocess.Popen([str(program)], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            time.sleep(1)
            last, still = -1, 0
            for _ in range(480):
                if proc.poll() is not None:
                    raise BenchError(f"{program} ended early")
                now = cpu_ticks(proc.pid)
                still = still + 1 if now == last else 0
                last = now
                if still >= 6:
                    break
                time.sleep(0.25)
            return vm_hwm_kib(proc.pid)
        finally:
            proc.terminate()
            proc.wait()

    def median_peak_kib(self, program):
        return statistics.median(self.peak_kib(program) for _ in range(3))

    def load_peak(self, mode, file):
        """Peak resident memory (KiB), the load's own time (ms, median of three) and the reason
        given when the picture was refused, for one fitted or natural load."""
        done = subprocess.run(["/usr/bin/time", "-f", "peak=%M", str(self.load), mode, file,
                               "--warm", TINY, "--repeat", "3"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        out = done.stdout
        ns = re.findall(r"(?<![\w])ns=(\S*)", out)
        ms = statistics.median(int(v) for v in ns[-1].split(",")) / 1e6 if ns else 0.0
        reasons = [m.group(1) for m in re.finditer(r"(?m)^[^:\n]*: (.*)$", out)]
        return {"peak": int(field("peak", out)), "ms": float(fixed(ms)),
                "reason": reasons[0] if reasons else ""}

    def fitted_ms(self, file):
        """The load's own time (ms) of one fitted load of the file, or None when it is refused."""
        done = subprocess.run([str(self.load), "fit", str(file), "--warm", TINY],
                              capture_output=True, text=True)
        if done.returncode != 0:
            return None
        return int(field("ns", done.stdout)) / 1e6

    def decode_floor(self, folder):
        """What fitting the set's distinct photos costs: (mean ms a photo, photos, refused)."""
        times = [self.fitted_ms(f) for f in sorted((self.data / folder).glob("*.jpg"))]
        done = [t for t in times if t is not None]
        if not done:
            raise BenchError(f"no photo of {folder} could be loaded")
        return statistics.mean(done), len(times), len(times) - len(done)

    # -- the figures ------------------------------------------------------------------------------

    JPEGS = [("24 MP baseline 4:2:0", "base24.jpg", True),
             ("24 MP noisy camera-like", "noisy24.jpg", True),
             ("24 MP progressive", "prog24.jpg", True),
             ("12 MP baseline", "mid12.jpg", False),
             ("2 MP baseline", "small2.jpg", False)]

    def f1(self):
        print(f"== F1: fitted JPEG loads (callgrind, then {self.pairs} wall-clock pairs each)\n")
        for name, file, gated in self.JPEGS:
            # The reference decodes at the DCT scale our loader picks for the same fit.
            ours_args = [self.load, "fit", file, "--warm", TINY]
            scale = field("scale", run(ours_args))
            ours = instructions(ours_args, toggle="orv14_bench_measured_load")
            ref = instructions(["djpeg", "-scale", scale, file])
            base = instructions(["djpeg", "-scale", scale, TINY])
            ratio = float(fixed(ours / (ref - base)))
            gate, result = "-", "-"
            if gated:
                gate, result = "<= 1.10", self.verdict(ratio <= 1.10)
            self.row("F1", f"fitted {name}, instructions", f"{mega(ours)} M",
                     f"{mega(ref - base)} M (-scale {scale})", fixed(ratio), gate, result)
            wall = self.wall(ours_args, ["djpeg", "-scale", scale, file],
                             ["djpeg", "-scale", scale, TINY])
            self.row("F1", f"fitted {name}, wall clock (paired)", f"{field('ours_ms', wall)} ms",
                     f"{field('ref_ms', wall)} ms", field("ratio", wall), "reported", "-")

    def f2(self):
        print(f"\n== F2: natural-size JPEG loads (callgrind, then {self.pairs} wall-clock pairs "
              "each)\n")
        # What shows of a picture at its own size: the panel's top-left corner.
        crop = "{}x{}+0+0".format(*main_form_size("Panel1"))
        for name, file, _ in self.JPEGS[:3]:
            ours_args = [self.load, "natural", file, "--warm", TINY]
            ours = instructions(ours_args, toggle="orv14_bench_measured_load")
            ref = instructions(["djpeg", "-crop", crop, file])
            base = instructions(["djpeg", "-crop", "16x16+0+0", TINY])
            ratio = float(fixed(ours / (ref - base)))
            self.row("F2", f"natural-size {name}, instructions", f"{mega(ours)} M",
                     f"{mega(ref - base)} M", fixed(ratio), "<= 1.25", self.verdict(ratio <= 1.25))
            wall = self.wall(ours_args, ["djpeg", "-crop", crop, file],
                             ["djpeg", "-crop", "16x16+0+0", TINY])
            self.row("F2", f"natural-size {name}, wall clock (paired)",
                     f"{field('ours_ms', wall)} ms", f"{field('ref_ms', wall)} ms",
                     field("ratio", wall), "reported", "-")

    def f3(self):
        print("\n== F3: peak memory of the program")
        big = self.median_peak_kib(self.program_on("big6", self.data / "set6"))
        tiny = self.median_peak_kib(self.program_on("tiny6", self.data / "set6tiny"))
        delta = float(fixed((big - tiny) / 1024))
        self.row("F3", "peak memory, six 24 MP pictures prepared", f"{fixed(big / 1024)} MiB",
                 f"{fixed(tiny / 1024)} MiB (16x16)", f"+{fixed(delta)} MiB", "<= 8 MiB",
                 self.verdict(delta <= 8))

    def f4(self):
        print("\n== F4: answer click to the next picture painted (real window, xcb)")
        click = run([BENCH / "orv14_bench_click", self.data / "set50", 40])
        ratio, p95 = num("ratio", click), num("ready_p95_ms", click)
        self.row("F4", f"click to paint, picture ready ({field('ready', click)} clicks)",
                 f"median {field('ready_median_ms', click)} ms, p95 {field('ready_p95_ms', click)}"
                 " ms", f"swap median {field('swap_median_ms', click)} ms",
                 field("ratio", click), "<= 2, p95 < 16 ms", self.verdict(ratio <= 2 and p95 < 16))
        self.row("F4", f"click to paint, every click ({field('clicks', click)}; "
                 f"{field('on_the_spot', click)} decoded on the spot)",
                 f"median {field('all_median_ms', click)} ms, p95 {field('all_p95_ms', click)} ms",
                 "-", "-", "reported", "-")

    def f5(self):
        print("\n== F5: fitted 72 MB bitmap")
        wall = self.wall([self.load, "fit", "big.bmp", "--warm", "tiny16.bmp"],
                         ["cat", "big.bmp"], ["cat", "empty.bin"])
        ratio = num("ratio", wall)
        self.row("F5", "fitted 6000x4000 24-bit bitmap, wall clock", f"{field('ours_ms', wall)} ms",
                 f"{field('ref_ms', wall)} ms (cat)", field("ratio", wall), "<= 4",
                 self.verdict(ratio <= 4))

    def f6(self):
        print("\n== F6: answers by key press at a pace, to the picture on the X server")
        cores = os.cpu_count()
        for folder, size in (("camera50", "24 MP"), ("camera100", "100 MP")):
            runs = [(pace_ms, busy, *self.pace_run(folder, answers, pace_ms, busy))
                    for pace_ms, answers in ((FAST_PACE_MS, 50), (1000, 50))
                    for busy in (False, True)]
            # Measured after the runs, so that they do not find photos this benchmark has just
            # read.
            mean_ms, photos, refused = self.decode_floor(folder)
            for run in runs:
                self.pace_rows(f"{photos} x {size}", (mean_ms, refused, cores), *run)
        self.f6_budget()

    def pace_run(self, folder, answers, pace_ms, busy, natural=False, workers=0):
        """One run of answers at a pace, quiet or with the cores busy: what the tool printed, its
        peak memory (KiB), why it stopped early if it did, the load, and the steal over the run.
        To what the tool printed are added what its log of pictures shown holds (log_lines=,
        log_distinct=: those the answers brought that had not been on show) and the X server's
        share of one core over the run (xserver_cpu=, in per cent)."""
        log = self.work / "pace.log"
        log.unlink(missing_ok=True)
        args = [BENCH / "orv14_bench_pace", self.data / folder, answers, pace_ms, "--log", log]
        if natural:
            args.append("--natural")
        if workers:
            args += ["--workers", workers]
        ticks = machine_ticks()
        xserver_before = (cpu_ticks(self.xserver), time.monotonic()) if self.xserver else None
        with BusyCores() if busy else contextlib.nullcontext():
            out, peak_kib, failure = run_with_peak(args)
        if xserver_before:
            spent = cpu_ticks(self.xserver) - xserver_before[0]
            seconds = time.monotonic() - xserver_before[1]
            out += (f" xserver_cpu="
                    f"{100 * spent / os.sysconf('SC_CLK_TCK') / max(seconds, 1e-9):.1f}")
        if log.exists():
            shown = log.read_text().splitlines()
            out += f" log_lines={len(shown)} log_distinct={max(0, len(set(shown)) - 1)}"
        return out, peak_kib, failure, loadavg().split()[0], steal_since(ticks)

    def pace_rows(self, photos, floor, pace_ms, busy, out, peak_kib, failure, load, steal):
        """A run's rows. A run that stopped early (an answer that brought no picture) fails its
        row with the reason. `floor`: the mean fitted decode of the set's photos (ms), how many
        were refused, the cores."""
        how = f"{'both cores busy' if busy else 'quiet'}, load {load}, steal {steal}"
        label = (f"{photos} camera photos, "
                 + (f"answer {pace_ms} ms after each picture" if pace_ms == FAST_PACE_MS
                    else "one answer a second") + f", {how}")
        if "answers=" not in out:
            self.row("F6", label, f"stopped: {failure}", "-", "-", "-", "FAIL")
        else:
            figures = (f"median {field('median_ms', out)} ms, p95 {field('p95_ms', out)} ms, "
                       f"max {field('max_ms', out)} ms"
                       + (f"; stopped: {failure}" if failure else ""))
            first = f"first answer {field('first_ms', out)} ms; {field('decodes', out)} decodes"
            if pace_ms == FAST_PACE_MS:
                # A repeated picture comes from what is kept: the floor charges the distinct ones
                # the answers brought, as many as the run's log shows.
                mean_ms, refused, cores = floor
                answers, distinct = int(field("answers", out)), int(field("distinct", out))
                logged = (int(field("log_lines", out)) == answers + 1
                          and int(field("log_distinct", out)) == distinct)
                floor_text = (f"decode floor {fixed(mean_ms * distinct / max(answers, 1) / cores)}"
                              f" ms an answer ({distinct} distinct photos in {answers} answers, "
                              f"{fixed(mean_ms)} ms each over {cores} cores"
                              + (f", {refused} refused" if refused else "")
                              + (")" if logged else "; the log of pictures shown disagrees)"))
                self.row("F6", label, f"{field('misses', out)} misses of {answers};"
                         f" {figures}", f"{first}; {floor_text}", "-", "reported",
                         "FAIL" if failure or not logged else "-")
            else:
                # Each wait over a frame, as answer:ms, marked w when the picture was still being
                # decoded (not ready, gated); unmarked, it was ready and slow to reach the screen,
                # which the X server's own share of the processor may tell.
                not_ready = int(field("not_ready_after_first", out))
                late = int(field("late_after_first", out))
                server = (f"; X server {field('xserver_cpu', out)} % of a core"
                          if "xserver_cpu=" in out else "")
                self.row("F6", label, f"{not_ready} not ready, {late} ready but late, of "
                         f"{field('answers', out)} after the first ({field('missed', out)}); "
                         f"{figures}", f"{first}{server}", "-", "not ready <= 0 after the first",
                         self.verdict(not_ready <= 0 and not failure))

    def f6_budget(self):
        """The peak memory with 100 MP progressive photos at their own size, the hardest to keep
        small, answered at a quick pace, with two and with four workers. The row fails unless the
        program itself reports every answer's picture at its own size."""
        budget_name, budget = memory_budget()
        answers = 50
        photos = len(list((self.data / "prog100").glob("*.jpg")))
        for workers in (2, 4):
            for busy in (False, True):
                out, peak_kib, failure, load, steal = self.pace_run(
                    "prog100", answers, FAST_PACE_MS, busy, natural=True, workers=workers)
                how = f"{'both cores busy' if busy else 'quiet'}, load {load}, steal {steal}"
                shown = int(field("answers", out)) if "answers=" in out else 0
                own = int(field("own_size", out)) if "own_size=" in out else 0
                peak = peak_kib / 1024
                waits = (f"; p95 {field('p95_ms', out)} ms, max {field('max_ms', out)} ms"
                         if "answers=" in out else "")
                self.row("F6", f"peak memory, {photos} x 100 MP progressive at their own size "
                         f"answered {FAST_PACE_MS} ms apart, {workers} workers, {how}",
                         f"{fixed(peak)} MiB; {own} of {shown} answers at their own size{waits}"
                         + (f"; stopped: {failure}" if failure else ""),
                         f"budget {fixed(budget / MIB)} MiB ({budget_name})", "-",
                         f"<= {NATURAL_PEAK_MIB} MiB, every answer at its own size",
                         self.verdict(peak <= NATURAL_PEAK_MIB and shown == answers
                                      and own == answers and not failure))

    def f7(self):
        print("\n== F7: memory bounded by the screen")
        for sampling, prog_file, base_file in (("4:2:0", "same_prog24.jpg", "same_base24.jpg"),
                                               ("4:2:2", "same_prog422_24.jpg",
                                                "same_base422_24.jpg")):
            prog = statistics.median(self.load_peak("fit", prog_file)["ms"] for _ in range(3))
            base = statistics.median(self.load_peak("fit", base_file)["ms"] for _ in range(3))
            prog_peak = self.load_peak("fit", prog_file)["peak"]
            base_peak = self.load_peak("fit", base_file)["peak"]
            ratio = float(fixed(prog / base))
            added = float(fixed((prog_peak - base_peak) / 1024))
            self.row("F7", f"fitted 24 MP progressive {sampling} over baseline, same content",
                     f"{plain(prog)} ms, peak {fixed(prog_peak / 1024)} MiB",
                     f"{plain(base)} ms, peak {fixed(base_peak / 1024)} MiB",
                     f"{fixed(ratio)}; +{fixed(added)} MiB", "<= 1.5; <= 16 MiB added",
                     self.verdict(ratio <= 1.5 and added <= 16))

        idle_peak = self.load_peak("fit", TINY)["peak"]
        big = self.load_peak("fit", "prog160.jpg")
        big_added = float(fixed((big["peak"] - idle_peak) / 1024))
        self.row("F7", "fitted 160 MP (12600 x 12600) progressive",
                 f"{fixed(big['ms'])} ms, +{fixed(big_added)} MiB over a 16x16 load", "-", "-",
                 "<= 1000 ms; <= 256 MiB",
                 self.verdict(0 < big["ms"] <= 1000 and big_added <= 256))

        start = time.monotonic_ns()
        bomb = self.load_peak("natural", "bomb_prog.jpg")
        bomb_ms = (time.monotonic_ns() - start) / 1e6
        bomb_added = float(fixed((bomb["peak"] - idle_peak) / 1024))
        self.row("F7", "17 KB file declaring 65500 x 2442 progressive, natural size",
                 f"notice after {fixed(bomb_ms)} ms (whole process), +{fixed(bomb_added)} MiB",
                 bomb["reason"][:60], "-", "refused, <= 256 MiB", self.verdict(bomb_added <= 256))

        cam = self.median_peak_kib(self.program_on("cam50", self.data / "camera50"))
        camtiny = self.median_peak_kib(self.program_on("cam50tiny", self.data / "camera50tiny"))
        cam_delta = float(fixed((cam - camtiny) / 1024))
        self.row("F7", "peak memory, 50 x 24 MP camera photos prepared (progressive 4:2:2 "
                 "among them)", f"{fixed(cam / 1024)} MiB",
                 f"{fixed(camtiny / 1024)} MiB (50 x 16x16)", f"+{fixed(cam_delta)} MiB",
                 "<= 40 MiB", self.verdict(cam_delta <= 40))

        def natural(file):
            return instructions([self.load, "natural", file, "--warm", TINY],
                                toggle="orv14_bench_measured_load")
        turned, upright = natural("turned6.jpg"), natural("upright1.jpg")
        norst = natural("turned6_norst.jpg")
        t_ratio = float(fixed(turned / upright))
        self.row("F7", "natural size, Exif orientation 6 (restart markers), instructions",
                 f"{mega(turned)} M", f"{mega(upright)} M (upright)", fixed(t_ratio), "<= 2",
                 self.verdict(t_ratio <= 2))
        self.row("F7", "natural size, Exif orientation 6 without restart markers",
                 f"{mega(norst)} M", f"{mega(upright)} M (upright)", fixed(norst / upright),
                 "reported", "-")

    def f8(self):
        """Help pages built to cost the most to lay out, each as large as the viewer's limits let
        through, shown in the real viewer: the processor time of the whole process from the Help
        request to the page laid out and painted, each page in three processes of its own (the
        median gated, the slowest beside it); and the shipped help page's margin under the layout
        cost limit."""
        print("\n== F8: hostile help pages the viewer shows, and the shipped page's margin")
        tool = BENCH / "orv14_bench_help"
        for name in [n for n in run([tool, "--list"]).splitlines() if n]:
            runs = [json.loads(run([tool, name])) for _ in range(3)]
            page = runs[0]
            times = sorted(r["ms"] for r in runs)
            ms = statistics.median(times)
            shown = not any(r["refused"] for r in runs)
            self.row("F8", f"help page shown: {name}, {page['count']} x, "
                     f"{fixed(page['bytes'] / 1024)} KB",
                     f"{fixed(ms)} ms (slowest {fixed(times[-1])})",
                     f"cost {mega(page['cost'])} M of {mega(page['limit'])} M; the whole file "
                     + ("refused" if page["full_refused"] else "shown"), "-",
                     "<= 100 ms, shown", self.verdict(shown and ms <= 100))
        shipped = json.loads(run([tool, "--shipped", ROOT / "data" / "ORV14.hlp"]))
        self.row("F8", f"shipped help page ({fixed(shipped['bytes'] / 1024)} KB), margin under "
                 "the layout cost limit", f"cost {mega(shipped['cost'])} M, shown in "
                 f"{fixed(shipped['ms'])} ms", f"limit {mega(shipped['limit'])} M",
                 fixed(shipped["margin"]), ">= 50, shown",
                 self.verdict(not shipped["refused"] and shipped["margin"] >= 50))

    def f9(self):
        print("\n== F9: a close's save beside 10,000 leftover temporary files of killed saves")
        for busy in (False, True):
            folder = self.work / "f9"
            saves = [BENCH / "orv14_bench_settings_close", folder, self.pairs]
            if busy:
                with BusyCores():
                    out = run(saves)
            else:
                out = run(saves)
            shutil.rmtree(folder, ignore_errors=True)
            clean = field("clean_ms", out)
            for kind, what in (("young", "too young to go"), ("old", "old, a few go each save")):
                added = num(f"{kind}_added_ms", out)
                left = f", {field('old_left', out)} left" if kind == "old" else ""
                self.row("F9", f"close's save, {field('leftovers', out)} leftovers {what}{left}"
                         + (", cores busy" if busy else ""), f"{field(f'{kind}_ms', out)} ms",
                         f"{clean} ms (none)", f"+{fixed(added)} ms", "<= +100 ms",
                         self.verdict(added <= 100))

    def f11(self):
        """Natural size of a 100 MP progressive photo: what showing the panel's corner adds to the
        peak, and its instructions over libjpeg's own reading of the file's coefficients
        (jpeg_read_coefficients, the entropy decoding every decode of the file needs)."""
        print("\n== F11: natural size of a 100 MP progressive photo, bounded by the screen")
        coefficients = BENCH / "orv14_bench_coefficients"

        def reference(file):
            """libjpeg's reading: peak (KiB) and its own time (ms, median of three)."""
            runs = [subprocess.run(["/usr/bin/time", "-f", "peak=%M", str(coefficients), file,
                                    "--warm", TINY], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True).stdout
                    for _ in range(3)]
            return (int(field("peak", runs[0])),
                    statistics.median(int(field("ns", out)) for out in runs) / 1e6)

        idle_peak = self.load_peak("natural", TINY)["peak"]
        panel = "{}x{}".format(*main_form_size("Panel1"))
        for name, file, gated in (("without restart markers", "prog100.jpg", True),
                                  ("a restart marker every MCU row", "prog100_rst.jpg", False)):
            ours = self.load_peak("natural", file)
            if ours["reason"]:
                self.row("F11", f"natural size, 100 MP progressive, {name}",
                         f"refused: {ours['reason'][:60]}", "-", "-", "-", "FAIL")
                continue
            # The row measures the panel's corner of a picture far larger, nothing easier.
            shown = run([self.load, "natural", file, "--warm", TINY])
            if field("image", shown) != panel or field("natural", shown) != "12240x8160":
                self.row("F11", f"natural size, 100 MP progressive, {name}",
                         f"showed {field('image', shown)} of {field('natural', shown)}",
                         f"the panel's {panel} of 12240x8160", "-", "-", "FAIL")
                continue
            ref_peak, ref_ms = reference(file)
            added = float(fixed((ours["peak"] - idle_peak) / 1024))
            ref_added = float(fixed((ref_peak - idle_peak) / 1024))
            gate, result = "reported", "-"
            if gated:
                gate, result = "<= 40 MiB added", self.verdict(added <= 40)
            self.row("F11", f"natural size, 100 MP progressive, {name}: memory, time",
                     f"+{fixed(added)} MiB, {fixed(ours['ms'])} ms",
                     f"+{fixed(ref_added)} MiB, {fixed(ref_ms)} ms (jpeg_read_coefficients)", "-",
                     gate, result)
            mine = instructions([self.load, "natural", file, "--warm", TINY],
                                toggle="orv14_bench_measured_load")
            theirs = instructions([coefficients, file, "--warm", TINY],
                                  toggle="orv14_bench_measured_read")
            ratio = float(fixed(mine / theirs))
            gate, result = "reported", "-"
            if gated:
                gate, result = "<= 1.25", self.verdict(ratio <= 1.25)
            self.row("F11", f"natural size, 100 MP progressive, {name}: instructions",
                     f"{mega(mine)} M", f"{mega(theirs)} M (jpeg_read_coefficients)",
                     fixed(ratio), gate, result)

    def f10(self):
        print("\n== F10: a photo with an embedded Adobe RGB profile over the same photo untagged")
        # As a question set of one camera's photos is shown: an earlier photo, here a tiny one of
        # the same camera, has made the profile's transform, which is kept. The first tagged photo
        # of a run makes it within its load: reported beside.
        for mode, what in (("fit", "fitted"), ("natural", "natural-size")):
            def load(file, warm):
                return instructions([self.load, mode, file, "--warm", warm],
                                    toggle="orv14_bench_measured_load")
            tagged, untagged = load("adobe24.jpg", "adobe16.jpg"), load("untagged24.jpg", TINY)
            first = load("adobe24.jpg", TINY)
            ratio = float(fixed(tagged / untagged))
            self.row("F10", f"{what} 24 MP camera photo, Adobe RGB over untagged, instructions",
                     f"{mega(tagged)} M", f"{mega(untagged)} M", fixed(ratio), "<= 1.05",
                     self.verdict(ratio <= 1.05))
            self.row("F10", f"{what}, the run's first Adobe RGB photo (makes the transform)",
                     f"{mega(first)} M", f"{mega(untagged)} M", fixed(first / untagged),
                     "reported", "-")

            def ms(file, warm):
                out = run([self.load, mode, file, "--warm", warm, "--repeat", 7])
                return statistics.median(int(v) for v in field("ns", out).split(",")) / 1e6
            tagged_ms, untagged_ms = ms("adobe24.jpg", "adobe16.jpg"), ms("untagged24.jpg", TINY)
            self.row("F10", f"{what}, wall clock (median of 7 loads in one process)",
                     f"{fixed(tagged_ms)} ms", f"{fixed(untagged_ms)} ms",
                     fixed(tagged_ms / untagged_ms), "reported", "-")

    def startup(self):
        print("\n== Start-up to the first question, a 24 MP camera photo (to the first map of the"
              " window)")
        folder = self.data / "startup50"
        program = self.program_on("startup50", folder)
        # A bare window of the main window's size: the form is read here, not built there.
        bounds = main_form_bounds()
        base = [BENCH / "orv14_bench_empty_window", *bounds]
        for busy in (False, True):
            ticks = machine_ticks()
            with BusyCores() if busy else contextlib.nullcontext():
                out = run([BENCH / "orv14_bench_startup", STARTUP_RUNS, "--prog", program,
                           "--base", *base])
                # The photos are of one kind, so whichever the program draws first, one fitted
                # decode of it costs about what the set's median does; measured as the starts
                # were, after them, so that they do not find photos this benchmark has just read.
                decodes = [self.fitted_ms(f) for f in sorted(folder.glob("*.jpg"))]
            how = (f"{'both cores busy' if busy else 'quiet'}, load {loadavg().split()[0]}, "
                   f"steal {steal_since(ticks)}")
            if None in decodes:
                raise BenchError(f"a photo of {folder} could not be loaded")
            decode = statistics.median(decodes)
            prog_ms, base_ms = num("prog_ms", out), num("base_ms", out)
            # Every start of the empty window (the first, untimed, too) says what it showed.
            shown = re.findall(r"empty_window children=(\d+) size=(\d+)x(\d+)", out)
            bare = len(shown) == STARTUP_RUNS + 1 and all(
                int(c) == 0 and (int(w), int(h)) == tuple(bounds[2:]) for c, w, h in shown)
            empty = ("bare window" if bare else
                     f"NOT a bare window of {bounds[2]}x{bounds[3]}: {shown[:1] or 'no report'}")
            self.row("Start-up", f"program start to first question shown, {len(decodes)} x 24 MP "
                     f"camera photos, {how}", f"{field('prog_ms', out)} ms",
                     f"{field('base_ms', out)} ms ({empty}); one fitted decode {fixed(decode)} ms"
                     f" ({fixed(min(decodes))} to {fixed(max(decodes))})", field("ratio", out),
                     "<= empty + 1.1 x decode",
                     self.verdict(bare and prog_ms <= base_ms + 1.1 * decode))


def cpu_model():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return "?"


def libjpeg_version():
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libjpeg62-turbo"],
                          capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 and done.stdout.strip() else "?"


def write_results(path, rows, load_before, ticks_before):
    today = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
    lines = [
        "# Benchmark results",
        "",
        f"Measured by `python3 scripts/bench.py` on {today}, {os.cpu_count()} cores, "
        f"{cpu_model()}; libjpeg-turbo {libjpeg_version()}.",
        "Ratios are ours over the reference from the same run; wall-clock ratios are medians of "
        "back-to-back pairs.",
        f"Load average (1, 5, 15 min) at the start: {load_before}; at the end: {loadavg()}; "
        f"processor time the hypervisor gave other guests (steal): {steal_since(ticks_before)}. "
        "Other work shared the machine's cores during the run, which lengthens wall-clock "
        "figures; instruction counts do not see it.",
        "",
        "| Figure | What | Ours | Reference | Ratio | Gate | Result |",
        "|---|---|---|---|---|---|---|",
        *rows,
    ]
    Path(path).write_text("\n".join(lines) + "\n")


def measure(args, data, xserver=None):
    """Runs the chosen figures on the display the session gave this process (its X server's pid
    `xserver`)."""
    bench_work = Path(tempfile.mkdtemp(prefix="orv14-bench-"))
    runtime = bench_work / "runtime"
    runtime.mkdir(mode=0o700)
    os.environ["XDG_RUNTIME_DIR"] = str(runtime)
    try:
        os.chdir(data)
        # Other work on the machine shares its cores: its load is noted beside the figures.
        load_before = loadavg()
        ticks_before = machine_ticks()
        bench = Bench(data, bench_work, args.pairs, xserver)
        steps = {"F1": bench.f1, "F2": bench.f2, "F3": bench.f3, "F4": bench.f4, "F5": bench.f5,
                 "F6": bench.f6, "F7": bench.f7, "F8": bench.f8, "F9": bench.f9, "F10": bench.f10,
                 "F11": bench.f11, "start-up": bench.startup}
        for name in FIGURES:
            if name in args.only:
                steps[name]()
        if args.results:
            write_results(args.results, bench.rows, load_before, ticks_before)
            print(f"\nTable written to {args.results}")
    finally:
        os.chdir(ROOT)
        shutil.rmtree(bench_work, ignore_errors=True)
    if bench.failed:
        print("Some gates FAIL.")
        return 1
    print("Every gate passes.")
    return 0


def prepare(data, only):
    """The build and the pictures."""
    subprocess.run(["bash", str(ROOT / "scripts" / "setup.sh")], check=True)
    print(f"== Building (Release) in {BUILD}", flush=True)
    quiet = {"stdout": subprocess.DEVNULL, "check": True}
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-DCMAKE_BUILD_TYPE=Release"],
                   **quiet)
    subprocess.run(["cmake", "--build", str(BUILD), "-j2", "--target", *TARGETS], **quiet)
    print(f"== Pictures in {data}", flush=True)
    groups = ["tiny"] + sorted({g for f in only for g in PICTURES[f]})
    # Each file is made from its own seed: two processes share the work.
    makers = [subprocess.Popen([str(BENCH / "orv14_bench_pictures"), str(data), "--share",
                                f"{k}/2", *groups]) for k in range(2)]
    if any([m.wait() != 0 for m in makers]):
        raise SystemExit("bench: the pictures could not be made")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--only", default=",".join(FIGURES),
                        help="figures to run, comma-separated: " + ", ".join(FIGURES))
    parser.add_argument("--pairs", type=int, default=int(os.environ.get("ORV14_BENCH_PAIRS", 15)),
                        help="wall-clock pairs per figure (default 15)")
    parser.add_argument("--results", default=None,
                        help="where the table is written (default bench/RESULTS.md for a whole "
                             "run, nowhere for a partial one)")
    args = parser.parse_args()
    args.only = [f.strip() for f in args.only.split(",") if f.strip()]
    unknown = [f for f in args.only if f not in FIGURES]
    if unknown:
        parser.error(f"unknown figure(s) {', '.join(unknown)}; known: {', '.join(FIGURES)}")
    if args.results is None and set(FIGURES) <= set(args.only):
        args.results = str(ROOT / "bench" / "RESULTS.md")
    elif args.results:
        args.results = str(Path(args.results).resolve())

    data = Path(os.environ.get("ORV14_BENCH_DATA", BUILD / "pictures-v2")).resolve()
    prepare(data, args.only)
    try:
        # A display of its own, without a window manager; ended with the session.
        with x_session.Session("bench", BUILD / "bench-session") as session:
            session.start_display()
            xserver = next((p.pid for p in session.processes
                            if p.args and Path(str(p.args[0])).name == "Xvfb"), None)
            return measure(args, data, xserver)
    except (BenchError, x_session.Failure) as e:
        print(f"bench: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
