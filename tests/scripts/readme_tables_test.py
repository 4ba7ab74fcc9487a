#!/usr/bin/env python3
"""The README's tables of slot kinds and tools against the sources: every
create alternative of LGCP has one row, every factory named is a class of the
folder named, every program the build makes beside the daemon is listed."""

import pathlib
import re
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def table_after(text, heading):
    """The rows (lists of cells) of the first Markdown table after `heading`."""
    at = text.index(heading)
    rows = []
    for line in text[at:].splitlines()[1:]:
        if line.startswith("|"):
            cells = [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
            if not all(set(c) <= set("-") for c in cells):
                rows.append(cells)
        elif rows:
            break
    return rows[1:]  # without the header


def names(cell):
    return re.findall(r"`([^`]+)`", cell)


class ReadmeTables(unittest.TestCase):
    readme = (ROOT / "README.md").read_text()

    def test_every_create_alternative_has_its_row(self):
        schema = next(ROOT.glob("protocol/lgcp/*.asn")).read_text()
        body = schema[schema.index("CreateParams ::= CHOICE {"):]
        body = body[:body.index("}")]
        alternatives = set(re.findall(r"^\s+([A-Za-z][\w-]*) [A-Z]", body, re.M))
        self.assertIn("rtp", alternatives)
        listed = []
        for row in table_after(self.readme, "Slot kinds:"):
            if "with radio parameters" not in row[0]:
                listed += names(row[0])
        self.assertEqual(sorted(listed), sorted(alternatives))

    def test_every_factory_is_a_class_of_its_folder(self):
        rows = table_after(self.readme, "Slot kinds:")
        self.assertGreater(len(rows), 10)
        for row in rows:
            folder, factories = row[1], names(row[2])
            if folder == "—":
                continue
            sources = "".join(p.read_text() for p in (ROOT / folder).glob("*.h"))
            for factory in factories:
                cls = factory.split("::")[-1]
                with self.subTest(factory=factory):
                    self.assertTrue(re.search(r"class %s\b[^;{]*Factory" % cls, sources),
                                    "no factory class %s under %s" % (cls, folder))

    def test_every_program_beside_the_daemon_is_listed(self):
        built = set(re.findall(r"add_executable\((\S+)", (ROOT / "tools/CMakeLists.txt").read_text()))
        self.assertIn("kelvad-ctl", built)
        listed = {n for row in table_after(self.readme, "Tools:") for n in names(row[0])}
        self.assertLessEqual(built, listed)
        for row in table_after(self.readme, "Tools:"):
            for source in re.split(r",\s*", row[1]):
                with self.subTest(source=source):
                    self.assertTrue((ROOT / source).exists())


if __name__ == "__main__":
    sys.exit(unittest.main())
