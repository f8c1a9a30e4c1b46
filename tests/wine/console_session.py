#!/usr/bin/env python3
"""Runs a Windows designopt.exe under Wine with a console: a pseudo-terminal is Wine's
standard input and output, so Wine gives the program a console of its own (GetConsoleMode
succeeds on its standard handles) and draws it on the terminal. The answers are typed as
a person types them, each once the screen ends with its prompt.

Usage: console_session.py WINE DESIGNOPT_EXE DIRECTORY PROMPT=TYPED ...
  PROMPT  the end of the screen to wait for (blanks and line ends are not compared: the
          console is drawn with cursor moves, and wraps long lines)
  TYPED   what is typed then, with Enter; "^C" types Ctrl-C alone

The screen, its escape sequences left out and cursor moves made blanks, is written to
DIRECTORY/screen.txt. The exit status is designopt's, 124 when it never ended (after
the last answer it is given 60 s) or a prompt never came."""

import os
import pty
import re
import select
import sys
import time


def plain(screen):
    """The screen's text without escape sequences, a cursor move right as blanks."""
    screen = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or b"1"), screen)
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", screen)


def squeezed(text):
    return re.sub(rb"\s+", b"", text)


def main():
    wine, program, directory = sys.argv[1:4]
    steps = []
    for step in sys.argv[4:]:
        prompt, typed = step.split("=", 1)
        typed = b"\x03" if typed == "^C" else typed.encode() + b"\r"
        steps.append((squeezed(prompt.encode()), typed))
    os.chdir(directory)
    pid, terminal = pty.fork()
    if pid == 0:
        os.execv(wine, [wine, program])
    screen = b""
    status = None
    deadline = time.time() + 300
    while time.time() < deadline:
        ready, _, _ = select.select([terminal], [], [], 0.3)
        if ready:
            try:
                data = os.read(terminal, 65536)
            except OSError:
                data = b""
            if data:
                screen += data
                continue
        ended, how = os.waitpid(pid, os.WNOHANG)
        if ended == pid:
            status = how
            break
        if steps and squeezed(plain(screen)).endswith(steps[0][0]):
            os.write(terminal, steps.pop(0)[1])
            if not steps:
                deadline = min(deadline, time.time() + 60)
    # What the console drew after the program ended.
    while True:
        ready, _, _ = select.select([terminal], [], [], 1.0)
        if not ready:
            break
        try:
            data = os.read(terminal, 65536)
        except OSError:
            break
        if not data:
            break
        screen += data
    if status is None:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
    with open("screen.txt", "wb") as f:
        f.write(plain(screen))
    if status is None or steps:
        sys.exit(124)
    sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status))


if __name__ == "__main__":
    main()
