"""Tests of the module kovrad.wlan.install against the stub kvhost (stub_kvhost.py), and of the
collection's documentation and metadata.

Each case runs the module as Ansible runs it on a target: a process of its own, its arguments on
standard input, its result the JSON it prints. The stub records what it was given.

  python3 module_test.py SOURCE_DIR PROJECT_VERSION     (the python3 that ansible-core runs under)
"""

import glob
import importlib.util
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

# The module is imported from the source tree: no bytecode cache is left there.
sys.dont_write_bytecode = True

SRC = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../..'))
VERSION = sys.argv[2] if len(sys.argv) > 2 else None
COLLECTIONS = os.path.join(SRC, 'ansible')
COLLECTION = os.path.join(COLLECTIONS, 'ansible_collections/kovrad/wlan')
MODULE = os.path.join(COLLECTION, 'plugins/modules/install.py')
STUB = os.path.join(SRC, 'tests/ansible/stub_kvhost.py')

CODE = '4B1C3E5A7D2F9E0191'

SOFT_LINES = [
    'type 7106 SALES01',
    'type 7107 DESK0042',
    'select 7108 United States and Canada',
    'check 7101 on',
    'select 7116 OS/2 Ethernet bridged',
    'select 7119 Low sensitivity',
    'type 7117 40000000ab01',
    'press 7102',
]


def load_module():
    spec = importlib.util.spec_from_file_location('kovrad_wlan_install', MODULE)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


class ModuleCase(unittest.TestCase):
    """A private folder a case: the tree's root, TMPDIR of the module and the stub's record."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='kvmodtest-')
        self.root = os.path.join(self.dir, 'drives')
        self.tmp = os.path.join(self.dir, 'tmp')
        self.record = os.path.join(self.dir, 'record')
        for d in (self.root, self.tmp, self.record):
            os.mkdir(d)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def params(self, **over):
        p = {
            'root': self.root,
            'bootdrive': 'C',
            'variables': {'QIPIFILEDIR': 'C:\\KOVRAD', 'QIPISESSION': 'A'},
            'network_name': 'SALES01',
            'workstation_name': 'DESK0042',
            'country': 'United States and Canada',
            'compression': True,
            'base_type': 'OS/2 Ethernet bridged',
            'mobility': 'Low sensitivity',
            'laa': '40000000ab01',
            'security_code': CODE,
            'data_masking': True,
            'kvhost': STUB,
        }
        p.update(over)
        return dict((k, v) for k, v in p.items() if v is not None)

    def run_module(self, params, scenario='changed', check=False, diff=False, env=None):
        """The module's result, and the text it printed (for looking for the code)."""
        args = dict(params, _ansible_check_mode=check, _ansible_diff=diff)
        e = dict(os.environ, TMPDIR=self.tmp, STUB_KVHOST_SCENARIO=scenario, STUB_KVHOST_RECORD=self.record)
        e.update(env or {})
        p = subprocess.run([sys.executable, MODULE], input=json.dumps({'ANSIBLE_MODULE_ARGS': args}),
                           capture_output=True, text=True, env=e, cwd=self.dir, timeout=60)
        self.assertEqual('', p.stderr)
        return json.loads(p.stdout), p.stdout

    def calls(self):
        calls = []
        for name in sorted(glob.glob(os.path.join(self.record, 'call-*.json'))):
            with open(name) as f:
                calls.append(json.load(f))
        return calls

    def assert_nothing_left(self):
        self.assertEqual([], os.listdir(self.tmp), 'the module left files in TMPDIR')
        self.assertEqual(sorted(['drives', 'tmp', 'record']), sorted(os.listdir(self.dir)))


class Invocation(ModuleCase):
    def test_passes_the_profile_the_answers_and_the_options(self):
        result, _ = self.run_module(self.params(log_dir=os.path.join(self.dir, 'log'), wait=False))
        self.assertFalse(result.get('failed'), result)
        (call,) = self.calls()
        argv = call['argv']
        self.assertEqual(['install', '--json'], [argv[0], argv[2]])
        self.assertIn('--no-wait', argv)
        self.assertEqual(os.path.join(self.dir, 'log'), argv[argv.index('--log') + 1])
        self.assertNotIn('--check', argv)
        self.assertEqual(
            '# written by kovrad.wlan.install\n'
            'root "%s"\nbootdrive C\nset "QIPIFILEDIR=C:\\KOVRAD"\nset "QIPISESSION=A"\n' % self.root,
            call['profile_text'])
        # The profile and both dialogs' answers through pipes: nothing the module hands over is
        # a file, and the code's answers least of all.
        self.assertTrue(call['profile_pipe'])
        self.assertRegex(argv[1], r'^/dev/fd/\d+$')
        soft, secu = call['answers']['kvsoft'], call['answers']['kvsecu']
        for answers in (soft, secu):
            self.assertTrue(answers['pipe'])
            self.assertRegex(answers['path'], r'^/dev/fd/\d+$')
        self.assertEqual('\n'.join(SOFT_LINES) + '\n', soft['text'])
        self.assertEqual('type 8301 %s\ncheck 8302 on\npress 8303\n' % CODE, secu['text'])
        self.assert_nothing_left()

    def test_the_defaults_are_the_dialogs(self):
        # Compression and data masking on, as the dialogs have them for a new adapter section;
        # the mobility the dialog picks for the base type.
        params = self.params(mobility=None)
        for name in ('compression', 'base_type', 'data_masking'):
            del params[name]
        result, _ = self.run_module(params)
        self.assertFalse(result.get('failed'), result)
        (call,) = self.calls()
        self.assertEqual('\n'.join(SOFT_LINES) + '\n', call['answers']['kvsoft']['text'])
        self.assertIn('check 8302 on', call['answers']['kvsecu']['text'])

    def test_the_temporary_files_are_laid_from_the_installation_source(self):
        # A source that holds the help library and kvdel's list: both laid into C:\INSTTEMP.KVR,
        # from the source drive QIPISESSION names, as the installer lays them.
        for d in ('c', 'd'):
            os.mkdir(os.path.join(self.root, d))
        for f in ('KVRIHPLB.HLP', 'KVRDEL.LST'):
            with open(os.path.join(self.root, 'd', f), 'w') as out:
                out.write('x\n')
        lays = 'lay D:\\KVRIHPLB.HLP C:\\INSTTEMP.KVR\\KVRIHPLB.HLP\nlay D:\\KVRDEL.LST C:\\INSTTEMP.KVR\\KVRDEL.LST\n'
        cases = [
            ({'variables': {'QIPISESSION': 'D'}}, lays),
            ({'root': None, 'variables': {'QIPISESSION': 'D'},
              'drives': {'C': os.path.join(self.root, 'c'), 'D:': os.path.join(self.root, 'd')}}, lays),
            # A source without them: nothing laid (the dialogs go without their F1).
            ({'variables': {'QIPISESSION': 'A'}}, ''),
        ]
        for over, expected in cases:
            with self.subTest(over=over):
                shutil.rmtree(self.record)
                os.mkdir(self.record)
                result, _ = self.run_module(self.params(**over))
                self.assertFalse(result.get('failed'), result)
                (call,) = self.calls()
                text = call['profile_text']
                self.assertEqual(expected, ''.join(line + '\n' for line in text.splitlines() if line.startswith('lay ')))

    def test_answers_follow_the_values(self):
        cases = [
            # (parameters, the lines of the software answers that differ, of the security answers)
            ({'compression': False, 'laa': None}, {3: 'check 7101 off', 6: 'type 7117 '}, {}),
            ({'laa': ''}, {6: 'type 7117 '}, {}),
            ({'base_type': 'Others', 'mobility': None}, {4: 'select 7116 Others', 5: 'select 7119 Disabled'}, {}),
            ({'mobility': None}, {}, {}),
            ({'mobility': 'High sensitivity'}, {5: 'select 7119 High sensitivity'}, {}),
            ({'data_masking': False}, {}, {1: 'check 8302 off'}),
            ({'country': 'Germany'}, {2: 'select 7108 Germany'}, {}),
        ]
        for over, soft_diff, secu_diff in cases:
            with self.subTest(over=over):
                shutil.rmtree(self.record)
                os.mkdir(self.record)
                result, _ = self.run_module(self.params(**over))
                self.assertFalse(result.get('failed'), result)
                (call,) = self.calls()
                soft = list(SOFT_LINES)
                for n, line in soft_diff.items():
                    soft[n] = line
                secu = ['type 8301 ' + CODE, 'check 8302 on', 'press 8303']
                for n, line in secu_diff.items():
                    secu[n] = line
                self.assertEqual('\n'.join(soft) + '\n', call['answers']['kvsoft']['text'])
                self.assertEqual('\n'.join(secu) + '\n', call['answers']['kvsecu']['text'])

    def test_drives_one_by_one(self):
        c, a = os.path.join(self.dir, 'c dir'), os.path.join(self.dir, 'a#src')
        os.mkdir(c)
        os.mkdir(a)
        result, _ = self.run_module(self.params(root=None, bootdrive='c:', variables=None, drives={'c:': c, 'A': a}))
        self.assertFalse(result.get('failed'), result)
        (call,) = self.calls()
        self.assertEqual('# written by kovrad.wlan.install\ndrive A "%s"\ndrive C "%s"\nbootdrive C\n' % (a, c),
                         call['profile_text'])

    def test_drives_of_disk_images_and_over_ssh(self):
        # As a profile writes them; kvhost mounts them, and lays the temporary files on C: too.
        image = os.path.join(self.dir, 'os2 vm.qcow2')
        with open(image, 'w') as f:
            f.write('image')
        a = os.path.join(self.root, 'a')
        os.mkdir(a)
        for f in ('KVRIHPLB.HLP', 'KVRDEL.LST'):
            with open(os.path.join(a, f), 'w') as out:
                out.write('x\n')
        for value, line in [('image %s partition 2' % image, 'drive C image "%s" partition 2' % image),
                            ('ssh admin@desk42:/os2/c', 'drive C ssh "admin@desk42:/os2/c"'),
                            ('ssh [::1]:os2/c', 'drive C ssh "[::1]:os2/c"')]:
            with self.subTest(value=value):
                result, _ = self.run_module(self.params(root=None, variables=None, drives={'C': value, 'A': a}))
                self.assertFalse(result.get('failed'), result)
                call = self.calls()[-1]
                self.assertIn(line + '\n', call['profile_text'])
                self.assertIn('lay A:\\KVRDEL.LST C:\\INSTTEMP.KVR\\KVRDEL.LST\n', call['profile_text'])

    def test_a_profile_of_the_target_is_passed_as_it_is(self):
        profile = os.path.join(self.dir, 'desk.profile')
        with open(profile, 'w') as f:
            f.write('root %s\n' % self.root)
        result, _ = self.run_module(self.params(root=None, bootdrive=None, variables=None, profile=profile))
        self.assertFalse(result.get('failed'), result)
        (call,) = self.calls()
        self.assertEqual(profile, call['argv'][1])
        self.assertEqual(['kvsecu', 'kvsoft'], sorted(call['answers']))
        os.remove(profile)

        result, _ = self.run_module(self.params(profile=profile))
        self.assertTrue(result['failed'])
        self.assertIn('mutually exclusive', result['msg'])


class Changes(ModuleCase):
    def test_changed_follows_the_host(self):
        for scenario, changed in (('changed', True), ('unchanged', False)):
            with self.subTest(scenario=scenario):
                result, _ = self.run_module(self.params(), scenario)
                self.assertFalse(result.get('failed'), result)
                self.assertEqual(changed, result['changed'])
                self.assertEqual('completed', result['status'])
                self.assertEqual(['search', 'kvsoft', 'kvsecu', 'kvdel'], [e['name'] for e in result['exits']])
                self.assertNotIn('diff', result)

    def test_check_mode_runs_a_dry_run_that_keeps_no_log_folder(self):
        log = os.path.join(self.dir, 'log')
        cases = [
            # (parameters, whether the dry run is given the log folder)
            ({'log_dir': log}, False),
            ({'log_dir': log, 'keep_check_log': True}, True),
        ]
        for over, kept in cases:
            with self.subTest(over=over):
                shutil.rmtree(self.record)
                os.mkdir(self.record)
                result, _ = self.run_module(self.params(**over), check=True)
                self.assertTrue(result['changed'])
                self.assertTrue(result['check'])
                argv = self.calls()[0]['argv']
                self.assertIn('--check', argv)
                self.assertEqual(kept, '--log' in argv)
                self.assertIsNone(result['before_dir'])
                self.assert_nothing_left()

    def test_the_missing_help_librarys_box_is_no_message_of_an_unattended_run(self):
        result, _ = self.run_module(self.params(), 'help')
        self.assertFalse(result.get('failed'), result)
        self.assertEqual(['NET.CFG will be updated.'], [m['text'] for m in result['exits'][1]['messages']])

    def test_diff_mode_returns_the_hosts_diff(self):
        for check in (True, False):
            with self.subTest(check=check):
                result, _ = self.run_module(self.params(), check=check, diff=True)
                self.assertIn('+ encoded_name    ******************', result['diff']['prepared'])
        result, _ = self.run_module(self.params(), 'unchanged', diff=True)
        self.assertNotIn('diff', result)


class Failures(ModuleCase):
    def test_each_status_fails_with_its_message_and_the_parameter_at_fault(self):
        cases = [
            # (scenario, status, message, parameter at fault)
            ('warning:kvsecu:Workstation Security Code is incorrect. Please check and try again.', 'failed',
             'The installation failed in kvsecu: Workstation Security Code is incorrect. Please check and try '
             'again. (parameter security_code)', 'security_code'),
            ('warning:kvsecu:Workstation Security Code must be 18 hexadecimal characters (0 through 9 and A '
             'through F).', 'failed', None, 'security_code'),
            ('warning:kvsoft:Network Name must be 5 to 8 alphanumeric characters without space.', 'failed',
             'The installation failed in kvsoft: Network Name must be 5 to 8 alphanumeric characters without '
             'space. (parameter network_name)', 'network_name'),
            ('warning:kvsoft:Workstation Name must be 5 to 8 alphanumeric characters without space.', 'failed',
             None, 'workstation_name'),
            ('warning:kvsoft:Country Type is mandatory.', 'failed', None, 'country'),
            ('warning:kvsoft:LAA parameter is not valid', 'failed', None, 'laa'),
            # The field kvhost names wins over the wording, which may change.
            ('control:kvsoft:7107:The workstation name is not right', 'failed',
             'The installation failed in kvsoft: The workstation name is not right (parameter workstation_name)',
             'workstation_name'),
            ('control:kvsecu:8301:Wrong code', 'failed', None, 'security_code'),
            ('warning:kvsoft:Fatal Error: Impossible to read KVRADFYL.DAT in the Kovrad Wireless LAN directory.',
             'failed', 'The installation failed in kvsoft: Fatal Error: Impossible to read KVRADFYL.DAT in the '
             'Kovrad Wireless LAN directory.', None),
            ('unplayable:kvsoft:select 7108', 'unusable',
             'The installation could not be run in kvsoft: kvsoft answers:3: the line cannot be played '
             '(parameter country)', 'country'),
            ('unplayable:kvsoft:select 7119', 'unusable', None, 'mobility'),
            ('unplayable:kvsecu:check 8302', 'unusable', None, 'data_masking'),
            ('unplayable:kvsecu:type 8301', 'unusable',
             'The installation could not be run in kvsecu: kvsecu answers:1: the line cannot be played '
             '(parameter security_code)', 'security_code'),
            ('cancelled', 'cancelled', 'The installation was cancelled in kvsoft: interrupted', None),
            ('profile', 'unusable',
             "The installation could not be run: the module's profile:2: unknown directive 'drvie'", None),
        ]
        for scenario, status, msg, field in cases:
            with self.subTest(scenario=scenario):
                result, out = self.run_module(self.params(), scenario)
                self.assertTrue(result['failed'], result)
                self.assertFalse(result['changed'])
                self.assertEqual(status, result['status'])
                self.assertEqual(field, result['answers_field'])
                if msg is not None:
                    self.assertEqual(msg, result['msg'])
                # The document's fields come with the failure, the private paths named.
                self.assertEqual(4, len(result['exits']))
                self.assertNotIn(self.tmp, out)
                self.assertNotIn(CODE, out)
                self.assert_nothing_left()

    def test_values_a_dialog_would_refuse_or_cut_or_a_script_cannot_hold_are_refused(self):
        name_rule = 'Name must be 5 to 8 alphanumeric characters without space. (parameter '
        code_form = ('Workstation Security Code must be 18 hexadecimal characters (0 through 9 and A through F). '
                     '(parameter security_code)')
        code_wrong = 'Workstation Security Code is incorrect. Please check and try again. (parameter security_code)'
        cases = [
            # What the dialogs check, in their own words: a longer name would be cut to 8.
            ({'network_name': 'SALES0123'}, 'network_name', 'Network ' + name_rule + 'network_name)'),
            ({'network_name': 'SALE'}, 'network_name', 'Network ' + name_rule),
            ({'network_name': 'SALES 01'}, 'network_name', 'Network ' + name_rule),
            ({'network_name': 'SALÉS01'}, 'network_name', 'Network ' + name_rule),
            ({'workstation_name': 'DESK00421'}, 'workstation_name', 'Workstation ' + name_rule + 'workstation_name)'),
            ({'workstation_name': 'DESK-42'}, 'workstation_name', 'Workstation ' + name_rule),
            ({'laa': '40000000ab012'}, 'laa', 'LAA parameter is not valid (parameter laa)'),
            ({'laa': '40000000ab0g'}, 'laa', 'LAA parameter is not valid'),
            ({'security_code': CODE + '0'}, 'security_code', code_form),
            ({'security_code': CODE[:17]}, 'security_code', code_form),
            ({'security_code': CODE[:16] + 'G1'}, 'security_code', code_form),
            # The checksum: its last digit changed, and a digit of the code changed under it.
            ({'security_code': CODE[:17] + '0'}, 'security_code', code_wrong),
            ({'security_code': '5' + CODE[1:]}, 'security_code', code_wrong),
            ({'country': ' '}, 'country', 'Country Type is mandatory. (parameter country)'),
            ({'security_code': CODE[:9] + '\npress 8304'}, 'security_code', 'security_code holds a line break'),
            ({'country': 'Germany\npress 7103'}, 'country', 'country holds a line break'),
            ({'workstation_name': 'DESK\r42'}, 'workstation_name', 'holds a line break'),
            ({'variables': {'QIPIFILEDIR': 'C:\\"KOVRAD'}}, 'variables', 'QIPIFILEDIR: a value with a double quote'),
            ({'variables': {'QIPI FILEDIR': 'C:\\KOVRAD'}}, 'variables', "'QIPI FILEDIR' is not a variable name"),
            ({'variables': {'A=B': 'C'}}, 'variables', 'is not a variable name'),
            ({'variables': {'LIST': [1, 2]}}, 'variables', 'LIST: the value must be text'),
            ({'root': '/nonexistent/drives'}, 'root', 'root: /nonexistent/drives is not a folder'),
            ({'drives': {'CD': '/tmp'}}, 'drives', "'CD' is not a drive letter"),
            ({'root': None, 'drives': {'C': '/nonexistent/c'}}, 'drives', 'C: /nonexistent/c is not a folder'),
            ({'root': None, 'drives': {'C': 'image /nonexistent/os2.img partition 1'}}, 'drives',
             'C: /nonexistent/os2.img is no disk image of the target'),
            ({'root': None, 'drives': {'C': 'ssh -oProxyCommand=x:/c'}}, 'drives', 'ssh -oProxyCommand=x:/c is not a folder'),
            ({'bootdrive': '3'}, 'bootdrive', "'3' is not a drive letter"),
            ({'kvhost': '/nonexistent/kvhost'}, 'kvhost', 'is not a program the target can run'),
        ]
        for over, field, msg in cases:
            with self.subTest(over=over):
                result, out = self.run_module(self.params(**over))
                self.assertTrue(result['failed'], result)
                self.assertEqual(field, result['answers_field'])
                self.assertIn(msg, result['msg'])
                self.assertEqual([], self.calls(), 'kvhost ran')
                self.assertNotIn(CODE[:9], out)
                self.assert_nothing_left()

    def test_kvhost_is_looked_for_on_the_path(self):
        bindir = os.path.join(self.dir, 'tmp', 'bin')
        os.mkdir(bindir)
        os.symlink(STUB, os.path.join(bindir, 'kvhost'))
        result, _ = self.run_module(self.params(kvhost=None), env={'PATH': bindir + ':' + os.environ['PATH']})
        self.assertFalse(result.get('failed'), result)
        os.remove(os.path.join(bindir, 'kvhost'))
        os.rmdir(bindir)
        result, _ = self.run_module(self.params(kvhost=None), env={'PATH': '/nonexistent'})
        self.assertTrue(result['failed'])
        self.assertIn('kvhost is not on the PATH of the target', result['msg'])

    def test_valid_codes_pass_the_check_in_either_case(self):
        # The sample code, and codes whose eighth byte b keeps the checksum as 0x90 XOR b.
        for code in (CODE, CODE.lower(), '4B1C3E5A7D2F9E11' + '%02X' % (0x90 ^ 0x11), '4B1C3E5A7D2F9E2FBF'):
            with self.subTest(code=code):
                result, out = self.run_module(self.params(security_code=code))
                self.assertFalse(result.get('failed'), result)
                self.assertNotIn(code, out)

    def test_a_kvhost_without_json_is_named(self):
        cases = [
            ('old', 'does not know install --json and --answers-file: the module needs kvhost 1.1.0 or later'),
            ('garbage', 'kvhost printed no JSON document (exit status 2)'),
            ('killed', 'kvhost was ended by SIGKILL before it reported'),
        ]
        for scenario, msg in cases:
            with self.subTest(scenario=scenario):
                result, _ = self.run_module(self.params(), scenario)
                self.assertTrue(result['failed'])
                self.assertIn(msg, result['msg'])
                self.assertFalse(result['changed'])
                self.assert_nothing_left()


class Secrets(ModuleCase):
    def test_the_code_is_in_no_result_even_when_kvhost_shows_it(self):
        # kvhost never shows the code; should one do it all the same, the result still hides it.
        for scenario in ('changed', 'leaky', 'warning:kvsecu:Workstation Security Code is incorrect. Please '
                         'check and try again.'):
            with self.subTest(scenario=scenario):
                result, out = self.run_module(self.params(), scenario, diff=True)
                self.assertNotIn(CODE, out)
                self.assertNotIn(CODE.lower(), out.lower())
                args = result.get('invocation', {}).get('module_args', {})
                self.assertEqual('VALUE_SPECIFIED_IN_NO_LOG_PARAMETER', args.get('security_code'))
                self.assert_nothing_left()

    def test_nothing_is_left_when_the_module_is_stopped(self):
        # A kvhost that hangs, and the module stopped by SIGTERM: what it handed over went
        # through pipes, and nothing of it is left.
        hang, pid = os.path.join(self.dir, 'hang.sh'), os.path.join(self.dir, 'hang.pid')
        with open(hang, 'w') as f:
            f.write('#!/bin/sh\necho $$ > %s.new && mv %s.new %s\nexec sleep 30\n' % (pid, pid, pid))
        os.chmod(hang, 0o755)
        args = dict(self.params(kvhost=hang))
        e = dict(os.environ, TMPDIR=self.tmp)
        p = subprocess.Popen([sys.executable, MODULE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=e, text=True)
        p.stdin.write(json.dumps({'ANSIBLE_MODULE_ARGS': args}))
        p.stdin.close()
        for _ in range(400):
            if os.path.exists(pid):
                break
            time.sleep(0.05)
        p.terminate()
        p.wait(timeout=30)
        p.stdout.close()
        p.stderr.close()
        self.assertEqual([], os.listdir(self.tmp))
        with open(pid) as f:
            os.kill(int(f.read()), signal.SIGKILL)
        os.remove(pid)
        os.remove(hang)


FACTS = os.path.join(COLLECTION, 'plugins/modules/facts.py')


class Facts(ModuleCase):
    def facts(self, **params):
        e = dict(os.environ, PYTHONPATH=COLLECTIONS + os.pathsep + os.environ.get('PYTHONPATH', ''))
        p = subprocess.run([sys.executable, FACTS], input=json.dumps({'ANSIBLE_MODULE_ARGS': params}),
                           capture_output=True, text=True, env=e, cwd=self.dir, timeout=60)
        self.assertEqual('', p.stderr)
        return json.loads(p.stdout), p.stdout

    def test_the_adapter_section_is_told_without_its_code(self):
        c = os.path.join(self.root, 'C')
        os.makedirs(os.path.join(c, 'NETWARE'))
        os.makedirs(os.path.join(c, 'KOVRAD'))
        with open(os.path.join(c, 'CONFIG.SYS'), 'w') as f:
            f.write('SET PATH=C:\\OS2;c:\\netware\r\n')
        open(os.path.join(c, 'NETWARE', 'LSL.SYS'), 'w').close()
        section = ('Link Driver KVRADETH\r\n network_id      SALES01\r\n station_name    DESK0042\r\n'
                   ' encoded_name    %s\r\n compression     no\r\n data_masking    encr\r\n'
                   ' mobility        Low_Sensitivity\r\n node address    40000000AB01\r\nLink Support\r\n')
        log = os.path.join(self.dir, 'log')
        cases = [
            # (NET.CFG, what the log folder's record says, adapter facts expected, last result)
            (section % CODE, 'applied', {'present': True, 'driver': 'KVRADETH', 'base_type': 'OS/2 Ethernet bridged',
                                         'network_name': 'SALES01', 'workstation_name': 'DESK0042',
                                         'compression': False, 'data_masking': 'encr',
                                         'mobility': 'Low sensitivity', 'laa': '40000000AB01', 'code_set': True},
             'applied'),
            (section % ('0' * 18), 'pending', {'code_set': False}, 'cut short'),
            ('Link Support\r\n', None, {'present': False}, 'nothing applied'),
        ]
        for text, state, adapter, last in cases:
            with self.subTest(state=state):
                with open(os.path.join(c, 'NETWARE', 'NET.CFG'), 'w') as f:
                    f.write(text)
                shutil.rmtree(log, ignore_errors=True)
                os.mkdir(log)
                if state:
                    with open(os.path.join(log, 'manifest'), 'w') as f:
                        f.write('kvhost manifest 1\nstate\t%s\n' % state)
                result, out = self.facts(root=self.root, log_dir=log)
                self.assertFalse(result.get('failed'), result)
                self.assertFalse(result['changed'])
                facts = result['ansible_facts']['kovrad_wlan']
                self.assertEqual(os.path.join(c, 'NETWARE', 'NET.CFG'), facts['netcfg'])
                for key, value in adapter.items():
                    self.assertEqual(value, facts['adapter'].get(key), key)
                self.assertEqual(last, facts['last_result'])
                self.assertNotIn(CODE, out)
        # No LSL.SYS along the path: NET.CFG in QIPIFILEDIR.
        os.remove(os.path.join(c, 'NETWARE', 'LSL.SYS'))
        result, _ = self.facts(root=self.root, variables={'QIPIFILEDIR': 'C:\\KOVRAD'})
        self.assertEqual(None, result['ansible_facts']['kovrad_wlan']['netcfg'])
        self.assertEqual('C:\\KOVRAD', result['ansible_facts']['kovrad_wlan']['netcfg_dir'])
        self.assertIsNone(result['ansible_facts']['kovrad_wlan']['last_result'])


class Collection(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix='kvdoctest-')

    def tearDown(self):
        shutil.rmtree(self.home)

    def run_tool(self, *argv):
        # A home of its own: the tools keep their caches there.
        e = dict(os.environ, HOME=self.home, ANSIBLE_COLLECTIONS_PATH=COLLECTIONS, ANSIBLE_NOCOLOR='1')
        p = subprocess.run(argv, capture_output=True, text=True, env=e, timeout=120)
        self.assertEqual(0, p.returncode, p.stderr)
        return p.stdout

    def test_ansible_doc_shows_every_option_the_examples_and_the_return_values(self):
        doc = json.loads(self.run_tool('ansible-doc', '--json', 'kovrad.wlan.install'))['kovrad.wlan.install']
        spec = load_module().ARGUMENT_SPEC
        options = doc['doc']['options']
        self.assertEqual(sorted(spec), sorted(options))
        for name, o in spec.items():
            with self.subTest(option=name):
                self.assertEqual(o['type'], options[name]['type'])
                self.assertEqual(o.get('required', False), options[name].get('required', False))
                self.assertEqual(o.get('default'), options[name].get('default'))
                self.assertEqual(o.get('choices'), options[name].get('choices'))
        self.assertIn('kovrad.wlan.install:', doc['examples'])
        for key in ('status', 'exit_status', 'changed', 'check', 'message', 'exits', 'files', 'diff', 'log_dir',
                    'before_dir', 'answers_field'):
            self.assertIn(key, doc['return'])
        text = self.run_tool('ansible-doc', 'kovrad.wlan.install')
        for heading in ('OPTIONS', 'ATTRIBUTES', 'EXAMPLES', 'RETURN VALUES'):
            self.assertIn(heading, text)

    def test_the_example_inventory_gives_each_workstation_what_it_means_for_it(self):
        inventory = os.path.join(SRC, 'ansible/examples/inventory')
        shared = {'kovrad_network_name': 'SALES01', 'kovrad_country': 'United States and Canada',
                  'kovrad_compression': True, 'kovrad_base_type': 'OS/2 Ethernet bridged',
                  'kovrad_mobility': 'Low sensitivity', 'kovrad_data_masking': True,
                  'kovrad_variables': {'QIPIFILEDIR': 'C:\\KOVRAD', 'QIPISESSION': 'A'}}
        lab = dict(shared, kovrad_network_name='LABNET1', kovrad_base_type='Others',
                   kovrad_mobility='High sensitivity', kovrad_compression=False)
        expected = {
            'desk0042': dict(shared, kovrad_workstation_name='DESK0042', kovrad_laa='40000000ab01',
                             kovrad_root='/srv/os2/desk0042'),
            'desk0043': dict(shared, kovrad_workstation_name='DESK0043', kovrad_root='/srv/os2/desk0043'),
            'desk0044': dict(shared, kovrad_workstation_name='DESK0044',
                             kovrad_drives={'C': '/srv/os2/desk0044/c', 'A': '/srv/os2/install-source'}),
            'lab0001': dict(lab, kovrad_workstation_name='LAB0001', kovrad_root='/srv/os2/lab0001'),
        }
        listed = json.loads(self.run_tool('ansible-inventory', '-i', inventory, '--list'))
        self.assertEqual(sorted(expected), sorted(listed['_meta']['hostvars']))
        for host, values in expected.items():
            with self.subTest(host=host):
                got = json.loads(self.run_tool('ansible-inventory', '-i', inventory, '--host', host))
                self.assertEqual(values, dict((k, v) for k, v in got.items()
                                              if k.startswith('kovrad_') and k != 'kovrad_log_dir'))
                self.assertEqual('/var/log/kovrad/{{ inventory_hostname }}', got['kovrad_log_dir'])

    def test_the_collection_builds_with_the_systems_version(self):
        out = os.path.join(self.home, 'built')
        self.run_tool('ansible-galaxy', 'collection', 'build', '--output-path', out, COLLECTION)
        (built,) = os.listdir(out)
        if VERSION:
            self.assertEqual('kovrad-wlan-%s.tar.gz' % VERSION, built)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
