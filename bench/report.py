#!/usr/bin/env python3
"""Turns the timings of bench/run.sh into the tables of medians and the goal checks.

    report.py RESULTS MEMORY SIZES --runs N [--report-only] [--missing PEER ...]

RESULTS has one line per timed run: shape, size label, tool (kestravo,
kestravo-2, copy, null, pgdbf, dbview), wall seconds. MEMORY has one line per
run of kestravo under /usr/bin/time -v: shape, size label, mode (1 or 2),
maximum resident set size in KiB. SIZES has one line per table: shape, size
label, bytes. --missing names a peer that is not installed. Exit code 1 when
a goal is missed, unless --report-only.
"""

import argparse
import statistics
import sys

MIB = 1 << 20
# kestravo / copy at most this much, per shape: the tiny records carry a
# line end and a record counter for every nine bytes of values.
RATIO_LIMITS = {"wide": 2.0, "short": 2.0, "tiny": 2.5}
# The goals on time (ratios and flat MiB/s) are for tables of 100 MB and
# more; below, the start of a process weighs too much and the figures are
# shown for information.
GOAL_MIN_BYTES = 100 * 1000 * 1000
PEAK_RSS_LIMIT_KIB = 8 * 1024
PEAK_RSS_SPREAD_KIB = 1024
THROUGHPUT_SPREAD = 0.20
ADVISED_RUNS = 5
MODE_NAMES = {"1": "one file", "2": "two files"}
MODE_TOOLS = {"1": "kestravo", "2": "kestravo-2"}
SHAPE_ORDER = ["wide", "short", "tiny"]
# The peers, and how many times faster than each kestravo must be (None:
# shown, not judged).
PEERS = [("pgdbf", 5.0), ("dbview", None)]


def read_rows(path):
    with open(path) as lines:
        return [line.split() for line in lines if line.strip()]


def shape_key(shape):
    return SHAPE_ORDER.index(shape) if shape in SHAPE_ORDER else len(SHAPE_ORDER)


def summarize(results, memory, sizes):
    """The tables in order: per (shape, size) the bytes and the medians of
    every tool timed, and the peak RSS per mode."""
    times = {}
    peak_rss = {}
    for shape, size, tool, seconds in results:
        times.setdefault((shape, size), {}).setdefault(tool, []).append(float(seconds))
    for shape, size, mode, rss in memory:
        key = (shape, size, mode)
        peak_rss[key] = max(peak_rss.get(key, 0), int(rss))
    tables = []
    for (shape, size), table_bytes in sorted(sizes.items(), key=lambda item: (shape_key(item[0][0]), item[1])):
        medians = {tool: statistics.median(values) for tool, values in times.get((shape, size), {}).items()}
        tables.append({"shape": shape, "size": size, "bytes": table_bytes, "medians": medians,
                       "peak_rss": {mode: peak_rss.get((shape, size, mode), 0) for mode in MODE_NAMES}})
    return tables


def ratio(numerator, denominator):
    return numerator / denominator if denominator > 0 else float("inf")


def mode_rows(tables):
    """Per table and mode: kestravo against the copy."""
    rows = []
    for table in tables:
        medians = table["medians"]
        for mode in sorted(MODE_NAMES):
            tool = MODE_TOOLS[mode]
            if tool not in medians or "copy" not in medians:
                continue
            rows.append({
                "shape": table["shape"], "size": table["size"], "bytes": table["bytes"], "mode": mode,
                "kestravo": medians[tool], "copy": medians["copy"], "null": medians.get("null", 0.0),
                "ratio": ratio(medians[tool], medians["copy"]),
                "throughput": ratio(table["bytes"] / MIB, medians[tool]),
                "copy_throughput": ratio(table["bytes"] / MIB, medians["copy"]),
                "peak_rss": table["peak_rss"][mode],
            })
    return rows


def print_mode_table(rows):
    print("%-6s %-6s %12s  %-9s  %10s %10s %10s  %6s  %8s  %9s"
          % ("shape", "size", "bytes", "mode", "kestravo s", "copy s", "null s", "k/copy", "MiB/s", "peak RSS"))
    for row in rows:
        print("%-6s %-6s %12d  %-9s  %10.4f %10.4f %10.4f  %6.2f  %8.1f  %5.2f MiB"
              % (row["shape"], row["size"], row["bytes"], MODE_NAMES[row["mode"]], row["kestravo"],
                 row["copy"], row["null"], row["ratio"], row["throughput"], row["peak_rss"] / 1024))


def print_peer_table(tables, missing):
    """The peers against kestravo writing one file, on the same tables."""
    header = "%-6s %-6s %12s  %10s" % ("shape", "size", "bytes", "kestravo s")
    for peer, _ in PEERS:
        header += "  %10s %9s" % (peer + " s", peer + "/k")
    print(header)
    for table in tables:
        medians = table["medians"]
        if "kestravo" not in medians:
            continue
        line = "%-6s %-6s %12d  %10.4f" % (table["shape"], table["size"], table["bytes"], medians["kestravo"])
        for peer, _ in PEERS:
            if peer in medians:
                line += "  %10.4f %9.1f" % (medians[peer], ratio(medians[peer], medians["kestravo"]))
            else:
                line += "  %10s %9s" % ("-", "-")
        print(line)
    for peer in missing:
        print("(%s is not installed: Debian package %s)" % (peer, peer))


def goal_checks(tables, rows, missing):
    """Returns (verdict, text) pairs; verdict is PASS, FAIL, SKIP or INFO."""
    checks = []
    for row in rows:
        where = "%s %s, %s" % (row["shape"], row["size"], MODE_NAMES[row["mode"]])
        if row["bytes"] < GOAL_MIN_BYTES:
            checks.append(("INFO", "kestravo / copy (%s): %.2f; the goal is for tables of 100 MB and more"
                           % (where, row["ratio"])))
            continue
        limit = RATIO_LIMITS[row["shape"]]
        checks.append(("PASS" if row["ratio"] <= limit else "FAIL",
                       "kestravo / copy <= %.1f (%s): %.2f" % (limit, where, row["ratio"])))
    for peer, factor in PEERS:
        if peer in missing:
            checks.append(("SKIP", "%s / kestravo: %s is not installed (Debian package %s)" % (peer, peer, peer)))
            continue
        for table in tables:
            medians = table["medians"]
            if peer not in medians or "kestravo" not in medians:
                continue
            where = "%s %s, one file" % (table["shape"], table["size"])
            times = ratio(medians[peer], medians["kestravo"])
            if factor is None or table["bytes"] < GOAL_MIN_BYTES:
                checks.append(("INFO", "%s / kestravo (%s): %.1f" % (peer, where, times)))
                continue
            checks.append(("PASS" if times >= factor else "FAIL",
                           "%s / kestravo >= %.0f (%s): %.1f" % (peer, factor, where, times)))
    for row in rows:
        where = "%s %s, %s" % (row["shape"], row["size"], MODE_NAMES[row["mode"]])
        checks.append(("PASS" if row["peak_rss"] < PEAK_RSS_LIMIT_KIB else "FAIL",
                       "peak RSS < 8 MiB (%s): %.2f MiB" % (where, row["peak_rss"] / 1024)))
    shapes = sorted({row["shape"] for row in rows}, key=shape_key)
    for shape in shapes:
        for mode in sorted(MODE_NAMES):
            of_kind = [row for row in rows if row["shape"] == shape and row["mode"] == mode]
            where = "%s, %s" % (shape, MODE_NAMES[mode])
            if len(of_kind) < 2:
                checks.append(("SKIP", "peak RSS and MiB/s flat over the sizes (%s): one size only" % where))
                continue
            smallest, largest = of_kind[0], of_kind[-1]
            spread = abs(largest["peak_rss"] - smallest["peak_rss"])
            checks.append(("PASS" if spread <= PEAK_RSS_SPREAD_KIB else "FAIL",
                           "peak RSS within 1 MiB from %s to %s (%s): %.2f MiB apart"
                           % (smallest["size"], largest["size"], where, spread / 1024)))
            large = [row for row in of_kind if row["bytes"] >= GOAL_MIN_BYTES]
            if len(large) < 2:
                checks.append(("SKIP", "MiB/s flat over the sizes (%s): fewer than two tables of 100 MB and more"
                               % where))
                continue
            fastest = max(row["throughput"] for row in large)
            slowest = min(row["throughput"] for row in large)
            checks.append(("PASS" if slowest >= (1 - THROUGHPUT_SPREAD) * fastest else "FAIL",
                           "MiB/s flat within 20 %% over %s (%s): %.1f to %.1f, the slowest %.0f %% of the fastest"
                           % (",".join(row["size"] for row in large), where, slowest, fastest,
                              100 * slowest / fastest)))
            # The same measure for the copy shows how flat the machine itself is.
            copy_rates = [row["copy_throughput"] for row in large]
            checks.append(("INFO", "the copy itself over the same sizes (%s): %.1f to %.1f MiB/s, "
                           "the slowest %.0f %% of the fastest"
                           % (where, min(copy_rates), max(copy_rates), 100 * min(copy_rates) / max(copy_rates))))
    return checks


def main():
    parser = argparse.ArgumentParser(description="Prints the benchmark tables and the goal checks.")
    parser.add_argument("results")
    parser.add_argument("memory")
    parser.add_argument("sizes")
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--report-only", action="store_true",
                        help="report missed goals, but end with exit code 0")
    parser.add_argument("--missing", action="append", default=[], choices=[peer for peer, _ in PEERS],
                        help="a peer that is not installed")
    arguments = parser.parse_args()
    sizes = {(shape, size): int(table_bytes) for shape, size, table_bytes in read_rows(arguments.sizes)}
    tables = summarize(read_rows(arguments.results), read_rows(arguments.memory), sizes)
    rows = mode_rows(tables)
    print("Medians of %d alternating run%s; kestravo's console and all outputs on the disk of the tables."
          % (arguments.runs, "" if arguments.runs == 1 else "s"))
    print_mode_table(rows)
    print()
    print("The peers, each writing its dump to a file, against kestravo writing one file:")
    print_peer_table(tables, arguments.missing)
    print()
    checks = goal_checks(tables, rows, arguments.missing)
    for verdict, text in checks:
        print("%s %s" % (verdict, text))
    if arguments.runs < ADVISED_RUNS:
        print("note: %d run%s only; the goals are judged over at least %d"
              % (arguments.runs, "" if arguments.runs == 1 else "s", ADVISED_RUNS))
    missed = sum(1 for verdict, _ in checks if verdict == "FAIL")
    if arguments.report_only:
        print("goals reported only (smoke run): %d missed" % missed)
        return 0
    print("all goals met" if not missed else "%d goal check%s missed" % (missed, "" if missed == 1 else "s"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
