# SPDX-License-Identifier: GPL-3.0-or-later
"""A screen reader in an end-to-end session: Orca, started on the session's accessibility bus before
the program (an application started before Orca never appears to it), under a window manager
(openbox: without one, the focus never comes back after a dialog), with every utterance read back
from Orca's debug file, where each one is a line "SPEECH OUTPUT: '...'". Speech reaches no sound
device: Orca logs what it says whether or not a speech server answers.

Orca keeps its settings in the session's HOME; key echo is turned off there, so that what is
spoken is what the program and Orca say, not the names of the keys typed.
"""

import json
import os
import re
import shutil

import tarvolo_e2e as e2e

UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*)'\s*(?:voice=\S+\s*)?\{.*\}\s*$")
QUIET = {
    "enableKeyEcho": False,
    "enableEchoByCharacter": False,
    "enableEchoByWord": False,
    "enableEchoBySentence": False,
    "enableModifierKeys": False,
    "enableNavigationKeys": False,
}


class Orca:
    def __init__(self, session):
        self.session = session
        self.log = os.path.join(session.root, "orca-debug.txt")
        self.heard = 0  # utterances already matched by expect()
        self._write_settings()
        session._spawn("openbox", ["openbox", "--sm-disable"])
        session._spawn("orca", [e2e.PYTHON, os.path.join(e2e.HERE, "orca_launch.py"), self.log])
        self.expect("Screen reader on", timeout=60)

    def _write_settings(self):
        folder = os.path.join(self.session.home, ".local", "share", "orca")
        os.makedirs(folder, exist_ok=True)
        default = ["Default", "default"]
        settings = {
            "general": dict(QUIET, activeProfile=default, startingProfile=default),
            "keybindings": {},
            "pronunciations": {},
            "profiles": {"default": dict(QUIET, profile=default)},
        }
        with open(os.path.join(folder, "user-settings.conf"), "w") as f:
            json.dump(settings, f)

    def utterances(self):
        """Everything Orca has said so far, in order."""
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
        except FileNotFoundError:
            return []
        said = []
        for line in lines:
            found = UTTERANCE.search(line)
            if found:
                said.append(found.group(1))
        return said

    def expect(self, phrase, timeout=60):
        """Waits until Orca says something holding phrase, after what earlier calls matched; the
        next call looks only past it. Returns the utterance."""
        def heard():
            said = self.utterances()
            for i in range(self.heard, len(said)):
                if phrase in said[i]:
                    self.heard = i + 1
                    return said[i]
            return None
        try:
            return e2e.wait_until(heard, timeout, f"Orca to say {phrase!r}", interval=0.2)
        except e2e.HarnessError as error:
            recent = self.utterances()[self.heard:]
            raise e2e.HarnessError(f"{error}; said since the last match: {recent}") from None

    def expect_each(self, *phrases, timeout=60):
        """Waits until Orca has said each phrase, in any order, after what earlier calls matched;
        the next call looks only past the last of them."""
        def heard():
            said = self.utterances()
            last = self.heard
            for phrase in phrases:
                found = [i for i in range(self.heard, len(said)) if phrase in said[i]]
                if not found:
                    return None
                last = max(last, found[0] + 1)
            self.heard = last
            return True
        try:
            e2e.wait_until(heard, timeout, f"Orca to say each of {phrases!r}", interval=0.2)
        except e2e.HarnessError as error:
            recent = self.utterances()[self.heard:]
            raise e2e.HarnessError(f"{error}; said since the last match: {recent}") from None

    def keep_log(self, folder):
        """Writes what Orca said, one utterance a line, into folder as orca-speech.txt, and keeps
        Orca's whole debug file beside it as orca-debug.txt: which events it got, and why it
        spoke or dropped each one."""
        if os.path.exists(self.log):
            shutil.copyfile(self.log, os.path.join(folder, "orca-debug.txt"))
        with open(os.path.join(folder, "orca-speech.txt"), "w", encoding="utf-8") as f:
            f.writelines(u + "\n" for u in self.utterances())
