#!/usr/bin/env python3
# The contact sheets: every catalogue firework in its default view at its best moment by night,
# and ten of them by day. Writes one script per shot into OUTDIR (enter, page the grid to the
# cell, spawn, 白天 for the day ones, light it, then the shots) and a settings.dat with every
# firework usable; sheet.sh plays them in the window.
#
# Rockets and spinners are shot once, at a moment found by playing the same script headless and
# reading `dump`s of the firework and of what it throws out (moments.txt says which and why): a
# rocket when its burst has opened (its stars' box at nine tenths of its widest, before they die),
# a spinner half way up its climb, spinning with its spiral of sparks. Picking those from the
# pictures fails: the burst's flash lights the whole yard and outscores the open burst. The
# others get a shot every half second up to just past their peak, and sheet.sh keeps the best.
#   /usr/bin/python3 sheet.py REPO OUTDIR [RUNNER]  -> prints "<tag> <id> <name>" per script
import json, os, shutil, subprocess, sys, tempfile

import grid

ROOT, OUT = sys.argv[1], sys.argv[2]
RUNNER = sys.argv[3] if len(sys.argv) > 3 else f"{ROOT}/build/release/fireworks"
STEP = 1 / 16  # between dumps when looking for a moment, in seconds

# Seconds from lighting to each firework's highest spark, measured headless; smoke pots and long
# batteries are shot up to 13 s, well into their show.
PEAK = {1: 11.03, 2: 8.48, 3: 1.3, 4: 1.3, 5: 8.88, 6: 26.77, 7: 3.73, 8: 8.19, 9: 11.64,
        10: 11.27, 11: 12.95, 12: 11.19, 13: 8.33, 14: 1.3, 15: 1.3, 16: 9.75, 17: 26.77,
        18: 7.58, 19: 10.05, 20: 11.64, 21: 9.3, 22: 3.73, 23: 7.38, 24: 13.12, 25: 7.75,
        26: 26.77, 27: 1.3, 28: 1.3, 29: 11.03, 30: 19.55}
# One of each kind by day, and a second smoke pot: smoke is what the day shows best.
DAY = [1, 2, 3, 4, 5, 6, 7, 8, 9, 26]


def headless(lines):
    """Plays script lines headless as the window would; the DUMP lines' objects (None for a
    path with no object)."""
    data = tempfile.mkdtemp()
    try:
        grid.write_settings(f"{data}/settings.dat")
        with open(f"{data}/probe.script", "w") as f:
            f.write("\n".join(lines) + "\n")
        run = subprocess.run([RUNNER, "--headless", "--scene", f"{ROOT}/assets/scenes/main.json",
                              "--script", f"{data}/probe.script", "--dt", str(1 / grid.FPS),
                              "--screen", f"{grid.W}x{grid.H}", "--data-dir", data],
                             capture_output=True, text=True, check=True)
    finally:
        shutil.rmtree(data)
    return [json.loads(l[5:]) if l.startswith("DUMP {") else None
            for l in run.stdout.splitlines() if l.startswith("DUMP ")]


def particles(d):
    """The state of an object's particle system, {} when it has none."""
    for c in d["components"] if d else []:
        if c["type"] == "ParticleSystem":
            return c["state"]
    return {}


def series(lines, light, paths, end):
    """Dumps of each path every STEP from the lighting to `end` s after: {path: [(t, dump)]}."""
    probe = list(lines)
    k = 0
    while k * STEP <= end:
        probe += [f"at {light + k * STEP:.4f} dump {p}" for p in paths]
        k += 1
    probe.append(f"at {light + end + 0.1:.4f} quit")
    dumps = headless(probe)
    out = {p: [] for p in paths}
    for n, d in enumerate(dumps):
        out[paths[n % len(paths)]].append(((n // len(paths)) * STEP, d))
    return out


def rocket_moment(s, burst):
    """When the burst is open: its stars' box, across (gravity only stretches it downwards), at
    nine tenths of its widest, with most stars still alive."""
    seen = [(t, particles(d)) for t, d in s[burst] if particles(d).get("bounds")]
    if not seen:
        return None, "no burst seen"
    width = lambda p: max(p["bounds"]["max"][a] - p["bounds"]["min"][a] for a in (0, 2))
    widest = max(width(p) for _, p in seen)
    most = max(p["particleCount"] for _, p in seen)
    for t, p in seen:
        if width(p) >= 0.9 * widest and p["particleCount"] >= 0.5 * most:
            return t, f"burst at {seen[0][0]:.2f} s, {width(p):.1f} m of {widest:.1f} m across"
    return None, "the burst never opened"


def spinner_moment(s, name, fire):
    """Halfway up its climb: spinning, with a spiral of sparks under it. On the ground at full
    spray it is a speck in its default view (which is as far as its pop needs)."""
    up = [(t, d["position"][1]) for (t, d), (_, f) in zip(s[name], s[fire])
          if d and d["position"][1] > -0.5  # once it pops it is put at y = -1
          and particles(f).get("particleCount", 0) > 0]
    if not up:
        return None, "never lit"
    top = max(y for _, y in up)
    t = next(t for t, y in up if y >= 0.5 * top)
    return t, f"sparks from {up[0][0]:.2f} s, climbs to {top:.1f} m, half way at {t:.2f} s"


def moment(lines, light, name, i):
    """Seconds after lighting to shoot a rocket or a spinner, and why; None for the others."""
    first = headless(lines + [f"at {light + 0.1:.4f} dump {name}", f"at {light + 0.2:.4f} quit"])
    kinds = {c["type"]: c["fields"] for c in first[0]["components"]} if first[0] else {}
    end = PEAK.get(i, 8.0) + 1.0
    if "rocket" in kinds:
        burst = kinds["rocket"]["boom"].removeprefix("template:")
        return rocket_moment(series(lines, light, [burst], end), burst)
    if "BUG" in kinds:
        fire = kinds["BUG"]["fire"]
        return spinner_moment(series(lines, light, [name, fire], end), name, fire)
    return None, ""


def script(i, name, day, tag, log):
    lines, t = grid.opening(i)
    t += 1.0
    if day:
        lines.append(f"at {t:.4f} click GameCanvas/GamePanel/ToDay")
    t += 1.0
    lines.append(f"at {t + 0.05:.4f} click {name}")
    light = t + 0.05
    at, why = moment(lines, light, name, i)
    if at is not None:
        shots = [at]
        log.write(f"{tag} {i} {name} {at:.4f} {why}\n")
    else:
        # A shot every half second from the lighting to just past the peak; sheet.sh keeps
        # the best.
        end = max(min(PEAK.get(i, 8.0), 12.5) + 0.5, 4.0)
        shots = [1.0 + 0.5 * k for k in range(int((end - 1.0) / 0.5 + 1e-6) + 1)]
    for k, d in enumerate(shots):
        lines.append(f"at {light + d:.4f} screenshot {OUT}/{tag}_{i:02d}_{k:02d}.png")
    lines.append(f"at {light + shots[-1] + 0.1:.4f} quit")
    with open(f"{OUT}/{tag}_{i:02d}.script", "w") as f:
        f.write("\n".join(lines) + "\n")


os.makedirs(OUT, exist_ok=True)
only = {int(x) for x in os.environ.get("ONLY", "").split()}  # ids to take, when not all
with open(f"{OUT}/moments.txt", "w") as log:
    for tag in ("night", "day"):
        for i, name, _ in grid.catalogue(ROOT):
            if (tag == "night" or i in DAY) and (not only or i in only):
                script(i, name, tag == "day", tag, log)
                print(tag, i, name)
grid.write_settings(f"{OUT}/settings.dat")
