"""ansible-test with the Python that is there, for a machine that reaches no Python package index.

ansible-test runs each sanity test in a virtual environment of its own and installs the test's
pinned requirements into it from the package index. Here each such environment is made with the
system's site packages instead (Debian's pylint, pycodestyle, yamllint, voluptuous, jinja2, ...)
and nothing is installed into it: the tests run with the versions Debian ships.

  python3 ansible_test_local.py sanity [ansible-test options...]    (run from the collection)
"""

import sys

import ansible_test._internal.commands.sanity as sanity
import ansible_test._internal.venv as venv

_make = venv.create_virtual_environment


def _with_site_packages(args, python, path, system_site_packages=False, pip=False):
    return _make(args, python, path, True, pip)


sanity.create_virtual_environment = _with_site_packages
sanity.run_pip = lambda *args, **kwargs: None

from ansible_test._internal import main  # noqa: E402  (after the two replacements)

sys.argv[0] = 'ansible-test'
main()
