#!/usr/bin/env python3
"""The layer check on small trees: an include from a lower layer passes; one from
above, one from a sibling of the same layer (in a library's sources, tests,
benchmarks or fuzz harnesses, quoted or in angle brackets, in the program's
folders or a deliverable's), a folder without a layer and a repeated library
on a link line fail."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-layers")

LAYERS = """\
0 platform platform/*
1 low      kelvra/low
2 left     kelvra/left
2 right    kelvra/right
3 top      kelvra/top
2 hub      ingesthub
"""


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.fresh_tree()

    def fresh_tree(self):
        if hasattr(self, "dir"):
            self.dir.cleanup()
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.write(".ci/layers", LAYERS)
        self.write("platform/base/Clock.h", "")
        self.write("kelvra/low/Low.h", '#include "base/Clock.h"\n')
        self.write("kelvra/left/Left.h", '#include "low/Low.h"\n#include "Left2.h"\n')
        self.write("kelvra/left/Left2.h", "")
        self.write("kelvra/right/Right.h", '#include "low/Low.h"\n')
        self.write("kelvra/top/Top.cpp", '#include "left/Left.h"\n#include "right/Right.h"\n#include "Importer/Hub.h"\n')
        # A deliverable's folder, its headers spelled from its own include folder.
        self.write("ingesthub/API/QV/Inc/Importer/Hub.h", "")
        self.write("ingesthub/Src/Hub.cpp", '#include "Importer/Hub.h"\n#include "low/Low.h"\n')
        # A library's tests, benchmarks and harnesses stand where it stands.
        self.write("kelvra/left/tests/LeftTest.cpp", '#include "left/Left.h"\n#include <low/Low.h>\n#include <vector>\n')
        self.write("kelvra/right/bench/RightBench.cpp", '#include "right/Right.h"\n')

    def tearDown(self):
        self.dir.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def run_check(self, *extra):
        return subprocess.run([sys.executable, SCRIPT, "--root", self.root, *extra], capture_output=True, text=True)

    def test_a_tree_in_its_layers_passes(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_wrong_includes_fail_and_are_named(self):
        cases = [
            ("kelvra/low/Low.h", '#include "top/Top.cpp"\n', "above it"),
            ("kelvra/left/Left.h", '#include "right/Right.h"\n', "same layer"),
            ("platform/base/Clock.h", '#include "low/Low.h"\n', "above it"),
            ("kelvra/stray/Stray.h", "", "belongs to no layer"),
            ("kelvra/low/Low.h", "#include <top/Top.cpp>\n", "above it"),
            ("kelvra/low/tests/LowTest.cpp", '#include "top/Top.cpp"\n', "above it"),
            ("kelvra/left/tests/LeftTest.cpp", "#include <right/Right.h>\n", "same layer"),
            ("kelvra/low/bench/LowBench.cpp", '#include "left/Left.h"\n', "above it"),
            ("kelvra/low/fuzz/LowFuzz.cpp", '#include "right/Right.h"\n', "above it"),
            ("ingesthub/Src/Hub.cpp", '#include "top/Top.cpp"\n', "above it"),
            ("kelvra/low/Low.h", '#include "Importer/Hub.h"\n', "above it"),
            ("Importers/stray/Stray.cpp", "", "belongs to no layer"),
        ]
        for path, text, words in cases:
            with self.subTest(path=path):
                self.fresh_tree()
                self.write(path, text)
                result = self.run_check()
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(path, result.stderr)
                self.assertIn(words, result.stderr)

    def test_a_library_named_twice_on_a_link_line_fails(self):
        self.write("build/build.ninja",
                   "build bin/good: CXX_EXECUTABLE_LINKER__good\n"
                   "  LINK_LIBRARIES = libtop.a  liblow.a  -ldl\n"
                   "build bin/loop: CXX_EXECUTABLE_LINKER__loop\n"
                   "  LINK_LIBRARIES = libleft.a  libright.a  libleft.a\n")
        result = self.run_check("--build", os.path.join(self.root, "build"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("bin/loop", result.stderr)
        self.assertIn("libleft.a", result.stderr)
        self.assertNotIn("bin/good", result.stderr)


if __name__ == "__main__":
    unittest.main()
