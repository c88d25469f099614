"""The tmux pane the terminal end-to-end tests drive the interpreter in.

Owns the private tmux server (-L), the clean shell in its pane (env -i, a
fixed prompt, HOME and XDG_CACHE_HOME in a temporary folder of its own),
typing at it, capturing its text with or without colours, and waiting for
what it shows against a deadline; also the Failure the tests raise and the
small checks they share.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time
import uuid

TIMEOUT_S = 10.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def contains_in_order(lines, expected):
    """True when the expected lines follow one another somewhere in lines."""
    n = len(expected)
    return any(lines[i:i + n] == expected for i in range(len(lines) - n + 1))


class Pane:
    """A detached session on a server of its own, running a clean bash.

    session names the session (and the server and home folder after it);
    prompt is the shell's PS1; width and height the pane's size. join
    captures with -J, lines the pane wrapped joined into one. wait_for hands
    its test the pane's lines (trailing blanks dropped), or with whole_text
    the captured text as it is.
    """

    def __init__(self, session="e2e", prompt="e2e$ ", width=100, height=30, join=True,
                 whole_text=False, timeout=TIMEOUT_S):
        self.session = session
        self.prompt = prompt
        self.join = join
        self.whole_text = whole_text
        self.timeout = timeout
        self.outputs = 0
        self.server = "tarvik-%s-%d-%s" % (session, os.getpid(), uuid.uuid4().hex[:8])
        # A home of its own: the interpreter keeps files in the user's cache.
        self.home = tempfile.mkdtemp(prefix="tarvik-%s-home-" % session)
        # The clean environment, for other commands started in the server.
        # No history file: the shell would write it into the home as the
        # pane closes, after the home is removed.
        self.env_command = ("env -i PATH=/usr/bin:/bin HOME=%s XDG_CACHE_HOME=%s/cache "
                            "HISTFILE=/dev/null TERM=xterm-256color" % (self.home, self.home))
        shell = "%s PS1='%s' bash --norc --noprofile" % (self.env_command, prompt)
        self.tmux("new-session", "-d", "-s", session, "-x", str(width), "-y", str(height), shell)

    def tmux(self, *args):
        result = subprocess.run(["tmux", "-L", self.server, "-f", "/dev/null", *args],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure("tmux %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.server, "kill-server"], capture_output=True)
        shutil.rmtree(self.home, ignore_errors=True)

    def text(self, colours=False):
        """The pane's text as captured; with colours, its escape sequences too."""
        return self.tmux("capture-pane", "-p", *(["-J"] if self.join else []),
                         *(["-e"] if colours else []), "-t", self.session)

    def lines(self, colours=False):
        """The pane's lines, trailing blanks dropped."""
        return [l.rstrip() for l in self.text(colours).split("\n")]

    def alternate_screen(self):
        return self.tmux("display-message", "-p", "-t", self.session,
                         "#{alternate_on}").strip() == "1"

    def type(self, text):
        self.tmux("send-keys", "-t", self.session, "-l", text)

    def key(self, name):
        self.tmux("send-keys", "-t", self.session, name)

    def line(self, text):
        self.type(text)
        self.key("Enter")

    def _poll(self, what, test, read):
        deadline = time.monotonic() + self.timeout
        while True:
            shown = read()
            if test(shown):
                return shown
            if time.monotonic() > deadline:
                text = shown if isinstance(shown, str) else "\n".join(shown)
                raise Failure("timed out waiting for %s; the pane shows:\n%s"
                              % (what, text.rstrip()))
            time.sleep(0.05)

    def wait_for(self, what, test, colours=False):
        """Polls the pane until test(lines or text) holds; what it showed then."""
        read = self.text if self.whole_text else self.lines
        return self._poll(what, test, lambda: read(colours))

    def wait_for_prompt(self):
        return self._poll("the shell prompt",
                          lambda ls: any(l == self.prompt.rstrip() for l in ls), self.lines)

    def shell_output(self, command, name):
        """Echoes `command` (shell words) at the prompt; what it expands to."""
        self.outputs += 1
        marker = "%s%d" % (name, self.outputs)  # a line of an earlier call never matches
        self.line("echo %s=%s" % (marker, command))
        pattern = re.compile("^%s=(.*)$" % marker)
        lines = self._poll(marker, lambda ls: any(pattern.match(l) for l in ls), self.lines)
        return next(pattern.match(l).group(1) for l in lines if pattern.match(l))

    def clear(self):
        self.line("printf '\\033[H\\033[2J'")
        self._poll("a cleared pane", lambda ls: ls[0] == self.prompt.rstrip(), self.lines)

    def interpreter_pid(self):
        shell = self.tmux("display-message", "-p", "-t", self.session, "#{pane_pid}").strip()
        children = subprocess.run(["ps", "-o", "pid=", "--ppid", shell],
                                  capture_output=True, text=True).stdout.split()
        if len(children) != 1:
            raise Failure("expected one process under the shell, found %s" % children)
        return int(children[0])
