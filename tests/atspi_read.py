#!/usr/bin/python3
"""Reads the program's windows through AT-SPI as a screen reader does, and works them the same
way: the names, roles, values and labels of the controls, the address field's value interface
and its events, and the focus after a command: on the line that the next Edit or Delete takes.

Run on a private session bus with an X display; starts the program itself. Exits 77 when the
accessibility bus cannot be started, so that the suite can skip rather than fail.
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Gio, GLib  # noqa: E402
import pyatspi  # noqa: E402

SKIP = 77
DEADLINE = 30  # seconds for anything to appear; far beyond what a busy machine takes
APPLICATION = "Korvane_Q35 Configurator"
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, file=sys.stderr)


def check(condition, what):
    if condition:
        print("ok: " + what)
    else:
        fail(what)


def read(what, value):
    print("read: %s: %r" % (what, value))


def pump(seconds=0.0):
    """Lets events come in for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(find, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        pump()
        found = find()
        if found:
            return found
        time.sleep(0.05)
    fail("%s did not appear" % what)
    return None


def enable_reader():
    """Tells the session that a screen reader runs, as one does when it starts."""
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                      GLib.Variant("(ssv)", ("org.a11y.Status", "ScreenReaderEnabled",
                                             GLib.Variant("b", True))),
                      None, Gio.DBusCallFlags.NONE, DEADLINE * 1000, None)
    except GLib.Error as error:
        print("SKIP: no accessibility bus: %s" % error.message)
        sys.exit(SKIP)


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except GLib.Error:
        return []


def descendants(node):
    for child in children(node):
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(node, role, name=None):
    for child in descendants(node):
        if child.getRole() == role and (name is None or child.name == name):
            return child
    return None


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app is not None and app.name == APPLICATION:
            return app
    return None


def window(app, role, title):
    """The window of that role and title that is on the screen."""
    return next((w for w in children(app) if w.getRole() == role and w.name == title
                 and w.getState().contains(pyatspi.STATE_SHOWING)), None)


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return None  # no text to read


def labels_of(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


def do_action(node, name):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if name not in names:
        fail("%s %r has no action %s, only %s" % (node.getRoleName(), node.name, name, names))
        return
    actions.doAction(names.index(name))


def main():
    program = sys.argv[1]
    title = sys.argv[2]
    enable_reader()

    values = []

    def on_value(event):
        if event.source.getRole() == pyatspi.ROLE_SPIN_BUTTON:
            values.append(event.source.queryValue().currentValue)

    pyatspi.Registry.registerEventListener(on_value, "object:property-change:accessible-value")

    environment = dict(os.environ, QT_QPA_PLATFORM="xcb")
    environment.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)  # told by the bus alone
    process = subprocess.Popen(["timeout", "90", program], env=environment)
    try:
        app = wait_for(application, "the program on the accessibility bus")
        if not app:
            return
        main_window = wait_for(lambda: window(app, pyatspi.ROLE_FRAME, title), "the main window")
        if not main_window:
            return
        read_main_window(main_window)
        read_dialog(app, main_window, values)
        read_delete(app, main_window)
    finally:
        process.terminate()
        process.wait(10)


def read_main_window(main_window):
    ports = find(main_window, pyatspi.ROLE_LIST)
    read("port list", ports and ports.name)
    check(ports is not None and ports.name == "Объявленные COM-порты", "the port list is named")
    # Between the window and the list: what a reader announces on entering the page, the page
    # by its tab's name, and no more (a nameless area or panel it passes over).
    tab_list = find(main_window, pyatspi.ROLE_PAGE_TAB_LIST)
    tab = tab_list and find(tab_list, pyatspi.ROLE_PAGE_TAB)
    spoken = []
    node = ports and ports.parent
    while node is not None and node != main_window:
        role = node.getRole()
        if not (role == pyatspi.ROLE_FILLER or (role == pyatspi.ROLE_PANEL and not node.name)):
            spoken.append((node.getRoleName(), node.name))
        node = node.parent
    read("entering the page", spoken)
    check(tab is not None and tab.name and spoken == [("page tab", tab.name)],
          "entering the page, a reader hears the page's name only")
    path = find(main_window, pyatspi.ROLE_TEXT)
    read("log folder", path and (path.name, text_of(path)))
    check(path is not None and path.name == "Папка журнала событий" and text_of(path) == "C:\\",
          "the log folder field is named and shows C:\\")
    images = sorted(node.name for node in descendants(main_window)
                    if node.getRole() == pyatspi.ROLE_IMAGE)
    read("pictures", images)
    check(images == ["Логотип Korvane Q35 Config", "Логотип SCADA-системы"], "the logos are named")
    animation = find(main_window, pyatspi.ROLE_ANIMATION)
    read("animation", animation and animation.name)
    check(animation is not None and animation.name == "Обмен данными с устройством",
          "the animation is named")
    frames = [node.name for node in descendants(main_window) if node.getRole() == pyatspi.ROLE_FRAME]
    check(not frames, "no window frame inside the window: %s" % frames)
    bar = find(main_window, pyatspi.ROLE_STATUS_BAR)
    whole = "Файл конфигурации: " + os.path.join(os.getcwd(), "Korvane_Q35.cfg")
    read("status bar", bar and bar.name)
    check(bar is not None and bar.name == whole, "the status bar names the whole path")


# Each field of the port dialog: its role, its label and what it shows for the default entry.
FIELDS = [
    (pyatspi.ROLE_COMBO_BOX, "Номер COM-порта", "COM1 "),
    (pyatspi.ROLE_COMBO_BOX, "Скорость порта", "9600 "),
    (pyatspi.ROLE_COMBO_BOX, "Битов данных", "8"),
    (pyatspi.ROLE_COMBO_BOX, "Четность", "None"),
    (pyatspi.ROLE_COMBO_BOX, "Стоп-битов", "1"),
    (pyatspi.ROLE_COMBO_BOX, "Управление потоком", "None"),
    (pyatspi.ROLE_TEXT, "Тайм-аут, мс", "200"),
    (pyatspi.ROLE_SPIN_BUTTON, "Адрес TraceMode", "0"),
]


def read_dialog(app, main_window, values):
    add = find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Добавить...")
    do_action(add, "Press")
    dialog = wait_for(lambda: window(app, pyatspi.ROLE_DIALOG, "Добавить COM-порт"), "the dialog")
    if not dialog:
        return
    for role, label, shown in FIELDS:
        field = find(dialog, role, label)
        if field is None:
            fail("no %s named %r" % (pyatspi.Role(role).value_nick, label))
            continue
        read(label, (field.getRoleName(), text_of(field), labels_of(field)))
        check(text_of(field) == shown and labels_of(field) == [label],
              "%s %r shows %r and is labelled by its label" % (field.getRoleName(), label, shown))

    address = find(dialog, pyatspi.ROLE_SPIN_BUTTON, "Адрес TraceMode")
    if address is None:
        return
    value = address.queryValue()
    read("address value", (value.currentValue, value.minimumValue, value.maximumValue,
                           value.minimumIncrement))
    check((value.currentValue, value.minimumValue, value.maximumValue, value.minimumIncrement)
          == (0, 0, 255, 1), "the address field's value is 0 in 0..255, step 1")
    value.currentValue = 171
    pump(0.3)
    read("address after writing 171", text_of(address))
    check(text_of(address) == "AB", "a written value is shown")
    del values[:]
    for _ in range(3):
        do_action(address, "Increase")
    do_action(address, "Decrease")
    end = time.monotonic() + DEADLINE
    while len(values) < 4 and time.monotonic() < end:
        pump(0.05)
    read("values told on Increase x3, Decrease", values)
    check(values == [172, 173, 174, 173], "every step is told")
    check(text_of(address) == "AD", "the steps are shown")

    do_action(find(dialog, pyatspi.ROLE_PUSH_BUTTON, "OK"), "Press")
    wait_for(lambda: not window(app, pyatspi.ROLE_DIALOG, "Добавить COM-порт"), "the dialog's end")
    line = "COM 1-9600-8-None-1-No CTRL-TimeOut=200 mc-TraceModeAddr=173"
    ports = find(main_window, pyatspi.ROLE_LIST)

    def focused_line():
        if not ports.getState().contains(pyatspi.STATE_FOCUSED):
            return None
        return next((item for item in children(ports)
                     if item.getState().contains(pyatspi.STATE_FOCUSED)), None)

    item = wait_for(focused_line, "the focus on the new line")
    read("focused after Add", item and item.name)
    check(item is not None and item.name == line, "the focus is on the new line")
    for button in ("Правка...", "Удалить..."):
        description = find(main_window, pyatspi.ROLE_PUSH_BUTTON, button).description
        read(button + " description", description)
        check(description == line, "%s names the line it will take" % button)


def add_line(app, main_window):
    do_action(find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Добавить..."), "Press")
    dialog = wait_for(lambda: window(app, pyatspi.ROLE_DIALOG, "Добавить COM-порт"), "the dialog")
    if dialog:
        do_action(find(dialog, pyatspi.ROLE_PUSH_BUTTON, "OK"), "Press")
        wait_for(lambda: not window(app, pyatspi.ROLE_DIALOG, "Добавить COM-порт"),
                 "the dialog's end")


def read_delete(app, main_window):
    """Three lines, the first selected, Delete: nothing is selected, so the next Delete takes
    the last line, and the focus a reader is told of is on that line, not on the second."""
    ports = find(main_window, pyatspi.ROLE_LIST)
    for _ in range(3 - ports.childCount):
        add_line(app, main_window)
    check(ports.childCount == 3, "three lines to delete from")
    focused = []

    def on_focus(event):
        if event.detail1 and event.source.getRole() == pyatspi.ROLE_LIST_ITEM:
            focused.append(event.source.getIndexInParent())

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    do_action(ports.getChildAtIndex(0), "Toggle")  # a reader's way to select a line
    wait_for(lambda: ports.getChildAtIndex(0).getState().contains(pyatspi.STATE_SELECTED),
             "the first line selected")
    del focused[:]
    do_action(find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Удалить..."), "Press")
    wait_for(lambda: ports.childCount == 2 and focused, "the focus after Delete")
    pump(0.3)
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    read("lines focused after Delete", focused)
    check(focused[-1:] == [1], "the focus told is on the last line, which Delete takes next")
    selected = [i for i, item in enumerate(children(ports))
                if item.getState().contains(pyatspi.STATE_SELECTED)]
    check(selected == [], "nothing is selected after Delete")
    description = find(main_window, pyatspi.ROLE_PUSH_BUTTON, "Удалить...").description
    check(description == ports.getChildAtIndex(1).name, "Delete names that line")


if __name__ == "__main__":
    main()
    sys.exit(1 if failures else 0)
