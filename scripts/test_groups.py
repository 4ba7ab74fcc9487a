#!/usr/bin/env python3
"""Checks that the tests registered on a shared test program run all of it.

A folder's test programs share one program; each CTest test runs the suites
of its own sources through a GoogleTest filter. A suite the filters miss (one
declared through a macro of its own, say) would never run, silently; one that
two filters take would run twice. This lists every shared program's tests and
what each filter selects, and reports both.

usage: test_groups.py BUILD_DIR    exit status 1 on a test missed or run twice
"""

import collections
import json
import subprocess
import sys


def listing(command):
    out = subprocess.run(command + ["--gtest_list_tests"], capture_output=True, text=True, check=True).stdout
    tests, suite = set(), None
    for line in out.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            tests.add(suite + line.split("#")[0].strip())
    return tests


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    shown = subprocess.run(["ctest", "--test-dir", argv[1], "--show-only=json-v1"],
                           capture_output=True, text=True, check=True).stdout
    programs = collections.defaultdict(list)
    for test in json.loads(shown)["tests"]:
        command = test.get("command", [])
        filters = [a for a in command if a.startswith("--gtest_filter=")]
        if filters:
            # The program, behind the emulator in a cross build.
            at = max(i for i, a in enumerate(command) if not a.startswith("--"))
            programs[tuple(command[:at + 1])].append((test["name"], filters[0]))
    if not programs:
        print(f"test_groups: no shared test program in {argv[1]}", file=sys.stderr)
        return 2
    problems = 0
    for program, members in sorted(programs.items()):
        every = listing(list(program))
        taken = collections.Counter()
        for _, test_filter in members:
            taken.update(listing(list(program) + [test_filter]))
        missed = sorted(every - set(taken))
        twice = sorted(t for t, n in taken.items() if n > 1)
        for t in missed:
            print(f"{program[-1]}: {t} is run by no test")
        for t in twice:
            print(f"{program[-1]}: {t} is run by more than one test")
        problems += len(missed) + len(twice)
        print(f"{program[-1]}: {len(every)} tests in {len(members)} CTest tests")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
