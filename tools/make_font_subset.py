#!/usr/bin/python3
"""Makes the UI font the game ships: a subset of Noto Sans CJK SC Regular holding every character
the scene files and the game's code can put on screen.

    /usr/bin/python3 tools/make_font_subset.py [--source FONT.ttc] [--check]

Run it after adding Chinese text to a scene or to the code; tests/assets/font_coverage_test.cpp
fails until you do. It writes, under assets/fonts/:
    ui_font.otf              the subset (CFF outlines, no hinting, no layout or vertical tables)
    ui_font.chars.txt        one covered character a line, "U+XXXX<TAB>char", sorted by code point
    LICENSE-NotoSansCJK.txt  the font's SIL Open Font License

Characters taken: printable ASCII, common CJK punctuation, the UI texts in ALWAYS below, every
non-ASCII character of assets/**/*.json (strings, \\u escapes included) and every non-ASCII
character or \\u escape anywhere in the C++ sources of game/ input/ effects/ bridge/ app/
platform/ (comments too: a few stray symbols cost less than a missed string).

The output is byte-for-byte the same for the same inputs: head.modified is kept from the source
font rather than stamped with the current time, and everything else fontTools writes is ordered.
--check makes the subset in memory and exits 1 if the committed files differ from it.
"""

import argparse
import io
import json
import os
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FACE_NAME = "Noto Sans CJK SC"
SOURCE_CANDIDATES = [
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto-cjk/NotoSansCJK-Regular.ttc",
]
LICENSE_SOURCE = "/usr/share/doc/fonts-noto-cjk/copyright"
CODE_DIRS = ["game", "input", "effects", "bridge", "app", "platform"]
CODE_EXTENSIONS = (".cpp", ".cc", ".h", ".hpp", ".inl")

# Texts the game's UI will show, kept here so the font is ready before the scene exists.
ALWAYS = (
    "烟花沙盒 进入游戏 解锁任意三个锁定的烟花，即可使用全部烟花。确定 取消 是否观看视频解锁该烟花？"
    " 编号：号烟花已经解锁 开 隐私政策 更多游戏 客服邮箱 清除数据 白天 黑夜 随机 返回 物体模式"
    " 视角模式 布置 确认清除所有数据吗？ 提示 火箭 组合烟花 礼花弹 冷焰火 彩纸 魔术弹 烟雾 炸药"
    " 鞭炮 地面旋转 陀螺 锁 已解锁 观看视频 广告 正在播放 秒"
)
PUNCTUATION = "。，、：；！？“”‘’（）《》【】「」『』〈〉〔〕—…·￥０１２３４５６７８９"
PRINTABLE_ASCII = "".join(chr(c) for c in range(0x20, 0x7F))

ESCAPE = re.compile(r"\\u([0-9a-fA-F]{4})|\\U([0-9a-fA-F]{8})")


def read_utf8(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        sys.exit(f"make_font_subset: {os.path.relpath(path, ROOT)}: not UTF-8 at byte {e.start}")
    return text.lstrip("\ufeff")


def non_ascii(text):
    return {c for c in text if ord(c) >= 0x80}


def escaped(text):
    found = set()
    for m in ESCAPE.finditer(text):
        code = int(m.group(1) or m.group(2), 16)
        if 0x80 <= code <= 0x10FFFF and not 0xD800 <= code <= 0xDFFF:
            found.add(chr(code))
    return found


def json_strings(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for k, v in value.items():
            yield k
            yield from json_strings(v)
    elif isinstance(value, list):
        for v in value:
            yield from json_strings(v)


def walk(top, extensions):
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(extensions):
                yield os.path.join(dirpath, name)


def collect(root):
    """Returns {char: first file it was seen in} for everything the font must hold."""
    wanted = {}

    def add(chars, where):
        for c in sorted(chars):
            wanted.setdefault(c, where)

    add(PRINTABLE_ASCII, "printable ASCII")
    add(PUNCTUATION, "CJK punctuation")
    add(non_ascii(ALWAYS), "UI texts in make_font_subset.py")

    for path in walk(os.path.join(root, "assets"), (".json",)):
        text = read_utf8(path)
        chars = non_ascii(text)
        try:
            for s in json_strings(json.loads(text)):
                chars |= non_ascii(s)
        except json.JSONDecodeError:
            chars |= escaped(text)  # unparsable: take escapes from the raw text instead
        add(chars, os.path.relpath(path, root))

    for d in CODE_DIRS:
        for path in walk(os.path.join(root, d), CODE_EXTENSIONS):
            text = read_utf8(path)
            add(non_ascii(text) | escaped(text), os.path.relpath(path, root))
    return wanted


def find_source(explicit):
    paths = [explicit] if explicit else SOURCE_CANDIDATES
    for p in paths:
        if p and os.path.exists(p):
            return p
    sys.exit("make_font_subset: Noto Sans CJK not found; apt-get install fonts-noto-cjk")


def face_number(path):
    collection = TTCollection(path, lazy=True)
    for i, font in enumerate(collection.fonts):
        if font["name"].getDebugName(1) == FACE_NAME:
            return i
    sys.exit(f"make_font_subset: {path} has no face named {FACE_NAME!r}")


def make_subset(source, chars):
    font = TTFont(source, fontNumber=face_number(source), lazy=False)
    # Keep the source's own stamp so the bytes do not depend on when we ran.
    modified = font["head"].modified
    cmap = font.getBestCmap()
    covered = sorted(c for c in chars if ord(c) in cmap)

    options = subset.Options()
    options.hinting = False
    options.notdef_outline = True  # missing characters draw the font's box, not nothing
    options.layout_features = []   # FreeType draws glyph by glyph: no shaping tables needed
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "BASE", "JSTF", "VORG", "vhea", "vmtx"]
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6]
    options.recalc_timestamp = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in covered])
    subsetter.subset(font)

    font["head"].modified = modified
    font.recalcTimestamp = False
    out = io.BytesIO()
    font.save(out)
    return out.getvalue(), covered


def chars_listing(covered):
    return "".join(f"U+{ord(c):04X}\t{c}\n" for c in covered).encode("utf-8")


def license_text(source_font_copyright):
    """The SIL-1.1 paragraph of Debian's copyright file, unfolded from its indented form."""
    with open(LICENSE_SOURCE, encoding="utf-8") as f:
        lines = f.read().splitlines()
    # The stand-alone paragraph, not the "License:" field of the Files stanza.
    starts = [i for i, line in enumerate(lines[:-1])
              if line == "License: SIL-1.1" and lines[i + 1].startswith(" ")]
    if not starts:
        sys.exit(f"make_font_subset: no SIL-1.1 text in {LICENSE_SOURCE}")
    start = starts[0]
    body = []
    for line in lines[start + 1:]:
        if not line.startswith(" "):
            break
        body.append("" if line.strip() == "." else line[1:])
    header = [
        "The UI font (ui_font.otf) is a subset of Noto Sans CJK SC Regular,",
        "licensed under the SIL Open Font License, Version 1.1:",
        "",
        source_font_copyright,
        "Copyright: 2010-2012, Google Corporation",
        "",
    ]
    return ("\n".join(header + body).rstrip() + "\n").encode("utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", help="Noto Sans CJK Regular .ttc")
    parser.add_argument("--check", action="store_true", help="compare with the committed files")
    args = parser.parse_args()

    source = find_source(args.source)
    wanted = collect(ROOT)
    font_bytes, covered = make_subset(source, wanted)
    missing = sorted(set(wanted) - set(covered))
    for c in missing:
        print(f"make_font_subset: U+{ord(c):04X} {c!r} from {wanted[c]} is not in {FACE_NAME}",
              file=sys.stderr)

    copyright_notice = TTFont(source, fontNumber=face_number(source), lazy=True)["name"] \
        .getDebugName(0)
    outputs = {
        "ui_font.otf": font_bytes,
        "ui_font.chars.txt": chars_listing(covered),
        "LICENSE-NotoSansCJK.txt": license_text(copyright_notice),
    }
    out_dir = os.path.join(ROOT, "assets", "fonts")
    if args.check:
        stale = []
        for name, data in outputs.items():
            path = os.path.join(out_dir, name)
            if not os.path.exists(path) or open(path, "rb").read() != data:
                stale.append(name)
        if stale:
            sys.exit("make_font_subset: out of date: " + ", ".join(stale))
        print("make_font_subset: up to date")
        return
    os.makedirs(out_dir, exist_ok=True)
    for name, data in outputs.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    print(f"make_font_subset: {len(covered)} characters, {len(font_bytes)} bytes -> "
          f"{os.path.relpath(os.path.join(out_dir, 'ui_font.otf'), ROOT)}")


if __name__ == "__main__":
    main()
