#!/usr/bin/env python3
"""A stand-in for `kvhost install --json`, for the tests of the Ansible module.

It answers the documented JSON document without running any exit, and records how it was
called, so that a test sees what the module passed:

  STUB_KVHOST_RECORD  a folder; each call writes call-<n>.json there: its arguments, the text of
                      the profile and whether it came through a pipe, and for each
                      --answers-file its text and whether it came through a pipe
  STUB_KVHOST_SCENARIO  what to answer (below); "auto" when not set
  STUB_KVHOST_STATE   a folder where "auto" keeps what it installed on each tree

Scenarios:
  auto                 completed, changed unless the same answers were installed on the same
                       profile before (then changed false); --check installs nothing. Failed
                       when the code is not 18 hexadecimal digits, or when its SHA-256 is one
                       of STUB_KVHOST_WRONG (comma-separated): the stub knows no checksum
  changed, unchanged   completed, with or without a change
  warning:EXIT:TEXT    EXIT failed after the warning TEXT at its OK button's line
  control:EXIT:ID:TEXT  the same, kvhost naming the field at fault: control ID
  unplayable:EXIT:PREFIX  EXIT unusable at its first answers line that begins with PREFIX
  cancelled            kvsoft cancelled, interrupted, no answers line
  profile              unusable before any exit ran (the profile)
  leaky                completed, with the security code in the message (which kvhost never
                       does: the module's result must not show it all the same)
  help                 completed, kvsoft having shown that it found no help library
  killed               killed by SIGKILL before it printed anything
  garbage              no JSON on standard output
  old                  a kvhost that does not know --json
"""

import hashlib
import json
import os
import re
import signal
import stat
import sys

EXITS = ('search', 'kvsoft', 'kvsecu', 'kvdel')
USAGE = 'usage: kvhost install [PROFILE] [--answers DIR] [--answers-file NAME=FILE] [--check] [--json] [--log DIR]\n'


def parse(argv):
    opts = {'profile': None, 'answers': {}, 'check': False, 'json': False, 'log': None, 'no_wait': False}
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == '--answers-file':
            name, _, path = argv[i + 1].partition('=')
            opts['answers'][name] = path
            i += 1
        elif a == '--log':
            opts['log'] = argv[i + 1]
            i += 1
        elif a in ('--check', '--json'):
            opts[a[2:]] = True
        elif a == '--no-wait':
            opts['no_wait'] = True
        elif a.startswith('-'):
            raise SystemExit('stub kvhost: unknown option %s' % a)
        else:
            opts['profile'] = a
        i += 1
    return opts


def read_answers(path):
    st = os.stat(path)
    with open(path, encoding='utf-8') as f:
        text = f.read()
    return {'path': path, 'pipe': stat.S_ISFIFO(st.st_mode), 'mode': stat.S_IMODE(st.st_mode), 'text': text}


def read_profile(opts):
    """The profile's text, read once (a pipe gives it only once), and whether it is a pipe."""
    if not opts['profile']:
        return
    opts['profile_pipe'] = stat.S_ISFIFO(os.stat(opts['profile']).st_mode)
    with open(opts['profile'], encoding='utf-8') as f:
        opts['profile_text'] = f.read()


def record(opts, argv, answers):
    folder = os.environ.get('STUB_KVHOST_RECORD')
    if not folder:
        return
    rec = {'argv': argv, 'answers': answers, 'cwd': os.getcwd()}
    if opts['profile']:
        rec['profile_text'] = opts['profile_text']
        rec['profile_pipe'] = opts['profile_pipe']
    n = len(os.listdir(folder))
    with open(os.path.join(folder, 'call-%d.json' % n), 'w', encoding='utf-8') as f:
        json.dump(rec, f)


def line_of(text, prefix):
    for n, line in enumerate(text.splitlines(), 1):
        if line.startswith(prefix):
            return n, line
    return None, None


def exits(results, fault=None):
    """The exits' entries: results maps a name to its result (missing: "not run")."""
    out = []
    for name in EXITS:
        ex = {'name': name, 'result': results.get(name, 'not run'), 'seconds': 0.01, 'why': '',
              'messages': [], 'answers_line': None}
        if fault and fault['name'] == name:
            ex.update(fault)
        out.append(ex)
    return out


def completed(opts, changed, message='every exit completed'):
    files = []
    diff = ''
    if changed:
        files = [{'name': 'C:\\NETWARE\\NET.CFG', 'path': '/stub/c/NETWARE/NET.CFG', 'change': 'changed'}]
        diff = ('--- C:/NETWARE/NET.CFG (now)\n+++ C:/NETWARE/NET.CFG (after the installation)\n'
                '@@ -1,1 +1,2 @@\n+Link Driver KVRADETH\n+ encoded_name    ******************\n')
    return {'status': 'completed', 'exit_status': 0, 'changed': changed, 'message': message,
            'exits': exits(dict((e, 'completed') for e in EXITS)), 'files': files, 'diff': diff,
            'before_dir': None if opts['check'] or not changed else '/stub/log/before'}


def failed_at_ok(name, text, answers, answers_path, control=None):
    press = {'kvsoft': 'press 7102', 'kvsecu': 'press 8303'}[name]
    n, line = line_of(answers, press)
    why = 'the answers did not complete the dialog: "%s" after line %s (%s) of %s' % (text, n, line, answers_path)
    results = {'search': 'completed', 'kvsoft': 'completed', 'kvsecu': 'completed'}
    results[name] = 'failed'
    if name == 'kvsoft':
        del results['kvsecu']
    fault = {'name': name, 'result': 'failed', 'why': why,
             'messages': [{'title': 'Installation Error', 'text': 'Help facility creation failed!', 'style': 16448},
                          {'title': 'Installation Warning', 'text': text, 'style': 16416}],
             'answers_line': {'file': answers_path, 'line': n, 'text': line, 'control': control}}
    return {'status': 'failed', 'exit_status': 2, 'changed': False, 'message': 'an exit failed: ' + why,
            'exits': exits(results, fault), 'files': [], 'diff': '', 'before_dir': None}


def masked(line):
    # The answers line of the code as kvhost names it: the code masked.
    return re.sub(r'^(type 8301 ).*', lambda m: m.group(1) + '*' * 18, line)


def document(scenario, opts, answers):
    soft = answers.get('kvsoft', {}).get('text', '')
    secu = answers.get('kvsecu', {}).get('text', '')
    code = (re.search(r'^type 8301 (.*)$', secu, re.M) or [None, ''])[1]
    if scenario == 'auto':
        if not re.fullmatch(r'[0-9A-Fa-f]{18}', code):
            return failed_at_ok('kvsecu', 'Workstation Security Code must be 18 hexadecimal characters '
                                '(0 through 9 and A through F).', secu, answers['kvsecu']['path'])
        if hashlib.sha256(code.encode()).hexdigest() in os.environ.get('STUB_KVHOST_WRONG', '').split(','):
            return failed_at_ok('kvsecu', 'Workstation Security Code is incorrect. Please check and try again.',
                                secu, answers['kvsecu']['path'])
        tree = hashlib.sha256(opts['profile_text'].encode()).hexdigest()
        state = os.path.join(os.environ['STUB_KVHOST_STATE'], tree)
        installed = hashlib.sha256((soft + secu).encode()).hexdigest()
        before = open(state).read() if os.path.exists(state) else ''
        if not opts['check'] and before != installed:
            with open(state, 'w') as f:
                f.write(installed)
        return completed(opts, before != installed)
    if scenario in ('changed', 'unchanged'):
        return completed(opts, scenario == 'changed')
    if scenario == 'leaky':
        return completed(opts, True, 'the code is ' + code)
    if scenario == 'help':
        doc = completed(opts, True)
        doc['exits'][1]['messages'] = [
            {'title': 'Installation Error', 'text': 'Help facility creation failed!', 'style': 16448},
            {'title': 'Installation Information', 'text': 'NET.CFG will be updated.', 'style': 16432}]
        return doc
    if scenario.startswith('warning:'):
        _, name, text = scenario.split(':', 2)
        return failed_at_ok(name, text, answers[name]['text'], answers[name]['path'])
    if scenario.startswith('control:'):
        _, name, control, text = scenario.split(':', 3)
        return failed_at_ok(name, text, answers[name]['text'], answers[name]['path'], int(control))
    if scenario.startswith('unplayable:'):
        _, name, prefix = scenario.split(':', 2)
        n, line = line_of(answers[name]['text'], prefix)
        why = '%s:%d: the line cannot be played' % (answers[name]['path'], n)
        results = {'search': 'completed', name: 'unusable'}
        if name == 'kvsecu':
            results['kvsoft'] = 'completed'
        fault = {'name': name, 'result': 'unusable', 'why': why,
                 'answers_line': {'file': answers[name]['path'], 'line': n, 'text': masked(line)}}
        return {'status': 'unusable', 'exit_status': 3, 'changed': False, 'message': why,
                'exits': exits(results, fault), 'files': [], 'diff': '', 'before_dir': None}
    if scenario == 'cancelled':
        fault = {'name': 'kvsoft', 'result': 'cancelled', 'why': 'interrupted'}
        return {'status': 'cancelled', 'exit_status': 1, 'changed': False, 'message': 'interrupted',
                'exits': exits({'search': 'completed'}, fault), 'files': [], 'diff': '', 'before_dir': None}
    if scenario == 'profile':
        why = '%s:2: unknown directive \'drvie\'' % opts['profile']
        return {'status': 'unusable', 'exit_status': 3, 'changed': False, 'message': why,
                'exits': exits({}), 'files': [], 'diff': '', 'before_dir': None}
    raise SystemExit('stub kvhost: unknown scenario %s' % scenario)


def main():
    argv = sys.argv[1:]
    scenario = os.environ.get('STUB_KVHOST_SCENARIO', 'auto')
    if argv[:1] == ['install'] and '--help' in argv:
        sys.stdout.write(USAGE)
        return 0
    if scenario == 'old':
        sys.stderr.write("kvhost install: unknown option '--json'\n" + USAGE)
        return 3
    if argv[:1] != ['install']:
        sys.stderr.write(USAGE)
        return 3
    opts = parse(argv[1:])
    read_profile(opts)
    answers = dict((name, read_answers(path)) for name, path in opts['answers'].items())
    record(opts, argv, answers)
    if scenario == 'killed':
        os.kill(os.getpid(), signal.SIGKILL)
    if scenario == 'garbage':
        sys.stdout.write('Summary\n  search   completed\n')
        return 2
    doc = document(scenario, opts, answers)
    doc['check'] = opts['check']
    doc['log_dir'] = opts['log'] or '/stub/log'
    sys.stderr.write('[1/4] search started\n')
    sys.stdout.write(json.dumps(doc) + '\n')
    return doc['exit_status']


if __name__ == '__main__':
    sys.exit(main())
