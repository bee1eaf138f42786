#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Side-by-side timings of tarvolo-merge, the plain C reference merger and cat.

Corpora are generated deterministically (no network) into a scratch folder. Every command runs once to
warm up, then the commands take turns, several runs each; the table shows medians, the ratios
tarvolo-merge / reference and tarvolo-merge / cat, and each program's peak resident memory.
"""

import argparse
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "e2e"))
import tarvolo_e2e as e2e  # noqa: E402  (the end-to-end harness: the window row runs in its session)

MiB = 1024 * 1024


# ---------------------------------------------------------------- corpora

def _text_block(seed, size):
    """size bytes of source-like text: lines of words, indentation and punctuation."""
    rng = random.Random(seed)
    words = ["int", "return", "value", "self", "const", "for", "if", "else", "merge", "file",
             "buffer", "size", "count", "index", "while", "{", "}", "(", ")", ";", "=", "+", "->"]
    out = bytearray()
    while len(out) < size:
        indent = b"    " * rng.randrange(4)
        line = " ".join(rng.choice(words) for _ in range(rng.randrange(3, 12)))
        out += indent + line.encode() + b"\n"
    return bytes(out[:size])


def _write_file(path, size, seed, block):
    """Writes size bytes made from block, rotated by seed so files differ."""
    shift = seed % len(block)
    rotated = block[shift:] + block[:shift]
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, len(rotated))
            f.write(rotated[:n])
            left -= n


def make_large(root, count, size, stem="large"):
    os.makedirs(root, exist_ok=True)
    block = _text_block(1, MiB)
    files = []
    for i in range(count):
        path = os.path.join(root, f"{stem}{i:02d}.log")
        if not (os.path.exists(path) and os.path.getsize(path) == size):
            _write_file(path, size, i * 7919, block)
        files.append(path)
    return files


def make_small(root, count, per_dir=100, around=4 * 1024):
    """count files of around bytes (give or take a quarter), per_dir to a folder."""
    os.makedirs(root, exist_ok=True)
    block = _text_block(2, 64 * 1024)
    rng = random.Random(3)
    files = []
    for i in range(count):
        d = os.path.join(root, f"{i // per_dir:04d}")
        if i % per_dir == 0:
            os.makedirs(d, exist_ok=True)
        path = os.path.join(d, f"{i % per_dir:03d}.txt")
        size = rng.randrange(around * 3 // 4, around * 5 // 4)
        if not (os.path.exists(path) and os.path.getsize(path) == size):
            _write_file(path, size, i, block)
        files.append(path)
    return files


def make_named(root, count, size):
    """count inputs of size bytes, each in a folder of its own, whose names have lengths spread over
    1-200 bytes: the opening fence, which holds the name, decides where in a page an input begins."""
    os.makedirs(root, exist_ok=True)
    block = _text_block(6, MiB)
    files = []
    for i in range(count):
        path = os.path.join(root, f"{i:03d}", "n" * (1 + (i * 37) % 200))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if not (os.path.exists(path) and os.path.getsize(path) == size):
            _write_file(path, size, i * 131, block)
        files.append(path)
    return files


def make_mixed(root, count=600):
    os.makedirs(root, exist_ok=True)
    block = _text_block(4, 256 * 1024)
    rng = random.Random(5)
    exts = ["cpp", "h", "py", "js", "ts", "rs", "go", "md", "java", "sql", "sh", "css", "html", "txt"]
    files = []
    for i in range(count):
        d = os.path.join(root, f"pkg{i // 50:02d}")
        os.makedirs(d, exist_ok=True)
        # sizes spread evenly on a log scale between 200 B and 200 KiB
        size = int(200 * (1000 ** rng.random()))
        path = os.path.join(d, f"source{i:03d}.{rng.choice(exts)}")
        if not (os.path.exists(path) and os.path.getsize(path) == size):
            _write_file(path, size, i * 31, block)
        files.append(path)
    return files


# ---------------------------------------------------------------- running

RUNNER = None  # tarvolo-bench-run, set in main()


def run_once(argv, stdout_path=None, cwd=None, env=None):
    """Runs argv; returns (seconds, peak resident KiB, CPU seconds). Fails loudly on a non-zero exit.

    The command is started by tarvolo-bench-run, a small C program that forks it, times it and reads
    its resource use with wait4: a child forked from this Python process would carry the
    interpreter's own resident size into its peak."""
    with tempfile.NamedTemporaryFile("r") as report:
        runner = [RUNNER, report.name] + (["--stdout", stdout_path] if stdout_path else []) + ["--"]
        proc = subprocess.run(runner + list(argv), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=cwd,
                              env=env)
        if proc.returncode != 0:
            sys.exit(f"bench: {argv[0]} failed ({proc.returncode}): "
                     f"{proc.stderr.decode(errors='replace')[:500]}")
        wall, user, system, rss_kib = report.read().split()
    return float(wall), int(rss_kib), float(user) + float(system)


class Contender:
    def __init__(self, name, build_argv, output):
        self.name = name
        self.build_argv = build_argv  # (files, out_dir) -> (argv, stdout_path or None)
        self.output = output          # (out_dir) -> path of the file it wrote
        self.times = []
        self.cpu = []
        self.rss = 0


def contenders(bin_dir):
    merge = os.path.join(bin_dir, "tarvolo-merge")
    reference = os.path.join(bin_dir, "tarvolo-bench-reference")

    def tarvolo_argv(files, out_dir):
        return [merge, "-o", out_dir, "--", *files], None

    def tarvolo_output(out_dir):
        names = [n for n in os.listdir(out_dir) if n.endswith(".txt") and n != "reference.out"]
        return os.path.join(out_dir, names[0]) if names else None

    return [
        Contender("tarvolo-merge", tarvolo_argv, tarvolo_output),
        Contender("reference",
                  lambda files, out_dir: ([reference, os.path.join(out_dir, "reference.out"), *files], None),
                  lambda out_dir: os.path.join(out_dir, "reference.out")),
        Contender("cat",
                  lambda files, out_dir: (["cat", *files], os.path.join(out_dir, "cat.out")),
                  lambda out_dir: os.path.join(out_dir, "cat.out")),
    ]


def clear(out_dir):
    for n in os.listdir(out_dir):
        os.unlink(os.path.join(out_dir, n))


def measure(files, out_dir, bin_dir, runs, check=True):
    # Inputs are named by absolute paths, as the window hands them over. Only when those would not
    # fit in the argument space the kernel allows (at most 6 MiB; 100,000 files) are they named
    # relative to the folder they share, with every command run there.
    cwd = None
    if sum(len(f) + 9 for f in files) > 4 * MiB:
        cwd = os.path.commonpath(files)
        files = [os.path.relpath(f, cwd) for f in files]
    cs = contenders(bin_dir)
    # warm-up, and a check that tarvolo-merge writes exactly the reference's bytes
    outputs = {}
    for c in cs:
        clear(out_dir)
        argv, stdout_path = c.build_argv(files, out_dir)
        run_once(argv, stdout_path, cwd)
        outputs[c.name] = c.output(out_dir)
        if check and c.name != "cat":
            kept = os.path.join(os.path.dirname(out_dir), f"check-{c.name}")
            shutil.move(outputs[c.name], kept)
            outputs[c.name] = kept
    if check:
        same = subprocess.run(["cmp", "-s", outputs["tarvolo-merge"], outputs["reference"]]).returncode == 0
        for p in (outputs["tarvolo-merge"], outputs["reference"]):
            os.unlink(p)
        if not same:
            sys.exit("bench: tarvolo-merge and the reference wrote different bytes")
    for _ in range(runs):
        for c in cs:
            clear(out_dir)
            argv, stdout_path = c.build_argv(files, out_dir)
            seconds, rss, cpu = run_once(argv, stdout_path, cwd)
            c.times.append(seconds)
            c.cpu.append(cpu)
            c.rss = max(c.rss, rss)
    clear(out_dir)
    return {c.name: c for c in cs}


# ---------------------------------------------------------------- window

def window_benchmarks(bin_dir, tests_dir, runs, work):
    """The window side: tarvolo_bench_window (offscreen) and start-up to the first frame (Xvfb)."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=work)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime)
    print()
    print("Window benchmarks (Qt Test, offscreen platform; drop and copy: median of their runs, "
          "paint and scroll: per iteration):")
    print()
    print("| benchmark | result |")
    print("|---|---|")
    proc = subprocess.run([os.path.join(tests_dir, "tarvolo_bench_window")], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if proc.returncode != 0:
        sys.exit("bench: tarvolo_bench_window failed:\n" + proc.stdout[-3000:])
    lines = proc.stdout.splitlines()
    details = {}
    for line in lines:
        if line.startswith("QINFO"):
            name = line.split("::", 1)[1].split("(", 1)[0]
            details[name] = line.split(") ", 1)[1]
    for i, line in enumerate(lines):
        if line.startswith("RESULT") and i + 1 < len(lines):
            name = line.split("::", 1)[1].split("(", 1)[0]
            result = lines[i + 1].strip()
            print(f"| {name} | {details.get(name) or result} |", flush=True)

    firstframe = os.path.join(bin_dir, "tarvolo-bench-firstframe")
    if not shutil.which("Xvfb") or not os.path.exists(firstframe):
        print()
        print("(start-up not measured: Xvfb or tarvolo-bench-firstframe is missing)")
        return
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset", "-br"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    bus_conf = os.path.join(work, "session-bus.conf")
    with open(bus_conf, "w") as f:
        # A private session bus that starts no services: the toolkit finds a bus as on a desktop,
        # and nothing launched by the measured program outlives it.
        f.write('<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>'
                '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>')
    bus = subprocess.Popen(["dbus-daemon", "--config-file", bus_conf, "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        display = xvfb.stdout.readline().decode().strip()
        address = bus.stdout.readline().strip()
        env = dict(os.environ, DISPLAY=f":{display}", QT_QPA_PLATFORM="xcb", HOME=home,
                   XDG_RUNTIME_DIR=runtime, DBUS_SESSION_BUS_ADDRESS=address)
        env.pop("WAYLAND_DISPLAY", None)
        # One start to warm the caches, then the measured ones.
        proc = subprocess.run([firstframe, str(runs + 1), os.path.join(bin_dir, "tarvolo")], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if proc.returncode != 0:
            sys.exit("bench: tarvolo-bench-firstframe failed:\n" + proc.stdout[-3000:])
        measured = [l for l in proc.stdout.splitlines() if l.startswith("run ")][1:]
        mapped = [float(l.split("mapped ")[1].split(" ms")[0]) for l in measured]
        painted = [float(l.split("painted ")[1].split(" ms")[0]) for l in measured]
        print(f"| start-up of tarvolo under Xvfb (exec to window mapped / to first painted pixels) "
              f"| {statistics.median(mapped):.1f} ms / {statistics.median(painted):.1f} ms "
              f"(median of {len(measured)}, after one warm-up start) |", flush=True)
    finally:
        for p in (bus, xvfb):
            try:
                os.killpg(p.pid, 15)
            except ProcessLookupError:
                pass
            p.wait()

    if not shutil.which("xclip"):
        print()
        print("(merge from the window not measured: xclip is missing)")
        return
    merge_from_the_window(bin_dir, work, runs)


# ---------------------------------------------------------------- merge from the window

def _cpu_seconds(pid):
    """User and system time a process has used so far, from /proc/PID/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def _settled_kib(pid, field="VmRSS", quiet=0.3, timeout=30):
    """The field once it has stayed the same (to 1 MiB) for `quiet` seconds: a large merged text is
    still being copied into memory on a thread of its own when the alert shows."""
    last, since = e2e.status_kib(pid, field), time.monotonic()
    deadline = since + timeout
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = e2e.status_kib(pid, field)
        if abs(now - last) > 1024:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            break
    return last


ALERT_WAIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "alertwait.py")


class AlertTimes:
    """The moments the program shows the merge-complete alert, told by alertwait.py, which listens to
    the program's AT-SPI events from before the first merge of a session to its end."""

    def __init__(self, session, app):
        self.helper = session._spawn("alertwait", [e2e.PYTHON, ALERT_WAIT, str(app.pid),
                                                   e2e.spoken_title(e2e.COMPLETE_TITLE)], read_lines=True)
        self.helper.wait_line(lambda l: l == "READY", 20, "the alert listener")

    def forget(self):
        self.helper.next_lines()

    def next_ms(self, timeout=120):
        """The moment of the next alert shown, in milliseconds of time.monotonic()."""
        line = self.helper.wait_line(lambda l: l.startswith("shown "), timeout, "the merge-complete alert")
        return float(line.split()[1])


def merge_from_the_window(bin_dir, work, runs, sizes=(4 * 1024, 64 * MiB, 1024 * MiB)):
    """The real tarvolo under Xvfb, one input dropped on it from a GTK program: from the release of
    the mouse button on "Merge to Text File" to the "✅ Merge Complete" alert shown, beside
    tarvolo-merge on the same input; the program's resident size after it; the time of xclip -o
    reading the clipboard, the CPU time the program, the X server and xclip spend on it, and the
    program's peak meanwhile; and its resident size once another program took the clipboard."""

    merge = os.path.join(bin_dir, "tarvolo-merge")
    out_dir = os.path.join(work, "window-out")
    os.makedirs(out_dir, exist_ok=True)
    n = max(3, runs // 2)
    print()
    print(f"Merge from the window (tarvolo under Xvfb, one input dropped from a GTK program; medians of {n} "
          "runs taking turns with tarvolo-merge; click: mouse button released on \"Merge to Text File\" until "
          "the \"✅ Merge Complete\" alert is shown (its AT-SPI event); resident: the program's VmRSS, before the merge / "
          "after it, once the clipboard text is all in memory / once another program took the clipboard; paste: `xclip -o -t UTF8_STRING` to "
          "/dev/null, its time, the program's peak (VmHWM, reset before) and xclip's own peak):")
    print()
    print("| input | click to alert | tarvolo-merge | ratio | first merge of a fresh window / later "
          "| resident before / after / released "
          "| paste time (CPU tarvolo / Xvfb / xclip) | peak while pasting: tarvolo / xclip |")
    print("|---|---|---|---|---|---|---|---|")
    for size in sizes:
        label = f"{size // MiB} MiB" if size >= MiB else f"{size // 1024} KiB"
        [path] = make_large(os.path.join(work, f"scale-one-{size}"), 1, size)
        clicks, clis, pastes, after, pasted_peak, xclip_peak, cpus, firsts = [], [], [], [], [], [], [], []
        clear(out_dir)
        run_once([merge, "-o", out_dir, "--", path])  # the input in the page cache before any first merge
        clear(out_dir)
        # The first merge of a window has its own column, from fresh windows: it is what users do, and a
        # process's first large buffer comes from elsewhere than its later ones.
        for fresh in range(3):
            with e2e.Session(os.path.join(bin_dir, "tarvolo")) as s:
                s.install_recorder("xdg-open")
                app = s.start_app()
                # Listening before the drop gives the program time to learn of the listener: Qt
                # sends an event only once the registry has told it someone listens for it.
                alerts = AlertTimes(s, app)
                xvfb = next(h.proc.pid for h in s.helpers if h.name == "xvfb")
                if not s.drag_files([path], app):
                    sys.exit("bench: the window did not take the drop")
                button = app.accessible_named("Merge to Text File", role="push button")
                before = e2e.status_kib(app.pid, "VmRSS")
                # A later window only gives its first merge; the first window's others are the later ones.
                for run in range(n + 1 if fresh == 0 else 1):
                    for name in os.listdir(s.downloads):
                        os.unlink(os.path.join(s.downloads, name))
                    # tarvolo-merge on the same input just before every click, the first of a fresh
                    # window's too: the two take turns, and each click finds the machine as the last
                    # one left it (the program files and the input as recently read), so a first merge
                    # differs from later ones only by what the window does the first time.
                    clear(out_dir)
                    cli, _, _ = run_once([merge, "-o", out_dir, "--", path])
                    clear(out_dir)
                    s.move_pointer(button["x"] + button["width"] // 2, button["y"] + button["height"] // 2)
                    s.xdotool("mousedown", 1)
                    alerts.forget()
                    # From just before the xdotool run that releases the button (a few milliseconds
                    # too early) to the moment the alert's showing event reached the listener
                    # (one D-Bus delivery late: the listener stamps it before asking anything).
                    started = time.monotonic() * 1000
                    s.xdotool("mouseup", 1)
                    try:
                        shown = alerts.next_ms()
                    except e2e.HarnessError as error:
                        sys.exit(f"bench: no merge-complete alert: {error}")
                    click = (shown - started) / 1000
                    # The event was that alert's, and it is still up.
                    alert = app.wait_alert(e2e.COMPLETE_TITLE)
                    resident = _settled_kib(app.pid)
                    merged = [os.path.join(s.downloads, f) for f in os.listdir(s.downloads)]
                    if run == 0 and fresh == 0:
                        # Once: the clipboard holds exactly the merged bytes.
                        xclip = subprocess.Popen(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"],
                                                 env=s.env, stdout=subprocess.PIPE)
                        same = subprocess.run(["cmp", "-s", "-", merged[0]], stdin=xclip.stdout).returncode == 0
                        xclip.wait()
                        if not same:
                            sys.exit("bench: the clipboard does not hold the merged file's bytes")
                    with open(f"/proc/{app.pid}/clear_refs", "w") as f:
                        f.write("5")  # resets VmHWM to the resident size now
                    cpu_app, cpu_x = _cpu_seconds(app.pid), _cpu_seconds(xvfb)
                    seconds, xclip_rss, xclip_cpu = run_once(["xclip", "-o", "-selection", "clipboard", "-t",
                                                              "UTF8_STRING"], env=s.env)
                    peak = e2e.status_kib(app.pid, "VmHWM")
                    paste_cpu = (_cpu_seconds(app.pid) - cpu_app, _cpu_seconds(xvfb) - cpu_x, xclip_cpu)
                    app.dismiss(alert)
                    for name in os.listdir(s.downloads):
                        os.unlink(os.path.join(s.downloads, name))
                    if run == 0:
                        firsts.append(click)
                        continue
                    clicks.append(click)
                    clis.append(cli)
                    after.append(resident)
                    pastes.append(seconds)
                    pasted_peak.append(peak)
                    xclip_peak.append(xclip_rss)
                    cpus.append(paste_cpu)
                if fresh > 0:
                    continue
                # Another program takes the clipboard: the merged text is let go.
                taker = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard"], env=s.env,
                                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         start_new_session=True)
                taker.stdin.write(b"taken")
                taker.stdin.close()
                deadline = time.monotonic() + 10
                while e2e.status_kib(app.pid, "VmRSS") > before + 64 * 1024 and time.monotonic() < deadline:
                    time.sleep(0.05)
                released = e2e.status_kib(app.pid, "VmRSS")
                os.killpg(taker.pid, 15)
                taker.wait()
        click, cli = statistics.median(clicks), statistics.median(clis)
        first = statistics.median(firsts)
        print(f"| one file of {label} | {fmt_s(click)} | {fmt_s(cli)} | {click / cli:.3f} "
              f"| {fmt_s(first)} / {fmt_s(click)} = {first / click:.3f} "
              f"| {before / 1024:.0f} / {statistics.median(after) / 1024:.0f} / {released / 1024:.0f} MiB "
              f"| {fmt_s(statistics.median(pastes))} ("
              f"{' / '.join(fmt_s(statistics.median(c[i] for c in cpus)) for i in range(3))}) "
              f"| {max(pasted_peak) / 1024:.0f} / {max(xclip_peak) / 1024:.0f} MiB |", flush=True)


def fmt_s(s):
    return f"{s * 1000:.1f} ms" if s < 1 else f"{s:.3f} s"


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--bin", required=True, help="folder holding tarvolo-merge and tarvolo-bench-reference")
    ap.add_argument("--work", help="scratch folder for corpora (kept between runs)")
    ap.add_argument("--out", help="folder the merged files are written to (default: inside --work)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--quick", action="store_true", help="small corpora, for a smoke run")
    ap.add_argument("--no-scaling", action="store_true")
    ap.add_argument("--window", action="store_true",
                    help="also run the window benchmarks (tarvolo_bench_window, start-up under Xvfb)")
    ap.add_argument("--tests", help="folder holding tarvolo_bench_window (default: BIN/../tests)")
    ap.add_argument("--corpora", default="large,mixed,small,limits",
                    help="comma-separated corpora to measure (large, mixed, small, limits; none for only the "
                         "scaling rows)")
    ap.add_argument("--tmpfs", default="/dev/shm",
                    help="a tmpfs folder for the limits rows' tmpfs inputs and output")
    args = ap.parse_args()
    global RUNNER
    args.bin = os.path.abspath(args.bin)
    RUNNER = os.path.join(args.bin, "tarvolo-bench-run")
    wanted = {c for c in args.corpora.split(",") if c and c != "none"}
    unknown = wanted - {"large", "mixed", "small", "limits"}
    if unknown:
        ap.error(f"unknown corpus: {', '.join(sorted(unknown))}")
    # Tens of thousands of paths exceed the default argument space (a quarter of the stack limit);
    # the programs measured inherit the larger limit.
    resource.setrlimit(resource.RLIMIT_STACK, (256 * MiB, resource.RLIM_INFINITY))

    work = args.work or os.path.join(tempfile.gettempdir(), "tarvolo-bench")
    os.makedirs(work, exist_ok=True)
    work = os.path.abspath(work)
    out_dir = os.path.abspath(args.out or os.path.join(work, "out"))
    os.makedirs(out_dir, exist_ok=True)
    q = args.quick

    corpora = [
        ("large", "large (4 x 256 MiB)" if not q else "large (4 x 16 MiB)",
         lambda: make_large(os.path.join(work, "large"), 4, (16 if q else 256) * MiB)),
        ("mixed", "mixed (600 files, 200 B-200 KiB)", lambda: make_mixed(os.path.join(work, "mixed"))),
        ("small", "small (10,000 x ~4 KiB)" if not q else "small (1,000 x ~4 KiB)",
         lambda: make_small(os.path.join(work, "small"), 1000 if q else 10000)),
    ]

    print(f"runs: {args.runs} after one warm-up each; output folder: {out_dir}; "
          f"load average at start: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    if wanted - {"limits"}:
        engine_table(corpora, wanted, out_dir, args)
    if "limits" in wanted:
        limits_table(work, out_dir, args)
    if args.window:
        tests_dir = args.tests or os.path.join(os.path.dirname(os.path.abspath(args.bin)), "tests")
        window_benchmarks(os.path.abspath(args.bin), tests_dir, args.runs, work)
    if not (args.no_scaling or q):
        scaling_table(work, out_dir, args)


def engine_table(corpora, wanted, out_dir, args):
    print()
    print("Wall-clock medians (each run ends with the merged file flushed to disk), their ratios, and")
    print("the median CPU time (user + system) of each program:")
    print()
    print("| corpus | tarvolo-merge | reference | cat | tarvolo/reference | tarvolo/cat "
          "| CPU tarvolo / reference / cat | peak RSS tarvolo / reference / cat |")
    print("|---|---|---|---|---|---|---|---|")
    for key, name, make in corpora:
        if key not in wanted:
            continue
        files = make()
        r = measure(files, out_dir, args.bin, args.runs)
        t, ref, cat = (statistics.median(r[k].times) for k in ("tarvolo-merge", "reference", "cat"))
        ct, cref, ccat = (statistics.median(r[k].cpu) for k in ("tarvolo-merge", "reference", "cat"))
        print(f"| {name} | {fmt_s(t)} | {fmt_s(ref)} | {fmt_s(cat)} | {t / ref:.3f} | {t / cat:.3f} "
              f"| {fmt_s(ct)} / {fmt_s(cref)} / {fmt_s(ccat)} "
              f"| {r['tarvolo-merge'].rss / 1024:.1f} / {r['reference'].rss / 1024:.1f} / "
              f"{r['cat'].rss / 1024:.1f} MiB |", flush=True)


def limits_table(work, out_dir, args):
    """The rows that show the engine against the machine's limits: the kernel's copy of one large
    input where no disk hides it (tmpfs) and where the disk decides (ext4, with the flush), inputs
    whose fences put their bytes at every place in a page, and many small files."""
    q = args.quick
    shm = os.path.join(args.tmpfs, "tarvolo-bench")
    shm_out = os.path.join(shm, "out")
    os.makedirs(shm_out, exist_ok=True)
    mib = 16 if q else 256
    rows = [
        (f"one {mib} MiB input, tmpfs to tmpfs", lambda: make_large(os.path.join(shm, "one"), 1, mib * MiB), shm_out),
        # large00.log's bytes start 15 bytes past a page, where the kernel's copy of the merged
        # file may only be made in two steps; a 40-byte name puts them 44 bytes past.
        (f"one {mib} MiB input, 40-byte name, tmpfs",
         lambda: make_large(os.path.join(shm, "one-named"), 1, mib * MiB, stem="large-input-with-a-forty-byte-name"),
         shm_out),
        (f"one {mib} MiB input, ext4 to ext4", lambda: make_large(os.path.join(work, "one"), 1, mib * MiB), out_dir),
        (f"64 x {1 if q else 4} MiB, names of 1-200 bytes, tmpfs",
         lambda: make_named(os.path.join(shm, "named"), 64, (1 if q else 4) * MiB), shm_out),
        (f"{1000 if q else 10000:,} x ~4 KiB, ext4",
         lambda: make_small(os.path.join(work, "small"), 1000 if q else 10000), out_dir),
        (f"{1000 if q else 100000:,} x ~1 KiB, ext4",
         lambda: make_small(os.path.join(work, "small-1k"), 1000 if q else 100000, around=1024), out_dir),
    ]
    print()
    print("At the machine's limits (medians; each run ends with the merged file flushed; CPU is user +")
    print("system; KiB per input: tarvolo-merge's peak resident size less the reference's, over the")
    print("number of inputs):")
    print()
    print("| input | tarvolo-merge | reference | tarvolo/reference | CPU tarvolo / reference | CPU ratio "
          "| peak RSS tarvolo / reference | KiB per input |")
    print("|---|---|---|---|---|---|---|---|")
    try:
        for label, make, out in rows:
            files = make()
            r = measure(files, out, args.bin, args.runs)
            t, ref = (statistics.median(r[k].times) for k in ("tarvolo-merge", "reference"))
            ct, cref = (statistics.median(r[k].cpu) for k in ("tarvolo-merge", "reference"))
            rss, rss_ref = r["tarvolo-merge"].rss, r["reference"].rss
            print(f"| {label} | {fmt_s(t)} | {fmt_s(ref)} | {t / ref:.3f} | {fmt_s(ct)} / {fmt_s(cref)} "
                  f"| {ct / cref:.3f} | {rss / 1024:.1f} / {rss_ref / 1024:.1f} MiB "
                  f"| {(rss - rss_ref) / len(files):.2f} |", flush=True)
    finally:
        shutil.rmtree(shm, ignore_errors=True)


def scaling_table(work, out_dir, args):
    print()
    print("Scaling of tarvolo-merge (medians; the cost per unit should stay flat, the memory the same):")
    print()
    print("| input | tarvolo-merge | reference | tarvolo/reference | tarvolo per unit | peak RSS tarvolo |")
    print("|---|---|---|---|---|---|")
    runs = max(3, args.runs // 2)

    def row(label, files, units, unit):
        r = measure(files, out_dir, args.bin, runs, check=False)
        t, ref = statistics.median(r["tarvolo-merge"].times), statistics.median(r["reference"].times)
        print(f"| {label} | {fmt_s(t)} | {fmt_s(ref)} | {t / ref:.3f} | {t / units * 1e3:.3f} {unit} "
              f"| {r['tarvolo-merge'].rss / 1024:.1f} MiB |", flush=True)

    for count in (1000, 10000, 100000):
        row(f"{count:,} small files", make_small(os.path.join(work, f"scale-small-{count}"), count),
            count / 1000, "ms per 1,000 files")
    for mib in (64, 256, 1024):
        row(f"one file of {mib} MiB", make_large(os.path.join(work, f"scale-one-{mib}"), 1, mib * MiB),
            mib, "ms/MiB")


if __name__ == "__main__":
    main()
