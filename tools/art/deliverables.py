"""The deliverables as modules/deliverables.tsv lists them, for the art and the tests."""

from collections import namedtuple
from pathlib import Path

TABLE = Path(__file__).resolve().parents[2] / "modules" / "deliverables.tsv"

Module = namedtuple("Module", "name edits look description")


def modules():
    """Every row of the table, in its order; the description as a tuple of lines."""
    rows = []
    for line in TABLE.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        name, edits, look, description = line.split("\t")
        rows.append(Module(name, edits, look, tuple(description.split("|"))))
    return rows
