#!/usr/bin/env python3
"""Writes app/startup_order.txt and app/startup_data.txt: the functions App runs while the window
starts (on the welcome screen and on the shell), and the read-only data it reads meanwhile, which
the optimised link puts side by side at the front of App's code and of its read-only data (see
app/CMakeLists.txt). Pages of a library are mapped a whole page-cache block at a time, so start-up
code or data spread over the library maps nearly all of it; gathered, it maps far less.

Run it after the start-up path changed much, from the repository, with the benchmark build made
(see README.md) and valgrind, xvfb-run and a C compiler installed:
    tools/startup_order/startup_order.py [build/bench]
It relinks App once with a link map, runs Tarvel under callgrind for 45 s on an empty and on a
stored subscription and names every function run in App by the input section the compiler put it
in (-ffunction-sections), in their present order; then runs each start again for a few seconds
with rodata_trap.c preloaded, which notes every page of App's read-only data read, and names the
input sections on those pages (-fdata-sections)."""

import bisect
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SUBSCRIPTION = ('[{"id":"bench","name":"Bench","url":"https://sub.example/bench","kind":"generic",'
                '"rawYaml":"proxies:\\n  - {name: one, type: ss, server: 192.0.2.1, port: 443, '
                'cipher: aes-128-gcm, password: x}\\n","updateIntervalManual":false}]')
SUPPORT = 'data/Tarvel/macos-root/Users/user/Library/Application Support/app.tarvel.client'
RUN_SECONDS = 45
# A start without valgrind is at its shell within a second or two.
TRAP_SECONDS = 12


def link_map(build, tmp):
    """App's link again, with a map, into tmp; the same bytes as the build's App or it stops."""
    commands = subprocess.run(['ninja', '-C', build, '-t', 'commands', 'app/libApp.so'], check=True,
                              capture_output=True, text=True).stdout.strip().splitlines()
    link = commands[-1]
    out = os.path.join(tmp, 'libApp.so')
    link = link.replace('-o app/libApp.so', f'-o {out} -Wl,-Map,{tmp}/app.map', 1)
    subprocess.run(link, shell=True, check=True, cwd=build)
    with open(out, 'rb') as a, open(os.path.join(build, 'app/libApp.so'), 'rb') as b:
        if a.read() != b.read():
            sys.exit('the relinked App differs from the build\'s: build it again first')
    return os.path.join(tmp, 'app.map')


def input_sections(map_path, prefix):
    """(address, size, name, file) of every input section placed whose name starts with prefix, in
    address order."""
    sections = []
    started = False
    pending = None
    placed = re.compile(r'^ (' + re.escape(prefix) + r'\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)')
    named = re.compile(r'^ (' + re.escape(prefix) + r'\S*)\s*$')
    with open(map_path, errors='replace') as f:
        for line in f:
            if not started:
                started = line.startswith('Linker script and memory map')
                continue
            m = placed.match(line)
            if m:
                sections.append((int(m[2], 16), int(m[3], 16), m[1], m[4]))
                pending = None
                continue
            m = named.match(line)
            if m:
                pending = m[1]
                continue
            if pending:
                m = re.match(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)', line)
                if m:
                    sections.append((int(m[1], 16), int(m[2], 16), pending, m[3]))
                pending = None
    return sorted(s for s in sections if s[1] > 0 and s[0] > 0)


def text_sections(map_path):
    """(address, size, name) of every input code section placed, in address order."""
    return [(a, size, name) for a, size, name, _ in input_sections(map_path, '.text')]


def start_env(tmp, stored):
    """A fresh data folder for one start, with the stored subscription or without."""
    home = tempfile.mkdtemp(dir=tmp)
    for sub in ('home', 'data', 'config', 'cache', 'tmp'):
        os.makedirs(os.path.join(home, sub))
    if stored:
        support = os.path.join(home, SUPPORT)
        os.makedirs(support)
        with open(os.path.join(support, 'subscriptions.json'), 'w') as f:
            f.write(SUBSCRIPTION)
    env = dict(os.environ, HOME=f'{home}/home', XDG_DATA_HOME=f'{home}/data', XDG_CONFIG_HOME=f'{home}/config',
               XDG_CACHE_HOME=f'{home}/cache', TMPDIR=f'{home}/tmp')
    return home, env


def wait_for_group(child):
    """Stops a start's process group and waits until all of it has ended."""
    os.killpg(child.pid, 15)
    child.wait()
    for _ in range(1200):
        try:
            os.killpg(child.pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.1)


def read_pages(build, tmp, stored):
    """The offsets in App of the read-only data pages one start reads."""
    trap = os.path.join(tmp, 'rodata_trap.so')
    if not os.path.exists(trap):
        subprocess.run(['cc', '-O2', '-shared', '-fPIC', '-o', trap,
                        os.path.join(ROOT, 'tools/startup_order/rodata_trap.c'), '-ldl'], check=True)
    home, env = start_env(tmp, stored)
    out = os.path.join(home, 'pages')
    env.update(LD_PRELOAD=trap, TARVEL_TRAP_OUT=out)
    child = subprocess.Popen(['xvfb-run', '-a', '-s', '-screen 0 1440x900x24', os.path.join(build, 'app/macos/Tarvel')],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(TRAP_SECONDS)
    wait_for_group(child)
    if not os.path.exists(out):
        sys.exit('the trap saw nothing of App read')
    with open(out, 'rb') as f:
        data = f.read()
    return set(struct.unpack(f'{len(data) // 8}Q', data))


def data_patterns(sections, pages):
    """Linker script lines for the read-only data sections read, in their present order. A page
    tells only that something on it was read: a section within a few pages counts as read when one
    of its pages was; a larger one (a resource file's data, most of it never opened) only when most
    of the pages it fills alone were, since a read on the page it shares with its neighbour may be
    theirs. Each is named with its object file: sections of one name lie in many. Merged strings
    and constants cannot be moved one object's at a time, and stay."""
    chosen = []
    for address, size, name, file in sections:
        if re.match(r'^\.rodata\.(str|cst)', name):
            continue
        first = address // 4096 * 4096
        inside = range((address + 4095) // 4096 * 4096, (address + size) // 4096 * 4096, 4096)
        if len(inside) > 2:
            if sum(page in pages for page in inside) * 2 < len(inside):
                continue
        elif not any(page in pages for page in range(first, address + size, 4096)):
            continue
        m = re.match(r'^(.*)\((.*)\)$', file)
        where = f'*{os.path.basename(m[1])}:{m[2]}' if m else f'*{os.path.basename(file)}'
        chosen.append((f'{where}({name})', size))
    return chosen


def run_functions(build, tmp, stored):
    """The mangled names of the functions callgrind saw run in App during one start."""
    home, env = start_env(tmp, stored)
    # One file per process: a child forked before it runs another program is counted too.
    out = os.path.join(home, 'callgrind.out')
    child = subprocess.Popen(['xvfb-run', '-a', '-s', '-screen 0 1440x900x24', 'valgrind', '--tool=callgrind',
                              '--demangle=no', f'--callgrind-out-file={out}.%p',
                              os.path.join(build, 'app/macos/Tarvel')],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    time.sleep(RUN_SECONDS)
    # valgrind outlives xvfb-run while it writes its counts out.
    wait_for_group(child)
    run = set()
    for path in glob.glob(out + '.*'):
        run |= functions_in(path)
    if not run:
        sys.exit('callgrind saw nothing of App run')
    return run


def functions_in(path):
    """The functions in App a callgrind file counts."""
    names = {}
    current_object = None
    run = set()
    objects = {}
    with open(path, errors='replace') as f:
        for line in f:
            m = re.match(r'^(c?ob)=\((\d+)\)(?: (.*))?$', line.rstrip('\n'))
            if m:
                if m[3]:
                    objects[m[2]] = m[3]
                if m[1] == 'ob':
                    current_object = objects.get(m[2], '')
                continue
            m = re.match(r'^(c?fn)=\((\d+)\)(?: (.*))?$', line.rstrip('\n'))
            if m:
                if m[3]:
                    names[m[2]] = m[3]
                if m[1] == 'fn' and current_object and current_object.endswith('/libApp.so'):
                    run.add(re.sub(r"'\d+$", '', names[m[2]]))
    return run


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/bench'))
    for tool in ('valgrind', 'xvfb-run', 'ninja', 'nm', 'cc'):
        if not shutil.which(tool):
            sys.exit(f'{tool} is needed')
    with tempfile.TemporaryDirectory() as tmp:
        map_path = link_map(build, tmp)
        sections = text_sections(map_path)
        data = data_patterns(input_sections(map_path, '.rodata'),
                             read_pages(build, tmp, stored=False) | read_pages(build, tmp, stored=True))
        run = run_functions(build, tmp, stored=False) | run_functions(build, tmp, stored=True)
        symbols = {}
        nm = subprocess.run(['nm', '--defined-only', os.path.join(tmp, 'libApp.so')], check=True,
                            capture_output=True, text=True).stdout
        for line in nm.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] in 'tTwW':
                symbols.setdefault(parts[2], int(parts[0], 16))
    starts = [s[0] for s in sections]
    chosen = {}
    for name in run:
        address = symbols.get(name)
        if address is None:
            continue
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and sections[i][0] <= address < sections[i][0] + sections[i][1] and sections[i][2] != '.text':
            chosen.setdefault(sections[i][2], sections[i][0])
    ordered = sorted(chosen, key=chosen.get)
    with open(os.path.join(ROOT, 'app/startup_order.txt'), 'w') as f:
        f.write('/* Written by tools/startup_order/startup_order.py: the code App runs while the window starts,\n'
                '   gathered at the front of its code. A name no longer built matches nothing. */\n')
        for name in ordered:
            f.write(f'*({name})\n')
    sizes = {s[0]: s[1] for s in sections}
    print(f'code: {len(ordered)} sections, {sum(sizes[chosen[n]] for n in ordered)} bytes')
    with open(os.path.join(ROOT, 'app/startup_data.txt'), 'w') as f:
        f.write('/* Written by tools/startup_order/startup_order.py: the read-only data App reads while the\n'
                '   window starts, gathered at the front of its read-only data. A name no longer built matches\n'
                '   nothing. */\n')
        for line, _ in data:
            f.write(line + '\n')
    print(f'read-only data: {len(data)} sections, {sum(size for _, size in data)} bytes')


if __name__ == '__main__':
    main()
