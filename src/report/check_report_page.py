#!/usr/bin/env python3
"""Runs the built designopt-report on the golden sessions' logs and checks what it writes:
the page is well-formed XML as a whole and in every SVG part, holds one section per design
with one chart of each kind, the CSV has one row per evaluation the log counts, and a
truncated or foreign log is refused with its line number and exit status 1, with no file
left under the output's name or beside it, and an output named as the run's log or journal
is refused (status 2) with the run's files left as they were.

The CSV is checked row by row against the session's own transcript, which the report never
reads: each pricing prints the candidate's Tc, length and tolerance, the section of the
run it belongs to (the iteration's samples, points added by a refinement cycle, or the
constrained optimum, followed by its "Real fOpt"), and each design ends with its best
design and cost. So each row's iteration, kind, coordinates, the optimum's cost and the
feasibility the report claims are compared with what designopt printed at that pricing.

Usage: check_report_page.py DESIGNOPT_REPORT SOURCE_DIR
"""
import csv
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# The chart set of one design, in page order.
CHARTS = ["cost-history", "design-space", "predicted-real", "pair-planes", "fitted-surface"]
SVG = "{http://www.w3.org/2000/svg}svg"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check_log(report, log_path, work):
    name = os.path.basename(os.path.dirname(log_path))
    html = os.path.join(work, name + ".html")
    table = os.path.join(work, name + ".csv")
    run = subprocess.run([report, log_path, "-o", html, "--csv", table], capture_output=True, text=True)
    if run.returncode != 0:
        fail(f"{name}: exit status {run.returncode}: {run.stderr}")
    with open(html, encoding="utf-8") as f:
        page = f.read()
    for k, part in enumerate(re.findall(r"<svg\b.*?</svg>", page, flags=re.S)):
        try:
            ET.fromstring(part)
        except ET.ParseError as e:
            fail(f"{name}: SVG part {k + 1} is not well formed: {e}")
    try:
        root = ET.fromstring(page.replace("<!DOCTYPE html>", "", 1))
    except ET.ParseError as e:
        fail(f"{name}: the page is not well formed: {e}")
    if root.find(".//script") is not None or re.search(r"\b(src|href)\s*=", page):
        fail(f"{name}: the page refers to something outside itself")

    with open(log_path, encoding="utf-8") as f:
        log = f.read()
    counts = [int(c) for c in re.findall(r"The total number of objective function evaluations is (\d+)", log)]
    sections = [s for s in root.iter("section") if s.get("class") == "design"]
    if len(sections) != len(counts):
        fail(f"{name}: {len(sections)} design sections for {len(counts)} designs in the log")
    for k, section in enumerate(sections):
        charts = [svg.get("data-chart") for svg in section.iter(SVG)]
        if charts != CHARTS:
            fail(f"{name}: design {k + 1} has the charts {charts}")

    with open(table, newline="") as f:
        rows = list(csv.DictReader(f))
    for k, count in enumerate(counts):
        mine = [r for r in rows if r["design"] == str(k + 1)]
        if len(mine) != count:
            fail(f"{name}: design {k + 1} has {len(mine)} CSV rows for {count} evaluations")
        if [int(r["point"]) for r in mine] != list(range(1, count + 1)):
            fail(f"{name}: design {k + 1} points are not numbered 1..{count}")
    print(f"ok: {name}: {len(sections)} designs, {len(rows)} CSV rows")
    with open(os.path.join(os.path.dirname(log_path), "stdout.txt"), encoding="utf-8") as f:
        check_rows_against_transcript(name, rows, f.read())
    return log


# What the transcript prints before the pricings of each kind.
KIND_MARKERS = [
    (re.compile(r"%%%%%\t Design Iteration \d+  %%%%%"), "sample"),
    (re.compile(r"--nNewPoint = \d+"), "sample"),
    (re.compile(r"Suspicious concave function occured|you need more points\?"), "added"),
    (re.compile(r"======  Global Optimization with Constraints ====="), "optimum"),
]
PRICING = re.compile(r" Tx [-0-9.]+, Tc ([-0-9.]+)\n L +([-0-9.]+) Velocity .* Tol ([-0-9.]+)\n")
DESIGN_BANNER = " ***************** QUVA 27K Series Product Design ***************"


def transcript_designs(stdout):
    """Per design, its pricings in order (iteration, kind, Tc, L, Tol, fOpt or None), its
    best cost and best design as printed, or None for both without a feasible design."""
    designs = []
    for part in stdout.split(DESIGN_BANNER)[1:]:
        events = []
        for pattern, kind in KIND_MARKERS:
            events += [(m.start(), "kind", kind, m) for m in pattern.finditer(part)]
        events += [(m.start(), "iteration", None, m)
                   for m in re.finditer(r"Design Iteration (\d+)  %", part)]
        events += [(m.start(), "pricing", None, m) for m in PRICING.finditer(part)]
        events += [(m.start(), "fopt", None, m) for m in re.finditer(r" and Real fOpt = ([-0-9.]+)\n", part)]
        events.sort(key=lambda e: e[0])
        pricings, kind, iteration = [], None, 0
        for _, what, k, m in events:
            if what == "kind":
                kind = k
            elif what == "iteration":
                iteration = int(m.group(1))
            elif what == "pricing":
                pricings.append({"iteration": iteration, "kind": kind, "tc": m.group(1),
                                 "length": float(m.group(2)), "tolerance": float(m.group(3)), "fopt": None})
            elif what == "fopt":
                pricings[-1]["fopt"] = m.group(1)
        costs = re.findall(r"The globlal minimum of the objective function is ([-0-9.]+)", part)
        best = re.search(r"The best design is at: ([^\n]*)", part).group(1).split()
        feasible = "No feasible design was found" not in part
        designs.append({"pricings": pricings, "best_cost": float(costs[-1]) if feasible else None,
                        "best": best if feasible else None})
    return designs


def check_rows_against_transcript(name, rows, stdout):
    designs = transcript_designs(stdout)
    for k, design in enumerate(designs):
        mine = [r for r in rows if r["design"] == str(k + 1)]
        if len(mine) != len(design["pricings"]):
            fail(f"{name}: design {k + 1} has {len(mine)} CSV rows for {len(design['pricings'])} pricings")
        for row, p in zip(mine, design["pricings"]):
            where = f"{name}: design {k + 1}, point {row['point']}"
            if int(row["iteration"]) != p["iteration"] or row["kind"] != p["kind"]:
                fail(f"{where}: iteration {row['iteration']}, kind {row['kind']}; the transcript priced it "
                     f"in iteration {p['iteration']} as {p['kind']}")
            if (row["tc_degF"] != p["tc"] or abs(float(row["length_in"]) - p["length"]) > 0.005 + 1e-9
                    or abs(float(row["tolerance"]) - p["tolerance"]) > 0.000005 + 1e-9):
                fail(f"{where}: ({row['length_in']}, {row['tolerance']}, {row['tc_degF']}); the transcript "
                     f"priced L {p['length']}, Tol {p['tolerance']}, Tc {p['tc']}")
            if p["fopt"] is not None and row["cost_usd"] != p["fopt"]:
                fail(f"{where}: cost {row['cost_usd']}; the transcript's Real fOpt is {p['fopt']}")
            # Feasible at the best design's coordinates, infeasible below the best cost or
            # in a design without a feasible point, otherwise not known.
            if design["best"] is None:
                expected = "infeasible"
            elif [row["length_in"], row["tolerance"], row["tc_degF"]] == design["best"]:
                expected = "feasible"
            elif float(row["cost_usd"]) < design["best_cost"]:
                expected = "infeasible"
            else:
                expected = "unknown"
            if row["feasibility"] != expected:
                fail(f"{where}: feasibility {row['feasibility']}, expected {expected}")
    print(f"ok: {name}: every CSV row is the pricing the transcript shows")


def check_refused(report, text, line, work, label):
    bad = os.path.join(work, label + ".dat")
    with open(bad, "w", encoding="utf-8") as f:
        f.write(text)
    out = os.path.join(work, label + "-out")
    os.mkdir(out)
    html = os.path.join(out, "report.html")
    run = subprocess.run([report, bad, "-o", html, "--csv", os.path.join(out, "p.csv")],
                         capture_output=True, text=True)
    if run.returncode != 1:
        fail(f"{label}: exit status {run.returncode}, expected 1")
    if f"{bad}:{line}:" not in run.stderr:
        fail(f"{label}: the error does not name line {line}: {run.stderr}")
    if os.listdir(out):
        fail(f"{label}: files were left: {os.listdir(out)}")
    print(f"ok: {label}: {run.stderr.strip()}")


def check_run_files_kept(report, log_text, work):
    """Outputs named as the run's log or journal (or one file twice) are refused before
    anything is written: the report only reads the run's files."""
    run_dir = os.path.join(work, "run")
    os.mkdir(run_dir)
    log = os.path.join(run_dir, "logDecember1126.dat")
    journal = os.path.join(run_dir, "designopt.journal")
    with open(log, "w", encoding="utf-8") as f:
        f.write(log_text)
    with open(journal, "w", encoding="utf-8") as f:
        f.write("designopt journal 2\n")
    cases = [
        (["-o", log], "-o names the run log " + log),
        (["-o", os.path.join(run_dir, ".", "logDecember1126.dat")], "-o names the run log " + log),
        (["--csv", journal], "--csv names the session journal " + journal),
        (["-o", os.path.join(run_dir, "r.html"), "--csv", os.path.join(run_dir, "r.html")],
         "-o and --csv name one file"),
    ]
    for options, said in cases:
        run = subprocess.run([report, log] + options, capture_output=True, text=True)
        if run.returncode != 2 or not run.stderr.startswith("designopt-report: " + said):
            fail(f"{options}: status {run.returncode}, said {run.stderr!r}")
        with open(log, encoding="utf-8") as f:
            kept_log = f.read() == log_text
        with open(journal, encoding="utf-8") as f:
            kept_journal = f.read() == "designopt journal 2\n"
        if not kept_log or not kept_journal or len(os.listdir(run_dir)) != 2:
            fail(f"{options}: the run's folder changed: {sorted(os.listdir(run_dir))}")
    print("ok: outputs that name the run's log or journal are refused")


def main():
    report, source = sys.argv[1], sys.argv[2]
    golden = os.path.join(source, "tests", "golden")
    with tempfile.TemporaryDirectory() as work:
        log = None
        for session in sorted(os.listdir(golden)):
            text = check_log(report, os.path.join(golden, session, "run-log.txt"), work)
            if session == "demo-convex":
                log = text
        lines = log.splitlines(keepends=True)
        check_refused(report, "".join(lines[:30]), 30, work, "truncated")
        check_refused(report, "Prices of March\nFrame 3.125\n", 1, work, "foreign")
        check_run_files_kept(report, log, work)


if __name__ == "__main__":
    main()
