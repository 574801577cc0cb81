# -*- coding: utf-8 -*-
# Copyright: the Kovrad WLAN maintainers
# Licence: none published. The maintainers have not published a licence for this software with
# it (LICENSE): ask them before you copy or pass it on. It is not under the GNU General Public
# License.

"""kovrad.wlan.report: what became of each workstation of a run, written when the run ends."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
name: report
type: aggregate
short_description: Writes what became of each workstation to a JSON file when the run ends
description:
  - At the end of every run of a playbook, whatever ended it (a batch over the failure limit, a
    batch whose every host failed, C(--limit)), writes one entry for each workstation the run was
    for into the file that the extra variable C(kovrad_report) names, on the control machine.
    Nothing is written when C(kovrad_report) is not given.
  - Each entry holds what the C(kovrad.wlan.install) task returned for the workstation (C(status),
    C(changed), C(failed), C(message), C(answers_field), the names of the C(files), the
    C(log_dir), and in C(cut_short) the log folders of the installations cut short before that it
    completed or took back first); C(status) is C(unreachable) for a workstation that could not be reached or whose
    connection was lost, C(failed) for one that failed before C(kvhost) answered, and C(not run)
    for one whose batch never started.
  - The workstations are those of the plays' host pattern, with C(--limit) applied.
version_added: 1.1.0
author:
  - Kovrad WLAN maintainers (!UNKNOWN)
requirements:
  - enabled in C(ansible.cfg), C(callbacks_enabled = kovrad.wlan.report)
"""

import json
import os
import tempfile

from ansible.plugins.callback import CallbackBase

INSTALL_ACTIONS = ('kovrad.wlan.install', 'install')


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'kovrad.wlan.report'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self, *args, **kwargs):
        super(CallbackModule, self).__init__(*args, **kwargs)
        self.dest = None
        self.hosts = []
        self.rows = {}

    def v2_playbook_on_play_start(self, play):
        variables = play.get_variable_manager()
        extra = variables.extra_vars
        if extra.get('kovrad_report'):
            self.dest = extra['kovrad_report']
        # Every host the play is for, with the limit: its batches restrict the inventory one
        # after the other, and the hosts of the batches that never start are listed too.
        inventory = getattr(variables, '_inventory', None)
        if inventory is None or play.hosts in ('localhost', ['localhost']):
            return
        for host in inventory.get_hosts(play.hosts, ignore_restrictions=True):
            if host.name not in self.hosts:
                self.hosts.append(host.name)

    @staticmethod
    def _is_install(result):
        task = result._task
        return getattr(task, 'resolved_action', None) in INSTALL_ACTIONS or task.action in INSTALL_ACTIONS

    def _keep(self, result, failed):
        r = result._result
        files = r.get('files') or []
        self.rows[result._host.get_name()] = {
            'status': r.get('status') or ('failed' if failed else 'not run'),
            'changed': bool(r.get('changed')),
            'failed': failed,
            'message': r.get('msg') or r.get('message') or '',
            'answers_field': r.get('answers_field'),
            'files': [f.get('name') for f in files if isinstance(f, dict)],
            'log_dir': r.get('log_dir'),
            'cut_short': [c.get('log_dir') for c in r.get('cut_short') or [] if isinstance(c, dict)],
        }

    def v2_runner_on_ok(self, result):
        if self._is_install(result):
            self._keep(result, False)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        if self._is_install(result) or not ignore_errors:
            self._keep(result, True)

    def v2_runner_on_unreachable(self, result):
        self._keep(result, True)
        self.rows[result._host.get_name()]['status'] = 'unreachable'

    def v2_playbook_on_stats(self, stats):
        if not self.dest:
            return
        not_run = {'status': 'not run', 'changed': False, 'failed': False, 'message': '',
                   'answers_field': None, 'files': [], 'log_dir': None, 'cut_short': []}
        rows = []
        for host in sorted(set(self.hosts) | set(self.rows)):
            row = dict(self.rows.get(host, not_run))
            row['host'] = host
            rows.append(row)
        text = json.dumps(rows, indent=4, sort_keys=True, separators=(',', ': ')) + '\n'
        dest = os.path.abspath(os.path.expanduser(self.dest))
        # Written whole or not at all: a report cut short by a full disk is no report.
        fd, tmp = tempfile.mkstemp(prefix='.report-', dir=os.path.dirname(dest))
        try:
            with os.fdopen(fd, 'w') as f:
                f.write(text)
            os.chmod(tmp, 0o644)
            os.rename(tmp, dest)
        except (IOError, OSError) as e:
            os.unlink(tmp)
            self._display.warning('kovrad.wlan.report: cannot write %s: %s' % (dest, e))
            return
        failed = [r['host'] for r in rows if r['failed']]
        self._display.display('kovrad.wlan.report: %d workstations in %s%s' % (
            len(rows), dest, ('; failed: ' + ', '.join(failed)) if failed else ''))
