#!/usr/bin/env python3
# The near-view sheet: one script per catalogue firework that enters, pages the grid to its cell,
# spawns it (camera in its default near view), lights it and takes a shot before lighting and at
# three moments around its peak; plus a settings.dat with three unlocks, so every cell plays.
#   /usr/bin/python3 near_view.py REPO OUTDIR
# then per id: cp OUTDIR/settings.dat DATA/ && xvfb-run -a -s "-screen 0 1280x1024x24" \
#   build/release/fireworks --script OUTDIR/NN.script --dt 0.015625 --screen 540x960 --data-dir DATA
# and montage the brightest shot of each into near_view_sheet.png.
import json, math, os, sys, zlib, struct
ROOT = sys.argv[1]; OUT = sys.argv[2]
W, H = 540, 960
scale = 2 ** ((math.log2(W / 667) + math.log2(H / 1125)) / 2)
left, top = W / scale / 2 - 310, H / scale - 502 + 352
page_px = 620 * scale
def cell(i):
    q = (i - 1) % 6
    return (left + 155 + 310 * (q % 2)) * scale, (top - 120 - 232 * (q // 2)) * scale
cat = []
for t in json.load(open(f"{ROOT}/assets/scenes/fireworks/catalogue.json"))["templates"]:
    for c in t["components"]:
        if c["type"] == "Pyrotechnics":
            cat.append((c["_id"], t["name"], t.get("base", "")))
FPS = 64
# Seconds from lighting to each firework's highest spark, measured headless.
meas = {1: 11.03, 2: 8.48, 3: 1.3, 4: 1.3, 5: 8.88, 6: 26.77, 7: 3.73, 8: 8.19, 9: 11.64, 10: 11.27, 11: 12.95, 12: 11.19, 13: 8.33, 14: 1.3, 15: 1.3, 16: 9.75, 17: 26.77, 18: 7.58, 19: 10.05, 20: 11.64, 21: 9.3, 22: 3.73, 23: 7.38, 24: 13.12, 25: 7.75, 26: 26.77, 27: 1.3, 28: 1.3, 29: 11.03, 30: 19.55}
for i, name, base in cat:
    lines = ["at 0.5 click OverlayCanvas/FirstPage/Enter"]
    t = 5.5
    page = (i - 1) // 6
    _, y = cell(1)
    for p in range(page):
        lines.append(f"at {t:.4f} mouse 520 {y:.2f} down")
        lines.append(f"at {t+8/FPS:.4f} mouse {520-page_px:.2f} {y:.2f}")
        lines.append(f"at {t+104/FPS:.4f} mouse {520-page_px:.2f} {y:.2f} up")
        t += 104/FPS + 0.25
    x, y = cell(i)
    lines.append(f"at {t:.4f} mouse {x:.2f} {y:.2f} down")
    lines.append(f"at {t+2/FPS:.4f} mouse {x:.2f} {y:.2f} up")
    t += 2.0
    lines.append(f"at {t:.4f} screenshot {OUT}/{i:02d}_{name}_a.png")
    lines.append(f"at {t+0.05:.4f} click {name}")
    ty = min(meas[i], 14.0)
    for k, d in enumerate([max(0.5, ty - 1.5), ty - 0.5, ty + 0.5]):
        lines.append(f"at {t+d:.4f} screenshot {OUT}/{i:02d}_{name}_{k}.png")
    lines.append(f"at {t+ty+0.8:.4f} quit")
    open(f"{OUT}/{i:02d}.script", "w").write("\n".join(lines) + "\n")
# settings with every firework usable (three unlocks made)
def settings(path):
    vals = {"unlocked_item_count": 8}
    out = b"FWSET\r\n\x1a" + struct.pack("<I", 1)
    for k in sorted(vals):
        kb = k.encode(); out += struct.pack("<I", len(kb)) + kb + struct.pack("<i", vals[k])
    out += struct.pack("<I", len(vals))
    out += struct.pack("<I", zlib.crc32(out) & 0xffffffff)
    open(path, "wb").write(out)
settings(f"{OUT}/settings.dat")
print(len(cat))
