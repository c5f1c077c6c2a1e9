"""A program in a real terminal: tmux at 80 x 25 on a private server."""

import os
import shlex
import subprocess
import tempfile
import time


class TerminalSession:
    def __init__(self, command, cwd, env=None, width=80, height=25):
        self.socket = "adc8-e2e-%d-%d" % (os.getpid(), id(self))
        self.status_file = os.path.join(cwd, ".exit-status")
        shell = "%s; echo $? > %s" % (command, shlex.quote(self.status_file))
        full_env = dict(os.environ)
        full_env.update(env or {})
        full_env.setdefault("TERM", "xterm-256color")
        # The pane stays when the program has ended, however soon that is:
        # the option is set before the session starts.
        self._tmux("-f", "/dev/null", "start-server", ";", "set-option", "-g", "remain-on-exit", "on", ";",
                   "new-session", "-d", "-x", str(width), "-y", str(height), "-c", cwd, "sh", "-c", shell,
                   env=full_env)

    def _tmux(self, *args, env=None):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=True,
                              capture_output=True, text=True, env=env).stdout

    def screen(self, colours=False):
        args = ["capture-pane", "-p"] + (["-e"] if colours else [])
        return self._tmux(*args)

    def rows(self):
        # capture-pane drops the blanks at the end of a row: put them back.
        return [row.ljust(80) for row in self.screen().split("\n")]

    def keys(self, *keys):
        self._tmux("send-keys", *keys)

    def literal(self, text):
        self._tmux("send-keys", "-l", text)

    def pane_pid(self):
        return int(self._tmux("display-message", "-p", "#{pane_pid}").strip())

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            shown = self.screen()
            if text.rstrip() in shown:
                return shown
            time.sleep(0.005)
        raise AssertionError("%r did not appear; the screen:\n%s" % (text, self.screen()))

    def wait_for_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.status_file):
                with open(self.status_file) as f:
                    content = f.read().strip()
                if content:
                    return int(content)
            time.sleep(0.005)
        raise AssertionError("the program did not end; the screen:\n%s" % self.screen())

    def close(self):
        # kill-server leaves the socket file behind.
        path = subprocess.run(["tmux", "-L", self.socket, "display-message", "-p", "#{socket_path}"],
                              capture_output=True, text=True).stdout.strip()
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        if path and os.path.exists(path):
            os.unlink(path)


def temporary_directory():
    return tempfile.TemporaryDirectory(prefix="adc8-e2e-")
