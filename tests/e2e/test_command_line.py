# SPDX-License-Identifier: GPL-3.0-or-later
"""The window's own command line, read before the toolkit sees it: after "--" every name is a file,
even one that Qt would take as its option ("-platform", which it aborts on without a value, or
"-reverse" and "-style=x", which it would take away). The window lists the three, in order.

usage: test_command_line.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402


def main():
    args = e2e.parse_test_arguments()
    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        names = ["-platform", "-reverse", "-style=x"]
        for name in names:
            with open(os.path.join(s.files, name), "w") as f:
                f.write(name + "\n")
        app = s.start_app(args=["--"] + names, cwd=s.files)
        app.wait_window()
        e2e.wait_until(lambda: app.list_rows() == names, 15, "the three files in the list", interval=0.2)
        if app.stop() not in (0, -15):
            raise e2e.HarnessError("tarvolo did not end cleanly:\n" + app.helper.log_text())
    return 0


if __name__ == "__main__":
    e2e.run_test("e2e command line", main)
