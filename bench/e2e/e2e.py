#!/usr/bin/env python3
"""End-to-end benchmark: a host's display to a viewer's window, all on this machine.

    python3 bench/e2e/e2e.py BUILD_DIR [--seconds 10] [--warmup 3] [--shares 1,10,50]
                                       [--viewers window,view] [--fps 60] [--keep DIR]

Starts, each on free numbers and ports of its own: zorvex-gateway (with a secure key, so
the cipher runs as in use), a 1920 x 1080 Xvfb display with e2e-animate changing a share
of its screen at 60 frames a second and stamping the frame number into it, zorvex-host on
that display, and a viewer: `zorvex --user NAME --open-desktop` on a second Xvfb display
(2048 x 1200, so the desktop window shows the picture at 100%), then, as a second run,
the headless `zorvex-tool view`. Both viewers write a "paint STAMP MICROSECONDS" line per
painted picture (ZORVEX_FRAME_TRACE); e2e-animate writes when each frame was on its
display.

Per share and viewer it prints: frames per second drawn, drawn and left on the display for
half a frame interval or more ("steady": what a 60 Hz capture can be expected to catch when
a stall of the machine makes the animation draw a burst), and delivered (distinct frames
painted), latency from the frame on the host's display to its paint (median and 95th
percentile; frames never painted are skipped, as the host sends the latest picture),
processor time per delivered frame of the host, the gateway and the viewer (utime + stime
from /proc/PID/stat), and bytes per frame the gateway received (from the host) and sent (to
the viewer) on its connections (ss: bytes_received, bytes_acked), and how many of the
machine's processors were busy in all (both X servers and the animation included). Then,
from the host's own trace: frames per second it captured, and the median milliseconds from
a frame on the display to its capture, to the end of its encoding, and from there to the
paint (the relay and the viewer).
Everything it started is stopped by its process id.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime


def machine_busy():
    """Processor time of the whole machine so far: (busy, all) in ticks."""
    with open("/proc/stat") as f:
        t = [int(v) for v in f.readline().split()[1:]]
    idle = t[3] + t[4]  # idle, iowait
    return sum(t) - idle, sum(t)


def socket_bytes(port):
    """Bytes the gateway's established connections on port received and had acknowledged."""
    out = subprocess.run(["ss", "-tinH", "state", "established", f"( sport = :{port} )"],
                         capture_output=True, text=True).stdout
    got = sent = 0
    for word in out.split():
        if word.startswith("bytes_received:"):
            got += int(word.split(":")[1])
        elif word.startswith("bytes_acked:"):
            sent += int(word.split(":")[1])
    return got, sent


def monotonic_us():
    return int(time.clock_gettime(time.CLOCK_MONOTONIC) * 1e6)


class Run:
    def __init__(self, build, work):
        self.build, self.work = build, work
        self.procs = []  # (name, Popen), stopped in reverse order

    def start(self, name, argv, env=None, stdout=None, stdin=subprocess.DEVNULL):
        log = open(os.path.join(self.work, name + ".log"), "w")
        p = subprocess.Popen(argv, stdout=stdout or log, stderr=log, stdin=stdin,
                             env=env or os.environ.copy(), pass_fds=())
        self.procs.append((name, p))
        return p

    def stop(self, p, sig=signal.SIGTERM, wait=10):
        if p.poll() is None:
            if sig:
                p.send_signal(sig)
            try:
                p.wait(wait)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        self.procs = [(n, q) for n, q in self.procs if q is not p]

    def stop_all(self):
        for _, p in reversed(list(self.procs)):
            self.stop(p)

    def xvfb(self, name, size):
        # Xvfb picks a free display number and writes it to its standard output when ready.
        p = subprocess.Popen(["Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset",
                              "-screen", "0", size], stdout=subprocess.PIPE,
                             stderr=open(os.path.join(self.work, name + ".log"), "w"))
        self.procs.append((name, p))
        number = p.stdout.readline().decode().strip()
        if not number.isdigit():
            raise SystemExit(f"e2e: {name} (Xvfb) did not start")
        return ":" + number


def wait_for(cond, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return
        time.sleep(0.1)
    raise SystemExit(f"e2e: {what} did not happen within {seconds} s")


def read_lines(path):
    try:
        with open(path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def first_seen(path, what, by_stamp):
    """Frame -> the first time a trace line "what STAMP T" names it: the latest frame with
    that stamp drawn before T."""
    seen = {}
    for line in read_lines(path):
        w = line.split()
        if len(w) != 3 or w[0] != what or int(w[1]) < 0:
            continue
        stamp, t = int(w[1]), int(w[2])
        cands = [(dt, n) for dt, n in by_stamp.get(stamp, []) if dt <= t]
        if cands:
            seen.setdefault(max(cands)[1], t)
    return seen


def median_of(values):
    return statistics.median(values) if values else float("nan")


def measure(run, args, share, viewer_name, viewer, trace, pids, host_display):
    """One share: the animation for warmup + seconds; figures over the last seconds."""
    frames_log = os.path.join(run.work, f"frames-{viewer_name}-{share}.log")
    anim = run.start(f"animate-{share}", [os.path.join(run.build, "bench/e2e/e2e-animate"),
                                          "--display", host_display, "--share", str(share),
                                          "--fps", str(args.fps), "--log", frames_log])
    time.sleep(args.warmup)
    t0 = monotonic_us()
    cpu0 = {n: cpu_seconds(p) for n, p in pids.items()}
    io0 = socket_bytes(args.port)
    busy0 = machine_busy()
    time.sleep(args.seconds)
    busy1 = machine_busy()
    t1 = monotonic_us()
    cpu1 = {n: cpu_seconds(p) for n, p in pids.items()}
    io1 = socket_bytes(args.port)
    run.stop(anim)
    time.sleep(0.5)

    drawn = {}
    for line in read_lines(frames_log):
        w = line.split()
        if len(w) == 3 and w[0] == "frame":
            drawn[int(w[1])] = int(w[2])
    drawn_in = {n: t for n, t in drawn.items() if t0 <= t < t1}
    by_stamp = {}
    for n, t in drawn.items():
        by_stamp.setdefault(n & 0xFFFF, []).append((t, n))
    painted = first_seen(trace, "paint", by_stamp)
    captured = first_seen(args.host_trace, "capture", by_stamp)
    encoded = first_seen(args.host_trace, "encoded", by_stamp)
    delivered = [n for n, t in painted.items() if t0 <= t < t1]
    latencies = [(painted[n] - drawn[n]) / 1000 for n in delivered]
    secs = (t1 - t0) / 1e6
    frames = len(delivered)
    # Frames that stood on the display for half a frame interval or more: a stall of this
    # machine (a wake-up late by tens of milliseconds, then frames drawn in a burst to catch
    # up) leaves others there for a moment that no 60 Hz capture can be expected to catch.
    half = 1e6 / args.fps / 2
    steady = [n for n in drawn_in if n + 1 in drawn and drawn[n + 1] - drawn[n] >= half]
    row = {"share": share, "viewer": viewer_name, "drawn_fps": len(drawn_in) / secs,
           "steady_fps": len(steady) / secs,
           "fps": frames / secs, "frames": frames}
    if latencies:
        row["lat_med"] = statistics.median(latencies)
        row["lat_p95"] = percentile(latencies, 95)
    # Where the time goes: the host's wait for its capture, its encoding, then relay and
    # viewer (medians over the delivered frames), and how many frames the host captured.
    row["captured_fps"] = len([n for n, t in captured.items() if t0 <= t < t1]) / secs
    row["to_capture"] = median_of([(captured[n] - drawn[n]) / 1000 for n in delivered if n in captured])
    row["encode"] = median_of([(encoded[n] - captured[n]) / 1000 for n in delivered
                               if n in captured and n in encoded])
    row["to_paint"] = median_of([(painted[n] - encoded[n]) / 1000 for n in delivered if n in encoded])
    for n in pids:
        row["cpu_" + n] = (cpu1[n] - cpu0[n]) * 1000 / frames if frames else float("nan")
        row["cpu_" + n + "_share"] = (cpu1[n] - cpu0[n]) / secs
    row["busy"] = (busy1[0] - busy0[0]) / max(1, busy1[1] - busy0[1]) * (os.cpu_count() or 1)
    row["bytes_in"] = (io1[0] - io0[0]) / frames if frames else float("nan")
    row["bytes_out"] = (io1[1] - io0[1]) / frames if frames else float("nan")
    return row


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--warmup", type=float, default=3)
    ap.add_argument("--shares", default="1,10,50")
    ap.add_argument("--viewers", default="window,view")
    ap.add_argument("--fps", type=int, default=60)
    ap.add_argument("--keep", help="keep the logs and traces in this folder")
    ap.add_argument("--host-args", default="", help="more options for zorvex-host")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    programs = {"gateway": "gateway/zorvex-gateway", "host": "host/zorvex-host",
                "window": "app/zorvex", "view": "tools/zorvex-tool",
                "animate": "bench/e2e/e2e-animate"}
    for p in programs.values():
        if not os.access(os.path.join(build, p), os.X_OK):
            raise SystemExit(f"e2e: {p} is not built in {build}")

    work = args.keep or tempfile.mkdtemp(prefix="zorvex-e2e-")
    os.makedirs(work, exist_ok=True)
    run = Run(build, work)
    try:
        key = os.urandom(16).hex().upper()
        with open(os.path.join(work, "gateway.conf"), "w") as f:
            f.write(f"secure_key = {key}\nbind = 127.0.0.1\nport = 0\n")
        gw = run.start("gateway", [os.path.join(build, programs["gateway"]), "--config",
                                   os.path.join(work, "gateway.conf")], stdout=subprocess.PIPE)
        line = gw.stdout.readline().decode().strip()
        if not line.startswith("listening on "):
            raise SystemExit("e2e: zorvex-gateway did not start (see " + work + "/gateway.log)")
        address = line.split()[-1]
        args.port = int(address.rsplit(":", 1)[1])
        xdg = os.path.join(work, "xdg")
        os.makedirs(os.path.join(xdg, "zorvex"), exist_ok=True)
        with open(os.path.join(xdg, "zorvex", "zorvex.conf"), "w") as f:
            f.write(f"gateway = {address}\nsecure_key = {key}\n")
        env = os.environ.copy()
        env["XDG_CONFIG_HOME"] = xdg
        env.pop("QT_QPA_PLATFORM", None)

        host_display = run.xvfb("xvfb-host", "1920x1080x24")
        view_display = run.xvfb("xvfb-viewer", "2048x1200x24")
        args.host_trace = os.path.join(work, "trace-host.log")
        host = run.start("host", [os.path.join(build, programs["host"]), "--display", host_display,
                                  "--gateway", address] + args.host_args.split(),
                         env=dict(env, ZORVEX_FRAME_TRACE=args.host_trace))
        wait_for(lambda: ": sharing " in open(os.path.join(work, "host.log")).read(), 30,
                 "the host's start")

        with open("/proc/loadavg") as f:
            load_before = f.read().split()[:3]
        rows = []
        for viewer_name in args.viewers.split(","):
            trace = os.path.join(work, f"trace-{viewer_name}.log")
            venv = dict(env, ZORVEX_FRAME_TRACE=trace, DISPLAY=view_display)
            if viewer_name == "window":
                viewer = run.start("window", [os.path.join(build, programs["window"]), "--user",
                                              "BENCH", "--open-desktop"], env=venv)
            else:
                viewer = run.start("view", [os.path.join(build, programs["view"]), "view",
                                            "--gateway", address, "--user", "BENCHVIEW"],
                                   env=venv, stdin=subprocess.PIPE)
            # The first picture painted: the session is open.
            wait_for(lambda: os.path.exists(trace) and os.path.getsize(trace) > 0, 60,
                     f"the first picture in {viewer_name}")
            pids = {"host": host.pid, "gateway": gw.pid, "viewer": viewer.pid}
            for share in [int(s) for s in args.shares.split(",")]:
                row = measure(run, args, share, viewer_name, viewer, trace, pids, host_display)
                rows.append(row)
                print_row(row)
            if viewer.stdin:
                viewer.stdin.close()  # view leaves the host's groups and ends
            run.stop(viewer, signal.SIGTERM if not viewer.stdin else 0)
        with open("/proc/loadavg") as f:
            load_after = f.read().split()[:3]
        print(f"load average before {' '.join(load_before)}, after {' '.join(load_after)}; "
              f"{os.cpu_count()} processors; {args.seconds:g} s measured per row")
    finally:
        run.stop_all()
    if not args.keep:
        subprocess.run(["rm", "-rf", work])


HEADER_DONE = False


def print_row(r):
    global HEADER_DONE
    if not HEADER_DONE:
        print("e2e 1920x1080x32, loopback, secure key: per delivered frame")
        print(f"{'viewer':<7}{'share':>6}{'drawn/s':>9}{'steady':>7}{'fps':>7}{'lat med':>9}{'lat p95':>9}"
              f"{'host ms':>9}{'gw ms':>8}{'viewer ms':>11}{'in kB':>8}{'out kB':>8}")
        HEADER_DONE = True
    print(f"{r['viewer']:<7}{str(r['share']) + '%':>6}{r['drawn_fps']:>9.1f}{r['steady_fps']:>7.1f}{r['fps']:>7.1f}"
          f"{r.get('lat_med', float('nan')):>9.1f}{r.get('lat_p95', float('nan')):>9.1f}"
          f"{r['cpu_host']:>9.2f}{r['cpu_gateway']:>8.2f}{r['cpu_viewer']:>11.2f}"
          f"{r['bytes_in'] / 1000:>8.1f}{r['bytes_out'] / 1000:>8.1f}{r['busy']:>7.2f}"
          f" | {r['captured_fps']:>6.1f}{r['to_capture']:>6.1f}{r['encode']:>6.1f}{r['to_paint']:>6.1f}",
          flush=True)


if __name__ == "__main__":
    main()
