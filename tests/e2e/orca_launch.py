# SPDX-License-Identifier: GPL-3.0-or-later
"""Starts Orca with everything it says written to a debug file, as `orca --debug-file=FILE` does, but
without the launcher's refusal to start while another Orca of the same user runs elsewhere on the
machine (another test's, in its own session): this one only ever sees its own session's bus.
usage: orca_launch.py DEBUG_FILE"""

import sys

from orca import debug

debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1)

from orca import orca  # noqa: E402

manager = orca.getSettingsManager()
manager.activate(None, {})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
