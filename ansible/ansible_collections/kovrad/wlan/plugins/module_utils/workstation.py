# -*- coding: utf-8 -*-
# Copyright: the Kovrad WLAN maintainers
# Licence: none published. The maintainers have not published a licence for this software with
# it (LICENSE): ask them before you copy or pass it on. It is not under the GNU General Public
# License.

"""A workstation's drive tree as the modules read it: its drives, its NET.CFG where the exits
find it, the adapter section in it (never its code), and what its log folder records."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import re

HEADER = re.compile(r'^link[ \t]+driver[ \t]+(kvrad|kvradeth)[ \t]*$', re.IGNORECASE)
PLACEHOLDER_CODE = '0' * 18
MOBILITY_NAMES = {'off': 'Disabled', 'low_sensitivity': 'Low sensitivity', 'high_sensitivity': 'High sensitivity'}


def drive_folders(root, drives):
    """Drive letter -> host folder: root's folders a ... z (either case), then drives over them."""
    folders = {}
    if root is not None and os.path.isdir(root):
        for name in sorted(os.listdir(root)):
            if len(name) == 1 and name.isalpha() and os.path.isdir(os.path.join(root, name)):
                folders.setdefault(name.upper(), os.path.join(root, name))
    for key, folder in (drives or {}).items():
        letter = str(key).strip().rstrip(':').upper()
        if len(letter) == 1 and letter.isalpha():
            folders[letter] = folder
    return folders


def _entry(folder, name):
    """The entry of folder whose name is name but for case, as OS/2 looks names up, or None."""
    try:
        names = os.listdir(folder)
    except OSError:
        return None
    if name in names:
        return os.path.join(folder, name)
    for n in names:
        if n.upper() == name.upper():
            return os.path.join(folder, n)
    return None


def host_path(folders, os2name):
    """The host path of an OS/2 name (C:\\NETWARE\\NET.CFG), or None when a part is missing."""
    m = re.match(r'^([A-Za-z]):\\?(.*)$', os2name.strip())
    if not m or m.group(1).upper() not in folders:
        return None
    path = folders[m.group(1).upper()]
    for part in [p for p in m.group(2).split('\\') if p]:
        path = _entry(path, part)
        if path is None:
            return None
    return path


def find_netcfg(folders, bootdrive, variables):
    """Where the exits read NET.CFG: the folder of LSL.SYS along the boot drive's CONFIG.SYS
    SET PATH, else QIPIFILEDIR. (host path or None, its OS/2 folder or None)."""
    config = host_path(folders, '%s:\\CONFIG.SYS' % (bootdrive or 'C'))
    if config is not None:
        try:
            with open(config, 'rb') as f:
                lines = f.read().decode('latin-1').splitlines()
        except (IOError, OSError):
            lines = []
        for line in lines:
            m = re.match(r'^\s*set\s+path\s*=\s*(.*)$', line, re.IGNORECASE)
            if not m:
                continue
            for entry in [e.strip() for e in m.group(1).split(';') if e.strip()]:
                folder = host_path(folders, entry)
                if folder is not None and _entry(folder, 'LSL.SYS') is not None:
                    return _entry(folder, 'NET.CFG'), entry.rstrip('\\')
    filedir = (variables or {}).get('QIPIFILEDIR')
    if filedir:
        folder = host_path(folders, filedir)
        if folder is not None:
            return _entry(folder, 'NET.CFG'), filedir.rstrip('\\')
    return None, None


def read_adapter(path):
    """The adapter section of NET.CFG at path: present, and its values but the code, which is
    only said to be set or not."""
    facts = {'present': False}
    try:
        with open(path, 'rb') as f:
            lines = f.read().decode('latin-1').replace('\r\n', '\n').split('\n')
    except (IOError, OSError, TypeError):
        return facts
    inside = False
    for line in lines:
        if not inside:
            m = HEADER.match(line.rstrip('\r'))
            if m:
                inside = True
                driver = m.group(1).upper()
                facts.update(present=True, driver=driver, code_set=False,
                             base_type='Others' if driver == 'KVRAD' else 'OS/2 Ethernet bridged')
            continue
        if line.strip() and not line[:1].isspace():
            break
        words = line.split()
        if not words:
            continue
        key, rest = words[0].lower(), words[1:]
        if key == 'network_id' and rest:
            facts['network_name'] = rest[0]
        elif key == 'station_name' and rest:
            facts['workstation_name'] = rest[0]
        elif key == 'country_code' and rest:
            facts['country_code'] = rest[0]
        elif key == 'compression' and rest:
            facts['compression'] = rest[0].lower() == 'yes'
        elif key == 'data_masking' and rest:
            facts['data_masking'] = rest[0].lower()
        elif key == 'mobility' and rest:
            facts['mobility'] = MOBILITY_NAMES.get(rest[0].lower(), rest[0])
        elif key == 'node' and rest[:1] and rest[0].lower() == 'address' and len(rest) > 1:
            facts['laa'] = rest[1]
        elif key == 'encoded_name':
            # Whether a code is set, never the code: the placeholder of a new section is none.
            facts['code_set'] = bool(rest) and rest[0] != PLACEHOLDER_CODE
    return facts


def log_state(log_dir):
    """What the installation whose log folder is log_dir left: its result as the record says
    it (applied, cut short, rolled back, undone; nothing applied when the folder holds no
    record), or None when there is no such folder."""
    if log_dir is None or not os.path.isdir(log_dir):
        return None
    manifest = os.path.join(log_dir, 'manifest')
    state = None
    try:
        with open(manifest) as f:
            for line in f:
                if line.startswith('state\t'):
                    state = line.split('\t', 1)[1].strip()
                    break
    except (IOError, OSError):
        return 'nothing applied'
    return {'pending': 'cut short', 'applied': 'applied', 'rolled back': 'rolled back',
            'undone': 'undone'}.get(state, 'unknown')
