#!/usr/bin/env python3
"""Breaks the guards listed in tests/guards/*.tsv one at a time and checks that a test notices.

    scripts/guards.py [TSV...] [--only TEXT] [--jobs N]

Each row of a list (tab-separated; '#' starts a comment line) names one break:

    file  line  old  new  target  tests  expect  note

`old` must occur exactly once on `line` of `file` (a path from the checkout's root); it is replaced by
`new`, the suite `target` is rebuilt in build/asan, and ctest runs the tests whose names match the
regular expression `tests`. The file is always restored. `expect` is KILLED (a test must fail) or
EQUIVALENT (the break changes nothing a caller can see; `note` says why, and the row is not run).
Prints one line per row and exits non-zero when a KILLED row survived or no longer applies (the code
moved: update its line).
"""
import argparse, os, re, signal, subprocess, sys
from pathlib import Path

root = Path(__file__).resolve().parent.parent
build = root / "build" / "asan"


def rows(paths, only):
    for path in paths:
        for number, text in enumerate(Path(path).read_text(encoding="utf-8").splitlines(), 1):
            if not text.strip() or text.startswith("#"):
                continue
            cells = text.split("\t")
            if len(cells) < 7:
                sys.exit(f"{path}:{number}: expected 7 or 8 tab-separated cells, found {len(cells)}")
            if only and only not in text:
                continue
            yield f"{Path(path).name}:{number}", cells


def run_break(cells, jobs, display):
    file, line, old, new, target, tests = cells[0], int(cells[1]), cells[2], cells[3], cells[4], cells[5]
    source = root / file
    text = source.read_text(encoding="utf-8")
    lines = text.split("\n")
    if not 1 <= line <= len(lines) or lines[line - 1].count(old) != 1:
        return "STALE", f"'{old}' does not occur once on line {line}"

    def restore(*_):
        source.write_text(text, encoding="utf-8")
        if _:
            sys.exit(1)

    signal.signal(signal.SIGINT, restore)
    signal.signal(signal.SIGTERM, restore)
    lines[line - 1] = lines[line - 1].replace(old, new)
    try:
        source.write_text("\n".join(lines), encoding="utf-8")
        # Compiled afresh, never from the compiler cache: a run stopped mid-compile can leave the
        # restored file's object stored under the broken file's key.
        made = subprocess.run(["ninja", "-C", str(build), "-j", str(jobs), target],
                              capture_output=True, text=True, env=dict(os.environ, CCACHE_RECACHE="1"))
        if made.returncode != 0:
            return "NOBUILD", made.stdout[-300:].replace("\n", " ")
        env = dict(os.environ, KX_BUNDLE=str(root / "resources"))
        out = subprocess.run(display + ["ctest", "--test-dir", str(build), "-j", str(jobs), "--timeout", "300",
                                        "-R", tests], capture_output=True, text=True, env=env).stdout
        if "No tests were found" in out:
            return "NOTESTS", tests
        # A parameterised test's name goes on with "  # GetParam() = ...".
        failed = re.findall(r"^\s*\d+ - (\S+).* \(", out.split("The following tests FAILED:")[-1], re.M) \
            if "The following tests FAILED:" in out else []
        return ("KILLED", ", ".join(failed[:3])) if failed else ("SURVIVED", "")
    finally:
        restore()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("lists", nargs="*", default=sorted(str(p) for p in (root / "tests/guards").glob("*.tsv")))
    parser.add_argument("--only", help="run only the rows that contain this text")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KX_JOBS", os.cpu_count() or 2)))
    args = parser.parse_args()
    display = [] if os.environ.get("DISPLAY") else ["xvfb-run", "-a"]
    bad = 0
    touched = set()
    for where, cells in rows(args.lists, args.only):
        expect = cells[6]
        if expect == "EQUIVALENT":
            print(f"{where}\tEQUIVALENT\t{cells[0]}:{cells[1]}\t{cells[7] if len(cells) > 7 else ''}", flush=True)
            continue
        result, detail = run_break(cells, args.jobs, display)
        touched.add(cells[4])
        bad += result != "KILLED"
        print(f"{where}\t{result}\t{cells[0]}:{cells[1]} {cells[2]!r} -> {cells[3]!r}\t{detail}", flush=True)
    # Leave the suites built from the restored sources.
    if touched:
        subprocess.run(["ninja", "-C", str(build), "-j", str(args.jobs)] + sorted(touched), capture_output=True)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
