#!/usr/bin/env python3
"""The launcher's speed, under an X server (xvfb-run -a -s "-screen 0 1920x1080x24"), through
the test host over its real start-up and loop: start-up to the first presented frame without a
disc; the launcher's CPU while a game runs; the runtime's end to the window shown again.

    xvfb-run -a -s "-screen 0 1920x1080x24" bench/launcher/bench_launcher.py build [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def state(exchange):
    try:
        with open(os.path.join(exchange, "state")) as f:
            return dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
    except FileNotFoundError:
        return {}


def wait_state(exchange, **expected):
    until = time.monotonic() + 30
    while time.monotonic() < until:
        s = state(exchange)
        if all(s.get(k) == v for k, v in expected.items()):
            return s
        time.sleep(0.0005)
    sys.exit("timed out waiting for %s" % expected)


def command(exchange, line):
    path = os.path.join(exchange, "command")
    while os.path.exists(path):
        time.sleep(0.001)
    with open(path + ".new", "w") as f:
        f.write(line + "\n")
    os.rename(path + ".new", path)


def start_host(host, exchange, env=None):
    shutil.rmtree(exchange, ignore_errors=True)
    os.makedirs(exchange)
    return subprocess.Popen([host], cwd=os.path.dirname(host), env=dict(env or os.environ, LAUNCHER_HOST_DIR=exchange))


def quit_host(process, exchange):
    command(exchange, "quit")
    process.wait(timeout=30)


def cpu_ns(pid):
    """CPU time of every thread of the process, in nanoseconds."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total += int(f.read().split()[0])
    return total


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    work = tempfile.mkdtemp(prefix="bench_launcher_")
    try:
        tests = os.path.join(build, "tests")
        e2e = os.path.join(tests, "e2e")

        # Start-up without a disc: nothing but the launcher in its folder.
        bare = os.path.join(work, "bare")
        os.makedirs(bare)
        shutil.copy2(os.path.join(tests, "launcher", "launcher_host"), bare)
        startup = []
        for _ in range(runs):
            t0 = time.monotonic()
            p = start_host(os.path.join(bare, "launcher_host"), os.path.join(work, "x"))
            wait_state(os.path.join(work, "x"), passes="2")
            startup.append((time.monotonic() - t0) * 1000)
            quit_host(p, os.path.join(work, "x"))
            os.remove(os.path.join(bare, "launcher.ini"))

        # A game folder whose module is built, with a stand-in runtime that sleeps and ends.
        program = os.path.join(work, "program")
        os.makedirs(program)
        image, names = os.path.join(work, "disc.iso"), os.path.join(work, "names.txt")
        subprocess.run([os.path.join(build, "tools", "mknames"), os.path.join(e2e, "e2e_rel.elf"), names], check=True)
        subprocess.run([os.path.join(build, "tools", "mkdisc"), "-o", image, "--id", "GZRE4Q", "--dol",
                        os.path.join(e2e, "e2e_rel.dol"), "--file",
                        "modules/sub/rel_module.rel=" + os.path.join(e2e, "rel", "rel_module.rel")], check=True)
        subprocess.run([os.path.join(build, "tools", "zprx-setup"), image, program, "--names", names], check=True,
                       capture_output=True, env=dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data")))
        shutil.copy2(os.path.join(tests, "launcher", "launcher_fake_runtime"), os.path.join(program, "zprx"))
        shutil.copy2(os.path.join(tests, "launcher", "launcher_host"), program)
        with open(os.path.join(program, "launcher.ini"), "w") as f:
            f.write("disc=%s\n" % image)
        report = os.path.join(work, "report.txt")
        exchange = os.path.join(work, "y")

        # The launcher's CPU while a game of 10 s runs.
        env = dict(os.environ, FAKE_RUNTIME_OUT=report, FAKE_RUNTIME_SLEEP_MS="10000")
        p = start_host(os.path.join(program, "launcher_host"), exchange, env)
        wait_state(exchange, passes="3")
        command(exchange, "start")
        wait_state(exchange, running="1")
        time.sleep(1)   # 8 s inside the run, away from its start and its end
        c0, t0 = cpu_ns(p.pid), time.monotonic()
        time.sleep(8)
        cpu = (cpu_ns(p.pid) - c0) / ((time.monotonic() - t0) * 1e9) * 100
        wait_state(exchange, running="0")
        quit_host(p, exchange)

        # The runtime's end to the window shown again, at ends spread over the 100 ms watch.
        shown = []
        p = start_host(os.path.join(program, "launcher_host"), exchange,
                       dict(os.environ, FAKE_RUNTIME_OUT=report))
        wait_state(exchange, passes="3")
        for i in range(runs):
            command(exchange, "start\t--fake-sleep-ms\t%d" % (150 + 7 * i))
            wait_state(exchange, running="1")
            s = wait_state(exchange, running="0")
            while s.get("shownAgainNs", "0") == "0" or int(s["shownAgainNs"]) < last_end(report):
                s = state(exchange)
            shown.append((int(s["shownAgainNs"]) - last_end(report)) / 1e6)
        quit_host(p, exchange)

        print("start-up to the first presented frame: median %.1f ms, best %.1f ms (%d runs)" %
              (statistics.median(startup), min(startup), runs))
        print("launcher CPU while a game runs: %.4f %% of a core" % cpu)
        print("runtime's end to the window shown again: median %.1f ms, worst %.1f ms (%d runs)" %
              (statistics.median(shown), max(shown), runs))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def last_end(report):
    with open(report) as f:
        ends = [int(line[4:]) for line in f.read().splitlines() if line.startswith("end=")]
    return ends[-1] if ends else 0


if __name__ == "__main__":
    main()
