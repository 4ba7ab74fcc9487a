#!/usr/bin/env python3
"""The unity-batch name check, on small batches made for each case."""

import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "unity_names.py"

# (case, first source, second source, the names reported)
CASES = [
    ("overloads in anonymous namespaces",
     "namespace Hw { namespace {\nbool Request(int r, const char* name) { return r; }\n} }\n",
     "namespace Hw { namespace {\nbool Request(int r, const std::string& name) { return r; }\n} }\n",
     ["Request"]),
    ("namespace-scope statics and file-local types",
     "static int count(int) { return 0; }\nnamespace { struct Udp { int fd; }; constexpr int kMask = 1; }\n",
     "static int count(long);\nnamespace { class Udp; const int kMask[2] = {1, 2}; }\n",
     ["Udp", "count", "kMask"]),
    ("namespaces named after their files",
     "namespace e2e { namespace pstn_test {\nstd::string Success(int seq) { return {}; }\n} }\n",
     "namespace e2e { namespace rtp_test {\nstd::string Success(int seq) { return {}; }\n} }\n",
     []),
    ("members, locals and templates are not file-local names",
     "namespace {\ntemplate <size_t N> int Arg(Record<N>& r) { int hex = 0; return hex; }\n}\n"
     "class A { int hex(); };\nint A::hex() { return 1; }\n",
     "namespace {\nstruct B { void Arg(); };\n}\nint hex_of(int) { return 0; }\n",
     []),
]


class UnityNames(unittest.TestCase):
    def run_check(self, first, second):
        with tempfile.TemporaryDirectory() as root:
            root = pathlib.Path(root)
            (root / "a.cpp").write_text(first)
            (root / "b.cpp").write_text(second)
            unity = root / "lib.dir" / "Unity"
            unity.mkdir(parents=True)
            (unity / "unity_0_cxx.cxx").write_text(
                textwrap.dedent(f'''\
                /* generated */
                #include "{root / 'a.cpp'}"
                #include "{root / 'b.cpp'}"
                '''))
            return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)

    def test_cases(self):
        for case, first, second, names in CASES:
            with self.subTest(case):
                result = self.run_check(first, second)
                reported = sorted(line.split("'")[1] for line in result.stdout.splitlines() if "is file-local in" in line)
                self.assertEqual(reported, names, result.stdout + result.stderr)
                self.assertEqual(result.returncode, 1 if names else 0)

    def test_a_tree_without_batches_is_an_error(self):
        with tempfile.TemporaryDirectory() as root:
            result = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)
            self.assertEqual(result.returncode, 2)
            self.assertIn("no unity batch", result.stderr)


if __name__ == "__main__":
    unittest.main()
