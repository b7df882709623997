#!/usr/bin/env python3
"""Frames a second and the host's processor time per frame, Wayland against X11.

    python3 bench/wayland/measure.py BUILD [--seconds 10] [--rounds 2]
        [--refresh HZ] [--max-fps N] [--animate-fps N]

On a 1920 x 1080 screen with 10% changing every frame at 60 frames a second, in rounds
that alternate the two: X11 (a private Xvfb, bench/e2e's e2e-animate --share 10,
zorvex-host --display) and Wayland (a headless sway from scripts/wayland-session.sh,
bench/wayland's wayland-animate, zorvex-host --wayland). The viewer is zorvex-tool view
through zorvex-gateway; frames are the updates it receives. Prints one line per run and
the medians with the ratio Wayland / X11 of processor time per frame. Needs root (the
Wayland session runs as an unprivileged user) and the programs of BUILD (e2e-animate:
E2E_ANIMATE, else BUILD/bench/e2e/e2e-animate). --refresh sets sway's output refresh rate
(default 120 Hz, so that each of the 60 changes a second has an output frame of its own),
--max-fps xdg-desktop-portal-wlr's limit (default 0: none), --animate-fps the Wayland
animation's own clock (default 60, as the X11 one; 0: the compositor's frame callbacks).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "bench", "e2e"))
from e2e import Run, cpu_seconds, wait_for  # noqa: E402

SESSION = os.path.join(ROOT, "scripts", "wayland-session.sh")


def compile_animate(work):
    gen = os.path.join(work, "gen")
    os.makedirs(gen, exist_ok=True)
    xml = "/usr/share/wayland-protocols/stable/xdg-shell/xdg-shell.xml"
    subprocess.run(["wayland-scanner", "client-header", xml, os.path.join(gen, "xdg-shell-client-protocol.h")], check=True)
    subprocess.run(["wayland-scanner", "private-code", xml, os.path.join(gen, "xdg-shell-protocol.c")], check=True)
    out = os.path.join(work, "wayland-animate")
    subprocess.run(["cc", "-O2", "-I", gen, "-o", out, os.path.join(HERE, "wayland_animate.c"),
                    os.path.join(gen, "xdg-shell-protocol.c"), "-lwayland-client"], check=True)
    os.chmod(work, 0o755)
    return out


def host_under(pid):
    """The zorvex-host process under pid (the runuser wrapper), once it runs. Its first child
    will not do: the wrapper's shell runs short-lived helpers (sed, grep) before runuser."""
    def descendants(p):
        try:
            with open(f"/proc/{p}/task/{p}/children") as f:
                kids = [int(k) for k in f.read().split()]
        except (FileNotFoundError, ProcessLookupError):
            return []
        return kids + [d for k in kids for d in descendants(k)]
    for _ in range(300):
        for d in descendants(pid):
            try:
                with open(f"/proc/{d}/comm") as f:
                    if f.read().strip() == "zorvex-host":
                        return d
            except FileNotFoundError:
                pass
        time.sleep(0.1)
    raise SystemExit("measure: the host did not start")


def view_and_measure(run, build, address, env, host_pid, seconds, name):
    viewer = run.start("view-" + name, [os.path.join(build, "tools/zorvex-tool"), "view", "--gateway", address,
                                        "--user", "MEASURE"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    updates = []
    def read():
        for line in viewer.stdout:
            if line.startswith(b"update "):
                updates.append(time.monotonic())
    t = threading.Thread(target=read, daemon=True)
    t.start()
    wait_for(lambda: len(updates) > 0, 60, "the first picture")
    time.sleep(2)  # settled
    n0, c0, t0 = len(updates), cpu_seconds(host_pid), time.monotonic()
    time.sleep(seconds)
    n1, c1, t1 = len(updates), cpu_seconds(host_pid), time.monotonic()
    viewer.stdin.close()
    run.stop(viewer, 0)
    frames = n1 - n0
    fps = frames / (t1 - t0)
    ms = (c1 - c0) * 1000 / max(frames, 1)
    print(f"{name:8s} {fps:6.1f} frames/s   host {ms:6.2f} ms processor time per frame", flush=True)
    return fps, ms


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--refresh", type=int, default=120)
    ap.add_argument("--max-fps", type=int, default=0)
    ap.add_argument("--animate-fps", type=int, default=60)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    animate_x11 = os.environ.get("E2E_ANIMATE", os.path.join(build, "bench/e2e/e2e-animate"))
    work = tempfile.mkdtemp(prefix="zorvex-wayland-measure-")
    os.chmod(work, 0o755)
    run = Run(build, work)
    results = {"x11": [], "wayland": []}
    try:
        animate_wl = compile_animate(os.path.join(work, "animate"))
        key = os.urandom(16).hex().upper()
        with open(os.path.join(work, "gateway.conf"), "w") as f:
            f.write(f"secure_key = {key}\nbind = 127.0.0.1\nport = 0\n")
        gw = run.start("gateway", [os.path.join(build, "gateway/zorvex-gateway"), "--config",
                                   os.path.join(work, "gateway.conf")], stdout=subprocess.PIPE)
        line = gw.stdout.readline().decode().strip()
        if not line.startswith("listening on "):
            raise SystemExit("measure: zorvex-gateway did not start")
        address = line.split()[-1]
        xdg = os.path.join(work, "xdg")
        os.makedirs(os.path.join(xdg, "zorvex"), exist_ok=True)
        with open(os.path.join(xdg, "zorvex", "zorvex.conf"), "w") as f:
            f.write(f"gateway = {address}\nsecure_key = {key}\n")
        env = dict(os.environ, XDG_CONFIG_HOME=xdg)
        for r in range(args.rounds):
            # X11
            display = run.xvfb(f"xvfb{r}", "1920x1080x24")
            anim = run.start(f"animate-x11-{r}", [animate_x11, "--display", display, "--share", "10", "--fps", "60"])
            host = run.start(f"host-x11-{r}", [os.path.join(build, "host/zorvex-host"), "--display", display,
                                               "--gateway", address], env=env)
            wait_for(lambda: ": sharing " in open(os.path.join(work, f"host-x11-{r}.log")).read(), 30, "the host's start")
            results["x11"].append(view_and_measure(run, build, address, env, host.pid, args.seconds, "x11"))
            run.stop(host)
            run.stop(anim)
            # Wayland
            session = os.path.join(work, f"wl{r}")
            session_env = dict(os.environ, ZORVEX_WL_MAX_FPS=str(args.max_fps))
            if args.refresh:
                session_env["ZORVEX_WL_REFRESH"] = str(args.refresh)
            subprocess.run([SESSION, "start", session, "1920", "1080"], check=True, env=session_env)
            user = [l.split("=", 1)[1] for l in open(os.path.join(session, "env")).read().split() if l.startswith("user=")][0]
            subprocess.run(["chown", "-R", user, xdg])
            anim = wrapper = None
            try:
                anim_args = [SESSION, "run", session, animate_wl]
                if args.animate_fps:
                    anim_args += ["--fps", str(args.animate_fps)]
                anim = run.start(f"animate-wl-{r}", anim_args)
                wrapper = run.start(f"host-wl-{r}", [SESSION, "run", session, "env", f"XDG_CONFIG_HOME={xdg}",
                                                     f"XDG_STATE_HOME={session}/state",
                                                     os.path.join(build, "host/zorvex-host"), "--wayland",
                                                     "--gateway", address])
                host_pid = host_under(wrapper.pid)
                wait_for(lambda: ": sharing " in open(os.path.join(work, f"host-wl-{r}.log")).read(), 60,
                         "the host's start")
                results["wayland"].append(view_and_measure(run, build, address, env, host_pid, args.seconds, "wayland"))
            except (OSError, SystemExit) as e:
                # Said and left out of the medians (see MEASURE_KEEP for the logs).
                print(f"wayland  run {r} failed: {e}", flush=True)
            finally:
                # The host first, also after a failed run: one left logged in would hold the
                # host's name at the gateway, and the next run's viewer would join it.
                for p in (wrapper, anim):
                    if p:
                        run.stop(p)
                subprocess.run([SESSION, "stop", session])
        xf = statistics.median(f for f, _ in results["x11"])
        xm = statistics.median(m for _, m in results["x11"])
        if not results["wayland"]:
            raise SystemExit("measure: no Wayland run succeeded")
        wf = statistics.median(f for f, _ in results["wayland"])
        wm = statistics.median(m for _, m in results["wayland"])
        print(f"median: X11 {xf:.1f} frames/s, {xm:.2f} ms a frame; Wayland {wf:.1f} frames/s, {wm:.2f} ms a frame; "
              f"processor time per frame Wayland / X11 = {wm / xm:.2f}")
    finally:
        run.stop_all()
        if not os.environ.get("MEASURE_KEEP"):
            subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
