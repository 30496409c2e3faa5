#!/usr/bin/python3
# The installed program driven as a user would, with real X input (xdotool, through XTEST) on an
# Xvfb: a socat pty picked in the serial tab, text typed into the send box, Ctrl+Return, the bytes
# read at the pty's peer; then Chinese chosen from the menu and a message box's buttons read in
# Chinese, then Ctrl+Q. Widgets are found, and what they show is read, through the accessibility
# tree (AT-SPI) that Qt exports. Started by installed_smoke.sh, which gives it the X display, a
# D-Bus session and a /dev of its own; arguments: PROGRAM WORK_FOLDER.
import os
import select
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

PROGRAM, WORK = sys.argv[1], sys.argv[2]
DEVICE = "/dev/ttyV0"  # the name the serial tab lists for a virtual pair's end
PEER = os.path.join(WORK, "peer")
TEXT = "hello smoke"
SEND_TIP = "Ctrl+Return sends this text"


def fail(message):
    print("smoke test: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, condition, timeout=60.0):
    """Polls condition until it gives something true; fails naming what was awaited."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            found = condition()
        except gi.repository.GLib.Error:
            found = None
        if found:
            return found
        time.sleep(0.2)
    fail("gave up waiting for " + what)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True)


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def find_all(node, predicate, out=None):
    out = [] if out is None else out
    try:
        if predicate(node):
            out.append(node)
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                find_all(child, predicate, out)
    except gi.repository.GLib.Error:
        pass  # a node that went away while it was read
    return out


def the_app():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == "corvane":
            return app
    return None


def find(role, name=None, description=None, root=None):
    """The first showing node of this role (and name, description) in the program."""
    app = root or the_app()
    if app is None:
        return None
    matches = find_all(app, lambda node: node.get_role_name() == role and showing(node)
                       and (name is None or node.get_name() == name)
                       and (description is None or node.get_description() == description))
    return matches[0] if matches else None


def click(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    xdotool("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2))
    xdotool("click", "1")


def read_peer(fd, expected, timeout=30.0):
    received = b""
    deadline = time.monotonic() + timeout
    while len(received) < len(expected) and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            received += os.read(fd, 4096)
    return received


def main():
    socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + DEVICE, "pty,raw,echo=0,link=" + PEER],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    program = None
    try:
        wait_for("socat's links", lambda: os.path.exists(DEVICE) and os.path.exists(PEER), 30)
        peer = os.open(PEER, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        program = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL)
        wait_for("the window", lambda: find("push button", "Open Serial"))

        # The port: typed into the port box (it takes a path as well as a pick from its list)
        # unless it is the one shown already.
        port_group = wait_for("the port group", lambda: find("panel", "Communication Port"))
        combo = find("combo box", root=port_group)
        if combo.get_name() != DEVICE:
            click(combo)
            xdotool("key", "ctrl+a")
            xdotool("type", "--delay", "30", DEVICE)
            wait_for(DEVICE + " in the port box",
                     lambda: find("combo box", DEVICE, root=find("panel", "Communication Port")), 20)
        click(find("push button", "Open Serial"))
        wait_for("the port to open", lambda: find("push button", "Close Serial"))

        send_box = wait_for("the serial send box", lambda: find("text", description=SEND_TIP))
        click(send_box)
        xdotool("type", "--delay", "30", TEXT)
        xdotool("key", "ctrl+Return")
        expected = (TEXT + "\r\n").encode()
        received = read_peer(peer, expected)
        if received != expected:
            fail("the peer received %r, not %r" % (received, expected))
        print("smoke test: Ctrl+Return sent %r to the peer" % received)

        # Chinese from the menu; Qt's own texts follow it.
        click(wait_for("the Language menu", lambda: find("menu item", "Language")))
        click(wait_for("the Chinese entry", lambda: find("menu item", "中文")))
        click(wait_for("the Chinese close button", lambda: find("push button", "关闭串口")))
        wait_for("the port to close", lambda: find("push button", "打开串口"))
        # Sending to a closed port: the tool's warning box, with Qt's standard OK button.
        click(wait_for("the send box", lambda: find("text", description="Ctrl+Return 发送此文本")))
        xdotool("key", "ctrl+Return")
        box = wait_for("the warning box", lambda: find("alert") or find("dialog"))
        names = sorted(button.get_name() for button in find_all(
            box, lambda node: node.get_role_name() == "push button"))
        if names != ["确定"]:
            fail("the box's buttons read %r, not ['确定'] (Qt's Chinese OK)" % names)
        print("smoke test: the box's button reads %r" % names)
        click(find("push button", "确定", root=box))
        wait_for("the box to close", lambda: not (find("alert") or find("dialog")))

        # Ctrl+Q over the window closes it, with the close sequence.
        # A click on the serial tab's title makes the window active again, as a user's would.
        click(wait_for("the serial tab's title", lambda: find("page tab", "串口调试")))
        xdotool("key", "ctrl+q")
        try:
            status = program.wait(60)
        except subprocess.TimeoutExpired:
            fail("Ctrl+Q did not end the program")
        if status != 0:
            fail("the program ended with status %d after Ctrl+Q" % status)
        program = None
        print("smoke test: Ctrl+Q closed the window; exit status 0")
    finally:
        if program is not None:
            program.kill()
            program.wait()
        socat.terminate()
        socat.wait()


main()
