#!/usr/bin/env python3
"""Runs the record generator on every inconsistent schema of a folder and checks that it refuses
each one with the message that the fixture's first line names ("# refused: <message>"), and that
it writes nothing. A fixture is a schema file, or a folder of schema files checked together.

    check_schema_refusals.py <generator> <fixtures folder>
"""
import os
import subprocess
import sys
import tempfile


def expected_message(paths):
    with open(paths[0], encoding="utf-8") as first:
        line = first.readline()
    prefix = "# refused: "
    if not line.startswith(prefix):
        raise SystemExit(f"{paths[0]}: the first line must be '{prefix}<message>'")
    return line[len(prefix):].strip()


def main(generator, folder):
    generator = os.path.abspath(generator)
    failures = []
    fixtures = sorted(os.listdir(folder))
    for name in fixtures:
        path = os.path.join(folder, name)
        # Named from the folder, so that the messages name the fixture's own files.
        paths = sorted(os.path.join(name, f) for f in os.listdir(path)) if os.path.isdir(path) else [name]
        message = expected_message([os.path.join(folder, p) for p in paths])
        with tempfile.TemporaryDirectory() as out:
            run = subprocess.run([sys.executable, generator, "--records", out, "--cases", out, *paths],
                                 capture_output=True, text=True, cwd=folder)
            written = os.listdir(out)
        if run.returncode != 1 or message not in run.stderr or written:
            failures.append(f"{name}: exit {run.returncode}, wrote {written}, said: {run.stderr.strip()!r}; "
                            f"expected {message!r}")
    for failure in failures:
        print(failure)
    print(f"{len(fixtures) - len(failures)} of {len(fixtures)} inconsistent schemas refused as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
