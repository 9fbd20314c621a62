#!/usr/bin/env python3
"""Runs the proxy generator on every inconsistent proxy schema of a folder, with the folder's
record schema (records.schema), and checks that it refuses each one with the message that the
fixture's first line names ("# refused: <message>"), and that it writes nothing.

    check_proxy_schema_refusals.py <generator> <fixtures folder>
"""
import os
import subprocess
import sys
import tempfile

PREFIX = "# refused: "


def main(generator, folder):
    generator = os.path.abspath(generator)
    fixtures = sorted(name for name in os.listdir(folder) if name.endswith(".proxies"))
    failures = []
    for name in fixtures:
        with open(os.path.join(folder, name), encoding="utf-8") as fixture:
            line = fixture.readline()
        if not line.startswith(PREFIX):
            raise SystemExit(f"{name}: the first line must be '{PREFIX}<message>'")
        message = line[len(PREFIX):].strip()
        with tempfile.TemporaryDirectory() as out:
            run = subprocess.run([sys.executable, generator, "--records-schema", "records.schema", "--proxies", out,
                                  "--cases", out, "--", name], capture_output=True, text=True, cwd=folder)
            written = os.listdir(out)
        if run.returncode != 1 or message not in run.stderr or written:
            failures.append(f"{name}: exit {run.returncode}, wrote {written}, said: {run.stderr.strip()!r}; "
                            f"expected {message!r}")
    for failure in failures:
        print(failure)
    print(f"{len(fixtures) - len(failures)} of {len(fixtures)} inconsistent proxy schemas refused as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
