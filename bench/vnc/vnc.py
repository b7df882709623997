#!/usr/bin/env python3
"""Side by side with TigerVNC: processor time per animation frame, ours against Xvnc's.

    python3 bench/vnc/vnc.py BUILD_DIR [--reps 3] [--seconds 10] [--warmup 3]
                                       [--shares 1,10,50] [--fps 60] [--keep DIR]

Both stacks show the same animation: e2e-animate (bench/e2e) changes 1%, 10% or 50% of a
1920 x 1080 display at 60 frames a second. TigerVNC: Xvnc is that display and the sharing
side at once, xtigervncviewer shows it (view only, 1920 x 1080 at 100%). Ours: an Xvfb
display, zorvex-gateway (with a fresh secure key, so the cipher runs as in use) and
zorvex-host sharing it, and `zorvex --user BENCH --open-desktop`. Each viewer runs on an
Xvfb display of its own (2048 x 1200, so the window shows the picture at 100%).

Every run starts both stacks afresh on display numbers and ports free at that moment, lets
it settle (--warmup), then measures for --seconds: processor time (utime + stime from
/proc, children included) of the viewer, of the viewer's X server and of the sharing side
(Xvnc; ours: the shared Xvfb + gateway + host), bytes the server side had acknowledged on
its port (ss), animation frames drawn, and frames shown a second (ours: "paint" lines of
ZORVEX_FRAME_TRACE in the window; TigerVNC: the updates Xvnc logs having sent over the
viewer's whole connection, as its viewer keeps no count). Runs go repetition, then
share, then viewer, so that drift of a busy machine hits both alike; figures are per
animation frame drawn, and the table ends with the ratio of medians, ours / TigerVNC's.
Compare ratios from one run of this program, not absolute figures from different runs.
Every loop is bounded in time; every process it starts is stopped by its process id.
"""
import argparse
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e import monotonic_us, read_lines, socket_bytes  # noqa: E402  (the same readings)

TICK = os.sysconf("SC_CLK_TCK")
VIEWERS = ("tigervnc", "zorvex")


def tree(pid):
    """pid and its descendants that are alive now."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        try:
            for tid in os.listdir(f"/proc/{p}/task"):
                with open(f"/proc/{p}/task/{tid}/children") as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return out


def cpu_seconds(pids):
    """utime + stime of the processes and their children, in seconds."""
    total = 0
    for top in pids:
        for p in tree(top):
            try:
                with open(f"/proc/{p}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
            except (OSError, IndexError):
                pass  # ended between listing and reading
    return total / TICK


def connected(port):
    out = subprocess.run(["ss", "-tnH", "state", "established", f"( sport = :{port} )"],
                         capture_output=True, text=True).stdout
    return bool(out.strip())


def free_port():
    # Xvnc cannot listen on port 0 and tell us: take one the system hands out now.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(cond, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.1)
    return False


class RunFailed(Exception):
    pass


def first_line(p, seconds=30):
    """The first line p writes on its standard output, or "" after seconds."""
    if not select.select([p.stdout], [], [], seconds)[0]:
        return ""
    return p.stdout.readline().decode().strip()


class Processes:
    """What one run started, stopped in reverse order by process id."""

    def __init__(self, work):
        self.work, self.procs = work, []

    def start(self, name, argv, env=None, stdout=None):
        log = open(os.path.join(self.work, name + ".log"), "w")
        p = subprocess.Popen(argv, stdout=stdout or log, stderr=log, stdin=subprocess.DEVNULL,
                             env=env or os.environ.copy())
        log.close()
        self.procs.append(p)
        return p

    def display(self, name, argv):
        """An X server started with -displayfd 1: its display name once it is ready."""
        p = self.start(name, argv + ["-displayfd", "1"], stdout=subprocess.PIPE)
        number = first_line(p)
        if not number.isdigit():
            raise RunFailed(f"{name} did not start (see {self.work}/{name}.log)")
        return p, ":" + number

    def stop(self, p):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        if p in self.procs:
            self.procs.remove(p)

    def stop_all(self):
        for p in reversed(list(self.procs)):
            self.stop(p)


def start_tigervnc(procs, args, view_display):
    port = free_port()
    server, display = procs.display("xvnc", [
        "Xvnc", "-geometry", "1920x1080", "-depth", "24", "-SecurityTypes", "None",
        "-localhost", "-interface", "127.0.0.1", "-rfbport", str(port), "-nolisten", "tcp",
        "-desktop", "zorvex-bench"])
    return display, port, [server.pid], lambda: [
        ("viewer", ["xtigervncviewer", "-display", view_display, "-geometry", "1920x1080+0+0",
                    "-RemoteResize=0", "-ViewOnly", "-Shared", "-ReconnectOnError=0",
                    "-AlertOnFatalError=0", "-MenuKey=", f"127.0.0.1::{port}"], None,
         lambda: connected(port))]


def start_zorvex(procs, args, view_display):
    b = args.build
    server, display = procs.display("xvfb-host", ["Xvfb", "-nolisten", "tcp", "-noreset",
                                                  "-screen", "0", "1920x1080x24"])
    key = os.urandom(16).hex().upper()
    conf = os.path.join(procs.work, "gateway.conf")
    with open(conf, "w") as f:
        f.write(f"secure_key = {key}\nbind = 127.0.0.1\nport = 0\n")
    gw = procs.start("gateway", [f"{b}/gateway/zorvex-gateway", "--config", conf],
                     stdout=subprocess.PIPE)
    line = first_line(gw)
    if not line.startswith("listening on "):
        raise RunFailed(f"zorvex-gateway did not start (see {procs.work}/gateway.log)")
    address = line.split()[-1]
    port = int(address.rsplit(":", 1)[1])
    xdg = os.path.join(procs.work, "xdg")
    os.makedirs(os.path.join(xdg, "zorvex"), exist_ok=True)
    with open(os.path.join(xdg, "zorvex", "zorvex.conf"), "w") as f:
        f.write(f"gateway = {address}\nsecure_key = {key}\n")
    env = dict(os.environ, XDG_CONFIG_HOME=xdg)
    env.pop("QT_QPA_PLATFORM", None)
    trace = os.path.join(procs.work, "trace-viewer.log")
    sharing = [server.pid, gw.pid]

    def viewer():
        host = procs.start("host", [f"{b}/host/zorvex-host", "--display", display,
                                    "--gateway", address], env=env)
        sharing.append(host.pid)
        if not wait_for(lambda: ": sharing " in "".join(read_lines(f"{procs.work}/host.log")), 30):
            raise RunFailed(f"zorvex-host did not start (see {procs.work}/host.log)")
        return [("viewer", [f"{b}/app/zorvex", "--user", "BENCH", "--open-desktop"],
                 dict(env, DISPLAY=view_display, ZORVEX_FRAME_TRACE=trace),
                 lambda: os.path.exists(trace) and os.path.getsize(trace) > 0)]

    return display, port, sharing, viewer


def painted(work, t0, t1):
    """Pictures our viewer painted in [t0, t1): "paint STAMP MICROSECONDS" lines."""
    n = 0
    for line in read_lines(os.path.join(work, "trace-viewer.log")):
        w = line.split()
        if len(w) == 3 and w[0] == "paint" and t0 <= int(w[2]) < t1:
            n += 1
    return n


def xvnc_updates(procs, v, connected_at):
    """Updates a second Xvnc sent over the viewer's whole connection: the only count
    TigerVNC gives without tracing, written to its log when the viewer leaves."""
    procs.stop(v)
    ended = time.monotonic()
    log = os.path.join(procs.work, "xvnc.log")
    found = []

    def count():
        found[:] = [l.split()[-1] for l in read_lines(log) if "Framebuffer updates:" in l]
        return bool(found)

    if not wait_for(count, 3) or not found[-1].isdigit():
        return None
    return int(found[-1]) / (ended - connected_at)


def one_run(args, viewer, share, rep):
    work = os.path.join(args.work, f"{viewer}-{share}-{rep}")
    os.makedirs(work, exist_ok=True)
    procs = Processes(work)
    try:
        view_server, view_display = procs.display("xvfb-viewer", [
            "Xvfb", "-nolisten", "tcp", "-noreset", "-screen", "0", "2048x1200x24"])
        start = start_tigervnc if viewer == "tigervnc" else start_zorvex
        display, port, sharing, then = start(procs, args, view_display)
        frames_log = os.path.join(work, "frames.log")
        anim = procs.start("animate", [
            os.path.join(args.build, "bench/e2e/e2e-animate"), "--display", display,
            "--share", str(share), "--fps", str(args.fps), "--log", frames_log,
            "--seconds", str(args.warmup + args.seconds + 60)])
        time.sleep(0.5)
        for name, argv, env, ready in then():  # the host (ours), then the viewer
            v = procs.start(name, argv, env=dict(env or os.environ, DISPLAY=view_display))
            if not wait_for(lambda: ready() or v.poll() is not None, 60) or v.poll() is not None:
                raise RunFailed(f"{viewer}'s viewer did not show the desktop (see {work})")
        connected_at = time.monotonic()
        time.sleep(args.warmup)

        def snapshot():
            return (monotonic_us(), cpu_seconds([v.pid]), cpu_seconds([view_server.pid]),
                    cpu_seconds(sharing), socket_bytes(port)[1])

        s0 = snapshot()
        time.sleep(args.seconds)
        s1 = snapshot()
        if v.poll() is not None or anim.poll() is not None:
            raise RunFailed(f"{viewer}'s viewer or the animation ended early (see {work})")
        procs.stop(anim)  # its frame log is complete once it has ended
        t0, t1 = s0[0], s1[0]
        drawn = 0
        for line in read_lines(frames_log):
            w = line.split()
            if len(w) == 3 and w[0] == "frame" and t0 <= int(w[2]) < t1:
                drawn += 1
        secs = (t1 - t0) / 1e6
        d = [b - a for a, b in zip(s0, s1)]
        if viewer == "zorvex":
            shown = painted(work, t0, t1) / secs
        else:
            shown = xvnc_updates(procs, v, connected_at)
        row = {"viewer": viewer, "share": share, "rep": rep, "drawn_fps": drawn / secs,
               "shown_fps": shown}
        per = 1000 / drawn if drawn else float("nan")  # ms (or kB) per animation frame
        row["viewer_ms"] = d[1] * per
        row["viewer_x_ms"] = (d[1] + d[2]) * per
        row["sharing_ms"] = d[3] * per
        row["kb"] = d[4] / 1000 * (1 / drawn if drawn else float("nan"))
        row["viewer_pct"] = 100 * d[1] / secs
        row["sharing_pct"] = 100 * d[3] / secs
        return row
    finally:
        procs.stop_all()


COLUMNS = [("viewer_ms", "viewer ms"), ("viewer_x_ms", "+its X ms"),
           ("sharing_ms", "sharing ms"), ("kb", "kB sent"), ("drawn_fps", "drawn/s"),
           ("shown_fps", "shown/s"), ("viewer_pct", "viewer %"), ("sharing_pct", "sharing %")]
RATIOS = [("viewer_ms", "viewer"), ("viewer_x_ms", "viewer + its X server"),
          ("sharing_ms", "sharing side"), ("kb", "bytes sent")]


def median(rows, key):
    vals = [r[key] for r in rows if r.get(key) is not None and r[key] == r[key]]
    return statistics.median(vals) if vals else None


def fmt(x, width):
    return f"{'-':>{width}}" if x is None else f"{x:>{width}.2f}"


def summary(rows, args):
    print(f"\nvnc: median over {args.reps} repetition(s) of {args.seconds:g} s, "
          "per animation frame drawn (ms of processor time, kB sent)")
    print(f"{'viewer':<9}{'share':>6}" + "".join(f"{t:>11}" for _, t in COLUMNS))
    shares = sorted({r["share"] for r in rows})
    for viewer in VIEWERS:
        for share in shares:
            rs = [r for r in rows if r["viewer"] == viewer and r["share"] == share]
            if rs:
                print(f"{viewer:<9}{str(share) + '%':>6}" +
                      "".join(fmt(median(rs, k), 11) for k, _ in COLUMNS))
    print("\nratio of medians, zorvex / tigervnc, per animation frame")
    print(f"{'share':>6}" + "".join(f"{t:>23}" for _, t in RATIOS))
    for share in shares:
        cells = []
        for key, _ in RATIOS:
            a = median([r for r in rows if r["viewer"] == "tigervnc" and r["share"] == share], key)
            b = median([r for r in rows if r["viewer"] == "zorvex" and r["share"] == share], key)
            cells.append(fmt(b / a if a and b is not None else None, 23))
        print(f"{str(share) + '%':>6}" + "".join(cells))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--warmup", type=float, default=3)
    ap.add_argument("--shares", default="1,10,50")
    ap.add_argument("--fps", type=int, default=60)
    ap.add_argument("--keep", help="keep every run's logs in this folder")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    for p in ("gateway/zorvex-gateway", "host/zorvex-host", "app/zorvex", "bench/e2e/e2e-animate"):
        if not os.access(os.path.join(args.build, p), os.X_OK):
            raise SystemExit(f"vnc: {p} is not built in {args.build}")
    for p in ("Xvnc", "xtigervncviewer", "Xvfb", "ss"):
        if not shutil.which(p):
            raise SystemExit(f"vnc: {p} is not installed (scripts/bench-packages.txt)")
    args.work = args.keep or tempfile.mkdtemp(prefix="zorvex-vnc-")
    os.makedirs(args.work, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))  # runs the finally clauses
    with open("/proc/loadavg") as f:
        load_before = " ".join(f.read().split()[:3])
    rows, failed = [], 0
    try:
        for rep in range(1, args.reps + 1):
            for share in [int(s) for s in args.shares.split(",")]:
                for viewer in VIEWERS:
                    try:
                        row = one_run(args, viewer, share, rep)
                    except RunFailed as e:
                        failed += 1
                        print(f"vnc: {viewer} {share}% run {rep}: {e}", flush=True)
                        continue
                    rows.append(row)
                    print(f"vnc: {viewer} {share}% run {rep}: drawn {row['drawn_fps']:.1f}/s, "
                          f"viewer {row['viewer_ms']:.2f} ms, sharing {row['sharing_ms']:.2f} ms, "
                          f"{row['kb']:.1f} kB per frame", flush=True)
    finally:
        with open("/proc/loadavg") as f:
            load_after = " ".join(f.read().split()[:3])
        if rows:
            summary(rows, args)
        print(f"load average before {load_before}, after {load_after}; "
              f"{os.cpu_count()} processors; {failed} run(s) failed")
        if not args.keep:
            shutil.rmtree(args.work, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
