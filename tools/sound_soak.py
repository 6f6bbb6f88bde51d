#!/usr/bin/env python3
"""Ten minutes of emulated sound in each timing mode, checked for gaps,
clicks and drift.

Runs vorlen-run on the built core with a DOS program that plays a steady
16-bit stereo tone through the Sound Blaster 16 by auto-init DMA (1 kHz of
20000 on the left, 2 kHz of 10000 on the right, tests/guest/snd_sb.asm),
for 600 s of emulated frames in each timing mode, and prints for each:
the samples handed over per frame, and from the WAV file the pitch and
level of each side in 10 s windows, the largest departure of a sample from
the sine through its neighbours (a click, a repeated or dropped sample
stands out) and the longest run of near-silence (a gap).

    tools/sound_soak.py [--build DIR] [--seconds N] [--out DIR] [--modes LIST]
    tools/sound_soak.py --cost [--build DIR] [--out DIR]

The internal timing modes are paced to the host's clock, so the run takes
the emulated time in host time (the modes run side by side).

With --cost it measures instead what sound costs the core: 60 s of frames
in the external timing mode (unpaced) with all 18 channels of the OPL3
sounding and the 16-bit stereo tone playing, against the same session with
nothing playing, for each OPL emulator; it prints the difference in host
CPU time per 60 Hz frame and as a share of the frame's 16.7 ms.
"""
import argparse
import array
import math
import os
import resource
import subprocess
import sys

FPS = {"internal_fixed": 60.0, "internal_variable": 70.086594, "external": 70.086594}


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    rate = channels = 0
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            channels = int.from_bytes(body[2:4], "little")
            rate = int.from_bytes(body[4:8], "little")
        elif tag == b"data":
            samples = array.array("h")
            samples.frombytes(body[:len(body) // 2 * 2])
            if sys.byteorder != "little":
                samples.byteswap()
            return rate, channels, samples
        at += 8 + size + (size & 1)
    raise ValueError(path + ": no sound data")


def analyse(side, rate, freq, amplitude):
    """Swings (with hysteresis at a tenth of the level), residuals and quiet
    runs of one side, in one pass."""
    h = amplitude / 10
    c = 2 * math.cos(2 * math.pi * freq / rate)
    state = 0
    swings = []
    quiet = longest_quiet = 0
    quiet_at = 0
    for i, x in enumerate(side):
        now = 1 if x > h else (-1 if x < -h else 0)
        if now and now != state:
            if state:
                swings.append(i)
            state = now
        if -h < x < h:
            quiet += 1
        else:
            if quiet > longest_quiet and swings:
                longest_quiet, quiet_at = quiet, i - quiet
            quiet = 0
    first, last = swings[0], swings[-1]
    # Residuals over the tone, leaving out its first and last 0.1 s.
    lo, hi = first + rate // 10, last - rate // 10
    worst = worst_at = 0
    for n in range(lo, hi):
        r = abs(side[n - 1] + side[n + 1] - c * side[n])
        if r > worst:
            worst, worst_at = r, n
    # Pitch and level per 10 s window, from the swings within it.
    windows = []
    w = 10 * rate
    j = 0
    for start in range(lo, hi - w + 1, w):
        while j < len(swings) and swings[j] < start:
            j += 1
        k = j
        while k < len(swings) and swings[k] < start + w:
            k += 1
        if k - j > 2:
            f = (k - j - 1) / 2 / ((swings[k - 1] - swings[j]) / rate)
            seg = side[start:start + w]
            rms = math.sqrt(sum(v * v for v in seg) / len(seg))
            windows.append((f, rms))
    overall = (len(swings) - 1) / 2 / ((last - first) / rate)
    return {
        "first": first, "last": last, "freq": overall, "windows": windows,
        "residual": worst, "residual_at": worst_at, "quiet": longest_quiet, "quiet_at": quiet_at,
    }


def child_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def cost(build, out, work):
    sessions = {}
    for name, lines in (("busy", "SNDOPL K\nSNDSB W 0\n"), ("idle", "")):
        sessions[name] = os.path.join(out, name + ".conf")
        with open(sessions[name], "w") as f:
            f.write('[autoexec]\n@echo off\nmount c "%s"\nc:\n%s' % (work, lines))
    seconds = 60
    frames = int(round(seconds * FPS["external"]))
    for emu in ("default", "compat", "fast", "mame"):
        spent = {}
        for name, conf in sessions.items():
            best = None
            for _ in range(3):
                start = child_cpu_seconds()
                subprocess.run([os.path.join(build, "tools", "vorlen-run"), "--core",
                                os.path.join(build, "vorlen_zuv_libretro.so"), "--frames", str(frames), "--png", "none",
                                "--wav", "none", "--quiet", "--out", out, "--log", os.path.join(out, "cost.log"),
                                "--set", "vorlen_zuv_core_timing=external", "--set",
                                "vorlen_zuv_sblaster_opl_emu=" + emu, conf], check=True)
                t = child_cpu_seconds() - start
                best = t if best is None else min(best, t)
            spent[name] = best
        per_frame = (spent["busy"] - spent["idle"]) / (seconds * 60)
        print("%-8s busy %.2f s, idle %.2f s of CPU for %d s: sound %.3f ms per 60 Hz frame, %.2f %% of it" % (
            emu, spent["busy"], spent["idle"], seconds, per_frame * 1e3, per_frame * 60 * 100))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default=os.path.join(here, "..", "build"))
    p.add_argument("--seconds", type=float, default=600.0)
    p.add_argument("--out", default="sound-soak-out")
    p.add_argument("--modes", default=",".join(FPS))
    p.add_argument("--cost", action="store_true")
    args = p.parse_args()
    build = os.path.abspath(args.build)
    out = os.path.abspath(args.out)
    work = os.path.join(out, "work")
    os.makedirs(work, exist_ok=True)
    for guest, name in (("snd_sb", "SNDSB.COM"), ("snd_opl", "SNDOPL.COM")):
        with open(os.path.join(build, "tests", "guest", guest + ".bin"), "rb") as f:
            program = f.read()
        with open(os.path.join(work, name), "wb") as f:
            f.write(program)
    if args.cost:
        cost(build, out, work)
        return 0
    conf = os.path.join(out, "soak.conf")
    with open(conf, "w") as f:
        f.write('[autoexec]\n@echo off\nmount c "%s"\nc:\nSNDSB W 0\n' % work)

    modes = args.modes.split(",")
    runs = {}
    for mode in modes:
        frames = int(round(args.seconds * FPS[mode]))
        cmd = [os.path.join(build, "tools", "vorlen-run"), "--core", os.path.join(build, "vorlen_zuv_libretro.so"),
               "--frames", str(frames), "--png", "none", "--quiet", "--out", out,
               "--wav", os.path.join(out, mode + ".wav"), "--report", os.path.join(out, mode + ".report"),
               "--log", os.path.join(out, mode + ".log"), "--set", "vorlen_zuv_core_timing=" + mode, conf]
        runs[mode] = (frames, subprocess.Popen(cmd))
    failed = False
    for mode in modes:
        frames, proc = runs[mode]
        if proc.wait() != 0:
            print(mode + ": vorlen-run failed")
            failed = True
            continue
        report = {}
        with open(os.path.join(out, mode + ".report")) as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                report[key] = value
        rate, channels, samples = read_wav(os.path.join(out, mode + ".wav"))
        print("%s: %d frames, %s sample frames (%.1f s), %s to %s per frame" % (
            mode, frames, report["audio_frames"], int(report["audio_frames"]) / rate,
            report["audio_frames_per_run_min"], report["audio_frames_per_run_max"]))
        for name, side, freq, amplitude in (("left", samples[0::2], 1000.0, 20000.0),
                                            ("right", samples[1::2], 2000.0, 10000.0)):
            a = analyse(side, rate, freq, amplitude)
            fs = [w[0] for w in a["windows"]]
            rs = [w[1] for w in a["windows"]]
            print("  %-5s tone %.2f..%.2f s, %.4f Hz overall; 10 s windows: %.4f..%.4f Hz, rms %.1f..%.1f;"
                  " largest residual %.0f (at %.3f s), longest quiet run %d samples" % (
                      name, a["first"] / rate, a["last"] / rate, a["freq"], min(fs), max(fs), min(rs), max(rs),
                      a["residual"], a["residual_at"] / rate, a["quiet"]))
            if a["residual"] > 200 or a["quiet"] > 4 or max(fs) - min(fs) > freq * 0.001:
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
