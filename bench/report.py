#!/usr/bin/env python3
"""Turns the timings of bench/run.sh into the table of medians and the goal checks.

    report.py RESULTS MEMORY SIZES --runs N [--report-only]

RESULTS has one line per timed run: size label, mode (1 or 2), tool
(kestravo, copy, null), wall seconds. MEMORY has one line per run of
kestravo under /usr/bin/time -v: size label, mode, maximum resident set size
in KiB. SIZES has one line per table: size label, bytes. Exit code 1 when a goal is
missed, unless --report-only.
"""

import argparse
import statistics
import sys

MIB = 1 << 20
RATIO_LIMIT = 1.5
# The copy ratio is a goal for tables of 100 MB and more; below, the start of
# a process weighs too much and the ratio is shown for information.
RATIO_GOAL_MIN_BYTES = 100 * 1000 * 1000
PEAK_RSS_LIMIT_KIB = 8 * 1024
PEAK_RSS_SPREAD_KIB = 1024
THROUGHPUT_SPREAD = 0.20
ADVISED_RUNS = 5
MODE_NAMES = {"1": "one file", "2": "two files"}


def read_rows(path):
    with open(path) as lines:
        return [line.split() for line in lines if line.strip()]


def summarize(results, memory, sizes):
    """Per (size, mode): medians of the three tools, the ratio, MiB/s, peak RSS."""
    times = {}
    peak_rss = {}
    for size, mode, tool, seconds in results:
        times.setdefault((size, mode, tool), []).append(float(seconds))
    for size, mode, rss in memory:
        peak_rss[(size, mode)] = max(peak_rss.get((size, mode), 0), int(rss))
    rows = []
    for size, table_bytes in sorted(sizes.items(), key=lambda item: item[1]):
        for mode in sorted(MODE_NAMES):
            if (size, mode, "kestravo") not in times:
                continue
            kestravo = statistics.median(times[(size, mode, "kestravo")])
            copy = statistics.median(times[(size, mode, "copy")])
            null = statistics.median(times[(size, mode, "null")])
            rows.append({
                "size": size, "bytes": table_bytes, "mode": mode,
                "kestravo": kestravo, "copy": copy, "null": null,
                "ratio": kestravo / copy if copy > 0 else float("inf"),
                "throughput": table_bytes / MIB / kestravo if kestravo > 0 else float("inf"),
                "peak_rss": peak_rss[(size, mode)],
            })
    return rows


def print_table(rows):
    print("%-6s %12s  %-9s  %10s %10s %10s  %6s  %8s  %9s"
          % ("size", "bytes", "mode", "kestravo s", "copy s", "null s", "ratio", "MiB/s", "peak RSS"))
    for row in rows:
        print("%-6s %12d  %-9s  %10.4f %10.4f %10.4f  %6.2f  %8.1f  %5.2f MiB"
              % (row["size"], row["bytes"], MODE_NAMES[row["mode"]], row["kestravo"], row["copy"],
                 row["null"], row["ratio"], row["throughput"], row["peak_rss"] / 1024))


def goal_checks(rows):
    """Returns (verdict, text) pairs; verdict is PASS, FAIL, SKIP or INFO."""
    checks = []
    for row in rows:
        where = "%s, %s" % (row["size"], MODE_NAMES[row["mode"]])
        if row["bytes"] < RATIO_GOAL_MIN_BYTES:
            checks.append(("INFO", "kestravo / copy (%s): %.2f; the goal is for tables of 100 MB and more"
                           % (where, row["ratio"])))
            continue
        checks.append(("PASS" if row["ratio"] <= RATIO_LIMIT else "FAIL",
                       "kestravo / copy <= %.1f (%s): %.2f" % (RATIO_LIMIT, where, row["ratio"])))
    for row in rows:
        where = "%s, %s" % (row["size"], MODE_NAMES[row["mode"]])
        checks.append(("PASS" if row["peak_rss"] < PEAK_RSS_LIMIT_KIB else "FAIL",
                       "peak RSS < 8 MiB (%s): %.2f MiB" % (where, row["peak_rss"] / 1024)))
    for mode in sorted(MODE_NAMES):
        of_mode = [row for row in rows if row["mode"] == mode]
        if len(of_mode) < 2:
            checks.append(("SKIP", "peak RSS and MiB/s flat over the sizes (%s): one size only"
                           % MODE_NAMES[mode]))
            continue
        smallest, largest = of_mode[0], of_mode[-1]
        spread = abs(largest["peak_rss"] - smallest["peak_rss"])
        checks.append(("PASS" if spread <= PEAK_RSS_SPREAD_KIB else "FAIL",
                       "peak RSS within 1 MiB from %s to %s (%s): %.2f MiB apart"
                       % (smallest["size"], largest["size"], MODE_NAMES[mode], spread / 1024)))
        fastest = max(row["throughput"] for row in of_mode)
        slowest = min(row["throughput"] for row in of_mode)
        checks.append(("PASS" if slowest >= (1 - THROUGHPUT_SPREAD) * fastest else "FAIL",
                       "MiB/s flat within 20 %% over %s (%s): %.1f to %.1f, the slowest %.0f %% of the fastest"
                       % (",".join(row["size"] for row in of_mode), MODE_NAMES[mode], slowest,
                          fastest, 100 * slowest / fastest)))
        # The same measure for the copy shows how flat the machine itself is.
        copy_rates = [row["bytes"] / MIB / row["copy"] for row in of_mode if row["copy"] > 0]
        if len(copy_rates) == len(of_mode):
            checks.append(("INFO", "the copy itself over the same sizes (%s): %.1f to %.1f MiB/s, "
                           "the slowest %.0f %% of the fastest"
                           % (MODE_NAMES[mode], min(copy_rates), max(copy_rates),
                              100 * min(copy_rates) / max(copy_rates))))
    return checks


def main():
    parser = argparse.ArgumentParser(description="Prints the benchmark table and the goal checks.")
    parser.add_argument("results")
    parser.add_argument("memory")
    parser.add_argument("sizes")
    parser.add_argument("--runs", type=int, required=True)
    parser.add_argument("--report-only", action="store_true",
                        help="report missed goals, but end with exit code 0")
    arguments = parser.parse_args()
    sizes = {size: int(table_bytes) for size, table_bytes in read_rows(arguments.sizes)}
    rows = summarize(read_rows(arguments.results), read_rows(arguments.memory), sizes)
    print("Medians of %d alternating run%s; kestravo's console and all outputs on the disk of the tables."
          % (arguments.runs, "" if arguments.runs == 1 else "s"))
    print_table(rows)
    print()
    checks = goal_checks(rows)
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
