#!/usr/bin/env python3
"""The include check on small trees: which includes pass and which fail."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

TABLE = """# Hacking

## Layout

| layer | folder | what | may include |
|---|---|---|---|
| base | `src/base/AppError.h` | errors | — |
| ui | `src/ui/` | models | base |
| support | `src/support/` | support | ui, base |
| tree | `src/tree/` | tree | support, ui, base |
| grid | `src/grid/` | grid | tree, support, ui, base |
| ui/qt | `src/ui/qt/` | Qt | grid, tree, support, ui, base |
| — | `tests/` | tests | — |

## Conventions
"""

FILES = ["base/AppError.h", "ui/Grid.h", "support/ErrorStack.h", "tree/FolderTree.h", "grid/GridRows.h",
         "ui/qt/QtGrid.h"]


class CheckLayers(unittest.TestCase):
    def problems(self, file, include):
        with tempfile.TemporaryDirectory() as d:
            root = pathlib.Path(d)
            (root / "HACKING.md").write_text(TABLE)
            for f in FILES:
                (root / "src" / f).parent.mkdir(parents=True, exist_ok=True)
                (root / "src" / f).write_text("#pragma once\n")
            (root / "src" / file).write_text(f'#pragma once\n#include <vector>\n#include "{include}"\n')
            return check_layers.check(root)

    def test_includes(self):
        cases = [
            # file, include, allowed
            ("grid/GridRows.h", "tree/FolderTree.h", True),    # down the table
            ("tree/FolderTree.h", "grid/GridRows.h", False),   # up the table
            ("ui/Grid.h", "base/AppError.h", True),         # a file named in a row of its own
            ("ui/Grid.h", "support/ErrorStack.h", False),      # the rest of its folder is another layer
            ("base/AppError.h", "ui/Grid.h", False),        # base includes nothing of ours
            ("ui/qt/QtGrid.h", "grid/GridRows.h", True),       # a sub-folder is a layer of its own
            ("ui/Grid.h", "ui/qt/QtGrid.h", False),            # ... that its parent may not include
            ("tree/FolderTree.h", "tree/Missing.h", True),     # not one of ours: not checked
        ]
        for file, include, allowed in cases:
            with self.subTest(file=file, include=include):
                got = self.problems(file, include)
                self.assertEqual(got == [], allowed, got)

    def test_a_file_in_no_layer_fails(self):
        with tempfile.TemporaryDirectory() as d:
            root = pathlib.Path(d)
            (root / "HACKING.md").write_text(TABLE)
            (root / "src" / "extra").mkdir(parents=True)
            (root / "src" / "extra" / "X.cpp").write_text("int x;\n")
            self.assertEqual(check_layers.check(root), ["src/extra/X.cpp: in no layer of HACKING.md's table"])


if __name__ == "__main__":
    unittest.main()
