# Shared by sheet.py and near_view.py: the catalogue, where each firework's cell is in the item
# grid of a 540 x 960 window, the opening of a script that spawns one (enter, page the grid to its
# cell, tap it) and a settings file with every firework usable.
import json, math, struct, zlib

W, H = 540, 960
FPS = 64  # scripts run at --dt 1/64: sums of it are exact
scale = 2 ** ((math.log2(W / 667) + math.log2(H / 1125)) / 2)
left, top = W / scale / 2 - 310, H / scale - 502 + 352
page_px = 620 * scale


def cell(i):
    """Centre of catalogue id i's cell on its page, in script pixels (origin lower left)."""
    q = (i - 1) % 6
    return (left + 155 + 310 * (q % 2)) * scale, (top - 120 - 232 * (q // 2)) * scale


def catalogue(root):
    """(id, template name, base name) of every catalogue firework, by id."""
    out = []
    for t in json.load(open(f"{root}/assets/scenes/fireworks/catalogue.json"))["templates"]:
        for c in t["components"]:
            if c["type"] == "Pyrotechnics":
                out.append((c["_id"], t["name"], t.get("base", "")))
    return sorted(out)


def opening(i):
    """Script lines that enter the game, page the grid to id i and tap its cell, which spawns it
    in its default view; and the time of that tap."""
    lines = ["at 0.5 click OverlayCanvas/FirstPage/Enter"]
    t = 5.5  # the entry video lasts 3 s
    _, y = cell(1)
    for _ in range((i - 1) // 6):
        lines.append(f"at {t:.4f} mouse 520 {y:.2f} down")
        lines.append(f"at {t + 8 / FPS:.4f} mouse {520 - page_px:.2f} {y:.2f}")
        lines.append(f"at {t + 104 / FPS:.4f} mouse {520 - page_px:.2f} {y:.2f} up")
        t += 104 / FPS + 0.25
    x, y = cell(i)
    lines.append(f"at {t:.4f} mouse {x:.2f} {y:.2f} down")
    lines.append(f"at {t + 2 / FPS:.4f} mouse {x:.2f} {y:.2f} up")
    return lines, t


def write_settings(path):
    """A settings store with three unlocks made, so every firework can be picked."""
    vals = {"unlocked_item_count": 8}
    out = b"FWSET\r\n\x1a" + struct.pack("<I", 1)
    for k in sorted(vals):
        kb = k.encode()
        out += struct.pack("<I", len(kb)) + kb + struct.pack("<i", vals[k])
    out += struct.pack("<I", len(vals))
    out += struct.pack("<I", zlib.crc32(out) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(out)
