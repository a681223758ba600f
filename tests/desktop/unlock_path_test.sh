#!/usr/bin/env bash
# Unlocking in the game window with the desktop host: three locked cells, each unlocked by its
# rewarded video (the host counts 3 s down, then reports the video done by itself), make every
# firework usable and hide the unlock-all button with its counter at 3/3; a restart on the same
# data directory keeps it so. Each run ends with a screenshot of the menu.
#   tests/desktop/unlock_path_test.sh build/debug/fireworks
set -euo pipefail
binary=$(realpath "$1")
root=$(realpath "$(dirname "$0")/../..")
scene="$root/assets/scenes/main.json"
source "$(dirname "$0")/window_test_lib.sh" unlock

# The scripts, and the checks of what a run printed, share the catalogue and where the grid's
# cells are: a headless run of the same scene dumps the grid (layout.log), so the scripts click
# the cells by path and swipe by the grid's own size, whatever the layout.
cat >unlock.py <<'EOF'
import json, math, os, re, sys

ROOT, MODE = sys.argv[1], sys.argv[2]
W, H = map(int, os.environ["UNLOCK_SIZE"].split("x"))
FPS = 64
LIST = "MenuCanvas/MenuPanel/PyroList"
CELL = LIST + "/Content/ItemCell"
MAX_CELLS = 64

catalogue = {}
for t in json.load(open(f"{ROOT}/assets/scenes/fireworks/catalogue.json"))["templates"]:
    for c in t["components"]:
        if c["type"] == "Pyrotechnics":
            catalogue[c["_id"]] = (t["name"], c.get("locked", False))
locked = sorted(i for i, (_, l) in catalogue.items() if l)
by_video = locked[:3]  # the first three locked ones, unlocked by watching
AUTO_ADS = [5 + 25 * k for k in range(8)]  # the automatic ad would take a video's completion

def layout_script():
    # On the menu, before any swipe: the list, and every cell by its index among its siblings.
    lines = ["at 0.5 click OverlayCanvas/FirstPage/Enter", f"at 6 dump {LIST}"]
    lines += [f"at 6 dump {CELL}#{k}" for k in range(MAX_CELLS)]
    return "\n".join(lines + ["at 6.1 quit"]) + "\n"

def screen_rect(dump):
    return fields_state(dump, "RectTransform")["screenRect"]

def read_layout(log):
    _, dumps = read(log)
    grid = screen_rect(dumps[0])
    cells = {}  # firework id: (index among the cells, left edge, centre height)
    for k, d in enumerate(dumps[1:]):
        if d.get("missing"):
            continue
        x, y, w, h = screen_rect(d)
        cells[fields(d, "UIelement_pyrotechnics")["Id"]] = (k, x, y + h / 2)
    assert set(catalogue) <= set(cells), f"cells for {sorted(set(catalogue) - set(cells))} missing"
    # A page is the grid's width: each page's cells lie that much further right.
    x0 = min(x for _, x, _ in cells.values())
    pages = {i: (k, math.floor((x - x0) / grid[2] + 1e-3), y) for i, (k, x, y) in cells.items()}
    assert all(p >= 0 for _, p, _ in pages.values()) and max(p for _, p, _ in pages.values()) > 0
    return grid, pages

class Script:
    def __init__(self):
        self.lines, self.frame, self.page = [], 0, 0
    def at(self, frame, command):
        assert frame >= self.frame, command
        self.frame = frame
        self.lines.append(f"at {frame / FPS:.6f} {command}")
    def wait(self, seconds):
        self.frame += round(seconds * FPS)
    def now(self, command):
        self.at(self.frame, command)
    def tap(self, i):
        self.now(f"click {CELL}#{PAGES[i][0]}")
        self.wait(2 / FPS)
    def to_page(self, i):
        # One page per swipe: press near the grid's right edge, pull the grid its width to the
        # left, hold until it rests.
        page, y = PAGES[i][1], PAGES[i][2]
        x, _, w, _ = GRID
        start, end = x + w - 4, x + 4
        while self.page < page:
            self.now(f"mouse {start:.2f} {y:.2f} down")
            self.at(self.frame + 8, f"mouse {end:.2f} {y:.2f}")
            self.at(self.frame + 96, f"mouse {end:.2f} {y:.2f} up")
            self.wait(0.25)
            self.page += 1
    def enter(self):
        self.at(FPS // 2, "click OverlayCanvas/FirstPage/Enter")
        self.frame = 6 * FPS  # the start video is over and the first page has faded
    def write(self, path):
        open(path, "w").write("\n".join(self.lines) + "\n")

def unlock_all_dumps(s):
    s.now("dump MenuCanvas/MenuPanel/UnlockAll")
    s.now("dump MenuCanvas/MenuPanel/UnlockAll/Count")
    s.now("dump Main")

def play_and_back(s, i):
    s.tap(i)
    s.wait(0.5)
    s.now("dump OverlayCanvas/LogBox")
    s.now("dump PyrotechnicsController")
    s.now("click GameCanvas/GamePanel/Back")
    s.wait(0.5)

def first_script():
    s = Script()
    s.enter()
    for i in by_video:
        s.to_page(i)
        agree = s.frame + FPS // 2
        while any(agree - 0.5 * FPS <= a * FPS <= agree + 4 * FPS for a in AUTO_ADS):
            s.wait(1)
            agree = s.frame + FPS // 2
        s.tap(i)
        s.at(agree, "click OverlayCanvas/LogBox/Box/Yes")
        s.at(agree + 4 * FPS, "dump OverlayCanvas/LogBox")  # the countdown is over
    unlock_all_dumps(s)
    # A firework locked in the catalogue and never watched for now plays at once.
    rest = [i for i in locked if i not in by_video]
    s.to_page(rest[0])
    play_and_back(s, rest[0])
    s.now("screenshot run1.png")
    s.wait(0.25)
    s.now("quit")
    return s

def second_script():
    s = Script()
    s.frame = 2  # the controller has had its first frame
    unlock_all_dumps(s)
    s.enter()
    for i in locked:
        s.to_page(i)
        play_and_back(s, i)
    unlock_all_dumps(s)
    s.now("screenshot run2.png")
    s.wait(0.25)
    s.now("quit")
    return s

def read(log):
    lines, dumps = [], []
    for line in open(log, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        if line.startswith("DUMP {"):
            dumps.append(json.loads(line[5:]))
        elif line.startswith("DUMP "):
            dumps.append({"path": line[5:].split(":")[0], "missing": True})
        else:
            lines.append(line)
    return lines, dumps

def component(dump, kind):
    assert not dump.get("missing"), f"{dump['path']}: no such object"
    for c in dump["components"]:
        if c["type"] == kind:
            return c
    raise AssertionError(f"no {kind} on {dump['path']}")

def fields(dump, kind):
    return component(dump, kind)["fields"]

def fields_state(dump, kind):
    return component(dump, kind)["state"]

ERRORS = re.compile(r"failed|no object|not on screen|routine|audio:|particles:|render:|physics:|"
                    r"scene:|font:|UI:|has no|no longer|required|without|cannot|ignored|not found|"
                    r"no such|is not a host method|needs three|takes no|^host:|^\S+ on \S.*: |"
                    r"^(UIController|PyrotechnicsController|PyroSpawner|Pyrotechnics|"
                    r"UIelement_pyrotechnics|MainController|LogBoxManager|CamController): ")

def check_unlocked(dumps, where):
    button, count, main = dumps
    assert button["path"] == "MenuCanvas/MenuPanel/UnlockAll", button["path"]
    assert not button["activeSelf"], f"{where}: the unlock-all button still shows"
    assert fields(count, "Text")["text"] == "3/3", f"{where}: counter {fields(count, 'Text')['text']}"
    assert fields(main, "MainController")["unlockItemCount"] == 8, where

def check_plays(dumps, i):
    box, pyro = dumps
    name = catalogue[i][0]
    assert not box["activeSelf"], f"firework {i} asked to be unlocked"
    spawned = fields(pyro, "PyrotechnicsController")["SpawnedPyro"]
    assert spawned == name, f"cell {i} spawned {spawned}, not {name}"

def check(run, log):
    lines, dumps = read(log)
    plays = [l for l in lines if re.fullmatch(r"desktop: \S+ plays; window input is ignored", l)]
    assert plays, "the script did not play"
    bad = [l for l in lines if ERRORS.search(l) and l not in plays]
    assert not bad, "error lines:\n  " + "\n  ".join(bad)
    videos = [l for l in lines if l == "desktop host: UnlockItemVideo"]
    finished = lines.count("desktop host: video finished")
    if run == 1:
        assert len(videos) == 3, f"{len(videos)} unlock videos"
        assert finished == 4, f"{finished} videos finished (the start video and three unlocks)"
        for i in by_video:
            assert f"编号：{i}号烟花已经解锁" in lines, f"firework {i} was not unlocked"
        for k, i in enumerate(by_video):
            assert not dumps[k]["activeSelf"], f"the message box stays after unlocking {i}"
        d = len(by_video)
        check_unlocked(dumps[d:d + 3], "after three unlocks")
        rest = [i for i in locked if i not in by_video]
        check_plays(dumps[d + 3:d + 5], rest[0])
        assert len(dumps) == d + 5, f"{len(dumps)} dumps"
    else:
        assert not videos, "a restart asked for unlock videos"
        assert finished == 1, f"{finished} videos finished (only the start video)"
        assert not any("已经解锁" in l for l in lines), "a restart unlocked again"
        check_unlocked(dumps[:3], "at the restart")
        for k, i in enumerate(locked):
            check_plays(dumps[3 + 2 * k:5 + 2 * k], i)
        check_unlocked(dumps[3 + 2 * len(locked):], "at the end")
    print(f"unlock: run {run} ok ({len(lines)} log lines, {len(dumps)} dumps)")

def check_png(path):
    # The picture is the window's size, opaque and not black.
    sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
    from pngread import load
    w, h, bpp, rows = load(path)
    assert (w, h) == (W, H), f"{path}: {w}x{h}"
    lit = 0
    for y in range(0, h, 16):
        line = rows[y]
        for x in range(0, w, 16):
            px = line[x * bpp:x * bpp + bpp]
            assert bpp == 3 or px[3] == 255, f"{path}: transparent at {x},{y}"
            lit += sum(px[:3]) > 12
    assert lit > 0, f"{path}: the picture is black"
    print(f"unlock: {path} {w}x{h} ok")

if MODE == "layout":
    open("layout.script", "w").write(layout_script())
elif MODE == "scripts":
    GRID, PAGES = read_layout("layout.log")
    first_script().write("run1.script")
    second_script().write("run2.script")
elif MODE == "check":
    check(int(sys.argv[3]), sys.argv[4])
else:
    check_png(sys.argv[3])
EOF

# Small, as llvmpipe draws every pixel on the CPU; the scripts follow the layout at any size.
export UNLOCK_SIZE=270x480
common=(--scene "$scene" --dt 0.015625 --seed 1 --screen "$UNLOCK_SIZE")
/usr/bin/python3 unlock.py "$root" layout
"$binary" --headless "${common[@]}" --script layout.script --data-dir "$work/layout-data" \
  >layout.log 2>&1 || { echo "unlock: the layout run exited with $?"; sed 's/^/  | /' layout.log; exit 1; }
/usr/bin/python3 unlock.py "$root" scripts || { sed 's/^/  | /' layout.log; exit 1; }

run() {  # run N: the window plays runN.script on the shared data directory
  local n=$1
  xrun 500 "$binary" "${common[@]}" --script "run$n.script" --data-dir "$work/data" \
    >"run$n.log" 2>&1 || { echo "unlock: run $n exited with $?"; sed 's/^/  | /' "run$n.log"; exit 1; }
  /usr/bin/python3 unlock.py "$root" check "$n" "run$n.log" ||
    { sed 's/^/  | /' "run$n.log"; exit 1; }
  grep -qF "desktop: screenshot run$n.png ($UNLOCK_SIZE)" "run$n.log" || { echo "unlock: no screenshot"; exit 1; }
  /usr/bin/python3 unlock.py "$root" png "run$n.png"
  # Kept for a look when the test is run by hand.
  [ -z "${FW_KEEP_SHOTS:-}" ] || cp "run$n.png" "$FW_KEEP_SHOTS/unlock-run$n.png"
}

run 1
run 2
echo "unlock: three videos unlock everything, and a restart keeps it"
