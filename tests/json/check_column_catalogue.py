#!/usr/bin/env python3
"""Checks the column catalogue (json/ColumnNames.cpp) against the record schema: every table's
constants are "Table.*" and then one "Table.Column" per field of the record of that name, in
field order, except its JSON objects and lists (no table has columns for those). Tables whose
record the schema does not hold are named, not failed.

    check_column_catalogue.py <ColumnNames.cpp> <schema files>
"""
import re
import sys

CONSTANT = re.compile(r'^const String (\w+)\("([^"]*)"\);$')
NAMESPACE = re.compile(r'^namespace (\w+) \{$')


def catalogue(path):
    tables = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.strip()
            opened = NAMESPACE.match(line)
            if opened:
                tables.append((opened.group(1), []))
                continue
            constant = CONSTANT.match(line)
            if constant:
                tables[-1][1].append(constant.groups())
    return tables


def record_columns(paths):
    columns = {}
    record = None
    for path in paths:
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                text = line.split("#", 1)[0].rstrip()
                if not text.strip():
                    continue
                words = text.split()
                if not text[0].isspace():
                    record = words[1] if words[0] == "record" else None
                    if record:
                        columns[record] = []
                elif record and words[1] not in ("JsonObject", "list"):
                    columns[record].append(words[0])
    return columns


def main(catalogue_path, schemas):
    records = record_columns(schemas)
    failures = []
    unchecked = []
    for table, constants in catalogue(catalogue_path):
        names = [name for name, _ in constants]
        texts = [text for _, text in constants]
        if names[:1] != ["All"] or texts[:1] != [table + ".*"]:
            failures.append(f"{table}: the first constant must be All, {table}.*")
        for name, text in constants[1:]:
            if text != f"{table}.{name}":
                failures.append(f"{table}: {name} holds {text!r}")
        if table not in records:
            unchecked.append(table)
        elif names[1:] != records[table]:
            failures.append(f"{table}: columns {names[1:]}, the record's fields {records[table]}")
    for failure in failures:
        print(failure)
    if unchecked:
        print("no record in the schema yet for: " + ", ".join(unchecked))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
