#!/usr/bin/env python3
# The contact sheets: every catalogue firework in its default view at its best moment by night,
# and ten of them by day. Writes one script per shot into OUTDIR (enter, page the grid to the
# cell, spawn, 白天 for the day ones, light it, a shot every half second up to just past its peak)
# and a settings.dat with every firework usable; sheet.sh plays them and keeps the best shot.
#   /usr/bin/python3 sheet.py REPO OUTDIR   -> prints "<tag> <id> <name>" per script
import json, math, os, struct, sys, zlib

ROOT, OUT = sys.argv[1], sys.argv[2]
W, H = 540, 960
FPS = 64
scale = 2 ** ((math.log2(W / 667) + math.log2(H / 1125)) / 2)
left, top = W / scale / 2 - 310, H / scale - 502 + 352
page_px = 620 * scale


def cell(i):
    q = (i - 1) % 6
    return (left + 155 + 310 * (q % 2)) * scale, (top - 120 - 232 * (q // 2)) * scale


# Seconds from lighting to each firework's highest spark, measured headless (as in near_view.py);
# smoke pots and long batteries are shot up to 13 s, well into their show.
PEAK = {1: 11.03, 2: 8.48, 3: 1.3, 4: 1.3, 5: 8.88, 6: 26.77, 7: 3.73, 8: 8.19, 9: 11.64,
        10: 11.27, 11: 12.95, 12: 11.19, 13: 8.33, 14: 1.3, 15: 1.3, 16: 9.75, 17: 26.77,
        18: 7.58, 19: 10.05, 20: 11.64, 21: 9.3, 22: 3.73, 23: 7.38, 24: 13.12, 25: 7.75,
        26: 26.77, 27: 1.3, 28: 1.3, 29: 11.03, 30: 19.55}
# One of each kind by day, and a second smoke pot: smoke is what the day shows best.
DAY = [1, 2, 3, 4, 5, 6, 7, 8, 9, 26]

catalogue = []
for t in json.load(open(f"{ROOT}/assets/scenes/fireworks/catalogue.json"))["templates"]:
    for c in t["components"]:
        if c["type"] == "Pyrotechnics":
            catalogue.append((c["_id"], t["name"]))
catalogue.sort()


def script(i, name, day, tag):
    lines = ["at 0.5 click OverlayCanvas/FirstPage/Enter"]
    t = 5.5
    _, y = cell(1)
    for _ in range((i - 1) // 6):
        lines.append(f"at {t:.4f} mouse 520 {y:.2f} down")
        lines.append(f"at {t + 8 / FPS:.4f} mouse {520 - page_px:.2f} {y:.2f}")
        lines.append(f"at {t + 104 / FPS:.4f} mouse {520 - page_px:.2f} {y:.2f} up")
        t += 104 / FPS + 0.25
    x, y = cell(i)
    lines.append(f"at {t:.4f} mouse {x:.2f} {y:.2f} down")
    lines.append(f"at {t + 2 / FPS:.4f} mouse {x:.2f} {y:.2f} up")
    t += 1.0
    if day:
        lines.append(f"at {t:.4f} click GameCanvas/GamePanel/ToDay")
    t += 1.0
    lines.append(f"at {t + 0.05:.4f} click {name}")
    # A shot every half second from the lighting to just past the peak; take.sh keeps the best.
    end = max(min(PEAK.get(i, 8.0), 12.5) + 0.5, 4.0)
    k, d = 0, 1.0
    while d <= end + 1e-6:
        lines.append(f"at {t + d:.4f} screenshot {OUT}/{tag}_{i:02d}_{k:02d}.png")
        k, d = k + 1, d + 0.5
    lines.append(f"at {t + end + 0.1:.4f} quit")
    with open(f"{OUT}/{tag}_{i:02d}.script", "w") as f:
        f.write("\n".join(lines) + "\n")


os.makedirs(OUT, exist_ok=True)
for i, name in catalogue:
    script(i, name, False, "night")
    print("night", i, name)
for i, name in catalogue:
    if i in DAY:
        script(i, name, True, "day")
        print("day", i, name)

# Settings with every firework usable (three unlocks made).
vals = {"unlocked_item_count": 8}
out = b"FWSET\r\n\x1a" + struct.pack("<I", 1)
for k in sorted(vals):
    kb = k.encode()
    out += struct.pack("<I", len(kb)) + kb + struct.pack("<i", vals[k])
out += struct.pack("<I", len(vals))
out += struct.pack("<I", zlib.crc32(out) & 0xFFFFFFFF)
with open(f"{OUT}/settings.dat", "wb") as f:
    f.write(out)
