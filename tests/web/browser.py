#!/usr/bin/python3
"""Drives the page in Debian's headless Chromium over the DevTools protocol.

Chromium reads the protocol's commands from fd 3 and writes its answers to
fd 4 (--remote-debugging-pipe), each message JSON ended by a NUL byte. One
subcommand per test case; URL is an address or a file path, with or without
a ?query.
  browser.py log URL EXPECTED_FILE [--summary FILE] [--step NAME] [--ends STATE --status TEXT] [--title TEXT]
             [--timeout S]
  browser.py refuse URL [--timeout S]
  browser.py address URL MESSAGE SEARCH [--timeout S]
  browser.py stop URL REFERENCE_FILE [--timeout S]
  browser.py screenshot URL OUT.png [--width W --height H] [--timeout S]
  browser.py save URL EXPECTED_FILE [--timeout S]
  browser.py bench URL [--runs N] [--timeout S]
Exit 0 pass, 1 fail (the reason on stderr after "FAIL:"), 77 skip where
chromium is missing, 130 interrupted.
"""
import argparse
import base64
import ctypes
import json
import math
import os
import pathlib
import queue
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

TITLE_ENDS = ("finished", "left the valid range", "stopped")
TIME_TEXT = re.compile(r"\d+ D \d+ h \d+ m \d+ s")
# The end of a finished run's #status: the worker's own time for the run, and its step.
RUN_TIME = re.compile(r" in ([0-9.]+) s \((\w+) step\)$")
PR_SET_CHILD_SUBREAPER = 36


class Failure(Exception):
    pass


class Browser:
    """One headless Chromium in a profile of its own and a session on one tab.

    It leads a process group of its own, so that whatever it started can be
    killed with it."""

    def __init__(self):
        self.process = None
        self.session = None
        self.last_id = 0
        self.replies = queue.Queue()

    def launch(self, executable, width, height):
        # The processes Chromium leaves orphaned become this one's children, to be reaped before it exits,
        # rather than zombies of init's.
        ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        self.profile = tempfile.mkdtemp(prefix="quorvel-chromium-")
        commands_read, self.commands = os.pipe()
        self.answers, answers_write = os.pipe()
        flags = ["--headless", "--disable-gpu", "--remote-debugging-pipe", "--user-data-dir=" + self.profile,
                 "--no-first-run", "--no-default-browser-check", "--disable-extensions", "--mute-audio",
                 "--hide-scrollbars", "--window-size=%d,%d" % (width, height)]
        if os.geteuid() == 0:  # Chromium starts as root only without its sandbox.
            flags.append("--no-sandbox")

        def onto_fds_3_and_4():
            ends = (os.dup(commands_read), os.dup(answers_write))  # above 4, so that neither dup2 clobbers the other
            os.dup2(ends[0], 3)
            os.dup2(ends[1], 4)

        self.process = subprocess.Popen([executable] + flags + ["about:blank"], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=onto_fds_3_and_4, pass_fds=(3, 4), start_new_session=True)
        os.close(commands_read)
        os.close(answers_write)
        threading.Thread(target=self._read_answers, daemon=True).start()

    def _read_answers(self):
        pending = b""
        while True:
            chunk = os.read(self.answers, 65536)
            if not chunk:
                self.replies.put(None)
                return
            pending += chunk
            *messages, pending = pending.split(b"\0")
            for message in messages:
                self.replies.put(json.loads(message))

    def send(self, method, timeout=10, **params):
        """The result of one command, in the tab's session once there is one."""
        self.last_id += 1
        message = {"id": self.last_id, "method": method, "params": params}
        if self.session and not method.startswith(("Target.", "Browser.")):
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            try:
                reply = self.replies.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise Failure("Chromium did not answer %s within %g s" % (method, timeout)) from None
            if reply is None:
                raise Failure("Chromium ended while answering %s" % method)
            if reply.get("id") == self.last_id:
                if "error" in reply:
                    raise Failure("Chromium refused %s: %s" % (method, reply["error"].get("message")))
                return reply["result"]

    def open(self, url):
        target = self.send("Target.createTarget", url=url)["targetId"]
        self.session = self.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page; a thrown error fails the test."""
        result = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise Failure("the page threw on %s: %s" % (expression, details.get("exception", {}).get(
                "description", details.get("text"))))
        return result["result"].get("value")

    def close(self):
        """Browser.close, then SIGTERM and SIGKILL to the whole group if Chromium lingers."""
        if self.process is None:
            return
        try:
            self.session = None
            self.send("Browser.close", timeout=5)
        except (Failure, OSError):
            pass
        for sig, grace in ((None, 5), (signal.SIGTERM, 5), (signal.SIGKILL, 5)):
            if sig is not None:
                try:
                    os.killpg(self.process.pid, sig)
                except ProcessLookupError:
                    pass
            try:
                self.process.wait(grace)
                break
            except subprocess.TimeoutExpired:
                continue
        try:  # The group's other processes (renderers, zygote) may outlive the browser process.
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                if os.waitpid(-1, os.WNOHANG)[0] == 0:
                    time.sleep(0.05)
            except ChildProcessError:
                break
        for fd in (self.commands, self.answers):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)


def address(url):
    """A file path (with an optional ?query) as a file:// address; addresses stay as they are."""
    if re.match(r"^[a-z]+:", url):
        return url
    path, mark, query = url.partition("?")
    return pathlib.Path(path).resolve().as_uri() + mark + query


def wait_until(browser, expression, timeout):
    """The expression's value once it is true, or None after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = browser.evaluate(expression)
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(0.02)


def wait_for_ready(browser, timeout):
    if not wait_until(browser, "document.readyState === 'complete' && !!document.getElementById('start') && "
                      "!document.getElementById('start').disabled", timeout):
        raise Failure("the page had no enabled #start within %g s" % timeout)


def wait_for_end(browser, timeout):
    ends = json.dumps(TITLE_ENDS)
    title = wait_until(browser, "%s.some(end => document.title.endsWith(' — ' + end)) && document.title" % ends,
                       timeout)
    if not title:
        raise Failure("the run did not end within %g s; the title is %r" % (timeout,
                                                                           browser.evaluate("document.title")))
    return title


def text_of(browser, element):
    return browser.evaluate("document.getElementById(%s).textContent" % json.dumps(element))


def first_difference(got, expected):
    """Where two texts part, with the lines around it, for the failure message."""
    got_lines, expected_lines = got.splitlines(True), expected.splitlines(True)
    line = next((i for i, (a, b) in enumerate(zip(got_lines, expected_lines)) if a != b),
                min(len(got_lines), len(expected_lines)))
    return ("%d bytes, expected %d; they part at line %d:\n  expected %s\n  got      %s" %
            (len(got.encode()), len(expected.encode()), line + 1,
             "".join(expected_lines[max(0, line - 1):line + 2]).encode() or b"(the end)",
             "".join(got_lines[max(0, line - 1):line + 2]).encode() or b"(the end)"))


def check_log(browser, args):
    """An autostarted run to its end, and its log byte for byte."""
    expected = pathlib.Path(args.expected).read_bytes().decode()
    browser.open(address(args.url))
    title = wait_for_end(browser, args.timeout)
    if not title.endswith(" — " + args.ends):
        raise Failure("the run ended with the title %r" % title)
    if args.title and title != args.title:
        raise Failure("the title is %r, not %r" % (title, args.title))
    log = text_of(browser, "log")
    if log != expected:
        raise Failure("the log differs from %s: %s" % (args.expected, first_difference(log, expected)))
    if args.summary:
        summary = text_of(browser, "summary")
        expected_summary = pathlib.Path(args.summary).read_bytes().decode()
        if summary != expected_summary:
            raise Failure("#summary differs from %s: %s" % (args.summary, first_difference(summary, expected_summary)))
    status = text_of(browser, "status")
    if args.status and status != args.status:
        raise Failure("#status says %r, not %r" % (status, args.status))
    if args.step and (not RUN_TIME.search(status) or RUN_TIME.search(status).group(2) != args.step):
        raise Failure("#status does not name the %s step: %r" % (args.step, status))
    return "%s: %d lines as in %s; %s" % (title, log.count("\n"), args.expected, status)


def type_into(browser, element, text):
    browser.evaluate("(() => { const input = document.getElementById(%s); input.value = %s; "
                     "input.dispatchEvent(new Event('input', {bubbles: true})); "
                     "input.dispatchEvent(new Event('change', {bubbles: true})); })()" %
                     (json.dumps(element), json.dumps(text)))


def click(browser, button):
    browser.evaluate("document.getElementById(%s).click()" % json.dumps(button))


def check_refuse(browser, args):
    """Bad inputs are refused in place with the console runner's words, and start no run."""
    browser.open(address(args.url))
    wait_for_ready(browser, args.timeout)
    cases = (("inconc", "abc", "--inconc: expected a concentration greater than 0, got 'abc'"),
             ("timelimit", "10.5", "--timelimit: expected a multiple of 2.5, got '10.5'; the nearest are 10 and 12.5"),
             # A model key, in the folded Model section, in the run layer's words.
             ("nucleation", "-1", "nucleation: expected a rate coefficient, 0 or greater, got -1"),
             # As long as a URL's parameter can be: refused before the module sees it.
             ("dc", "1" * 1310720, "--dc: expected at most 100 characters, got 1310720"))
    for name, bad, message in cases:
        good = browser.evaluate("document.getElementById(%s).value" % json.dumps(name))
        type_into(browser, name, bad)
        click(browser, "start")
        error = name + "-error"
        if not wait_until(browser, "document.getElementById(%s).textContent === %s" % (json.dumps(error),
                          json.dumps(message)), 2):
            raise Failure("#%s did not say %r but %r" % (error, message, text_of(browser, error)))
        time.sleep(0.3)  # long enough for a started run to show in the title
        title = browser.evaluate("document.title")
        if title != "Quorvel" or text_of(browser, "log"):
            raise Failure("%s %r started a run: the title is %r" % (name, bad, title))
        type_into(browser, name, good)
        if not wait_until(browser, "document.getElementById(%s).textContent === ''" % json.dumps(error), 2):
            raise Failure("#%s still says %r after %r" % (error, text_of(browser, error), good))
    return "%s refused in place, no run started, the messages cleared" % " and ".join(c[0] for c in cases)


def check_address(browser, args):
    """An address that names no input is refused in place, and starts no run even with autostart=1; once an
    input changes, the address holds the inputs that differ from the built-in run, under their names, and
    the refusal is gone."""
    browser.open(address(args.url))
    wait_for_ready(browser, args.timeout)
    if not wait_until(browser, "document.getElementById('address-error').textContent === %s" %
                      json.dumps(args.message), 2):
        raise Failure("#address-error did not say %r but %r" % (args.message, text_of(browser, "address-error")))
    time.sleep(0.3)  # long enough for a started run to show in the title
    title = browser.evaluate("document.title")
    if title != "Quorvel" or text_of(browser, "log"):
        raise Failure("the address %r started a run: the title is %r" % (args.url, title))
    type_into(browser, "nucleation", "0.03")
    search = browser.evaluate("location.search")
    if search != args.search:
        raise Failure("after nucleation 0.03 the address's query is %r, not %r" % (search, args.search))
    if text_of(browser, "address-error"):
        raise Failure("#address-error still says %r after an input changed" % text_of(browser, "address-error"))
    return "refused in place, no run started; then the address %s" % search


def check_stop(browser, args):
    """Stop ends a run at once, keeping the log so far, and says where."""
    reference = pathlib.Path(args.expected).read_bytes().decode()
    browser.open(address(args.url))
    wait_for_ready(browser, args.timeout)
    if browser.evaluate("document.title") == "Quorvel":
        click(browser, "start")
    started = time.monotonic()
    while time.monotonic() - started < 0.3 and not text_of(browser, "log"):
        time.sleep(0.01)
    click(browser, "stop")
    title = wait_for_end(browser, 2)
    if not title.endswith(" — stopped"):
        raise Failure("the title after Stop is %r" % title)
    log = text_of(browser, "log")
    time.sleep(0.3)
    if text_of(browser, "log") != log:
        raise Failure("the log still grew after Stop")
    if not reference.startswith(log):
        raise Failure("the log after Stop is not a beginning of %s: %s" %
                      (args.expected, first_difference(log, reference)))
    if log == reference:
        raise Failure("the run was complete before Stop; nothing shows that Stop ended it")
    status = text_of(browser, "status")
    if "stopped" not in status.lower() or not TIME_TEXT.search(status):
        raise Failure("#status does not say where the run stopped: %r" % status)
    return "%s after %d of %d lines; %s" % (title, log.count("\n"), reference.count("\n"), status)


def check_screenshot(browser, args):
    """A run to its end, then a picture of the whole page."""
    browser.open(address(args.url))
    browser.send("Emulation.setDeviceMetricsOverride", width=args.width, height=args.height, deviceScaleFactor=1,
                 mobile=False)
    title = wait_for_end(browser, args.timeout)
    if not title.endswith(" — finished"):
        raise Failure("the run ended with the title %r" % title)
    content = browser.send("Page.getLayoutMetrics")["cssContentSize"]
    width, height = max(args.width, math.ceil(content["width"])), max(args.height, math.ceil(content["height"]))
    clip = {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}
    picture = base64.b64decode(browser.send("Page.captureScreenshot", format="png", captureBeyondViewport=True,
                                            clip=clip)["data"])
    if picture[:8] != b"\x89PNG\r\n\x1a\n" or struct.unpack(">II", picture[16:24]) != (width, height):
        raise Failure("Chromium's picture is not a PNG image of %dx%d" % (width, height))
    pathlib.Path(args.out).write_bytes(picture)
    return "%s: %s, %dx%d" % (title, args.out, width, height)


def check_save(browser, args):
    """An autostarted run to its end, then Save: the file it downloads, byte for byte."""
    expected = pathlib.Path(args.expected).read_bytes()
    with tempfile.TemporaryDirectory(prefix="quorvel-downloads-") as downloads:
        browser.send("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        browser.open(address(args.url))
        title = wait_for_end(browser, args.timeout)
        if not title.endswith(" — finished"):
            raise Failure("the run ended with the title %r" % title)
        click(browser, "save")
        saved = pathlib.Path(downloads, "ccdata_temp_result.txt")
        deadline = time.monotonic() + 10
        while not saved.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        if not saved.exists():
            raise Failure("Save downloaded no ccdata_temp_result.txt, only %s" % sorted(os.listdir(downloads)))
        content = saved.read_bytes()
    if content != expected:
        raise Failure("the saved file differs from %s: %s" %
                      (args.expected, first_difference(content.decode("latin1"), expected.decode("latin1"))))
    return "%s: Save wrote ccdata_temp_result.txt, %d bytes as in %s" % (title, len(content), args.expected)


def check_bench(browser, args):
    """The worker's own time for the run to its end, over a number of runs (each in the page afresh)."""
    seconds = []
    for _ in range(args.runs):
        browser.open(address(args.url))
        title = wait_for_end(browser, args.timeout)
        status = text_of(browser, "status")
        timed = RUN_TIME.search(status)
        if not title.endswith(" — finished") or not timed:
            raise Failure("the run ended with the title %r and #status %r" % (title, status))
        seconds.append(float(timed.group(1)))
        print("%s s (%s step)" % (timed.group(1), timed.group(2)), flush=True)
    ordered = sorted(seconds)
    return "median of %d runs: %.3f s" % (len(ordered), ordered[len(ordered) // 2])


def arguments():
    parser = argparse.ArgumentParser(description="Drives the page in headless Chromium.")
    commands = parser.add_subparsers(dest="command", required=True)
    for name, check, extra in (("log", check_log, "expected"), ("refuse", check_refuse, None),
                               ("address", check_address, "message"),
                               ("stop", check_stop, "expected"), ("screenshot", check_screenshot, "out"),
                               ("save", check_save, "expected"), ("bench", check_bench, None)):
        command = commands.add_parser(name, help=check.__doc__)
        command.add_argument("url")
        if extra:
            command.add_argument(extra)
        if name == "address":
            command.add_argument("search", help="location.search once nucleation is 0.03")
        command.add_argument("--timeout", type=float, default=60, help="seconds the page may take (default 60)")
        if name == "log":
            command.add_argument("--summary", help="a file that #summary must hold byte for byte")
            command.add_argument("--step", help="the step #status must name")
            command.add_argument("--ends", default="finished", help="how the title must end (default finished)")
            command.add_argument("--status", help="what #status must say")
            command.add_argument("--title", help="the title the run must end with")
        if name == "bench":
            command.add_argument("--runs", type=int, default=5)
        if name == "screenshot":
            command.add_argument("--width", type=int, default=1200)
            command.add_argument("--height", type=int, default=900)
        command.set_defaults(check=check)
    return parser.parse_args()


def main():
    args = arguments()
    executable = shutil.which("chromium")
    if not executable:
        print("SKIP: chromium is not installed (scripts/setup.sh tests installs it)")
        return 77
    # A termination ends like Ctrl-C: through the finally that closes Chromium.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    browser = Browser()
    try:
        browser.launch(executable, getattr(args, "width", 1200), getattr(args, "height", 900))
        print(args.check(browser, args))
        return 0
    except (Failure, OSError) as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("interrupted", file=sys.stderr)
        return 130
    finally:
        signal.signal(signal.SIGINT, signal.SIG_IGN)  # a second Ctrl-C must not leave Chromium behind
        browser.close()


if __name__ == "__main__":
    sys.exit(main())
