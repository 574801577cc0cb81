#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright: the Kovrad WLAN maintainers
# Licence: none published. The maintainers have not published a licence for this software with
# it (LICENSE): ask them before you copy or pass it on. It is not under the GNU General Public
# License.

"""kovrad.wlan.facts: what a workstation's drive tree holds of the adapter's installation."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: facts
short_description: Tell what a workstation's drive tree holds of the Kovrad adapter's installation
description:
  - Reads the workstation's NET.CFG where the exits find it (the folder of C(LSL.SYS) along the
    boot drive's C(CONFIG.SYS) C(SET PATH), else C(QIPIFILEDIR)) and tells whether the adapter's
    section is there, its values, and whether a security code is set; the code itself is never
    read out.
  - With I(log_dir), what the installation of that log folder left, as its record says.
  - Changes nothing; sets the fact C(kovrad_wlan).
version_added: 1.1.0
author:
  - Kovrad WLAN maintainers (!UNKNOWN)
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
  - ansible.builtin.action_common_attributes.facts
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
  facts:
    support: full
  platform:
    platforms: posix
options:
  root:
    description:
      - The folder of the target that holds the drive folders C(a) ... C(z) (either case).
    type: path
  drives:
    description:
      - The drives one by one, a drive letter to a folder of the target, over root's.
    type: dict
  bootdrive:
    description:
      - The boot drive's letter.
    type: str
    default: C
  variables:
    description:
      - The installation's variables; C(QIPIFILEDIR) tells where NET.CFG is when C(CONFIG.SYS)
        leads to no C(LSL.SYS).
    type: dict
  log_dir:
    description:
      - The log folder of the workstation's installations (the install module's I(log_dir)).
    type: path
"""

EXAMPLES = r"""
- name: What each workstation holds
  kovrad.wlan.facts:
    root: /srv/os2/desk0042
    variables: {QIPIFILEDIR: 'C:\KOVRAD'}
    log_dir: /var/log/kovrad/desk0042

- name: The workstations whose code is not set yet
  ansible.builtin.debug:
    msg: "{{ inventory_hostname }} has no security code"
  when: not ansible_facts.kovrad_wlan.adapter.code_set | default(false)
"""

RETURN = r"""
ansible_facts:
  description: The facts, under C(kovrad_wlan).
  returned: always
  type: complex
  contains:
    kovrad_wlan:
      description: What the tree holds.
      type: dict
      contains:
        netcfg:
          description: The host path of NET.CFG where the exits find it; null when there is none.
          type: str
          sample: /srv/os2/desk0042/c/NETWARE/NET.CFG
        netcfg_dir:
          description: Its OS/2 folder.
          type: str
          sample: C:\NETWARE
        adapter:
          description: The adapter's section; C(present) false when NET.CFG has none. Its values
            C(driver), C(base_type), C(network_name), C(workstation_name), C(country_code),
            C(compression), C(data_masking), C(mobility) and C(laa) when it has one; C(code_set)
            tells whether a security code is set (not the placeholder of a new section).
          type: dict
          sample: {"present": true, "base_type": "Others", "network_name": "SALES01", "code_set": true}
        log_dir:
          description: The log folder given, null when none was.
          type: str
        last_result:
          description: What the installation of the log folder left, C(applied), C(cut short) (an
            apply the next installation completes), C(rolled back), C(undone) or C(nothing applied)
            (a failed, cancelled or already installed one); null when there is no such folder.
          type: str
          sample: applied
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kovrad.wlan.plugins.module_utils.workstation import (
    drive_folders, find_netcfg, read_adapter, log_state)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            root=dict(type='path'),
            drives=dict(type='dict'),
            bootdrive=dict(type='str', default='C'),
            variables=dict(type='dict'),
            log_dir=dict(type='path'),
        ),
        required_one_of=[('root', 'drives')],
        supports_check_mode=True,
    )
    p = module.params
    folders = drive_folders(p['root'], p['drives'])
    if not folders:
        module.fail_json(msg='no drive folders: root and drives name none that exists')
    netcfg, netcfg_dir = find_netcfg(folders, p['bootdrive'], p['variables'])
    facts = {
        'netcfg': netcfg,
        'netcfg_dir': netcfg_dir,
        'adapter': read_adapter(netcfg) if netcfg else {'present': False},
        'log_dir': p['log_dir'],
        'last_result': log_state(p['log_dir']),
    }
    module.exit_json(changed=False, ansible_facts={'kovrad_wlan': facts})


if __name__ == '__main__':
    main()
