#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the Kovrad WLAN maintainers

"""kovrad.wlan.install: one unattended installation of the adapter's software on a target."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: install
short_description: Install the Kovrad wireless LAN adapter's software on a workstation's drive tree
description:
  - Runs C(kvhost install --json) on the target, unattended, for one OS/2 workstation whose drives
    are folders of the target. The exits C(search), C(kvsoft), C(kvsecu) and C(kvdel) run in turn;
    the two dialogs are played from answers that the module writes from its parameters.
  - The installation is all or nothing. A second run with the same values changes nothing and
    reports C(ok), not C(changed).
  - The security code is never written to a file. Its answers go to C(kvhost) through a pipe
    (C(--answers-file kvsecu=/dev/fd/N)). Everything else the module writes (the profile and the
    answers of the software dialog) goes in a private temporary folder (mode 0700) that is removed
    in every case.
  - Name the drives with I(root) and/or I(drives), or give a profile that is on the target with
    I(profile). The dialog values come from the parameters in both cases; the profile's own
    C(answers) lines are not used.
version_added: 1.1.0
author:
  - Kovrad WLAN maintainers (kovrad-wlan@example.org)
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
      changes. C(changed) tells whether the installation would change a file.
  diff_mode:
    support: full
    details: Returns the unified diff C(kvhost) prints of every file that changes (or would
      change), NET.CFG first, the security code masked.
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
      - Whether the adapter compresses data (check box 7101).
    type: bool
    default: false
  base_type:
    description:
      - The base type (list 7116).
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
    type: path
  wait:
    description:
      - When another installation holds one of the drives, wait for it to end (C(true)) or fail
        at once (C(false), C(kvhost --no-wait)).
    type: bool
    default: true
notes:
  - Line breaks, NUL bytes, and texts longer than the dialog's field (8 characters for the names,
    12 for the LAA, 18 for the code), are refused before C(kvhost) runs, since the dialog would
    silently cut them.
  - The checks of the values themselves (5 to 8 letters and digits, the code's checksum, ...) are
    the dialogs'. A value they refuse fails the task with the dialog's own message, and the
    result's C(answers_field) names the parameter at fault.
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
  returned: in diff mode, when a file changes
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
import shutil
import signal
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_bytes, to_text

BASE_TYPES = ('OS/2 Ethernet bridged', 'Others')
MOBILITIES = ('Disabled', 'Low sensitivity', 'High sensitivity')

# What the dialog itself chooses when the base type is picked, and so the default.
MOBILITY_OF_BASE = {'OS/2 Ethernet bridged': 'Low sensitivity', 'Others': 'Disabled'}

# The dialogs' entry fields cut what does not fit: a longer value would be installed cut short.
FIELD_LIMITS = {'network_name': 8, 'workstation_name': 8, 'laa': 12, 'security_code': 18}

# The dialogs' fields, by control id: kvhost names the field a validation warning is about
# (answers_line.control), the one the dialog went back to.
CONTROLS = {
    7106: 'network_name', 7107: 'workstation_name', 7108: 'country', 7101: 'compression',
    7116: 'base_type', 7119: 'mobility', 7117: 'laa', 8301: 'security_code', 8302: 'data_masking',
}

# The validation warnings of the two dialogs, each naming the field it is about: what tells the
# field at fault when kvhost does not name its control (an older kvhost).
WARNINGS = {
    'kvsoft': {
        'Network Name must be 5 to 8 alphanumeric characters without space.': 'network_name',
        'Workstation Name must be 5 to 8 alphanumeric characters without space.': 'workstation_name',
        'Country Type is mandatory.': 'country',
        'Base type is a mandatory parameter': 'base_type',
        'LAA parameter is not valid': 'laa',
    },
    'kvsecu': {
        'Workstation Security Code must be 18 hexadecimal characters (0 through 9 and A through F).':
            'security_code',
        'Workstation Security Code is incorrect. Please check and try again.': 'security_code',
    },
}

STATUS_PHRASES = {
    'failed': 'The installation failed',
    'cancelled': 'The installation was cancelled',
    'unusable': 'The installation could not be run',
}

VARIABLE_NAME = re.compile(r'^[^=\s\x00-\x20]+$')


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
    return ''.join(line + '\n' for line, _ in lines)


def check_values(p):
    """The first value that cannot go into an answers line as it stands: (parameter, why)."""
    for name in ('network_name', 'workstation_name', 'country', 'laa', 'security_code'):
        value = p[name]
        if value is None:
            continue
        if any(c in value for c in '\r\n\x00'):
            return name, 'holds a line break or a NUL byte'
        limit = FIELD_LIMITS.get(name)
        if limit is not None and len(to_bytes(value)) > limit:
            return name, 'is longer than the %d characters the dialog\'s field takes' % limit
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


def profile_text(module):
    """The profile of root, drives, bootdrive and variables. Fails the module on a value that a
    profile cannot hold or a folder that is not there."""
    p = module.params
    lines = ['# written by kovrad.wlan.install']
    if p['root'] is not None:
        root = os.path.abspath(p['root'])
        if not os.path.isdir(root):
            module.fail_json(msg='root: %s is not a folder of the target' % root, answers_field='root')
        if not plain_text(root):
            module.fail_json(msg='root: a path with a double quote or a line break cannot be used',
                             answers_field='root')
        lines.append('root ' + quoted(root))
    for key, folder in sorted((p['drives'] or {}).items()):
        letter = drive_letter(key)
        if letter is None:
            module.fail_json(msg='drives: %r is not a drive letter' % key, answers_field='drives')
        value = to_text(folder)
        # A partition of a disk image, or a folder over SSH: as a profile writes them.
        image = re.match(r'^image (.+) partition ([1-9][0-9]{0,2})$', value)
        remote = re.match(r'^ssh ((?:[A-Za-z0-9_][A-Za-z0-9._-]*@)?(?:[A-Za-z0-9][A-Za-z0-9._-]*|\[[0-9A-Fa-f:.]+\]):.+)$', value)
        if image:
            path = os.path.abspath(os.path.expanduser(image.group(1)))
            if not os.path.isfile(path) or not plain_text(path):
                module.fail_json(msg='drives: %s: %s is no disk image of the target' % (letter, path),
                                 answers_field='drives')
            lines.append('drive %s image %s partition %s' % (letter, quoted(path), image.group(2)))
            continue
        if remote:
            if not plain_text(remote.group(1)):
                module.fail_json(msg='drives: %s: a path with a double quote or a line break cannot be used'
                                 % letter, answers_field='drives')
            lines.append('drive %s ssh %s' % (letter, quoted(remote.group(1))))
            continue
        folder = os.path.abspath(os.path.expanduser(value))
        if not os.path.isdir(folder):
            module.fail_json(msg='drives: %s: %s is not a folder of the target' % (letter, folder),
                             answers_field='drives')
        if not plain_text(folder):
            module.fail_json(msg='drives: %s: a path with a double quote or a line break cannot be used'
                             % letter, answers_field='drives')
        lines.append('drive %s %s' % (letter, quoted(folder)))
    if p['bootdrive'] is not None:
        letter = drive_letter(p['bootdrive'])
        if letter is None:
            module.fail_json(msg='bootdrive: %r is not a drive letter' % p['bootdrive'],
                             answers_field='bootdrive')
        lines.append('bootdrive ' + letter)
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
        lines.append('set ' + quoted(name + '=' + value))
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
                    and box.get('text') not in ('Help error!', 'Help facility creation failed!'):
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


def name_private_paths(value, names):
    """value with the module's private paths, gone once it returns, replaced by what they held."""
    if isinstance(value, str):
        for path, name in names.items():
            value = value.replace(path, name)
        return value
    if isinstance(value, list):
        return [name_private_paths(v, names) for v in value]
    if isinstance(value, dict):
        return dict((k, name_private_paths(v, names)) for k, v in value.items())
    return value


def run(module, work):
    p = module.params
    scripts = answers_scripts(p)

    kvhost = p['kvhost'] or module.get_bin_path('kvhost')
    if not kvhost:
        module.fail_json(msg='kvhost is not on the PATH of the target: install the kovrad-wlan package, '
                             'or give its path as kvhost', answers_field='kvhost')
    if not os.access(kvhost, os.X_OK):
        module.fail_json(msg='kvhost: %s is not a program the target can run' % kvhost, answers_field='kvhost')

    if p['profile'] is not None:
        profile = os.path.abspath(p['profile'])
        if not os.path.isfile(profile):
            module.fail_json(msg='profile: %s is not a file of the target' % profile, answers_field='profile')
    else:
        profile = os.path.join(work, 'kovrad.profile')
        write_private(profile, profile_text(module))

    soft = os.path.join(work, 'kvsoft.answers')
    write_private(soft, script_text(scripts['kvsoft']))

    # The code's answers through a pipe, written whole before kvhost starts (a few dozen bytes,
    # far below a pipe's capacity) and closed, so that kvhost reads them to their end at once.
    secu_r, secu_w = os.pipe()
    try:
        os.write(secu_w, to_bytes(script_text(scripts['kvsecu'])))
    finally:
        os.close(secu_w)
    secu = '/dev/fd/%d' % secu_r

    args = [kvhost, 'install', profile, '--json',
            '--answers-file', 'kvsoft=' + soft, '--answers-file', 'kvsecu=' + secu]
    if module.check_mode:
        args.append('--check')
    if not p['wait']:
        args.append('--no-wait')
    if p['log_dir'] is not None:
        args += ['--log', os.path.abspath(p['log_dir'])]
    try:
        rc, out, err = module.run_command(args, cwd=work, pass_fds=[secu_r], expand_user_and_vars=False)
    finally:
        os.close(secu_r)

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
        else:
            why = 'kvhost printed no JSON document (exit status %d)' % rc
        module.fail_json(msg=why, rc=rc, stderr=err, changed=False)

    doc = name_private_paths(doc, names)
    result = dict((key, doc.get(key)) for key in
                  ('status', 'exit_status', 'check', 'message', 'exits', 'files', 'log_dir', 'before_dir'))
    result['changed'] = bool(doc.get('changed'))
    result['stderr'] = err
    if module._diff and doc.get('diff'):
        result['diff'] = {'prepared': to_text(doc['diff'])}

    if doc['status'] == 'completed':
        module.exit_json(**result)
    ex = exit_at_fault(doc)
    field = field_at_fault(ex, scripts) if ex is not None else None
    module.fail_json(msg=failure_message(doc, ex, field), answers_field=field, **result)


def write_private(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, 'w') as f:
        f.write(text)


def leave(signum, frame):
    # SystemExit unwinds through the finally that removes the private folder.
    raise SystemExit(128 + signum)


ARGUMENT_SPEC = dict(
    root=dict(type='path'),
    drives=dict(type='dict'),
    bootdrive=dict(type='str'),
    variables=dict(type='dict'),
    profile=dict(type='path'),
    network_name=dict(type='str', required=True),
    workstation_name=dict(type='str', required=True),
    country=dict(type='str', required=True),
    compression=dict(type='bool', default=False),
    base_type=dict(type='str', choices=list(BASE_TYPES), default=BASE_TYPES[0]),
    mobility=dict(type='str', choices=list(MOBILITIES)),
    laa=dict(type='str'),
    security_code=dict(type='str', required=True, no_log=True),
    data_masking=dict(type='bool', default=True),
    kvhost=dict(type='path'),
    log_dir=dict(type='path'),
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
    bad = check_values(module.params)
    if bad is not None:
        module.fail_json(msg='%s %s' % bad, answers_field=bad[0])

    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, leave)
    work = tempfile.mkdtemp(prefix='kovrad-wlan-')  # mode 0700
    try:
        run(module, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
