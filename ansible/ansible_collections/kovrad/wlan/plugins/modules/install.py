#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the Kovrad WLAN maintainers
# Licence: none published. The maintainers have not published a licence for this software with
# it (LICENSE): ask them before you copy or pass it on. It is not under the GNU General Public
# License.

"""kovrad.wlan.install: one unattended installation of the adapter's software on a target."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: install
short_description: Install the Kovrad wireless LAN adapter's software on a workstation's drive tree
description:
  - Runs C(kvhost install --json) on the target, unattended, for one OS/2 workstation whose drives
    are folders of the target, partitions of its disk images or folders it reaches over SSH. The exits C(search), C(kvsoft), C(kvsecu) and C(kvdel) run in turn;
    the two dialogs are played from answers that the module writes from its parameters.
  - The installation is all or nothing. A second run with the same values changes nothing and
    reports C(ok), not C(changed).
  - The security code is never written to a file. The module hands C(kvhost) its profile and the
    answers of both dialogs through pipes (C(/dev/fd/N)), so that nothing it hands over is a file on the
    target, and nothing is left behind, whatever ends the module.
  - Every value is checked as the dialogs will check it (5 to 8 letters and digits for the names,
    12 hexadecimal digits for the LAA, 18 for the code and its checksum) before anything runs. A
    value they would refuse, or cut to their field's length, fails the task naming the parameter.
  - The installation's temporary files (the help library and C(kvdel)'s list) are laid from the
    installation source into C(C:\INSTTEMP.KVR), as the installer lays them, when the source holds
    them; C(kvdel) removes them again at the end.
  - Name the drives with I(root) and/or I(drives), or give a profile that is on the target with
    I(profile). The dialog values come from the parameters in both cases; the profile's own
    C(answers) lines are not used.
version_added: 1.1.0
author:
  - Kovrad WLAN maintainers (!UNKNOWN)
requirements:
  - C(kvhost) 1.1.0 or later on the target (Debian package C(kovrad-wlan)), with C(install --json)
    and C(--answers-file)
  - python3 on the target
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details: Runs C(kvhost install --check) on a private view of the drives; nothing of the tree
      changes, and the dry run keeps no log folder on the target unless I(keep_check_log) is set.
      C(changed) tells whether the installation would change a file.
  diff_mode:
    support: full
    details: Returns the unified diff of every file that changed (in check mode, would change),
      NET.CFG first, the security code masked.
  platform:
    platforms: posix
options:
  root:
    description:
      - The folder of the target that holds the drive folders C(a) ... C(z) (either case).
      - With I(drives), a drive named there wins over root's entry.
      - Required unless I(drives) or I(profile) is given.
    type: path
  drives:
    description:
      - The drives one by one, a drive letter (C(C) or C(C:)) to a folder of the target, to
        C(image FILE partition N) (partition N, from 1, of a disk image of the target) or to
        C(ssh [USER@]HOST:PATH) (a folder of a workstation the target reaches over SSH), as a
        profile's C(drive) lines write them.
    type: dict
  bootdrive:
    description:
      - The boot drive's letter, whose C(CONFIG.SYS) tells where the NetWare client lives.
      - C(kvhost) takes C(C) when it is not given.
    type: str
  variables:
    description:
      - Variables published in the installation's variable pool before the first exit, name to
        value, such as C(QIPIFILEDIR) (the adapter software's folder, where NET.CFG is created when
        C(CONFIG.SYS) leads to no C(LSL.SYS)) and C(QIPISESSION) (the drive of the installation
        source, which holds the countries and frequency files).
      - Values are text; a value may not hold a double quote or a line break.
    type: dict
  profile:
    description:
      - An installation profile on the target (see C(man 5 kvhost-profile)) that names the drives,
        the variables and the exits, instead of I(root), I(drives), I(bootdrive) and I(variables).
    type: path
  network_name:
    description:
      - The network name (field 7106 of the software dialog), 5 to 8 letters and digits.
    type: str
    required: true
  workstation_name:
    description:
      - The workstation name (field 7107), 5 to 8 letters and digits.
    type: str
    required: true
  country:
    description:
      - The country, exactly as the dialog's country list shows it, for example
        C(United States and Canada) or C(Germany).
    type: str
    required: true
  compression:
    description:
      - Whether the adapter compresses data (check box 7101). On, as the dialog has it for a new
        adapter section.
    type: bool
    default: true
  base_type:
    description:
      - The base type (list 7116). The dialog has none of its own for a new adapter section (it
        asks for one); the module takes C(OS/2 Ethernet bridged).
    type: str
    choices: ['OS/2 Ethernet bridged', 'Others']
    default: OS/2 Ethernet bridged
  mobility:
    description:
      - The mobility (list 7119).
      - When not given, what the dialog chooses for the base type, C(Low sensitivity) for
        C(OS/2 Ethernet bridged) and C(Disabled) for C(Others).
    type: str
    choices: ['Disabled', 'Low sensitivity', 'High sensitivity']
  laa:
    description:
      - The locally administered address (field 7117), 12 hexadecimal digits, in either case.
      - When not given or empty, the field is cleared and the adapter keeps its universally
        administered address.
    type: str
  security_code:
    description:
      - The workstation security code (field 8301 of the security dialog), 18 hexadecimal digits
        as the base station operator hands them out, the last two the checksum of the others.
      - Never logged, never written to a file, never in the task's result. Keep it in Ansible
        Vault.
    type: str
    required: true
  data_masking:
    description:
      - Whether data masking is enabled (check box 8302).
    type: bool
    default: true
  kvhost:
    description:
      - The path of the C(kvhost) program on the target.
      - By default, C(kvhost) found on the target's C(PATH).
    type: path
  log_dir:
    description:
      - The installation's log folder on the target (C(--log)). It keeps the exits' transcripts,
        the trace file, and the originals of the changed files, which C(kvhost undo LOGDIR) puts
        back.
      - By default, the folder C(kvhost) chooses, C($XDG_STATE_HOME/kvhost/install-<time>-<pid>).
      - In check mode the dry run keeps no log folder (see I(keep_check_log)).
    type: path
  keep_check_log:
    description:
      - In check mode, keep the dry run's transcripts and trace file in I(log_dir). By default a
        dry run leaves nothing on the target, and a real installation's log folder is not touched.
    type: bool
    default: false
  wait:
    description:
      - When another installation holds one of the drives, wait for it to end (C(true)) or fail
        at once (C(false), C(kvhost --no-wait)).
    type: bool
    default: true
notes:
  - A value the dialogs would refuse or cut (names of 5 to 8 letters and digits, an LAA of 12
    hexadecimal digits or none, a code of 18 hexadecimal digits whose last two are the checksum of
    the others), and any line break or NUL byte, fail the task before C(kvhost) runs, with the
    dialog's own message and the parameter; the code itself is never quoted. A value only the
    dialog can judge (a country not in its list) fails the same way once the dialog refused it,
    and the result's C(answers_field) names the parameter at fault.
  - C(man kvhost) on the target tells the rest of C(kvhost install), C(man 5 kvhost-profile) the
    profile's directives.
  - Let Ansible send the module over the connection rather than through a file on the target
    (C(pipelining = true) in C(ansible.cfg)), so that the module's arguments, the code among them,
    never reach the target's disk either.
"""

EXAMPLES = r"""
- name: Install the adapter's software on a workstation whose drive folders are in /srv/os2/desk0042
  kovrad.wlan.install:
    root: /srv/os2/desk0042
    variables:
      QIPIFILEDIR: 'C:\KOVRAD'
      QIPISESSION: A
    network_name: SALES01
    workstation_name: DESK0042
    country: United States and Canada
    compression: true
    base_type: OS/2 Ethernet bridged
    mobility: Low sensitivity
    laa: 40000000ab01
    security_code: "{{ vault_security_code }}"
    data_masking: true

- name: Drives one by one, the installation source shared by every workstation of this machine
  kovrad.wlan.install:
    drives:
      C: /srv/os2/desk0042/c
      A: /srv/os2/install-source
    bootdrive: C
    variables:
      QIPIFILEDIR: 'C:\KOVRAD'
      QIPISESSION: A
    network_name: SALES01
    workstation_name: DESK0042
    country: Germany
    base_type: Others
    security_code: "{{ vault_security_code }}"
    log_dir: /var/log/kovrad/desk0042
  register: kovrad

- name: What the installation did
  ansible.builtin.debug:
    msg: "{{ kovrad.status }}: {{ kovrad.files | map(attribute='name') | join(', ') }} (log: {{ kovrad.log_dir }})"

- name: A profile on the target names the drives and the variables
  kovrad.wlan.install:
    profile: /srv/os2/desk0042.profile
    network_name: SALES01
    workstation_name: DESK0042
    country: United States and Canada
    security_code: "{{ vault_security_code }}"

# Run the playbook with --check --diff to see what each NET.CFG would become; nothing changes.
"""

RETURN = r"""
status:
  description: What became of the installation.
  returned: when kvhost answered
  type: str
  choices: [completed, cancelled, failed, unusable]
  sample: completed
exit_status:
  description: The exit status of C(kvhost install), 0 completed (or nothing to change), 1
    cancelled or interrupted, 2 failed, 3 unusable.
  returned: when kvhost answered
  type: int
  sample: 0
changed:
  description: Whether a file of the drive tree changed (in check mode, would change). C(false)
    when the workstation was already installed with these values.
  returned: always
  type: bool
  sample: true
check:
  description: Whether this was a dry run (check mode).
  returned: when kvhost answered
  type: bool
  sample: false
message:
  description: For a person, what happened; the reason when it did not complete.
  returned: when kvhost answered
  type: str
  sample: every exit completed
exits:
  description: Each exit of the installation, in the order they ran or would have run.
  returned: when kvhost answered
  type: list
  elements: dict
  contains:
    name:
      description: The exit, C(search), C(kvsoft), C(kvsecu) or C(kvdel).
      type: str
      sample: kvsecu
    result:
      description: What became of it.
      type: str
      choices: [completed, cancelled, failed, unusable, not run]
      sample: completed
    seconds:
      description: How long it ran.
      type: float
      sample: 0.12
    why:
      description: For a person, why it did not complete; empty when it did.
      type: str
      sample: ''
    messages:
      description: The message boxes it showed, each with C(title), C(text) and C(style).
      type: list
      elements: dict
      sample: [{"title": "Installation Warning", "text": "LAA parameter is not valid", "style": 16448}]
    answers_line:
      description: The line of its answers that led to the end, C(file), C(line) and C(text); null
        when none did. The code is masked in C(text). After a validation warning, C(control) is the
        id of the dialog's field at fault (the one the dialog went back to), else null.
      type: dict
      sample: {"file": "kvsoft answers", "line": 8, "text": "press 7102", "control": 7106}
files:
  description: The files that changed (in check mode, would change).
  returned: when kvhost answered
  type: list
  elements: dict
  contains:
    name:
      description: The file's OS/2 name.
      type: str
      sample: C:\NETWARE\NET.CFG
    path:
      description: Where it lies on the target.
      type: str
      sample: /srv/os2/desk0042/c/NETWARE/NET.CFG
    change:
      description: How it changed.
      type: str
      choices: [created, changed, deleted]
      sample: changed
diff:
  description: In diff mode, the unified diff of the files that changed (or would change), the
    security code masked, as C(prepared) text.
  returned: in diff mode, when a file changes (or would change)
  type: dict
  sample: {"prepared": "--- C:/NETWARE/NET.CFG (now) ..."}
log_dir:
  description: The installation's log folder on the target.
  returned: when kvhost answered
  type: str
  sample: /var/log/kovrad/desk0042
before_dir:
  description: Where the originals of the changed files were kept (for C(kvhost undo)); null
    when nothing changed or in check mode.
  returned: when kvhost answered
  type: str
  sample: /var/log/kovrad/desk0042/before
cut_short:
  description: The installations cut short on these drives before (kvhost killed, a crash
    during their apply) that this one completed, or took back where what they were to write was
    lost, before its exits ran; each with C(log_dir) and C(result), C(completed) or C(taken back).
    C(changed) is true when there is one.
  returned: when kvhost answered
  type: list
  elements: dict
  sample: [{"log_dir": "/var/log/kovrad/desk0042", "result": "completed"}]
answers_field:
  description: When the installation did not complete because of a value, the parameter at fault,
    such as C(security_code) or C(country); null when no value is at fault.
  returned: failure
  type: str
  sample: security_code
stderr:
  description: What kvhost printed on standard error (its progress).
  returned: when kvhost ran
  type: str
  sample: "[1/4] search started ..."
"""

import json
import os
import re
import signal
import subprocess

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes, to_text
from ansible.module_utils.common.validation import check_type_path

BASE_TYPES = ('OS/2 Ethernet bridged', 'Others')
MOBILITIES = ('Disabled', 'Low sensitivity', 'High sensitivity')

# What the dialog itself chooses when the base type is picked, and so the default.
MOBILITY_OF_BASE = {'OS/2 Ethernet bridged': 'Low sensitivity', 'Others': 'Disabled'}

# The dialogs' fields, by control id: kvhost names the field a validation warning is about
# (answers_line.control), the one the dialog went back to.
CONTROLS = {
    7106: 'network_name', 7107: 'workstation_name', 7108: 'country', 7101: 'compression',
    7116: 'base_type', 7119: 'mobility', 7117: 'laa', 8301: 'security_code', 8302: 'data_masking',
}

BAD_NETWORK_NAME = 'Network Name must be 5 to 8 alphanumeric characters without space.'
BAD_WORKSTATION_NAME = 'Workstation Name must be 5 to 8 alphanumeric characters without space.'
BAD_LAA = 'LAA parameter is not valid'
BAD_CODE_FORM = 'Workstation Security Code must be 18 hexadecimal characters (0 through 9 and A through F).'
BAD_CODE = 'Workstation Security Code is incorrect. Please check and try again.'

# The validation warnings of the two dialogs, each naming the field it is about: what tells the
# field at fault when kvhost does not name its control (an older kvhost).
WARNINGS = {
    'kvsoft': {
        BAD_NETWORK_NAME: 'network_name',
        BAD_WORKSTATION_NAME: 'workstation_name',
        'Country Type is mandatory.': 'country',
        'Base type is a mandatory parameter': 'base_type',
        BAD_LAA: 'laa',
    },
    'kvsecu': {BAD_CODE_FORM: 'security_code', BAD_CODE: 'security_code'},
}

# The box a dialog shows when it finds no help library: its F1 has nothing to show, which an
# unattended installation, where nobody presses F1, does not miss.
NO_HELP = 'Help facility creation failed!'

STATUS_PHRASES = {
    'failed': 'The installation failed',
    'cancelled': 'The installation was cancelled',
    'unusable': 'The installation could not be run',
}

VARIABLE_NAME = re.compile(r'^[^=\s\x00-\x20]+$')
NAME = re.compile(r'^[A-Za-z0-9]{5,8}$')
LAA = re.compile(r'^([0-9A-Fa-f]{12})?$')
CODE_FORM = re.compile(r'^[0-9A-Fa-f]{18}$')
# A drive that kvhost mounts, as a profile's drive line writes it after the letter.
IMAGE_DRIVE = re.compile(r'^image (.+) partition ([1-9][0-9]{0,2})$')
SSH_DRIVE = re.compile(r'^ssh ((?:[A-Za-z0-9_][A-Za-z0-9._-]*@)?(?:[A-Za-z0-9][A-Za-z0-9._-]*|\[[0-9A-Fa-f:.]+\]):.+)$')


def crc_table():
    """The table of the security dialog's check value of a code: the CRC-8 (polynomial 0x07)
    of each byte, but entry 0x2F, 0xCB, as in the table the issued codes were made with."""
    table = []
    for byte in range(256):
        c = byte
        for dummy in range(8):
            c = ((c << 1) ^ 0x07) & 0xFF if c & 0x80 else (c << 1) & 0xFF
        table.append(c)
    table[0x2F] = 0xCB
    return table


CRC_TABLE = crc_table()


def code_checks_out(code):
    """Whether the last two hexadecimal digits of an 18-digit code are the check value of the
    eight bytes before them, as the security dialog computes it: the table step comes between
    the bytes, not after the last one."""
    data = bytearray.fromhex(code[:16])
    c = CRC_TABLE[0] ^ data[0]
    for b in data[1:]:
        c = CRC_TABLE[c] ^ b
    return '%02X' % c == code[16:].upper()


def answers_scripts(p):
    """The answers of the two dialogs, as lists of (line, parameter) in the order they are
    played; the parameter is None for the OK button, which is what checks the values."""
    mobility = p['mobility'] or MOBILITY_OF_BASE[p['base_type']]
    soft = [
        ('type 7106 ' + p['network_name'], 'network_name'),
        ('type 7107 ' + p['workstation_name'], 'workstation_name'),
        ('select 7108 ' + p['country'], 'country'),
        ('check 7101 ' + ('on' if p['compression'] else 'off'), 'compression'),
        # The base type before the mobility: picking a base type moves the mobility.
        ('select 7116 ' + p['base_type'], 'base_type'),
        ('select 7119 ' + mobility, 'mobility'),
        ('type 7117 ' + (p['laa'] or ''), 'laa'),
        ('press 7102', None),
    ]
    secu = [
        ('type 8301 ' + p['security_code'], 'security_code'),
        ('check 8302 ' + ('on' if p['data_masking'] else 'off'), 'data_masking'),
        ('press 8303', None),
    ]
    return {'kvsoft': soft, 'kvsecu': secu}


def script_text(lines):
    return ''.join(line + '\n' for line, dummy in lines)


def check_values(p):
    """The first value the dialogs would refuse, cut or could not be given: (parameter, why),
    in the dialogs' own words where they have them. The code is never quoted."""
    for name in ('network_name', 'workstation_name', 'country', 'laa', 'security_code'):
        value = p[name]
        if value is not None and any(c in value for c in '\r\n\x00'):
            return name, '%s holds a line break or a NUL byte' % name
    checks = (
        ('network_name', NAME, BAD_NETWORK_NAME),
        ('workstation_name', NAME, BAD_WORKSTATION_NAME),
        ('laa', LAA, BAD_LAA),
        ('security_code', CODE_FORM, BAD_CODE_FORM),
    )
    for name, form, why in checks:
        if p[name] is not None and not form.match(p[name]):
            return name, why
    if not code_checks_out(p['security_code']):
        return 'security_code', BAD_CODE
    if not p['country'].strip():
        return 'country', 'Country Type is mandatory.'
    return None


def quoted(word):
    # A profile groups a word in double quotes and has no escapes: every word is quoted, and a
    # word that holds a quote or a line break cannot be written (refused before this).
    return '"' + word + '"'


def drive_letter(text):
    s = to_text(text).strip()
    if len(s) == 2 and s[1] == ':':
        s = s[0]
    if len(s) != 1 or not ('A' <= s.upper() <= 'Z'):
        return None
    return s.upper()


def plain_text(value):
    return value is not None and not any(c in value for c in '"\r\n\x00')


def drive_folder(folders, root, letter):
    """The folder of drive letter: named one by one, else root's a ... z in either case."""
    if letter in folders:
        return folders[letter]
    if root is not None:
        for name in (letter.lower(), letter):
            if os.path.isdir(os.path.join(root, name)):
                return os.path.join(root, name)
    return None


def profile_text(module):
    """The profile of root, drives, bootdrive and variables, with the lay lines of the
    installation's temporary files. Fails the module on a value that a profile cannot hold or a
    folder that is not there."""
    p = module.params
    lines = ['# written by kovrad.wlan.install']
    root = None
    if p['root'] is not None:
        root = os.path.abspath(p['root'])
        if not os.path.isdir(root):
            module.fail_json(msg='root: %s is not a folder of the target' % root, answers_field='root')
        if not plain_text(root):
            module.fail_json(msg='root: a path with a double quote or a line break cannot be used',
                             answers_field='root')
        lines.append('root ' + quoted(root))
    folders = {}
    mounted = set()  # the drives that kvhost mounts: disk images, folders over SSH
    for key, folder in sorted((p['drives'] or {}).items()):
        letter = drive_letter(key)
        if letter is None:
            module.fail_json(msg='drives: %r is not a drive letter' % key, answers_field='drives')
        value = to_text(folder)
        # A partition of a disk image, or a folder over SSH: as a profile writes them.
        image = IMAGE_DRIVE.match(value)
        remote = SSH_DRIVE.match(value)
        if image:
            path = os.path.abspath(check_type_path(image.group(1)))
            if not os.path.isfile(path) or not plain_text(path):
                module.fail_json(msg='drives: %s: %s is no disk image of the target' % (letter, path),
                                 answers_field='drives')
            mounted.add(letter)
            lines.append('drive %s image %s partition %s' % (letter, quoted(path), image.group(2)))
            continue
        if remote:
            if not plain_text(remote.group(1)):
                module.fail_json(msg='drives: %s: a path with a double quote or a line break cannot be used'
                                 % letter, answers_field='drives')
            mounted.add(letter)
            lines.append('drive %s ssh %s' % (letter, quoted(remote.group(1))))
            continue
        folder = os.path.abspath(check_type_path(value))
        if not os.path.isdir(folder):
            module.fail_json(msg='drives: %s: %s is not a folder of the target' % (letter, folder),
                             answers_field='drives')
        if not plain_text(folder):
            module.fail_json(msg='drives: %s: a path with a double quote or a line break cannot be used'
                             % letter, answers_field='drives')
        folders[letter] = folder
        lines.append('drive %s %s' % (letter, quoted(folder)))
    if p['bootdrive'] is not None:
        letter = drive_letter(p['bootdrive'])
        if letter is None:
            module.fail_json(msg='bootdrive: %r is not a drive letter' % p['bootdrive'],
                             answers_field='bootdrive')
        lines.append('bootdrive ' + letter)
    source = 'A'
    for name, value in (p['variables'] or {}).items():
        name = to_text(name)
        if not VARIABLE_NAME.match(name):
            module.fail_json(msg='variables: %r is not a variable name' % name, answers_field='variables')
        if isinstance(value, (dict, list)):
            module.fail_json(msg='variables: %s: the value must be text' % name, answers_field='variables')
        value = '' if value is None else to_text(value)
        if not plain_text(value):
            module.fail_json(msg='variables: %s: a value with a double quote or a line break cannot be used'
                             % name, answers_field='variables')
        if name == 'QIPISESSION' and value[:1].isalpha():
            source = value[0].upper()
        lines.append('set ' + quoted(name + '=' + value))
    # The installation's temporary files, as the installer lays them before the first exit: the
    # help library, which the dialogs open, and kvdel's list, by which kvdel removes them again
    # at the end, so that the installation leaves nothing of them. Laid when the installation
    # source holds both.
    source_dir = drive_folder(folders, root, source)
    if source_dir is not None and ('C' in mounted or drive_folder(folders, root, 'C') is not None) and \
            all(os.path.isfile(os.path.join(source_dir, f)) for f in ('KVRIHPLB.HLP', 'KVRDEL.LST')):
        for f in ('KVRIHPLB.HLP', 'KVRDEL.LST'):
            lines.append('lay %s:\\%s C:\\INSTTEMP.KVR\\%s' % (source, f, f))
    return ''.join(line + '\n' for line in lines)


def exit_at_fault(doc):
    """The first exit that ran and did not complete, or None."""
    for ex in doc.get('exits') or []:
        if isinstance(ex, dict) and ex.get('result') not in ('completed', 'not run'):
            return ex
    return None


def field_at_fault(ex, scripts):
    """The parameter whose answers line ended the exit's dialog, or None. An entry's own line
    (a country not in the list) names it; at the OK button's line, the field its warning is
    about: the control kvhost names, else the warning's text."""
    name = ex.get('name')
    lines = scripts.get(name)
    if not lines:
        return None
    at = ex.get('answers_line')
    if isinstance(at, dict) and isinstance(at.get('line'), int) and 1 <= at['line'] <= len(lines):
        field = lines[at['line'] - 1][1]
        if field is not None:
            return field
    if isinstance(at, dict) and at.get('control') in CONTROLS:
        return CONTROLS[at['control']]
    for box in reversed(ex.get('messages') or []):
        if isinstance(box, dict):
            field = WARNINGS.get(name, {}).get(to_text(box.get('text', '')).strip())
            if field is not None:
                return field
    return None


def exit_message(ex, doc):
    """The message that tells why: the exit's own warning or error box for a failure, else what
    kvhost says of the exit, else of the installation."""
    if ex is not None and ex.get('result') == 'failed':
        for box in reversed(ex.get('messages') or []):
            if isinstance(box, dict) and box.get('title') in ('Installation Warning', 'Installation Error') \
                    and box.get('text') != 'Help error!':
                return to_text(box.get('text'))
    if ex is not None and ex.get('why'):
        return to_text(ex['why'])
    return to_text(doc.get('message') or 'kvhost gave no reason')


def failure_message(doc, ex, field):
    status = doc.get('status')
    text = exit_message(ex, doc).rstrip()
    msg = STATUS_PHRASES.get(status, 'The installation did not complete')
    msg += (' in %s: %s' % (ex.get('name'), text)) if ex is not None else ': ' + text
    if field is not None:
        msg += ' (parameter %s)' % field
    return msg


def without_help_box(exits):
    """The exits with the missing help library's box taken out of their messages."""
    for ex in exits or []:
        if isinstance(ex, dict) and isinstance(ex.get('messages'), list):
            ex['messages'] = [m for m in ex['messages'] if not (isinstance(m, dict) and m.get('text') == NO_HELP)]
    return exits


def name_private_paths(value, names):
    """value with the module's pipes replaced by what they held."""
    if isinstance(value, str):
        for path, name in names.items():
            value = value.replace(path, name)
        return value
    if isinstance(value, list):
        return [name_private_paths(v, names) for v in value]
    if isinstance(value, dict):
        return dict((k, name_private_paths(v, names)) for k, v in value.items())
    return value


def pipe_of(module, text, field):
    """The read end of a pipe that holds text whole, its write end closed: kvhost reads it to
    its end at once, and nothing of it is ever a file."""
    data = to_bytes(text)
    if len(data) > 60000:
        module.fail_json(msg='%s: the installation\'s %s is too large for the pipe it is handed through'
                         % (field, field), answers_field=field)
    r, w = os.pipe()
    try:
        os.write(w, data)
    finally:
        os.close(w)
    return r


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return 'signal %d' % number


def run_kvhost(module, args, fds):
    """kvhost's exit status, standard output and standard error (text). Started directly rather
    than through AnsibleModule.run_command, whose hook in the child (its signal handlers put
    back) makes Python fork the module's whole process where it can otherwise spawn kvhost
    without copying it (3 ms a workstation); the child's signals are reset all the same
    (restore_signals), and it reads nothing: its input is /dev/null."""
    try:
        proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                close_fds=True, pass_fds=fds, restore_signals=True)
    except OSError as e:
        module.fail_json(msg='kvhost: cannot run %s: %s' % (args[0], e), answers_field='kvhost', changed=False)
    out, err = proc.communicate()
    return proc.returncode, to_text(out, errors='surrogate_or_replace'), to_text(err, errors='surrogate_or_replace')


def run(module):
    p = module.params
    scripts = answers_scripts(p)

    kvhost = p['kvhost'] or module.get_bin_path('kvhost')
    if not kvhost:
        module.fail_json(msg='kvhost is not on the PATH of the target: install the kovrad-wlan package, '
                             'or give its path as kvhost', answers_field='kvhost')
    if not os.access(kvhost, os.X_OK):
        module.fail_json(msg='kvhost: %s is not a program the target can run' % kvhost, answers_field='kvhost')

    # The profile and both dialogs' answers go to kvhost through pipes: nothing the module
    # hands over is ever a file, so nothing is left to remove, whatever ends the module.
    fds = []
    try:
        if p['profile'] is not None:
            profile = os.path.abspath(p['profile'])
            if not os.path.isfile(profile):
                module.fail_json(msg='profile: %s is not a file of the target' % profile, answers_field='profile')
        else:
            fds.append(pipe_of(module, profile_text(module), 'profile'))
            profile = '/dev/fd/%d' % fds[-1]
        fds.append(pipe_of(module, script_text(scripts['kvsoft']), 'kvsoft answers'))
        soft = '/dev/fd/%d' % fds[-1]
        fds.append(pipe_of(module, script_text(scripts['kvsecu']), 'kvsecu answers'))
        secu = '/dev/fd/%d' % fds[-1]

        args = [kvhost, 'install', profile, '--json', '--answers-file', 'kvsoft=' + soft,
                '--answers-file', 'kvsecu=' + secu]
        if module.check_mode:
            args.append('--check')
        if not p['wait']:
            args.append('--no-wait')
        # A dry run keeps no log folder unless asked to: it leaves no trace on the target.
        if p['log_dir'] is not None and (not module.check_mode or p['keep_check_log']):
            args += ['--log', os.path.abspath(p['log_dir'])]
        rc, out, err = run_kvhost(module, args, fds)
    finally:
        for fd in fds:
            os.close(fd)

    names = {soft: 'kvsoft answers', secu: 'kvsecu answers'}
    if p['profile'] is None:
        names[profile] = "the module's profile"
    err = name_private_paths(err, names)
    try:
        doc = json.loads(out)
        if not isinstance(doc, dict) or 'status' not in doc:
            raise ValueError('not a document')
    except ValueError:
        if '--json' in err or '--answers-file' in err:
            why = '%s does not know install --json and --answers-file: the module needs kvhost 1.1.0 or later' % kvhost
        elif rc < 0:
            why = ('kvhost was ended by %s before it reported: the tree is as it was, or an apply it had '
                   'begun is completed by the next installation on it' % signal_name(-rc))
        else:
            why = 'kvhost printed no JSON document (exit status %d)' % rc
        module.fail_json(msg=why, rc=rc, stderr=err, changed=False)

    doc = name_private_paths(doc, names)
    result = dict((key, doc.get(key)) for key in
                  ('status', 'exit_status', 'check', 'message', 'exits', 'files', 'log_dir', 'before_dir'))
    result['cut_short'] = doc.get('cut_short') or []
    result['exits'] = without_help_box(result['exits'])
    result['changed'] = bool(doc.get('changed'))
    result['stderr'] = err
    if module._diff and doc.get('diff'):
        result['diff'] = {'prepared': to_text(doc['diff'])}

    if doc['status'] == 'completed':
        module.exit_json(**result)
    ex = exit_at_fault(doc)
    field = field_at_fault(ex, scripts) if ex is not None else None
    module.fail_json(msg=failure_message(doc, ex, field), answers_field=field, **result)


ARGUMENT_SPEC = dict(
    root=dict(type='path'),
    drives=dict(type='dict'),
    bootdrive=dict(type='str'),
    variables=dict(type='dict'),
    profile=dict(type='path'),
    network_name=dict(type='str', required=True),
    workstation_name=dict(type='str', required=True),
    country=dict(type='str', required=True),
    compression=dict(type='bool', default=True),
    base_type=dict(type='str', choices=list(BASE_TYPES), default=BASE_TYPES[0]),
    mobility=dict(type='str', choices=list(MOBILITIES)),
    laa=dict(type='str'),
    security_code=dict(type='str', required=True, no_log=True),
    data_masking=dict(type='bool', default=True),
    kvhost=dict(type='path'),
    log_dir=dict(type='path'),
    keep_check_log=dict(type='bool', default=False),
    wait=dict(type='bool', default=True),
)


def main():
    module = AnsibleModule(
        argument_spec=ARGUMENT_SPEC,
        mutually_exclusive=[('profile', 'root'), ('profile', 'drives'), ('profile', 'bootdrive'),
                            ('profile', 'variables')],
        required_one_of=[('root', 'drives', 'profile')],
        supports_check_mode=True,
    )
    # Every value as the dialogs will check it, before anything runs on the target.
    bad = check_values(module.params)
    if bad is not None:
        module.fail_json(msg='%s (parameter %s)' % (bad[1], bad[0]), answers_field=bad[0])
    run(module)


if __name__ == '__main__':
    main()
