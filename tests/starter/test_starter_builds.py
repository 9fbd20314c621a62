"""Both builds of the starter are Windows GUI programs of their architecture that need no DLL beyond
the system's, so the starter runs on a machine that has nothing else of the game."""

import os
import re
import subprocess
import unittest

SYSTEM_DLLS = {"KERNEL32.dll", "USER32.dll", "ADVAPI32.dll", "msvcrt.dll"}

BUILDS = (
    ("shipped", os.environ["NX_STARTER_DELIVERABLE"], os.environ["NX_OBJDUMP_I686"], "pei-i386"),
    ("tested", os.path.join(os.environ["NX_STARTER_PROGRAMS"], "starter", "HollowmereWardenfell.exe"),
     os.environ["NX_OBJDUMP_X86_64"], "pei-x86-64"),
)


class StarterBuilds(unittest.TestCase):
    def test_each_build_is_a_gui_program_of_its_architecture_needing_only_system_dlls(self):
        for name, path, objdump, file_format in BUILDS:
            with self.subTest(name):
                headers = subprocess.run([objdump, "-p", path], capture_output=True, text=True, timeout=30,
                                         check=True).stdout
                self.assertIn("file format %s" % file_format, headers)
                self.assertRegex(headers, r"Subsystem\s+00000002\s+\(Windows GUI\)")
                self.assertLessEqual(set(re.findall(r"DLL Name: (\S+)", headers)), SYSTEM_DLLS)


if __name__ == "__main__":
    unittest.main()
