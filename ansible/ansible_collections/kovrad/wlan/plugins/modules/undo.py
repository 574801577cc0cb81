#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the Kovrad WLAN maintainers
# Licence: none published. The maintainers have not published a licence for this software with
# it (LICENSE): ask them before you copy or pass it on. It is not under the GNU General Public
# License.

"""kovrad.wlan.undo: one installation taken back, as kvhost undo takes it back."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: undo
short_description: Take a Kovrad adapter installation back from its log folder
description:
  - Runs C(kvhost undo LOGDIR) on the target, which puts the drives back as they were before the
    installation whose log folder is I(log_dir). It refuses, and changes nothing, when a file
    changed after the installation (unless I(force)), and the task fails with its reason.
  - An installation undone already, or whose log folder records nothing applied, is left as it
    is (C(ok)).
version_added: 1.1.0
author:
  - Kovrad WLAN maintainers (!UNKNOWN)
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: partial
    details: Tells from the log folder's record whether there is something to take back; whether
      C(kvhost undo) would refuse is known only when it runs.
  diff_mode:
    support: none
  platform:
    platforms: posix
options:
  log_dir:
    description:
      - The installation's log folder on the target (the install module's I(log_dir)).
    type: path
    required: true
  force:
    description:
      - Put the originals back even over files that changed after the installation
        (C(kvhost undo --force)).
    type: bool
    default: false
  kvhost:
    description:
      - The path of the C(kvhost) program on the target; by default C(kvhost) on its C(PATH).
    type: path
"""

EXAMPLES = r"""
- name: Take the installation back
  kovrad.wlan.undo:
    log_dir: /var/log/kovrad/desk0042
"""

RETURN = r"""
message:
  description: What C(kvhost undo) said.
  returned: when kvhost ran
  type: str
  sample: "The tree is as it was before the installation of /var/log/kovrad/desk0042: 1 files put back, 1 removed"
last_result:
  description: What the log folder records before the undo (see C(kovrad.wlan.facts)).
  returned: always
  type: str
  sample: applied
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kovrad.wlan.plugins.module_utils.workstation import log_state


def main():
    module = AnsibleModule(
        argument_spec=dict(
            log_dir=dict(type='path', required=True),
            force=dict(type='bool', default=False),
            kvhost=dict(type='path'),
        ),
        supports_check_mode=True,
    )
    p = module.params
    state = log_state(p['log_dir'])
    if state is None:
        module.fail_json(msg='log_dir: %s is not a log folder of the target' % p['log_dir'], last_result=None)
    if state in ('undone', 'rolled back', 'nothing applied'):
        module.exit_json(changed=False, last_result=state, message='nothing to take back: %s' % state)
    if module.check_mode:
        module.exit_json(changed=True, last_result=state)
    kvhost = p['kvhost'] or module.get_bin_path('kvhost', required=True)
    args = [kvhost, 'undo', p['log_dir']] + (['--force'] if p['force'] else [])
    rc, out, err = module.run_command(args, expand_user_and_vars=False)
    message = (out.strip() or err.strip()).replace('kvhost undo: ', '', 1)
    if rc != 0:
        module.fail_json(msg='kvhost undo refused or failed: %s' % message, rc=rc, last_result=state)
    module.exit_json(changed=True, last_result=state, message=message)


if __name__ == '__main__':
    main()
