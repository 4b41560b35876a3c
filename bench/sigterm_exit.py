#!/usr/bin/python3
"""How long a station takes to end after SIGTERM, over many runs of each
case (the target: at most 0.3 s, always):

  idle        headless, idle, SIGTERM 0..1 s after it answered its first command
  at-start    headless, SIGTERM the moment it answers
  starting    headless, SIGTERM 0..1.5 s after the process started, mostly
              while it is still starting (the interpreter, the block)
  python      headless, after commands that ran the embedded interpreter
              (14_2: numpy and scipy; 21: OpenCV)
  camera      headless with the demo's synthetic cameras, the capture camera
              open and the continuous focus check 2_7 running
  window      the window station on the X display of --display (Xvfb), idle

    /usr/bin/python3 bench/sigterm_exit.py [--build build] [--runs N]
        [--display :99] [--cases idle,python,...]

Prints per case: runs, median, 90th percentile, maximum in ms and how many
runs took over 300 ms; --raw prints every time.
"""

import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def qrx(build, block, *args, timeout=60):
    return subprocess.run([os.path.join(build, "src", "qrx"), "--block", block, *args],
                          capture_output=True, text=True, timeout=timeout)


def one_run(build, case, home, block, display):
    env = dict(os.environ, VORN_LUMSEE_BLOCK=block)
    argv = [os.path.join(build, "src", "vorn_lumsee"), "--home", home, "--block-name", block]
    if case == "window":
        env["DISPLAY"] = display
        env.pop("QT_QPA_PLATFORM", None)
    else:
        argv.append("--headless")
    if case == "camera":
        argv += ["--camera", "synthetic:cams"]
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if case == "starting":
            time.sleep(random.uniform(0, 1.5))
            start = time.monotonic()
            proc.send_signal(signal.SIGTERM)
            proc.wait(30)
            return (time.monotonic() - start) * 1000
        deadline = time.monotonic() + 30
        while qrx(build, block, "run", "0", "--timeout", "1").returncode != 0:
            if proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the station did not start (%s)" % case)
            time.sleep(0.02)
        if case == "python":
            qrx(build, block, "run", "1_JPG", "5=Chart.bmp")
            qrx(build, block, "run", "4_1")
            qrx(build, block, "run", "6_1", "8=0.2", "9=0.15", "10=2", "11=1", "12=1")
            qrx(build, block, "run", "6_4", "10=5", "5=3")
            rect = [qrx(build, block, "get", str(n)).stdout.strip() for n in (6, 7, 8, 9)]
            qrx(build, block, "run", "3", *("%d=%s" % (n, v) for n, v in zip((6, 7, 8, 9), rect)))
            qrx(build, block, "run", "14_2")
            qrx(build, block, "run", "21", "5=95", "6=20", "7=120", "8=20", "9=255", "10=255",
                "11=0", "12=10", "13=600", "14=r.inf", "15=marks", "16=C", "17=1")
        elif case == "camera":
            qrx(build, block, "run", "2_5", "5=Demo cam", "6=1280")
            for n, v in ((8, "128"), (9, "0.33333"), (4, "2_7"), (1, "1")):
                qrx(build, block, "set", str(n), v)
            time.sleep(0.5)
        if case != "at-start":
            time.sleep(random.uniform(0, 1))
        start = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        proc.wait(30)
        return (time.monotonic() - start) * 1000
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        try:
            os.unlink("/dev/shm/" + block)
        except FileNotFoundError:
            pass


def main():
    ap = argparse.ArgumentParser(description="Time from SIGTERM to the station's exit, in ms.")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"),
                    help="the build folder holding src/vorn_lumsee, qrx, vorn_chart")
    ap.add_argument("--runs", type=int, default=50, help="stations started per case (default 50)")
    ap.add_argument("--display", default="",
                    help="X display of the window case (for example an Xvfb's :99); none: skipped")
    ap.add_argument("--cases", default="idle,at-start,starting,python,camera,window",
                    help="comma-separated cases (default all)")
    ap.add_argument("--raw", action="store_true", help="also print every time, sorted")
    try:
        a = ap.parse_args()
    except SystemExit as e:
        return 64 if e.code else 0
    cases = [c for c in a.cases.split(",") if c != "window" or a.display]
    root = tempfile.mkdtemp(prefix="vorn-sigterm-")
    home = os.path.join(root, "home")
    shutil.copytree(os.path.join(ROOT, "data", "station-home"), home)
    subprocess.run([os.path.join(a.build, "src", "vorn_chart"), os.path.join(home, "Chart.bmp"),
                    "--size", "1280x720", "--blur", "1", "--noise", "1"], check=True,
                   stdout=subprocess.DEVNULL)
    try:
        print("%-9s %5s %8s %8s %8s %6s" % ("case", "runs", "median", "p90", "max", ">300ms"))
        for case in cases:
            times = []
            for i in range(a.runs):
                block = "vorn_sigterm_%d_%s_%d" % (os.getpid(), case, i)
                times.append(one_run(a.build, case, home, block, a.display))
            times.sort()
            p90 = times[min(len(times) - 1, int(0.9 * len(times)))]
            print("%-9s %5d %8.1f %8.1f %8.1f %6d" % (case, len(times), statistics.median(times),
                                                       p90, times[-1],
                                                       sum(t > 300 for t in times)))
            if a.raw:
                print("  " + " ".join("%.0f" % t for t in times))
            sys.stdout.flush()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
