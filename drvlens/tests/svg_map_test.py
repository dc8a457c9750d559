#!/usr/bin/env python3
"""svg_map_test.py DRVLENS SOURCE_DIR WORK_DIR

drvlens --svg on every sample and on the fuzz corpora's images: xmllint accepts the picture,
rsvg-convert renders it, its regions (rectangles with a <title>) match the JSON report of the same
image class by class, and it is self-contained (no script, no link, no external reference). An
image drvlens refuses gives no picture, the text report's reason on standard error and its exit
status.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
FORBIDDEN_ELEMENTS = {"script", "image", "foreignObject", "a", "use", "iframe", "object"}


def run(args):
    return subprocess.run(args, capture_output=True)


def expected_regions(report):
    """Rectangles per class that the picture must hold for this JSON report."""
    counts = {"table": 1, "entry": 0, "function": 0, "gap": 0, "bad-call": 0}
    for driver in report["drivers"]:
        entries = {e["address"] for e in driver["entry_points"] if e["address"] is not None}
        counts["entry"] += len(entries)
        counts["function"] += len(driver["functions"])
        counts["gap"] += len(driver["gaps"])
        counts["bad-call"] += len(driver["bad_calls"])
    return counts


def picture_faults(svg_bytes):
    faults = []
    root = ET.fromstring(svg_bytes)
    counts = {}
    for element in root.iter():
        name = element.tag.replace(SVG, "")
        if name in FORBIDDEN_ELEMENTS:
            faults.append("a <%s> element" % name)
        for attribute, value in element.attrib.items():
            if "href" in attribute or attribute.lower().startswith("on"):
                faults.append("attribute %s" % attribute)
            if "url(" in value or "://" in value:
                faults.append("attribute %s=%r refers elsewhere" % (attribute, value))
        if name == "style" and ("url(" in (element.text or "") or "@import" in (element.text or "")
                                or "@font-face" in (element.text or "")):
            faults.append("a style that fetches something")
        if name == "rect" and element.find(SVG + "title") is not None:
            kind = element.get("class")
            counts[kind] = counts.get(kind, 0) + 1
    return counts, faults


def main():
    drvlens, source, work = sys.argv[1:4]
    for tool in ("xmllint", "rsvg-convert"):
        if shutil.which(tool) is None:
            print("%s is not installed (scripts/ensure-deps.sh installs it)" % tool)
            return 77
    os.makedirs(work, exist_ok=True)
    os.chdir(source)
    images = sorted(glob.glob("samples/*.bin")) + sorted(glob.glob("fuzz/corpus/drvlens_*/*"))
    failures = []
    pictures = 0
    # A file name with markup characters, a control character and a byte that is no UTF-8.
    odd_name = os.path.join(os.fsencode(work), b'a<b>&"c\x01\xff.bin')
    shutil.copyfile("samples/example.bin", odd_name)
    for image in images + [odd_name, "samples/memory/board-memory.img", "no-such-file.bin"]:
        svg = run([drvlens, "--svg", image])
        text = run([drvlens, image])
        if svg.returncode != text.returncode:
            failures.append("%s: exit status %d, the text report's %d" % (image, svg.returncode, text.returncode))
            continue
        if svg.returncode != 0:
            # The refusal: no picture, and the text report's reason (its last lines).
            if svg.stdout or not text.stdout.endswith(svg.stderr) or not svg.stderr:
                failures.append("%s: refusal %r on stdout, %r on stderr" % (image, svg.stdout[:80], svg.stderr[:200]))
            continue
        pictures += 1
        path = os.path.join(work, "map.svg")
        with open(path, "wb") as f:
            f.write(svg.stdout)
        lint = run(["xmllint", "--noout", path])
        if lint.returncode != 0:
            failures.append("%s: xmllint: %s" % (image, lint.stderr.decode(errors="replace")[:300]))
        render = run(["rsvg-convert", "-o", os.path.join(work, "map.png"), path])
        if render.returncode != 0:
            failures.append("%s: rsvg-convert: %s" % (image, render.stderr.decode(errors="replace")[:300]))
        report = json.loads(run([drvlens, "--json", image]).stdout)
        counts, faults = picture_faults(svg.stdout)
        failures += ["%s: %s" % (image, fault) for fault in faults]
        expected = expected_regions(report)
        if {k: counts.get(k, 0) for k in expected} != expected or set(counts) - set(expected):
            failures.append("%s: regions %r, the JSON report has %r" % (image, counts, expected))

    # --strict gives its status with the picture; --svg is no JSON and no comparison.
    strict = run([drvlens, "--strict", "--svg", "samples/example.bin"])
    if strict.returncode != 6 or not strict.stdout.startswith(b"<?xml"):
        failures.append("--strict --svg on example.bin: status %d" % strict.returncode)
    usage = b"Usage: drvlens [--strict] --svg filename.bin\n"
    for args in (["--svg", "--json", "samples/example.bin"],
                 ["--diff", "--svg", "samples/example.bin", "samples/example.bin"]):
        result = run([drvlens] + args)
        if result.returncode != 1 or result.stdout != usage:
            failures.append("%s: status %d, %r" % (" ".join(args), result.returncode, result.stdout))
    result = run([drvlens, "--svg"])
    if result.returncode != 1 or result.stdout or result.stderr != usage:
        failures.append("--svg alone: status %d, %r, %r" % (result.returncode, result.stdout, result.stderr))

    for failure in failures:
        print("FAIL: " + failure)
    print("%d pictures checked" % pictures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
